#pragma once

// Standard output and standard error as streams of lines, for the modes
// that write for scripts rather than for the screen: data that a script
// reads (JSON, say) goes out byte for byte, and a console text as the
// console shows it.

#include <memory>
#include <string_view>

class output_stream {
 public:
  virtual ~output_stream() = default;

  // Bytes as they are.
  virtual void write_bytes(std::string_view bytes) = 0;
  // A console text, shown as console/screen_text.h says, so that no byte of a
  // name from a file or a command line reaches a terminal as a control.
  virtual void write_text(std::string_view text) = 0;
  // Writes out what is held; a program flushes before it ends.
  virtual void flush() = 0;
};

// Standard output. A write that fails ends the program as a console write
// does, quietly when its reader has gone.
std::unique_ptr<output_stream> open_standard_output();
// For the rest of the process, a write to standard output that fails other
// than for a reader that has gone says "MESSAGE: REASON" on standard error
// (REASON as the system words it: "No space left on device") and ends with
// exit_code, console writes included, in place of the run-time error.
void report_output_failure_as(std::string_view message, int exit_code);
// Standard error, written at once. A failed write is dropped: there is no
// stream left to tell it on, and the exit code still tells.
std::unique_ptr<output_stream> open_standard_error();
