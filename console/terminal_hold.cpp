/*
 * Puts the calls that take and return the terminal in order: handlers that can restore it are
 * installed before raw mode and removed after it. A lend is a give that the next take ends.
 */
#include "console/terminal_hold.h"

#include "console/console_layer.h"
#include "console/terminal_modes.h"
#include "console/terminal_signals.h"

namespace console_layer {

terminal_hold::terminal_hold(int input_fd, int output_fd)
    : input_fd_(input_fd), is_terminal_(keep_terminal_modes(input_fd, output_fd)) {}

void terminal_hold::take() {
  set_exit_hook(restore_terminal_for_exit);
  take_signals();
  take_ending_signals();
  take_resize_signal();
  claim_screen();
  enter_raw_mode();
  take_job_control(input_fd_);
  forget_resize();
  lent_ = false;
}

void terminal_hold::give(bool ending) {
  // Clears the taken flag first, so a late SIGCONT cannot bring raw mode back after the restore.
  give_back_job_control();
  restore_terminal(ending);
  set_exit_hook(nullptr);
  give_back_signals();
  give_back_resize_signal();
  give_back_ending_signals();
}

void terminal_hold::lend() {
  give(false);
  lent_ = true;
}

terminal_hold::after_stop terminal_hold::come_back() {
  if (!continued()) return after_stop::held;
  // The continued flag stays set here, so the next call checks again.
  if (is_terminal_ && !in_foreground(input_fd_)) return after_stop::in_background;
  forget_continued();
  if (!in_raw_mode()) enter_raw_mode();
  // The shell wrote on the terminal meanwhile, and its size may be another.
  forget_resize();
  return after_stop::resumed;
}

}  // namespace console_layer
