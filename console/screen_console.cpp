// The screen console: the terminal on standard input and output, in raw
// mode. What the program draws lands on a text_screen first, the same model
// the test console is, and the painter turns each change into the bytes
// that make the terminal show it (see vt_painter.h): the terminal is only a
// view of that screen. The viewer asks for a screen as large as the
// terminal, which follows every resize. The main screen is used, not the
// alternate one, so what the program leaves on it (a failed start's report)
// stays visible after it ends. The console composes three rooms that know
// nothing of it: the terminal's modes (terminal_modes.h), the signals of
// resizes and job control (terminal_signals.h), by which Ctrl-Z gives the
// terminal back as an end does and SIGCONT takes it again, and the keys
// (input_source.h); it acts on what they tell, drawing the screen anew.

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "console/child_program.h"
#include "console/console.h"
#include "console/console_layer.h"
#include "console/input_source.h"
#include "console/line_editor.h"
#include "console/screen_text.h"
#include "console/terminal_modes.h"
#include "console/terminal_signals.h"
#include "console/text_screen.h"
#include "console/vt_painter.h"
#include "text/cp437.h"

namespace {

using console_layer::input_source;

constexpr int input_fd = STDIN_FILENO;
constexpr int output_fd = STDOUT_FILENO;

// The time after a bell in which a tone rings no other: a beep's length.
constexpr std::int64_t bell_window_ms = 100;

// The largest screen that fills a terminal: past it the terminal's
// bottom-right stays empty.
constexpr int most_fill_columns = 500;
constexpr int most_fill_rows = 200;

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
  void run_command(std::span<const std::string> words) override;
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
  // After a child program: its error, and an end by the signal it was
  // passed.
  void child_ended(const console_layer::child_run& run);

  // The next key code, or -1 at the end of input. A resize meanwhile is
  // shown at once and the wait goes on, but the resize of a screen that
  // fills the terminal is told first.
  int next_code(std::string_view place);
  // The codes that tell a resize, when one is due: 0, then the code of
  // extended_key::resized.
  bool take_resize_code(int& code);

  void take_terminal();
  // ending: the program ends, and the cursor goes below what is shown.
  void give_terminal(bool ending);
  // After a stop, once the program is in the foreground again: raw mode,
  // and the whole screen drawn from scratch in place of what was pending.
  // False while it is still in the background: nothing is to be drawn.
  bool come_back();

  input_source input_;
  bool input_is_terminal_ = false;
  // Whether the terminal and the signals are lent to a child program.
  bool lent_ = false;

  console_layer::text_screen screen_;
  console_layer::vt_painter painter_{screen_, console_layer::output_encoder(), *this};

  // A resize of a screen that fills the terminal is yet to be told, or its
  // second code is.
  bool resize_to_tell_ = false;
  bool resize_code_next_ = false;

  // Milliseconds of delay since the last bell, -1 before the first.
  std::int64_t since_bell_ms_ = -1;
  int last_run_error_ = 0;
};

screen_console::screen_console() {
  input_is_terminal_ = console_layer::keep_terminal_modes(input_fd, output_fd);
  // Without the wake pipe a resize still shows, at the next key or pause.
  if (input_.start(input_fd)) console_layer::set_wake_fd(input_.wake_fd());
  take_terminal();
}

screen_console::~screen_console() {
  if (!lent_) {
    finish_screen("exit");
    give_terminal(true);
  }
  console_layer::set_wake_fd(-1);
  input_.stop();
}

// Signals first, so no signal finds the terminal raw without a handler to
// restore it; on giving back, the terminal first for the same reason.
void screen_console::take_terminal() {
  console_layer::set_exit_hook(console_layer::restore_terminal_for_exit);
  console_layer::take_signals();
  console_layer::take_ending_signals();
  console_layer::take_resize_signal();
  console_layer::claim_screen();
  console_layer::enter_raw_mode();
  console_layer::take_job_control(input_fd);
  // The size may have changed while a child program had the terminal; it
  // draws the screen again afterwards, so only a notice is needed here.
  console_layer::forget_resize();
  read_terminal_size();
  painter_.terminal_taken();
  console_layer::set_farewell(painter_.farewell_bytes(false));
}

void screen_console::give_terminal(bool ending) {
  console_layer::give_back_job_control();
  console_layer::restore_terminal(ending);
  console_layer::set_exit_hook(nullptr);
  console_layer::give_back_signals();
  console_layer::give_back_resize_signal();
  console_layer::give_back_ending_signals();
}

bool screen_console::come_back() {
  if (!console_layer::continued()) return true;
  if (input_is_terminal_ && !console_layer::in_foreground(input_fd)) return false;
  console_layer::forget_continued();
  if (!console_layer::in_raw_mode()) console_layer::enter_raw_mode();
  // The shell wrote on the terminal meanwhile, and its size may be another.
  console_layer::forget_resize();
  painter_.pending().clear();
  show_terminal_view();
  return true;
}

void screen_console::flush(std::string_view place) {
  if (!come_back()) return;
  // Ready before the bytes go: a signal may come as soon as they are shown.
  console_layer::set_farewell(painter_.farewell_bytes(false));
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
  if (console_layer::continued()) {
    flush(place);
    return;
  }
  if (!console_layer::was_resized()) return;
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
  console_layer::set_farewell(painter_.farewell_bytes(true));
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
  for (;;) {
    int told = 0;
    if (take_resize_code(told)) return told;
    // Before each wait: what a signal changed meanwhile is shown first.
    if (!input_.at_hand()) {
      handle_resize(place);
      if (resize_to_tell_) continue;
    }
    char32_t code = 0;
    const input_source::event got = input_.next(code);
    if (got == input_source::event::key) return static_cast<int>(code);
    if (got == input_source::event::ended) return -1;
    if (got == input_source::event::failed) {
      console_layer::runtime_error_exit(console_layer::runtime_error_read, place);
    }
  }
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
  if (resize_code_next_ || resize_to_tell_ || input_.at_hand()) return true;
  if (input_.wait_for_input(milliseconds)) return true;
  // A wake: a resize is a key to come.
  handle_resize("key_waiting");
  return resize_to_tell_;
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
  input_.clear();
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
  // A resize meanwhile is shown at once, and the delay goes on.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  do {
    handle_resize("delay_ms");
  } while (!input_.pause_until(until));
}

void screen_console::run_program(std::string_view path, std::string_view tail) {
  flush("run_program");
  child_ended(console_layer::run_child_program(path, tail));
}

void screen_console::run_command(std::span<const std::string> words) {
  flush("run_program");
  child_ended(console_layer::run_child_command(words));
}

void screen_console::child_ended(const console_layer::child_run& run) {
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
