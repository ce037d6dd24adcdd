#pragma once

// The standard streams, for the modes that write for scripts rather than
// for the screen: data that a script reads (JSON, say) goes out byte for
// byte, and a console text as the console shows it (console/screen_text.h),
// so that no byte of a name from a file or a command line reaches a
// terminal as a control.

#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"

class standard_streams {
 public:
  virtual ~standard_streams() = default;

  // Standard output, held and written a block at a time. A write that
  // fails ends the program as a console write does: quietly when its
  // reader has gone, else as report_output_failure_as says.
  virtual void write_bytes(std::string_view bytes) = 0;
  virtual void write_text(std::string_view text) = 0;
  // Writes out what is held; a program flushes before it ends.
  virtual void flush() = 0;
  // What is held, then one line of console text with its line end,
  // written at once: false, with the system's words for why, when standard
  // output refuses them, so that a mode may say itself what it did but
  // could not tell. Nothing is held afterwards.
  virtual bool write_line(std::string_view text, std::string& why) = 0;

  // Standard error, written at once. A failed write is dropped: there is
  // no stream left to tell it on, and the exit code still tells.
  virtual void error_bytes(std::string_view bytes) = 0;
  virtual void error_text(std::string_view text) = 0;
  // One line of standard error as console text; its line end is added.
  void report(std::string_view line) {
    error_text(line);
    error_bytes("\n");
  }

  // All of standard input, to its end; false, with the system's words for
  // why, when it cannot be read.
  virtual bool read_input(std::string& bytes, std::string& why) = 0;
};

// The process's own standard streams.
std::unique_ptr<standard_streams> open_standard_streams();

// For the rest of the process, a write to standard output that fails other
// than for a reader that has gone says "MESSAGE: REASON" on standard error
// (REASON as the system words it: "No space left on device") and ends with
// exit_code, console writes included, in place of the run-time error.
void report_output_failure_as(std::string_view message, int exit_code);

// For a program that judges its own operands: "NAME: message" and the
// short usage on standard error; gives usage_exit_code.
int usage_error(standard_streams& streams, const program_description& program,
                std::string_view message);
