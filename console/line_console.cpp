// The line console: standard output and standard input, line by line, for
// the programs that write lines and read answers. Standard output may be a
// file and standard input a file or a pipe.

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/console_layer.h"
#include "console/dos_errors.h"
#include "console/screen_text.h"

namespace {

using console_layer::output_buffer;

class line_console final : public console {
 public:
  line_console() { console_layer::take_signals(); }
  // A program that returns without end_program still gets its output out.
  ~line_console() override { out_.flush("exit"); }

  line_console(const line_console&) = delete;
  line_console& operator=(const line_console&) = delete;

  // There is no screen in line mode: positions and attributes would only
  // put escape sequences into redirected output, so they are dropped.
  void screen_clear() override {}
  void cursor_goto(int, int) override {}
  void set_text_attribute(std::uint8_t) override {}

  void write_text(std::string_view text, int width) override {
    write_padded(text, width, "write_text");
  }
  void write_char(char c, int width) override {
    write_padded(std::string_view(&c, 1), width, "write_char");
  }
  void write_integer(std::int64_t value, int width) override {
    write_padded(console_layer::decimal_text(value), width, "write_integer");
  }
  // A finished line goes out at once, so a dead standard output stops the
  // program before its next step, which may be one that changes a file.
  void write_line_end() override {
    out_.append("\n", "write_line_end");
    out_.flush("write_line_end");
  }

  std::string read_line(std::size_t capacity) override;
  std::uint8_t read_key() override;
  // Lines typed ahead are answers to the next questions, as in a file of
  // answers, so nothing is dropped.
  void flush_keyboard_buffer() override {}

  // Silent: a bell byte would end up in redirected output.
  void tone_on(int) override {}
  void tone_off() override {}
  void delay_ms(int milliseconds) override;

  // Line programs run no other program; a call fails as "not found" rather
  // than seeming to succeed.
  void run_program(std::string_view, std::string_view) override {
    last_run_error_ = console_layer::dos_file_not_found;
  }
  void run_command(std::span<const std::string>) override {
    last_run_error_ = console_layer::dos_file_not_found;
  }
  int last_run_error() const override { return last_run_error_; }
  void swap_vectors() override {}

  console_date get_date() override { return console_layer::local_date(); }
  [[noreturn]] void end_program(int exit_code) override;

 private:
  void write_padded(std::string_view text, int width, std::string_view place) {
    const std::size_t blanks = console_layer::padding_for(console_layer::text_columns(text), width);
    out_.append(std::string(blanks, ' '), place);
    out_.append_text(text, place);
  }
  // The next byte of standard input; false once it has ended.
  bool next_input_byte(char& byte, std::string_view place);

  output_buffer out_;
  std::string input_;
  std::size_t input_next_ = 0;
  bool input_ended_ = false;
  int last_run_error_ = 0;
};

// Bytes are kept as typed: a line read here is a file name, which goes to
// the file system as it is. The capacity counts characters (a stray byte
// counts as one); no character takes more than four bytes, so only that
// many are kept while the rest of the line is read past.
std::string line_console::read_line(std::size_t capacity) {
  out_.flush("read_line");
  const std::size_t room = capacity * 4 + 1;  // and a CR before the LF
  std::string kept;
  std::size_t length = 0;
  char byte = 0;
  while (next_input_byte(byte, "read_line") && byte != '\n') {
    if (length < room) kept += byte;
    ++length;
  }
  // A line ended with CR LF; past the room the CR was dropped anyway.
  if (length <= room && !kept.empty() && kept.back() == '\r') kept.pop_back();
  kept.resize(console_layer::first_characters(kept, capacity).size());
  return kept;
}

// Not used by line programs. Input comes a line at a time, so its line end
// stands for Enter; at the end of input Esc leaves any key loop.
std::uint8_t line_console::read_key() {
  out_.flush("read_key");
  char byte = 0;
  if (!next_input_byte(byte, "read_key")) return key_escape;
  if (byte == '\n') return key_enter;
  return static_cast<std::uint8_t>(byte);
}

void line_console::delay_ms(int milliseconds) {
  out_.flush("delay_ms");
  console_layer::sleep_ms(milliseconds);
}

void line_console::end_program(int exit_code) {
  out_.flush("end_program");
  console_layer::run_exit_hook();
  // _exit, as on the console's other ways out (a run-time error, Ctrl-C,
  // a reader gone): the buffer just flushed is all the output there is, no
  // C stream or static object holds any of it, so atexit work has nothing
  // to add. In a forked test child it would also write out the parent's
  // unflushed C streams a second time.
  _exit(exit_code);
}

bool line_console::next_input_byte(char& byte, std::string_view place) {
  if (input_next_ == input_.size()) {
    // The end of input stays the end: a terminal's Ctrl-D is not asked
    // again on the next read.
    if (input_ended_) return false;
    char chunk[4096];
    ssize_t got = 0;
    do {
      got = ::read(0, chunk, sizeof chunk);
    } while (got < 0 && errno == EINTR);
    if (got < 0) console_layer::runtime_error_exit(console_layer::runtime_error_read, place);
    if (got == 0) {
      input_ended_ = true;
      return false;
    }
    input_.assign(chunk, static_cast<std::size_t>(got));
    input_next_ = 0;
  }
  byte = input_[input_next_++];
  return true;
}

}  // namespace

std::unique_ptr<console> open_line_console() { return std::make_unique<line_console>(); }
