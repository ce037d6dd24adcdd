/*
 * Buffers standard output in one held buffer, while write_line and the standard error calls write
 * to their descriptors directly. Text for those direct writes is first encoded into a string by
 * the shared output encoder; bytes go as given. Because two paths lead to standard output, the
 * buffer must be emptied before a direct write.
 */
#include "console/standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/console_layer.h"
#include "console/screen_text.h"

namespace {

class process_streams final : public standard_streams {
 public:
  ~process_streams() override { out_.flush("exit"); }

  void write_bytes(std::string_view bytes) override { out_.append(bytes, "write_bytes"); }
  void write_text(std::string_view text) override { out_.append_text(text, "write_text"); }
  void flush() override { out_.flush("flush"); }

  bool write_line(std::string_view text, std::string& why) override {
    // Held output goes first, so the line lands after it. A failure in this flush never reaches
    // why, which covers only the line itself.
    out_.flush("write_line");
    std::string line;
    console_layer::output_encoder().append_text(line, text);
    line += '\n';
    if (console_layer::write_all(STDOUT_FILENO, line)) return true;
    why = std::strerror(errno);
    return false;
  }

  void error_bytes(std::string_view bytes) override {
    static_cast<void>(console_layer::write_all(STDERR_FILENO, bytes));  // see standard_streams
  }
  void error_text(std::string_view text) override {
    std::string shown;
    console_layer::output_encoder().append_text(shown, text);
    error_bytes(shown);
  }

  bool read_input(std::string& bytes, std::string& why) override {
    bytes.clear();
    char block[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
      if (n > 0) {
        bytes.append(block, static_cast<std::size_t>(n));
      } else if (n == 0) {
        // End of input: an empty input also succeeds, with bytes empty.
        return true;
      } else if (errno != EINTR) {
        // An interrupted read is tried again; any other error ends the loop, and bytes keeps what
        // arrived before it.
        why = std::strerror(errno);
        return false;
      }
    }
  }

 private:
  console_layer::output_buffer out_{STDOUT_FILENO};
};

}  // namespace

std::unique_ptr<standard_streams> open_standard_streams() {
  return std::make_unique<process_streams>();
}

void report_output_failure_as(std::string_view message, int exit_code) {
  console_layer::set_output_failure(message, exit_code);
}

int usage_error(standard_streams& streams, const program_description& program,
                std::string_view message) {
  streams.report(std::string(program.name) + ": " + std::string(message));
  streams.error_bytes(usage_text(program));
  return usage_exit_code;
}
