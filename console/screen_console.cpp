// The screen console: the terminal on standard input and output, in raw
// mode. What the program draws lands on a text_screen first, the same model
// the test console is, and the painter turns each change into the bytes
// that make the terminal show it (see vt_painter.h): the terminal is only a
// view of that screen. The viewer asks for a screen as large as the
// terminal, which follows every resize. The main screen is used, not the
// alternate one, so what the program leaves on it (a failed start's report)
// stays visible after it ends. The console composes rooms that know
// nothing of it: the hold on the terminal (terminal_hold.h: its modes and
// the signals of resizes and job control, by which Ctrl-Z gives the
// terminal back as an end does and SIGCONT takes it again; lent to a child
// program), the terminal's size and the screen fitted to it
// (terminal_size.h), the keys (input_source.h), the bell (bell.h) and the
// write of the bytes (terminal_write.h); it acts on what they tell, drawing
// the screen anew.

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "console/bell.h"
#include "console/child_program.h"
#include "console/console.h"
#include "console/console_layer.h"
#include "console/input_source.h"
#include "console/line_editor.h"
#include "console/screen_text.h"
#include "console/terminal_hold.h"
#include "console/terminal_modes.h"
#include "console/terminal_signals.h"
#include "console/terminal_size.h"
#include "console/terminal_write.h"
#include "console/text_screen.h"
#include "console/vt_painter.h"
#include "text/cp437.h"

namespace {

using console_layer::input_source;
using console_layer::terminal_hold;

constexpr int input_fd = STDIN_FILENO;
constexpr int output_fd = STDOUT_FILENO;

class screen_console final : public console, private console_layer::painter_output {
 public:
  screen_console();
  ~screen_console() override;
  screen_console(const screen_console&) = delete;
  screen_console& operator=(const screen_console&) = delete;

  void screen_clear() override { screen_.clear(&painter_); }
  void cursor_goto(int column, int row) override { screen_.move_to(column, row, &painter_); }
  void set_text_attribute(std::uint8_t attribute) override {
    screen_.set_attribute(attribute, &painter_);
  }
  void write_text(std::string_view text, int width = 0) override {
    screen_.write(text, width, &painter_);
  }
  void write_char(char c, int width = 0) override { write_text(std::string_view(&c, 1), width); }
  void write_integer(std::int64_t value, int width = 0) override {
    write_text(console_layer::decimal_text(value), width);
  }
  void write_line_end() override { screen_.line_end(&painter_); }
  std::string read_line(std::size_t capacity) override;
  std::uint8_t read_key() override;
  char32_t read_character() override;
  bool key_waiting(int milliseconds) override;
  void flush_keyboard_buffer() override;
  void tone_on(int /*hertz*/) override {
    if (bell_.rings()) painter_.pending() += '\a';
  }
  void tone_off() override {}
  void delay_ms(int milliseconds) override;
  void run_program(std::string_view path, std::string_view tail) override {
    flush("run_program");
    child_ended(console_layer::run_child_program(path, tail));
  }
  void run_command(std::span<const std::string> words) override {
    flush("run_program");
    child_ended(console_layer::run_child_command(words));
  }
  int last_run_error() const override { return last_run_error_; }
  void swap_vectors() override;
  console_date get_date() override { return console_layer::local_date(); }
  void end_program(int exit_code) override;
  void fill_terminal() override { size_.fill_terminal(); }
  int screen_columns() const override { return screen_.columns(); }
  int screen_rows() const override { return screen_.rows(); }

 private:
  // Output waits in the painter's pending bytes and reaches the terminal in
  // one write here. A failed write or read ends the program with a run-time
  // error naming the console step.
  void flush(std::string_view place) override;

  void handle_resize(std::string_view place);
  // For the normal end: the cursor goes below what is shown.
  void finish_screen(std::string_view place);
  // After a child program: its error, and an end by the signal it was
  // passed.
  void child_ended(const console_layer::child_run& run);

  // The next key code, or -1 at the end of input. A resize meanwhile is
  // shown at once and the wait goes on, but the resize of a screen that
  // fills the terminal is told first.
  int next_code(std::string_view place);

  // The hold taken, and the painter told that what the terminal shows is
  // unknown.
  void take_terminal();

  terminal_hold hold_{input_fd, output_fd};
  input_source input_;

  console_layer::text_screen screen_;
  console_layer::vt_painter painter_{screen_, console_layer::output_encoder(), *this};
  console_layer::terminal_size size_{output_fd, screen_, painter_};

  console_layer::bell bell_;
  int last_run_error_ = 0;
};

screen_console::screen_console() {
  // Without the wake pipe a resize still shows, at the next key or pause.
  if (input_.start(input_fd)) console_layer::set_wake_fd(input_.wake_fd());
  take_terminal();
}

screen_console::~screen_console() {
  if (!hold_.lent()) {
    finish_screen("exit");
    hold_.give(true);
  }
  console_layer::set_wake_fd(-1);
  input_.stop();
}

void screen_console::take_terminal() {
  hold_.take();
  // The size may have changed while a child program had the terminal; it
  // draws the screen again afterwards, so only a notice is needed here.
  size_.read();
  painter_.terminal_taken();
  console_layer::set_farewell(painter_.farewell_bytes(false));
}

void screen_console::flush(std::string_view place) {
  const terminal_hold::after_stop stop = hold_.come_back();
  if (stop == terminal_hold::after_stop::in_background) return;  // nothing to draw
  if (stop == terminal_hold::after_stop::resumed) {
    // The whole screen drawn from scratch in place of what was pending.
    painter_.pending().clear();
    size_.show_terminal_view();
  }
  // Ready before the bytes go: a signal may come as soon as they are shown.
  console_layer::set_farewell(painter_.farewell_bytes(false));
  if (!console_layer::write_to_terminal(output_fd, painter_.pending())) {
    console_layer::output_failed(place);
  }
  painter_.pending().clear();
}

void screen_console::handle_resize(std::string_view place) {
  if (console_layer::continued()) {
    flush(place);
    return;
  }
  if (!console_layer::was_resized()) return;
  size_.show_terminal_view();
  flush(place);
}

void screen_console::finish_screen(std::string_view place) {
  painter_.finish();
  flush(place);
  console_layer::set_farewell(painter_.farewell_bytes(true));
}

int screen_console::next_code(std::string_view place) {
  flush(place);
  for (;;) {
    int told = 0;
    if (size_.take_resize_code(told)) return told;
    // Before each wait: what a signal changed meanwhile is shown first.
    if (!input_.at_hand()) {
      handle_resize(place);
      if (size_.resize_to_tell()) continue;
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
  if (size_.resize_to_tell() || input_.at_hand()) return true;
  if (input_.wait_for_input(milliseconds)) return true;
  // A wake: a resize is a key to come.
  handle_resize("key_waiting");
  return size_.resize_to_tell();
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
  if (hold_.is_terminal()) static_cast<void>(::tcflush(input_fd, TCIFLUSH));
  input_.clear();
}

void screen_console::delay_ms(int milliseconds) {
  flush("delay_ms");
  if (milliseconds <= 0) return;
  bell_.delayed(milliseconds);
  // A resize meanwhile is shown at once, and the delay goes on.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  do {
    handle_resize("delay_ms");
  } while (!input_.pause_until(until));
}

void screen_console::child_ended(const console_layer::child_run& run) {
  last_run_error_ = run.dos_error;
  // The child may have moved the cursor and changed the rendition.
  painter_.forget_terminal_state();
  if (run.ending_signal != 0) {
    // Told to end while the child had the terminal: take it back, so that
    // ending restores it from whatever modes the child left.
    if (hold_.lent()) take_terminal();
    console_layer::end_by_signal(run.ending_signal);
  }
}

void screen_console::swap_vectors() {
  flush("swap_vectors");
  if (hold_.lent()) {
    take_terminal();
  } else {
    hold_.lend();
  }
}

// std::exit, not _exit: a normal end runs the exit handlers as a return
// from main does (the stdio buffers of anything linked in, a sanitized
// build's leak check). The ends by a signal or a run-time error may come
// from a handler and use _exit.
void screen_console::end_program(int exit_code) {
  if (hold_.lent()) {
    flush("end_program");
  } else {
    finish_screen("end_program");
    hold_.give(true);
  }
  std::exit(exit_code);
}

}  // namespace

std::unique_ptr<console> open_screen_console() {
  return std::make_unique<screen_console>();
}
