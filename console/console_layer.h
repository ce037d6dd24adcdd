#pragma once

// What the real consoles share: the run-time error exit, the Ctrl-C and
// broken-pipe handling, the field-width padding and the buffered standard
// output whose failure ends the program.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"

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

// A write to standard output failed at that console step (errno tells
// why). When its reader has gone (EPIPE) the program ends quietly, as the
// standard tools do: by SIGPIPE, or with 128 + SIGPIPE and no message when
// SIGPIPE was ignored at start. Any other failure is runtime_error_write.
[[noreturn]] void output_failed(std::string_view place);
// From now on such another failure says "MESSAGE: REASON" (REASON the
// system's text for errno) on standard error and ends with exit_code,
// rather than with the run-time error: for the modes that write for
// scripts, whose readers know nothing of DOS numbers.
void set_output_failure(std::string_view message, int exit_code);

// Ends the process by that signal at its default disposition, after the
// exit hook; async-signal-safe, so a signal handler may end with it.
[[noreturn]] void end_by_signal(int signal_number);

// Takes the default action of a stop signal now (the process stops there)
// and, once continued, puts the handler back: for a handler that has done
// its part before the stop. Async-signal-safe.
void stop_by_default(int signal_number);

// Runs just before the process ends on Ctrl-C or a run-time error, for
// instance to take the terminal out of raw mode. It may run inside a
// signal handler, so it must be async-signal-safe. Null for none.
void set_exit_hook(void (*hook)());
// Runs the exit hook once; later calls do nothing. For the normal end.
void run_exit_hook();

// Ctrl-C (SIGINT) ends the process with break_exit_code, unless it was
// ignored at start, and SIGPIPE is ignored so that a closed standard
// output shows as a failed write. Takes effect once; the dispositions found
// are kept for give_back_signals.
void take_signals();
// Puts back the dispositions found by take_signals: before a child program
// runs (an ignored SIGPIPE would be inherited through exec) and in a
// forked child. Async-signal-safe, so a forked child may call it.
void give_back_signals();

// Every other signal whose default ends the process runs the exit hook and
// then ends the process by that same signal, crash signals included; one
// ignored at start stays ignored (as under nohup). For the screen, whose
// terminal must come back however the program ends. The dispositions found
// are kept for give_back_ending_signals, which a forked child may call.
void take_ending_signals();
void give_back_ending_signals();

// Whether the signal's default ends the process: every one but SIGINT and
// SIGPIPE (see take_signals), SIGKILL (which none can catch) and those
// whose default is to stop, continue or do nothing.
bool ends_by_default(int signal_number);
// Gives the process an alternate signal stack, once, so that a handler
// installed with SA_ONSTACK runs even after a stack overflow.
void use_handler_stack();

// The blanks that right-align `length` characters in `width` columns: none
// for a width of 0 or less, or when the text is at least that wide.
std::size_t padding_for(std::size_t length, int width);
// The integer in decimal, with a minus sign when negative.
std::string decimal_text(std::int64_t value);

// Today on the local clock; all zero when the clock cannot be read.
console_date local_date();
// Blocks that long, going on after interrupts; nothing for 0 or less.
void sleep_ms(int milliseconds);

// Writes all of `bytes` to the descriptor, going on after interrupts and
// partial writes. False, with errno set, when the descriptor refuses them.
[[nodiscard]] bool write_all(int fd, std::string_view bytes);

// Standard output, buffered. A write that fails ends the program by
// output_failed at the console step that was writing.
class output_buffer {
 public:
  explicit output_buffer(int fd = 1) : fd_(fd) {}

  // Adds bytes as they are, writing out when the buffer is full.
  void append(std::string_view bytes, std::string_view place);
  // Adds a console text as the screen shows it (console/screen_text.h), in the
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
