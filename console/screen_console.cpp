// The screen console: the terminal on standard input and output, in raw
// mode, with the process's hold on it (its modes, the signals, the resizes)
// and its input. What the program draws lands on a text_screen first, the
// same model the test console is, and the painter turns each change into
// the bytes that make the terminal show it (see vt_painter.h): the terminal
// is only a view of that screen. The viewer asks for a screen as large as
// the terminal, which follows every resize. The main screen is used, not
// the alternate one, so what the program leaves on it (a failed start's
// report) stays visible after it ends. Ctrl-Z and the other stop signals
// give the terminal back as an end does; on SIGCONT it is taken again and
// the screen drawn anew.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "console/child_program.h"
#include "console/console.h"
#include "console/console_layer.h"
#include "console/key_decoder.h"
#include "console/line_editor.h"
#include "console/screen_text.h"
#include "console/text_screen.h"
#include "console/vt_painter.h"
#include "text/cp437.h"

namespace {

constexpr int input_fd = STDIN_FILENO;
constexpr int output_fd = STDOUT_FILENO;

// The time after a bell in which a tone rings no other: a beep's length.
constexpr std::int64_t bell_window_ms = 100;

// The largest screen that fills a terminal: past it the terminal's
// bottom-right stays empty.
constexpr int most_fill_columns = 500;
constexpr int most_fill_rows = 200;

// All that the signal handlers use: the terminal is one per process, and so
// is this.
struct process_terminal {
  termios start_modes{};  // set before any handler is installed
  termios raw_modes{};
  volatile sig_atomic_t input_is_terminal = 0;
  volatile sig_atomic_t raw = 0;     // raw mode is in force
  // The console holds the terminal: it is not lent to a child program.
  volatile sig_atomic_t taken = 0;
  // Continued after a stop: the terminal is to be drawn again.
  volatile sig_atomic_t continued = 0;
  volatile sig_atomic_t active = 0;  // the screen is ours: reset it on leaving
  // The bytes that take the cursor to the start of a line below what the
  // terminal shows, kept up to date after every write so that a handler
  // finds them ready. Written in turns, so a handler always reads a whole
  // one.
  char farewell[2][32] = {};
  volatile sig_atomic_t farewell_length[2] = {0, 0};
  volatile sig_atomic_t farewell_in_use = 0;
  // Set on SIGWINCH; a byte in the wake pipe ends the wait it came in.
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t wake_fd = -1;
};
process_terminal terminal;

void set_farewell(std::string_view bytes) {
  const sig_atomic_t next = 1 - terminal.farewell_in_use;
  const std::size_t length = std::min(bytes.size(), sizeof terminal.farewell[0]);
  std::copy_n(bytes.data(), length, terminal.farewell[next]);
  terminal.farewell_length[next] = static_cast<sig_atomic_t>(length);
  // The bytes are in place before a handler may take them.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  terminal.farewell_in_use = next;
}

// Async-signal-safe: only tcsetattr and write. Written bytes that fail
// cannot be reported any more; the terminal modes still come back. The
// cursor goes below what is shown when the program ends, not when the
// terminal is lent to a child program.
void restore_terminal(bool ending) {
  if (terminal.active != 0) {
    static_cast<void>(console_layer::write_all(output_fd, console_layer::terminal_reset));
    if (ending) {
      const sig_atomic_t k = terminal.farewell_in_use;
      static_cast<void>(console_layer::write_all(
          output_fd, std::string_view(terminal.farewell[k],
                                      static_cast<std::size_t>(terminal.farewell_length[k]))));
    }
    terminal.active = 0;
  }
  if (terminal.raw != 0) {
    static_cast<void>(::tcsetattr(input_fd, TCSANOW, &terminal.start_modes));
    terminal.raw = 0;
  }
}

// The exit hook, for an end by a signal or a run-time error: the terminal
// is restored and the cursor is on a fresh line below the screen, where
// the shell's prompt or the error report then starts.
void restore_terminal_for_exit() { restore_terminal(true); }

void wake_up() {
  if (terminal.wake_fd >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(terminal.wake_fd, "w", 1);
  }
}

void on_resize(int) {
  const int saved_errno = errno;
  terminal.resized = 1;
  wake_up();
  errno = saved_errno;
}

// Only the foreground job may set the terminal's modes or draw on it; in
// the background the shell has it. A terminal that does not tell counts as
// ours.
bool in_foreground() {
  const pid_t group = ::tcgetpgrp(input_fd);
  return group < 0 || group == ::getpgrp();
}

// Async-signal-safe. After a stop, or any SIGCONT: raw mode again when the
// terminal is ours to set, and the screen is drawn again at the next
// chance (see come_back).
void resume_terminal() {
  if (terminal.taken == 0) return;
  if (terminal.input_is_terminal != 0 && in_foreground()) {
    terminal.raw = 1;
    static_cast<void>(::tcsetattr(input_fd, TCSANOW, &terminal.raw_modes));
  }
  terminal.active = 1;
  terminal.continued = 1;
  wake_up();
}

// SIGTSTP (Ctrl-Z), SIGTTIN, SIGTTOU: the terminal as the program found
// it, then the stop the signal means; the process goes on here when it is
// continued, or at once in an orphaned process group, which no such signal
// stops.
void on_stop(int signal_number) {
  const int saved_errno = errno;
  if (terminal.taken != 0 && in_foreground()) restore_terminal(true);
  console_layer::stop_by_default(signal_number);
  resume_terminal();
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  resume_terminal();
  errno = saved_errno;
}

constexpr int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// The job-control handling while the console holds the terminal; what was
// found is put back when it lets go, so a child program starts with it.
struct job_control {
  struct sigaction stop_found[std::size(stop_signals)] = {};
  struct sigaction continue_found = {};
  bool taken = false;

  void take() {
    if (taken) return;
    struct sigaction stop = {};
    stop.sa_handler = on_stop;
    sigfillset(&stop.sa_mask);
    for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
      static_cast<void>(::sigaction(stop_signals[i], nullptr, &stop_found[i]));
      // One ignored at start stays ignored: such a job is not to stop.
      if (stop_found[i].sa_handler != SIG_IGN) {
        static_cast<void>(::sigaction(stop_signals[i], &stop, nullptr));
      }
    }
    struct sigaction resume = {};
    resume.sa_handler = on_continue;
    sigfillset(&resume.sa_mask);
    static_cast<void>(::sigaction(SIGCONT, &resume, &continue_found));
    taken = true;
  }

  void give_back() {
    if (!taken) return;
    for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
      static_cast<void>(::sigaction(stop_signals[i], &stop_found[i], nullptr));
    }
    static_cast<void>(::sigaction(SIGCONT, &continue_found, nullptr));
    taken = false;
  }
};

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

class screen_console final : public console, private console_layer::painter_output {
 public:
  screen_console();
  ~screen_console() override;
  screen_console(const screen_console&) = delete;
  screen_console& operator=(const screen_console&) = delete;

  void screen_clear() override;
  void cursor_goto(int column, int row) override;
  void set_text_attribute(std::uint8_t attribute) override;
  void write_text(std::string_view text, int width = 0) override;
  void write_char(char c, int width = 0) override;
  void write_integer(std::int64_t value, int width = 0) override;
  void write_line_end() override;
  std::string read_line(std::size_t capacity) override;
  std::uint8_t read_key() override;
  char32_t read_character() override;
  bool key_waiting(int milliseconds) override;
  void flush_keyboard_buffer() override;
  void tone_on(int hertz) override;
  void tone_off() override;
  void delay_ms(int milliseconds) override;
  void run_program(std::string_view path, std::string_view tail) override;
  int last_run_error() const override { return last_run_error_; }
  void swap_vectors() override;
  console_date get_date() override;
  void end_program(int exit_code) override;
  void fill_terminal() override;
  int screen_columns() const override { return screen_.columns(); }
  int screen_rows() const override { return screen_.rows(); }

 private:
  // Output waits in the painter's pending bytes and reaches the terminal in
  // one write here. A failed write or read ends the program with a run-time
  // error naming the console step.
  void flush(std::string_view place) override;

  // Tells the painter the terminal's size.
  void read_terminal_size();
  // A screen that fills the terminal takes its size.
  void fit_screen();
  void handle_resize(std::string_view place);
  // After a resize: the notice, or the whole screen drawn again.
  void show_terminal_view();
  // For the normal end: the cursor goes below what is shown.
  void finish_screen(std::string_view place);

  // The next key code, or -1 at the end of input.
  int next_code(std::string_view place);
  // The codes that tell a resize, when one is due: 0, then the code of
  // extended_key::resized.
  bool take_resize_code(int& code);
  // Waits for input, or only for the time (for_input false); -1 waits
  // without a limit. A resize meanwhile is shown at once and the wait goes
  // on for the rest of its time, but a wait for input ends when the resize
  // of a screen that fills the terminal is to be told. True when input is
  // ready (or a read is needed to find out what is wrong with it).
  bool wait(int milliseconds, bool for_input, std::string_view place);
  void read_input(std::string_view place);

  void take_terminal();
  // ending: the program ends, and the cursor goes below what is shown.
  void give_terminal(bool ending);
  // After a stop, once the program is in the foreground again: raw mode,
  // and the whole screen drawn from scratch in place of what was pending.
  // False while it is still in the background: nothing is to be drawn.
  bool come_back();

  console_layer::key_decoder keys_;
  bool input_is_terminal_ = false;
  bool input_ended_ = false;
  // Whether the terminal and the signals are lent to a child program.
  bool lent_ = false;

  console_layer::text_screen screen_;
  console_layer::vt_painter painter_{screen_, console_layer::output_encoder(), *this};

  // A resize of a screen that fills the terminal is yet to be told, or its
  // second code is.
  bool resize_to_tell_ = false;
  bool resize_code_next_ = false;
  int wake_[2] = {-1, -1};  // the wake pipe of on_resize

  // Milliseconds of delay since the last bell, -1 before the first.
  std::int64_t since_bell_ms_ = -1;
  int last_run_error_ = 0;
  struct sigaction start_resize_action_ = {};
  job_control job_control_;
};

screen_console::screen_console() {
  input_is_terminal_ = ::isatty(input_fd) == 1 &&
                       ::tcgetattr(input_fd, &terminal.start_modes) == 0;
  terminal.input_is_terminal = input_is_terminal_ ? 1 : 0;
  if (input_is_terminal_) terminal.raw_modes = raw_modes(terminal.start_modes);
  // Without the pipe a resize still shows, at the next key or pause.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) == 0) terminal.wake_fd = wake_[1];
  take_terminal();
}

screen_console::~screen_console() {
  if (!lent_) {
    finish_screen("exit");
    give_terminal(true);
  }
  terminal.wake_fd = -1;
  for (const int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

// Signals first, so no signal finds the terminal raw without a handler to
// restore it; on giving back, the terminal first for the same reason.
void screen_console::take_terminal() {
  console_layer::set_exit_hook(restore_terminal_for_exit);
  console_layer::take_signals();
  console_layer::take_ending_signals();
  struct sigaction resize = {};
  resize.sa_handler = on_resize;
  sigemptyset(&resize.sa_mask);
  static_cast<void>(::sigaction(SIGWINCH, &resize, &start_resize_action_));
  terminal.active = 1;
  if (input_is_terminal_) {
    terminal.raw = 1;
    static_cast<void>(::tcsetattr(input_fd, TCSANOW, &terminal.raw_modes));
  }
  terminal.continued = 0;
  terminal.taken = 1;
  job_control_.take();
  // The size may have changed while a child program had the terminal; it
  // draws the screen again afterwards, so only a notice is needed here.
  terminal.resized = 0;
  read_terminal_size();
  painter_.terminal_taken();
  set_farewell(painter_.farewell_bytes(false));
}

void screen_console::give_terminal(bool ending) {
  job_control_.give_back();
  terminal.taken = 0;
  restore_terminal(ending);
  console_layer::set_exit_hook(nullptr);
  console_layer::give_back_signals();
  static_cast<void>(::sigaction(SIGWINCH, &start_resize_action_, nullptr));
  console_layer::give_back_ending_signals();
}

bool screen_console::come_back() {
  if (terminal.continued == 0) return true;
  if (input_is_terminal_ && !in_foreground()) return false;
  terminal.continued = 0;
  if (input_is_terminal_ && terminal.raw == 0) {
    terminal.raw = 1;
    static_cast<void>(::tcsetattr(input_fd, TCSANOW, &terminal.raw_modes));
  }
  // The shell wrote on the terminal meanwhile, and its size may be another.
  terminal.resized = 0;
  painter_.pending().clear();
  show_terminal_view();
  return true;
}

void screen_console::flush(std::string_view place) {
  if (!come_back()) return;
  // Ready before the bytes go: a signal may come as soon as they are shown.
  set_farewell(painter_.farewell_bytes(false));
  std::string_view pending = painter_.pending();
  while (!pending.empty()) {
    const ssize_t n = ::write(output_fd, pending.data(), pending.size());
    if (n > 0) {
      pending.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{output_fd, POLLOUT, 0};
      static_cast<void>(::poll(&p, 1, -1));  // the write below tells
      continue;
    }
    console_layer::output_failed(place);
  }
  painter_.pending().clear();
}

void screen_console::read_terminal_size() {
  winsize size{};
  if (::ioctl(output_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    painter_.set_terminal_size(size.ws_col, size.ws_row);
  } else {
    painter_.set_terminal_size(columns, rows);
  }
}

void screen_console::handle_resize(std::string_view place) {
  if (terminal.continued != 0) {
    flush(place);
    return;
  }
  if (terminal.resized == 0) return;
  terminal.resized = 0;
  show_terminal_view();
  flush(place);
}

// After any resize: a terminal may move, wrap or drop what it showed.
void screen_console::fit_screen() {
  screen_.resize(std::min(painter_.terminal_columns(), most_fill_columns),
                 std::min(painter_.terminal_rows(), most_fill_rows));
}

void screen_console::fill_terminal() {
  if (painter_.fills()) return;
  painter_.fill_terminal();
  const bool same_size =
      screen_.columns() == std::min(painter_.terminal_columns(), most_fill_columns) &&
      screen_.rows() == std::min(painter_.terminal_rows(), most_fill_rows);
  if (same_size && !painter_.notice_shown()) return;
  fit_screen();
  painter_.show_terminal_view();
}

void screen_console::show_terminal_view() {
  read_terminal_size();
  if (painter_.fills()) {
    fit_screen();
    resize_to_tell_ = true;
  }
  painter_.show_terminal_view();
}

void screen_console::finish_screen(std::string_view place) {
  painter_.finish();
  flush(place);
  set_farewell(painter_.farewell_bytes(true));
}

void screen_console::screen_clear() { screen_.clear(&painter_); }

void screen_console::cursor_goto(int column, int row) { screen_.move_to(column, row, &painter_); }

void screen_console::set_text_attribute(std::uint8_t attribute) {
  screen_.set_attribute(attribute, &painter_);
}

void screen_console::write_text(std::string_view text, int width) {
  screen_.write(text, width, &painter_);
}

void screen_console::write_char(char c, int width) {
  write_text(std::string_view(&c, 1), width);
}

void screen_console::write_integer(std::int64_t value, int width) {
  write_text(console_layer::decimal_text(value), width);
}

void screen_console::write_line_end() { screen_.line_end(&painter_); }

bool screen_console::wait(int milliseconds, bool for_input, std::string_view place) {
  using clock = std::chrono::steady_clock;
  const clock::time_point until = clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    handle_resize(place);
    if (for_input && resize_to_tell_) return false;
    int timeout = -1;
    if (milliseconds >= 0) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(until - clock::now()).count();
      if (left <= 0) return false;
      timeout = static_cast<int>(left);
    }
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {input_fd, POLLIN, 0}};
    const int n = ::poll(fds, for_input ? 2 : 1, timeout);
    if (n < 0 && errno != EINTR) return for_input;  // the read tells what is wrong
    if (n <= 0) continue;
    if (for_input && fds[1].revents != 0) return true;
    char drained[64];
    while (::read(wake_[0], drained, sizeof drained) > 0) {
    }
  }
}

void screen_console::read_input(std::string_view place) {
  std::uint8_t buffer[64];
  for (;;) {
    const ssize_t n = ::read(input_fd, buffer, sizeof buffer);
    if (n > 0) {
      keys_.feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
      return;
    }
    if (n == 0 || errno == EIO) {
      // End of input, or the terminal hung up.
      input_ended_ = true;
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait(-1, true, place)) return;  // a resize to tell first
      continue;
    }
    console_layer::runtime_error_exit(console_layer::runtime_error_read, place);
  }
}

bool screen_console::take_resize_code(int& code) {
  if (resize_code_next_) {
    resize_code_next_ = false;
    code = extended_key::resized;
    return true;
  }
  if (!resize_to_tell_) return false;
  resize_to_tell_ = false;
  resize_code_next_ = true;
  code = 0;
  return true;
}

int screen_console::next_code(std::string_view place) {
  flush(place);
  int told = 0;
  if (take_resize_code(told)) return told;
  while (!keys_.has_code()) {
    if (take_resize_code(told)) return told;
    if (input_ended_) {
      // Nothing more comes: what was held is complete as it stands.
      keys_.quiet(console_layer::key_decoder::escape_wait_ms);
      if (keys_.has_code()) break;
      return -1;
    }
    if (keys_.waiting()) {
      if (!wait(console_layer::key_decoder::escape_wait_ms, true, place)) {
        // A resize to tell cut the wait short: the quiet is yet to come.
        if (!resize_to_tell_) keys_.quiet(console_layer::key_decoder::escape_wait_ms);
        continue;
      }
    } else if (!wait(-1, true, place)) {
      continue;  // a resize to tell
    }
    read_input(place);
  }
  return static_cast<int>(keys_.take_code());
}

std::uint8_t screen_console::read_key() {
  for (;;) {
    const int code = next_code("read_key");
    // At the end of input every key loop is left as by Esc.
    if (code < 0) return key_escape;
    // A typed character is its code page 437 byte; one that the code page
    // lacks is no key.
    if (const auto byte = text::cp437_from_unicode(static_cast<char32_t>(code))) {
      return *byte;
    }
  }
}

char32_t screen_console::read_character() {
  const int code = next_code("read_key");
  return code < 0 ? key_escape : static_cast<char32_t>(code);
}

bool screen_console::key_waiting(int milliseconds) {
  flush("key_waiting");
  if (resize_code_next_ || resize_to_tell_ || keys_.has_code() || input_ended_) return true;
  if (!wait(milliseconds, true, "key_waiting")) return resize_to_tell_;
  read_input("key_waiting");
  return true;
}

std::string screen_console::read_line(std::size_t capacity) {
  console_layer::line_editor editor(screen_, &painter_, capacity);
  for (;;) {
    const int code = next_code("read_line");
    if (code < 0) return {};
    if (editor.take(static_cast<char32_t>(code))) {
      flush("read_line");
      return editor.text();
    }
  }
}

void screen_console::flush_keyboard_buffer() {
  if (input_is_terminal_) static_cast<void>(::tcflush(input_fd, TCIFLUSH));
  keys_.clear();
}

// A terminal has a bell, not a speaker, so a tone is one bell. A beep
// sounds two tones 50 ms apart; a tone within bell_window_ms of delays after
// the last bell rings none, so each beep rings once and still takes its
// time. Time is counted through delay_ms: it is the only way time passes
// here.
void screen_console::tone_on(int /*hertz*/) {
  if (since_bell_ms_ >= 0 && since_bell_ms_ < bell_window_ms) return;
  painter_.pending() += '\a';
  since_bell_ms_ = 0;
}

void screen_console::tone_off() {}

void screen_console::delay_ms(int milliseconds) {
  flush("delay_ms");
  if (milliseconds <= 0) return;
  if (since_bell_ms_ >= 0) since_bell_ms_ += milliseconds;
  static_cast<void>(wait(milliseconds, false, "delay_ms"));  // only the time counts
}

void screen_console::run_program(std::string_view path, std::string_view tail) {
  flush("run_program");
  const console_layer::child_run run = console_layer::run_child_program(path, tail);
  last_run_error_ = run.dos_error;
  // The child may have moved the cursor and changed the rendition.
  painter_.forget_terminal_state();
  if (run.ending_signal != 0) {
    // Told to end while the child had the terminal: take it back, so that
    // ending restores it from whatever modes the child left.
    if (lent_) take_terminal();
    lent_ = false;
    console_layer::end_by_signal(run.ending_signal);
  }
}

void screen_console::swap_vectors() {
  flush("swap_vectors");
  if (lent_) {
    take_terminal();
  } else {
    give_terminal(false);
  }
  lent_ = !lent_;
}

console_date screen_console::get_date() { return console_layer::local_date(); }

// std::exit, not _exit: a normal end runs the exit handlers as a return
// from main does (the stdio buffers of anything linked in, a sanitized
// build's leak check). The ends by a signal or a run-time error may come
// from a handler and use _exit.
void screen_console::end_program(int exit_code) {
  if (lent_) {
    flush("end_program");
  } else {
    finish_screen("end_program");
    give_terminal(true);
  }
  std::exit(exit_code);
}

}  // namespace

std::unique_ptr<console> open_screen_console() {
  return std::make_unique<screen_console>();
}
