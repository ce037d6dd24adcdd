#pragma once

// The terminal's modes while the screen console holds it: raw mode, and
// the terminal given back once as it was found, with the bytes that leave
// its screen tidy. There is one terminal per process and the signal
// handlers restore it, so the state is the process's: everything below
// that a handler may call is async-signal-safe.

#include <string_view>

namespace console_layer {

// Keeps the modes of the terminal on input_fd, to give back, and makes its
// raw modes from them; the bytes of leaving go to output_fd. False when
// input_fd is no terminal: raw mode then changes nothing.
bool keep_terminal_modes(int input_fd, int output_fd);

// Raw mode, on a terminal whose modes were kept. Async-signal-safe.
void enter_raw_mode();
bool in_raw_mode();

// The screen is drawn on: giving the terminal back resets its rendition.
// Async-signal-safe.
void claim_screen();

// What takes the cursor below what the terminal shows, written after the
// reset when the program ends. Kept ready for a handler, which always
// finds a whole one; longer than 32 bytes it is cut.
void set_farewell(std::string_view bytes);

// Gives the terminal back: the reset (and, when ending, the farewell) if
// the screen was claimed, then the modes found if raw mode is in force.
// Each is done once: a second call finds nothing left to do. Bytes that
// fail to go cannot be reported any more; the modes still come back.
// Async-signal-safe.
void restore_terminal(bool ending);
// restore_terminal(true), for the exit hook.
void restore_terminal_for_exit();

}  // namespace console_layer
