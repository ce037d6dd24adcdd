#pragma once

// The console and system services the three programs stand on: an 80x25
// text screen addressed by column and row (both from 1), two attributes,
// single keys, line input, the speaker, the clock, running a program, and
// ending the process. The screen console's terminal may be of any size: it
// shows the 80x25 screen (without an empty row on a terminal of 24 rows),
// or a notice while it is too small; or, once asked to, a screen as large as the
// terminal, whatever its size.
//
// Console steps do not fail from the caller's point of view: a real console
// whose read or write fails ends the program with a run-time error.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct console_date {
  std::uint16_t year = 0;  // four digits
  std::uint8_t month = 0;  // 1 to 12
  std::uint8_t day = 0;    // 1 to 31
};

// The second code of a two-code key: read_key gives 0, then one of these.
namespace extended_key {
inline constexpr std::uint8_t home = 71;
inline constexpr std::uint8_t up = 72;
inline constexpr std::uint8_t page_up = 73;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t end = 79;
inline constexpr std::uint8_t down = 80;
inline constexpr std::uint8_t page_down = 81;
// No key: the screen that fills the terminal has taken its new size.
inline constexpr std::uint8_t resized = 255;
}  // namespace extended_key

inline constexpr std::uint8_t key_enter = 13;
inline constexpr std::uint8_t key_escape = 27;

inline constexpr std::uint8_t attribute_normal = 7;     // light grey on black
inline constexpr std::uint8_t attribute_inverse = 112;  // black on light grey

class console {
 public:
  static constexpr int columns = 80;
  static constexpr int rows = 25;

  virtual ~console() = default;

  // From now on the screen is the terminal's size (at least 1x1) and
  // follows it: after a resize what fits stays, and read_key gives 0 and
  // extended_key::resized. The 80x25 screen of a console that cannot do
  // so stays.
  virtual void fill_terminal() {}
  virtual int screen_columns() const { return columns; }
  virtual int screen_rows() const { return rows; }

  // All blank in the current attribute, cursor at column 1, row 1.
  virtual void screen_clear() = 0;
  virtual void cursor_goto(int column, int row) = 0;
  virtual void set_text_attribute(std::uint8_t attribute) = 0;

  // Texts are UTF-8, shown as console/screen_text.h says: every character in
  // its display width (marks 0, East Asian wide 2), a byte that is no part
  // of valid UTF-8 as its code page 437 character, controls as visible
  // glyphs.
  // Width 0 writes as is; otherwise the text is right-aligned in at least
  // that many columns. Past column 80 output goes on at the next row.
  virtual void write_text(std::string_view text, int width = 0) = 0;
  virtual void write_char(char c, int width = 0) = 0;
  virtual void write_integer(std::int64_t value, int width = 0) = 0;
  // Cursor to column 1 of the next row.
  virtual void write_line_end() = 0;

  // An echoed, edited line up to Enter, as UTF-8; its first `capacity`
  // characters (code points) are kept, the rest of the line is dropped. On
  // the screen the line may go on past the capacity to the end of its row;
  // Backspace, Ctrl-U and Ctrl-W edit it, and other controls, Esc and the
  // extended keys do not go into it. At the end of input it gives the empty
  // text at once.
  virtual std::string read_line(std::size_t capacity) = 0;
  // One key, no echo: its character (a typed character as its code page
  // 437 byte; one that the code page lacks is no key), or 0 and on the next
  // call the extended code (see extended_key).
  virtual std::uint8_t read_key() = 0;
  // As read_key, but a typed character comes as its code point, whatever
  // it is, and the second code of an extended key as that code.
  virtual char32_t read_character() { return read_key(); }
  // Whether a key (or a resize) is there to read within that many
  // milliseconds; for a program that works on until a key comes.
  virtual bool key_waiting(int /*milliseconds*/) { return true; }
  // Drops every key typed and not yet read.
  virtual void flush_keyboard_buffer() = 0;

  virtual void tone_on(int hertz) = 0;
  virtual void tone_off() = 0;
  virtual void delay_ms(int milliseconds) = 0;

  // Runs the program file `path` (no search path) with the command tail as
  // its one argument, unchanged, and waits for it.
  virtual void run_program(std::string_view path, std::string_view tail) = 0;
  // Runs a command line of the user's own, given as its words: the first is
  // found as a shell finds a command (on PATH, unless it holds a slash), the
  // others are its arguments, unchanged. No words name no program (error 2).
  // Otherwise as run_program.
  virtual void run_command(std::span<const std::string> words) = 0;
  // 0 when the last run_program or run_command started its program, else
  // the DOS error number of the failure (2 not found, 5 not permitted, 8 no
  // memory, 11 bad format); 0 before any run.
  virtual int last_run_error() const = 0;
  // Hands the terminal and the signal handling to a child program, or takes
  // them back: called just before and just after run_program.
  virtual void swap_vectors() = 0;

  virtual console_date get_date() = 0;

  // Flushes output, restores the terminal, leaves the cursor at the start
  // of a line below what is shown, and ends the process with the exit code.
  // The test console records the code and returns, so a program returns at
  // once after calling it.
  virtual void end_program(int exit_code) = 0;
};

// The real console on the process's terminal and standard streams.
// Line mode (dbfstru, trawlmk): standard output and input, line by line;
// works when they are not a terminal. Ctrl-C ends the program with 255.
std::unique_ptr<console> open_line_console();
// Screen mode (trawl): the terminal in raw mode as an 80x25 screen.
std::unique_ptr<console> open_screen_console();

// What a program tells of itself on --help and --version.
struct program_description {
  std::string_view name;  // as on the command line
  // What it takes besides the options, or ""; forms of their own, one a
  // line of usage, are separated by line ends.
  std::string_view operands;
  std::string_view summary;  // one line for --help
  // A terminal on standard input and output that can place the cursor.
  bool needs_terminal;
  // Lines of --help for its own options, each ending with a line end.
  std::string_view options = {};
  // Lines of --help under "Exit status:", each ending with a line end.
  std::string_view exit_codes = {};
};

inline constexpr int cannot_start_exit_code = 1;
// A program that ends on a failure it has reported: a table that could not
// be opened, listed or created.
inline constexpr int failure_exit_code = 1;
inline constexpr int usage_exit_code = 2;

// The short usage written on a usage error: the program's name with its
// operands, and the two options every program takes.
std::string usage_text(const program_description& program);

// The first step of every main, before any console or file is opened.
// Each of the descriptors 0, 1 and 2 that is closed is opened on /dev/null
// for reading, so that no file opened later takes its place: reading it
// ends at once, writing it fails. SIGXFSZ is ignored, so that a write past
// the file-size limit fails as a write. An exception that nothing catches
// (memory that could not be had) runs the exit hook, says so on standard
// error and ends with failure_exit_code. Then the arguments: --help or --version
// alone (-h is --help) writes its text on standard output and gives 0; anything else gives
// a short usage on standard error and usage_exit_code, unless the program
// takes operands, which then judges all but those two itself. A program
// that needs a terminal and has none says so on standard error and gives
// cannot_start_exit_code. Nothing (no value) means: run the program.
std::optional<int> start_program(int argc, char** argv, const program_description& program);

// For a program that judges its own operands: "NAME: message" and the
// short usage on standard error; gives usage_exit_code.
int usage_error(const program_description& program, std::string_view message);
// "NAME: why" on standard error; gives cannot_start_exit_code.
int cannot_start(const program_description& program, std::string_view why);
// The terminal check of start_program, for a program that knows only from
// its operands whether it needs the screen: says why there is none that
// will do, or gives nothing when there is.
std::optional<int> require_terminal(const program_description& program);

// Makes the controlling terminal standard input and output, so that a
// screen console opened next is shown there, and gives a descriptor of the
// standard output found (close-on-exec), which then carries the program's
// answer whatever the terminal shows. -1 when the process has no
// controlling terminal; nothing is changed then.
int take_controlling_terminal();

// The directory holding the running program's file, links resolved;
// empty when the system does not tell.
std::string running_program_directory();
