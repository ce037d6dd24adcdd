// The screen console: the terminal on standard input and output, in raw
// mode, driven with VT/xterm control sequences as an 80x25 screen in its
// top-left corner. What the program draws lands on a text_screen first, the
// same model the test console is, and each change is then written to the
// terminal. The main screen is used, not the alternate one, so what the
// program leaves on it (a failed start's report) stays visible after it
// ends.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/console_layer.h"
#include "console/cp437.h"
#include "console/key_decoder.h"
#include "console/line_editor.h"
#include "console/text.h"
#include "console/text_screen.h"

extern char** environ;

namespace {

constexpr int input_fd = STDIN_FILENO;
constexpr int output_fd = STDOUT_FILENO;

// A change this large is no screenful: it goes out in parts.
constexpr std::size_t big_change_bytes = std::size_t{1} << 16;

// Ends a control sequence that a signal may have cut short (CAN), then
// leaves the terminal in its normal rendition.
constexpr std::string_view reset_sequence = "\x18\x1b[0m";

// The signals that end the program besides Ctrl-C (which the console layer
// handles), and all that the handlers use: the terminal is one per
// process, and so is this.
constexpr int ending_signals[] = {SIGTERM, SIGHUP};
struct process_terminal {
  termios start_modes{};  // set before any handler is installed
  volatile sig_atomic_t raw = 0;     // raw mode is in force
  volatile sig_atomic_t active = 0;  // the screen is ours: reset it on leaving
};
process_terminal terminal;

// Async-signal-safe: only tcsetattr and write. Written bytes that fail
// cannot be reported any more; the terminal modes still come back.
void restore_terminal(std::string_view farewell = {}) {
  if (terminal.active != 0) {
    static_cast<void>(console_layer::write_all(output_fd, reset_sequence));
    static_cast<void>(console_layer::write_all(output_fd, farewell));
    terminal.active = 0;
  }
  if (terminal.raw != 0) {
    static_cast<void>(::tcsetattr(input_fd, TCSANOW, &terminal.start_modes));
    terminal.raw = 0;
  }
}

// The exit hook, for an end by Ctrl-C or a run-time error: the shell's
// prompt or the error report then starts on a line of its own.
void restore_terminal_abruptly() { restore_terminal("\r\n"); }

void on_ending_signal(int signal_number) {
  console_layer::run_exit_hook();
  // Installed with SA_RESETHAND: raised again, the signal ends the program
  // as its sender expects, once this handler returns.
  static_cast<void>(::raise(signal_number));
}

termios raw_modes(const termios& start) {
  termios modes = start;
  modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | PARMRK | ISTRIP | INLCR |
                                          IGNCR | ICRNL | IXON);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // ISIG stays on so that Ctrl-C (and a break, with BRKINT) interrupts at
  // once, even in a delay. The quit and suspend characters are switched
  // off: they would leave the terminal raw behind a core dump or a stopped
  // job.
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  modes.c_cflag |= CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  return modes;
}

// DOS error number of a program that could not be started.
int dos_error_of(int error_number) {
  struct mapping {
    int error_number;
    int dos_error;
  };
  static constexpr mapping table[] = {
      {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},
      {EMFILE, 4},  {ENFILE, 4},  {EACCES, 5},       {EPERM, 5},
      {EISDIR, 5},  {ETXTBSY, 5}, {ENOMEM, 8},       {EAGAIN, 8},
      {E2BIG, 10},  {ENOEXEC, 11},
  };
  for (const mapping& m : table) {
    if (m.error_number == error_number) return m.dos_error;
  }
  return 31;  // general failure
}

std::string_view rendition_of(std::uint8_t attribute) {
  // Only the two attributes the programs use exist; 7 is whatever the
  // terminal shows normally.
  return attribute == attribute_inverse ? "\x1b[0;7m" : "\x1b[0m";
}

class screen_console final : public console, private screen_painter {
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
  void flush_keyboard_buffer() override;
  void tone_on(int hertz) override;
  void tone_off() override;
  void delay_ms(int milliseconds) override;
  void run_program(std::string_view path, std::string_view tail) override;
  int last_run_error() const override { return last_run_error_; }
  void swap_vectors() override;
  console_date get_date() override;
  void end_program(int exit_code) override;

 private:
  // Output goes to out_ and reaches the terminal in one write at flush().
  // A failed write or read ends the program with a run-time error naming
  // the console step.
  void flush(std::string_view place);
  void move_cursor(int column, int row);
  void sync_rendition();

  // What each change of the screen writes to the terminal.
  void cleared() override;
  void cursor_moved() override;
  void attribute_set() override;
  void glyph_drawn(const console_layer::glyph& g, int column, int row) override;
  void row_ended(bool scrolled) override;
  void mark_joined(char32_t mark, int column, int row) override;

  // The next key code, or -1 at the end of input.
  int next_code(std::string_view place);
  bool input_ready_within(int milliseconds);
  void read_input(std::string_view place);

  void take_terminal();
  void give_terminal();

  std::string out_;
  console_layer::key_decoder keys_;
  bool input_is_terminal_ = false;
  bool input_ended_ = false;
  // Whether the terminal and the signals are lent to a child program.
  bool lent_ = false;

  text_screen screen_;
  const console_layer::text_encoder& encoder_ = console_layer::output_encoder();
  // What the terminal is known to show: after a start or a child program
  // its cursor and rendition are unknown and are set before the next write.
  // Known, they are the screen's cursor and the rendition of shown_attribute_.
  bool cursor_known_ = false;
  bool rendition_known_ = false;
  std::uint8_t shown_attribute_ = attribute_normal;

  // Milliseconds of delay since the last bell, -1 before the first.
  std::int64_t since_bell_ms_ = -1;
  int last_run_error_ = 0;

  struct sigaction start_actions_[std::size(ending_signals)] = {};
};

screen_console::screen_console() {
  input_is_terminal_ = ::isatty(input_fd) == 1 &&
                       ::tcgetattr(input_fd, &terminal.start_modes) == 0;
  for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
    static_cast<void>(::sigaction(ending_signals[i], nullptr, &start_actions_[i]));
  }
  take_terminal();
}

screen_console::~screen_console() {
  if (lent_) return;
  flush("exit");
  give_terminal();
}

// Signals first, so no signal finds the terminal raw without a handler to
// restore it; on giving back, the terminal first for the same reason.
void screen_console::take_terminal() {
  console_layer::set_exit_hook(restore_terminal_abruptly);
  console_layer::take_signals();
  for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
    // A signal ignored at start stays ignored (as under nohup).
    if (start_actions_[i].sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    for (const int s : ending_signals) sigaddset(&action.sa_mask, s);
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    static_cast<void>(::sigaction(ending_signals[i], &action, nullptr));
  }
  terminal.active = 1;
  if (input_is_terminal_) {
    const termios modes = raw_modes(terminal.start_modes);
    terminal.raw = 1;
    static_cast<void>(::tcsetattr(input_fd, TCSANOW, &modes));
  }
  cursor_known_ = false;
  rendition_known_ = false;
}

void screen_console::give_terminal() {
  restore_terminal();
  console_layer::set_exit_hook(nullptr);
  console_layer::give_back_signals();
  for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
    static_cast<void>(::sigaction(ending_signals[i], &start_actions_[i], nullptr));
  }
}

void screen_console::flush(std::string_view place) {
  std::string_view pending = out_;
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
    console_layer::runtime_error_exit(console_layer::runtime_error_write, place);
  }
  out_.clear();
}

void screen_console::move_cursor(int column, int row) {
  out_ += "\x1b[";
  out_ += std::to_string(row);
  out_ += ';';
  out_ += std::to_string(column);
  out_ += 'H';
}

void screen_console::sync_rendition() {
  if (rendition_known_ && shown_attribute_ == screen_.attribute()) return;
  shown_attribute_ = screen_.attribute();
  out_ += rendition_of(shown_attribute_);
  rendition_known_ = true;
}

void screen_console::cleared() {
  sync_rendition();
  out_ += "\x1b[H\x1b[2J";
  if (screen_.attribute() != attribute_normal) {
    // Erasing fills with the terminal's background, which reverse video
    // does not change; blanks in the attribute do.
    const std::string blanks(columns, ' ');
    for (int row = 1; row <= rows; ++row) {
      move_cursor(1, row);
      out_ += blanks;
    }
  }
  move_cursor(1, 1);
  cursor_known_ = true;
}

void screen_console::cursor_moved() {
  move_cursor(screen_.cursor_column(), screen_.cursor_row());
  cursor_known_ = true;
}

void screen_console::attribute_set() { sync_rendition(); }

void screen_console::glyph_drawn(const console_layer::glyph& g, int column, int row) {
  if (out_.size() >= big_change_bytes) flush("write_text");
  if (!cursor_known_) move_cursor(column, row);
  cursor_known_ = true;
  sync_rendition();
  encoder_.append(out_, g);
}

void screen_console::row_ended(bool scrolled) {
  if (!cursor_known_) {
    // Back on the row the line end leaves, which scrolls as well.
    move_cursor(1, scrolled ? rows : screen_.cursor_row() - 1);
  }
  out_ += "\r\n";
  cursor_known_ = true;
  // The terminal scrolled as well; on a taller terminal the cursor went
  // below the 80x25 screen instead, and the next write puts it back.
  if (scrolled) cursor_known_ = false;
}

void screen_console::mark_joined(char32_t mark, int column, int row) {
  const int width = screen_.at(column + 1, row).continuation ? 2 : 1;
  if (cursor_known_ && screen_.cursor_row() == row &&
      screen_.cursor_column() == column + width) {
    // Right after its character: the terminal joins them itself.
    encoder_.append(out_, {mark, 0});
    return;
  }
  // The character is drawn again with the mark, where it stands.
  const text_screen::cell& base = screen_.at(column, row);
  move_cursor(column, row);
  out_ += rendition_of(base.attribute);
  out_ += encoder_.utf8() ? base.text() : std::string(static_cast<std::size_t>(width), '?');
  cursor_known_ = false;
  rendition_known_ = false;
}

void screen_console::screen_clear() { screen_.clear(this); }

void screen_console::cursor_goto(int column, int row) { screen_.move_to(column, row, this); }

void screen_console::set_text_attribute(std::uint8_t attribute) {
  screen_.set_attribute(attribute, this);
}

void screen_console::write_text(std::string_view text, int width) {
  screen_.write(text, width, this);
}

void screen_console::write_char(char c, int width) {
  write_text(std::string_view(&c, 1), width);
}

void screen_console::write_integer(std::int64_t value, int width) {
  write_text(console_layer::decimal_text(value), width);
}

void screen_console::write_line_end() { screen_.line_end(this); }

bool screen_console::input_ready_within(int milliseconds) {
  pollfd p{input_fd, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&p, 1, milliseconds);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return true;  // the read tells what is wrong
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
      static_cast<void>(input_ready_within(-1));  // the read tells
      continue;
    }
    console_layer::runtime_error_exit(console_layer::runtime_error_read, place);
  }
}

int screen_console::next_code(std::string_view place) {
  flush(place);
  while (!keys_.has_code()) {
    if (input_ended_) {
      // Nothing more comes: what was held is complete as it stands.
      keys_.quiet(console_layer::key_decoder::escape_wait_ms);
      if (keys_.has_code()) break;
      return -1;
    }
    if (keys_.waiting() &&
        !input_ready_within(console_layer::key_decoder::escape_wait_ms)) {
      keys_.quiet(console_layer::key_decoder::escape_wait_ms);
      continue;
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
    if (const auto byte = console_layer::cp437_from_unicode(static_cast<char32_t>(code))) {
      return *byte;
    }
  }
}

std::string screen_console::read_line(std::size_t capacity) {
  console_layer::line_editor editor(screen_, this, capacity);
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
// sounds two tones 50 ms apart; a tone within 100 ms of delays after the
// last bell rings none, so each beep rings once and still takes its time.
// Time is counted through delay_ms: it is the only way time passes here.
void screen_console::tone_on(int /*hertz*/) {
  if (since_bell_ms_ >= 0 && since_bell_ms_ < 100) return;
  out_ += '\a';
  since_bell_ms_ = 0;
}

void screen_console::tone_off() {}

void screen_console::delay_ms(int milliseconds) {
  flush("delay_ms");
  if (milliseconds <= 0) return;
  if (since_bell_ms_ >= 0) since_bell_ms_ += milliseconds;
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void screen_console::run_program(std::string_view path, std::string_view tail) {
  flush("run_program");
  // The file is the path itself, relative to the current directory:
  // posix_spawn, unlike posix_spawnp, tries no search path, even for a bare
  // name.
  std::string name(path);
  std::string argument(tail);
  char* argv[] = {name.data(), argument.data(), nullptr};

  // While the child runs, Ctrl-C and Ctrl-\ are the child's: the waiting
  // program ignores them. They are blocked around the start so that none
  // slips in before they are ignored, and the child gets the mask as it was.
  sigset_t keyboard_signals;
  sigset_t old_mask;
  sigemptyset(&keyboard_signals);
  sigaddset(&keyboard_signals, SIGINT);
  sigaddset(&keyboard_signals, SIGQUIT);
  static_cast<void>(::sigprocmask(SIG_BLOCK, &keyboard_signals, &old_mask));

  posix_spawnattr_t attributes;
  static_cast<void>(::posix_spawnattr_init(&attributes));
  static_cast<void>(::posix_spawnattr_setsigmask(&attributes, &old_mask));
  static_cast<void>(::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK));
  pid_t child = 0;
  const int spawn_error =
      ::posix_spawn(&child, name.c_str(), nullptr, &attributes, argv, environ);
  static_cast<void>(::posix_spawnattr_destroy(&attributes));

  if (spawn_error == 0) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old_interrupt;
    struct sigaction old_quit;
    static_cast<void>(::sigaction(SIGINT, &ignore, &old_interrupt));
    static_cast<void>(::sigaction(SIGQUIT, &ignore, &old_quit));
    static_cast<void>(::sigprocmask(SIG_SETMASK, &old_mask, nullptr));
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    static_cast<void>(::sigaction(SIGINT, &old_interrupt, nullptr));
    static_cast<void>(::sigaction(SIGQUIT, &old_quit, nullptr));
    last_run_error_ = 0;
  } else {
    static_cast<void>(::sigprocmask(SIG_SETMASK, &old_mask, nullptr));
    last_run_error_ = dos_error_of(spawn_error);
  }
  // The child may have moved the cursor and changed the rendition.
  cursor_known_ = false;
  rendition_known_ = false;
}

void screen_console::swap_vectors() {
  flush("swap_vectors");
  if (lent_) {
    take_terminal();
  } else {
    give_terminal();
  }
  lent_ = !lent_;
}

console_date screen_console::get_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return {};
  return {static_cast<std::uint16_t>(local.tm_year + 1900),
          static_cast<std::uint8_t>(local.tm_mon + 1),
          static_cast<std::uint8_t>(local.tm_mday)};
}

void screen_console::end_program(int exit_code) {
  flush("end_program");
  if (!lent_) give_terminal();
  std::exit(exit_code);
}

}  // namespace

std::unique_ptr<console> open_screen_console() {
  return std::make_unique<screen_console>();
}
