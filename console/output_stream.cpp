#include "console/output_stream.h"

#include <unistd.h>

#include <string>

#include "console/console_layer.h"
#include "console/screen_text.h"

namespace {

class standard_output final : public output_stream {
 public:
  // Destruction writes out the tail, but an exit that skips destructors loses what is held unless
  // flush came first.
  ~standard_output() override { out_.flush("exit"); }

  void write_bytes(std::string_view bytes) override { out_.append(bytes, "write_bytes"); }
  void write_text(std::string_view text) override { out_.append_text(text, "write_text"); }
  void flush() override { out_.flush("flush"); }

 private:
  console_layer::output_buffer out_{STDOUT_FILENO};
};

class standard_error final : public output_stream {
 public:
  void write_bytes(std::string_view bytes) override {
    static_cast<void>(console_layer::write_all(STDERR_FILENO, bytes));  // see open_standard_error
  }
  void write_text(std::string_view text) override {
    std::string shown;
    console_layer::output_encoder().append_text(shown, text);
    write_bytes(shown);
  }
  void flush() override {}
};

}  // namespace

std::unique_ptr<output_stream> open_standard_output() {
  return std::make_unique<standard_output>();
}

void report_output_failure_as(std::string_view message, int exit_code) {
  console_layer::set_output_failure(message, exit_code);
}

std::unique_ptr<output_stream> open_standard_error() { return std::make_unique<standard_error>(); }
