/*
 * Ends the program after a failed console read or write, with one line on standard error.
 */
#include "console/run_time_error.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace console_layer {

void end_with_run_time_error(int error_number, std::string_view place) {
  std::string message = "Runtime error ";
  message += std::to_string(error_number);
  message += " at ";
  message += place;
  message += ".\n";
  std::string_view pending = message;
  // A short write leaves the rest pending, and one interrupted by a signal is tried again.
  while (!pending.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, pending.data(), pending.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // nowhere left to report to; the exit code still tells
    pending.remove_prefix(static_cast<std::size_t>(n));
  }
  std::exit(error_number);
}

}  // namespace console_layer
