#pragma once

// Running another program while the caller waits: the viewer trawl starts
// on a chosen file.

#include <span>
#include <string>
#include <string_view>

namespace console_layer {

struct child_run {
  // 0 when the program ran, else the DOS error number of why it could not
  // start.
  int dos_error = 0;
  // A signal that would have ended the caller and came while the program
  // ran: it was passed on to the program, and the caller is to end by it
  // now that the program has ended.
  int ending_signal = 0;
};

// Runs the program file `path` (no search path, no shell) with `argument`
// as its one argument, and waits until it has ended. A path or argument
// holding NUL names no file: nothing starts and the error is "file not
// found". While the program runs, Ctrl-C and Ctrl-\ are its own; every
// other signal whose default would end the caller (unless ignored) is
// passed on to it, followed by SIGTERM when the program ignores it, and a
// program that has not ended 5 s after is killed; a
// stop signal sent to the caller stops the program and then, once it has
// stopped (it gives the terminal back first), the caller; both go on
// together. A program that stops alone is continued, so the wait never
// lasts for ever.
child_run run_child_program(std::string_view path, std::string_view argument);

// The same for a command given as its words: the program is the first,
// found on the search path unless it holds a slash, and the rest are its
// arguments. No words, or one holding NUL, start nothing: "file not found".
child_run run_child_command(std::span<const std::string> words);

}  // namespace console_layer
