#pragma once

// The signals that concern the holder of the terminal: a resize (SIGWINCH)
// and job control, a stop (Ctrl-Z, SIGTTIN, SIGTTOU) and a continue. The
// handlers only set flags, give back or take again the terminal's modes
// (terminal_modes.h) and write one byte to the wake descriptor, so that a
// wait for input ends; the holder looks at the flags once it is woken.
// What each one replaced is put back when the holder lets go, so a child
// program starts with it. One terminal per process: the state is the
// process's.

namespace console_layer {

// Where the handlers write a byte to end a wait; -1 for nowhere.
void set_wake_fd(int fd);

// A resize sets the flag until give_back_resize_signal.
void take_resize_signal();
void give_back_resize_signal();
// Whether a resize came since the last look; the flag is cleared.
bool was_resized();
// The terminal is drawn anew anyway: a resize before now is no news.
void forget_resize();

// From now on a stop gives the terminal back as the program found it and
// then stops the process; the process goes on there when it is continued,
// or at once in an orphaned process group, which no such signal stops.
// Once continued (after a stop, or by any SIGCONT), raw mode comes back if
// the process is in the foreground of terminal_fd, the screen is claimed
// again and the continued flag is set. A stop signal ignored at start
// stays ignored: such a job is not to stop.
void take_job_control(int terminal_fd);
void give_back_job_control();
// Whether the process was continued since take_job_control or the last
// forget_continued: once in the foreground, the screen is to be drawn anew.
bool continued();
void forget_continued();

// Only the foreground job may set the terminal's modes or draw on it; in
// the background the shell has it. A terminal that does not tell counts as
// ours. Async-signal-safe.
bool in_foreground(int terminal_fd);

}  // namespace console_layer
