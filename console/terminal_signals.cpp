#include "console/terminal_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iterator>

#include "console/console_layer.h"
#include "console/terminal_modes.h"

namespace console_layer {
namespace {

// All that the handlers use.
struct signal_flags {
  int terminal_fd = -1;  // set before the stop handlers are installed
  // The holder has the terminal: it is not lent to a child program.
  volatile sig_atomic_t taken = 0;
  // Continued after a stop: the terminal is to be drawn again.
  volatile sig_atomic_t continued = 0;
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t wake_fd = -1;
};
signal_flags flags;

struct sigaction resize_found = {};

constexpr int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
struct sigaction stop_found[std::size(stop_signals)] = {};
struct sigaction continue_found = {};
bool job_control_taken = false;

void wake_up() {
  if (flags.wake_fd >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(flags.wake_fd, "w", 1);
  }
}

void on_resize(int) {
  const int saved_errno = errno;
  flags.resized = 1;
  wake_up();
  errno = saved_errno;
}

// Async-signal-safe. After a stop, or any SIGCONT: raw mode again when the
// terminal is ours to set, and the screen is drawn again at the holder's
// next chance.
void resume_terminal() {
  if (flags.taken == 0) return;
  if (in_foreground(flags.terminal_fd)) enter_raw_mode();
  claim_screen();
  flags.continued = 1;
  wake_up();
}

// SIGTSTP, SIGTTIN, SIGTTOU: the terminal as the program found it, then
// the stop the signal means.
void on_stop(int signal_number) {
  const int saved_errno = errno;
  if (flags.taken != 0 && in_foreground(flags.terminal_fd)) restore_terminal(true);
  stop_by_default(signal_number);
  resume_terminal();
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  resume_terminal();
  errno = saved_errno;
}

}  // namespace

void set_wake_fd(int fd) { flags.wake_fd = fd; }

void take_resize_signal() {
  struct sigaction resize = {};
  resize.sa_handler = on_resize;
  sigemptyset(&resize.sa_mask);
  static_cast<void>(::sigaction(SIGWINCH, &resize, &resize_found));
}

void give_back_resize_signal() {
  static_cast<void>(::sigaction(SIGWINCH, &resize_found, nullptr));
}

bool was_resized() {
  if (flags.resized == 0) return false;
  flags.resized = 0;
  return true;
}

void forget_resize() { flags.resized = 0; }

void take_job_control(int terminal_fd) {
  flags.terminal_fd = terminal_fd;
  flags.continued = 0;
  flags.taken = 1;
  if (job_control_taken) return;
  struct sigaction stop = {};
  stop.sa_handler = on_stop;
  sigfillset(&stop.sa_mask);
  for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
    static_cast<void>(::sigaction(stop_signals[i], nullptr, &stop_found[i]));
    if (stop_found[i].sa_handler != SIG_IGN) {
      static_cast<void>(::sigaction(stop_signals[i], &stop, nullptr));
    }
  }
  struct sigaction resume = {};
  resume.sa_handler = on_continue;
  sigfillset(&resume.sa_mask);
  static_cast<void>(::sigaction(SIGCONT, &resume, &continue_found));
  job_control_taken = true;
}

void give_back_job_control() {
  if (job_control_taken) {
    for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
      static_cast<void>(::sigaction(stop_signals[i], &stop_found[i], nullptr));
    }
    static_cast<void>(::sigaction(SIGCONT, &continue_found, nullptr));
    job_control_taken = false;
  }
  flags.taken = 0;
}

bool continued() { return flags.continued != 0; }

void forget_continued() { flags.continued = 0; }

bool in_foreground(int terminal_fd) {
  const pid_t group = ::tcgetpgrp(terminal_fd);
  return group < 0 || group == ::getpgrp();
}

}  // namespace console_layer
