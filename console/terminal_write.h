#pragma once

// The screen's bytes on their way to the terminal. A shell or a program
// run meanwhile may leave the terminal non-blocking, and a change of the
// whole screen is more than a terminal takes at once: the write then
// waits until the terminal takes more, instead of failing.

#include <string_view>

namespace console_layer {

// Writes all of `bytes` to fd, going on after interrupts and partial
// writes and waiting while a non-blocking fd is full. False, with errno
// set, when the descriptor refuses them.
[[nodiscard]] bool write_to_terminal(int fd, std::string_view bytes);

}  // namespace console_layer
