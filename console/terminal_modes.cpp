#include "console/terminal_modes.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "console/console_layer.h"
#include "console/vt_painter.h"

namespace console_layer {
namespace {

struct kept_terminal {
  // All set before any handler is installed.
  int input_fd = -1;
  int output_fd = -1;
  termios start_modes{};
  termios raw_modes{};
  bool is_terminal = false;
  volatile sig_atomic_t raw = 0;     // raw mode is in force
  volatile sig_atomic_t active = 0;  // the screen is drawn on: reset it on leaving
  // Written in turns, so that a handler always reads a whole one.
  char farewell[2][32] = {};
  volatile sig_atomic_t farewell_length[2] = {0, 0};
  volatile sig_atomic_t farewell_in_use = 0;
};
kept_terminal terminal;

termios raw_modes(const termios& start) {
  termios modes = start;
  modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | PARMRK | ISTRIP | INLCR |
                                          IGNCR | ICRNL | IXON);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // ISIG stays on so that Ctrl-C (and a break, with BRKINT) interrupts at
  // once, even in a delay, and Ctrl-Z suspends as the terminal's modes
  // say. The quit character is switched off: it would end the program with
  // a core dump.
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  modes.c_cflag |= CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  return modes;
}

}  // namespace

bool keep_terminal_modes(int input_fd, int output_fd) {
  terminal.input_fd = input_fd;
  terminal.output_fd = output_fd;
  terminal.is_terminal =
      ::isatty(input_fd) == 1 && ::tcgetattr(input_fd, &terminal.start_modes) == 0;
  if (terminal.is_terminal) terminal.raw_modes = raw_modes(terminal.start_modes);
  return terminal.is_terminal;
}

void enter_raw_mode() {
  if (!terminal.is_terminal) return;
  terminal.raw = 1;
  static_cast<void>(::tcsetattr(terminal.input_fd, TCSANOW, &terminal.raw_modes));
}

bool in_raw_mode() { return terminal.raw != 0; }

void claim_screen() { terminal.active = 1; }

void set_farewell(std::string_view bytes) {
  const sig_atomic_t next = 1 - terminal.farewell_in_use;
  const std::size_t length = std::min(bytes.size(), sizeof terminal.farewell[0]);
  std::copy_n(bytes.data(), length, terminal.farewell[next]);
  terminal.farewell_length[next] = static_cast<sig_atomic_t>(length);
  // The bytes are in place before a handler may take them.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  terminal.farewell_in_use = next;
}

// Only write and tcsetattr. The cursor goes below what is shown when the
// program ends, not when the terminal is lent to a child program.
void restore_terminal(bool ending) {
  if (terminal.active != 0) {
    static_cast<void>(write_all(terminal.output_fd, terminal_reset));
    if (ending) {
      const sig_atomic_t k = terminal.farewell_in_use;
      static_cast<void>(write_all(
          terminal.output_fd,
          std::string_view(terminal.farewell[k],
                           static_cast<std::size_t>(terminal.farewell_length[k]))));
    }
    terminal.active = 0;
  }
  if (terminal.raw != 0) {
    static_cast<void>(::tcsetattr(terminal.input_fd, TCSANOW, &terminal.start_modes));
    terminal.raw = 0;
  }
}

// For an end by a signal or a run-time error: the terminal is restored and
// the cursor is on a fresh line below the screen, where the shell's prompt
// or the error report then starts.
void restore_terminal_for_exit() { restore_terminal(true); }

}  // namespace console_layer
