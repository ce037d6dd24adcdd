#pragma once

// What the real consoles share: the run-time error exit, the Ctrl-C and
// broken-pipe handling, the field-width padding and the buffered standard
// output whose failure ends the program.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace console_layer {

// Run-time error numbers of a failed console step.
inline constexpr int runtime_error_read = 100;
inline constexpr int runtime_error_write = 101;
// The exit code of a program stopped with Ctrl-C.
inline constexpr int break_exit_code = 255;

// Writes "Runtime error N at PLACE." on standard error and ends the
// process with N, running the exit hook first. Nothing buffered is
// written: the output that failed is what ended the program.
[[noreturn]] void runtime_error_exit(int number, std::string_view place);

// Runs just before the process ends on Ctrl-C or a run-time error, for
// instance to take the terminal out of raw mode. It may run inside a
// signal handler, so it must be async-signal-safe. Null for none.
void set_exit_hook(void (*hook)());
// Runs the exit hook once; later calls do nothing. For the normal end.
void run_exit_hook();

// Ctrl-C (SIGINT) ends the process with break_exit_code, and SIGPIPE is
// ignored so that a closed standard output shows as a failed write. Takes
// effect once; the dispositions found are kept for give_back_signals.
void take_signals();
// Puts back the dispositions found by take_signals: before a child program
// runs (an ignored SIGPIPE would be inherited through exec) and in a
// forked child. Async-signal-safe, so a forked child may call it.
void give_back_signals();

// The blanks that right-align `length` characters in `width` columns: none
// for a width of 0 or less, or when the text is at least that wide.
std::size_t padding_for(std::size_t length, int width);
// The integer in decimal, with a minus sign when negative.
std::string decimal_text(std::int64_t value);

// Writes all of `bytes` to the descriptor, going on after interrupts and
// partial writes. False when the descriptor refuses them.
[[nodiscard]] bool write_all(int fd, std::string_view bytes);

// Standard output, buffered. A write that fails, a closed pipe included,
// ends the program with runtime_error_write at the console step that was
// writing.
class output_buffer {
 public:
  explicit output_buffer(int fd = 1) : fd_(fd) {}

  // Adds bytes as they are, writing out when the buffer is full.
  void append(std::string_view bytes, std::string_view place);
  // Adds a console text as the screen shows it (console/text.h), in the
  // output's character set, so no byte of it reaches the terminal as a
  // control.
  void append_text(std::string_view text, std::string_view place);
  void flush(std::string_view place);
  bool empty() const { return pending_.empty(); }

 private:
  static constexpr std::size_t capacity = 4096;

  void flush_when_full(std::string_view place);

  int fd_;
  std::string pending_;
};

}  // namespace console_layer
