#pragma once

// The test console: an 80x25 screen of character cells with attributes and
// a cursor (the same screen model the screen console keeps), or one as
// large as its make-believe terminal once asked to fill it; scripted keys,
// lines and resizes, and a record of everything else the program asked
// for. Nothing waits and nothing touches the terminal.

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/text_screen.h"

namespace console_testing {

class fake_console : public console {
 public:
  using cell = console_layer::text_screen::cell;

  // The terminal's size, which only a screen that fills it takes.
  explicit fake_console(int terminal_columns = columns, int terminal_rows = rows)
      : terminal_columns_(terminal_columns), terminal_rows_(terminal_rows) {}

  // What the program asked for, in order: "clear", "goto C,R",
  // "attribute A", "read_line", "read_key", "flush", "tone H", "tone_off",
  // "delay MS", "swap_vectors", "run PATH|TAIL", "command WORD|WORD...",
  // "date", "end CODE".
  // Writes are not logged here; they land on the grid and in output.
  std::vector<std::string> events;

  // Everything written, as a stream: texts as written, "\n" for each line
  // end. Echoed input is not part of it (as on redirected output).
  std::string output;

  // --- the script ---
  // Lines for read_line, in order; when none are left it returns the empty
  // text, like input at its end. A line typed as is: its characters are
  // echoed, and read_line gives the first `capacity` of them.
  void type_line(std::string line);
  // A line typed key by key and edited as the screen console edits it
  // (Backspace 8, Ctrl-U 21, Ctrl-W 23; controls and extended keys, 0 and
  // a code, do not go into the line). Enter (13) ends it, and keys after
  // it make the next line; keys without an Enter are input that ends there.
  void type_line_keys(std::u32string_view keys);
  // Codes read_key will return, in order; when none are left it returns Esc
  // and sets keys_ran_out.
  void type_keys(std::initializer_list<std::uint8_t> codes);
  // Typed characters, for read_character as they are; read_key gives a
  // character that code page 437 lacks as no key.
  void type_characters(std::u32string_view characters);
  // key_waiting says no key comes this many times before it sees the next.
  void script_quiet(int polls) { quiet_polls_ += polls; }
  // An extended key: 0 and then its code.
  void press_extended(std::uint8_t code);
  // The terminal takes this size when read_key comes to this point of the
  // keys; a screen that fills it follows, and read_key gives 0 and
  // extended_key::resized.
  void resize_terminal(int new_columns, int new_rows);
  void set_date(console_date date) { date_ = date; }
  // The next run_program and run_command calls fail with these DOS error
  // numbers, in order
  // (0 = the program runs); when none are left the program runs.
  void script_run_errors(std::initializer_list<int> codes);

  // --- the records ---
  bool keys_ran_out = false;
  std::optional<int> exit_code;
  std::vector<std::pair<std::string, std::string>> runs;  // path, tail
  std::vector<std::vector<std::string>> commands;         // their words
  std::vector<int> delays;
  std::vector<int> tones;
  int line_reads = 0;
  int key_reads = 0;

  // --- the screen ---
  // A copy is a snapshot of the screen.
  const console_layer::text_screen& screen() const { return screen_; }
  const cell& at(int column, int row) const { return screen_.at(column, row); }
  // Texts of the screen as UTF-8: the 80 columns of a row, `length`
  // columns from `column` on, and a row without its trailing blanks.
  std::string row_text(int row) const { return screen_.row_text(row); }
  std::string text_at(int column, int row, int length) const {
    return screen_.text_at(column, row, length);
  }
  std::string trimmed_row(int row) const { return screen_.trimmed_row(row); }
  // The output stream split at its line ends (a last unfinished line too).
  std::vector<std::string> output_lines() const;
  int cursor_column() const { return screen_.cursor_column(); }
  int cursor_row() const { return screen_.cursor_row(); }
  std::uint8_t attribute() const { return screen_.attribute(); }
  bool tone_sounding() const { return tone_sounding_; }

  // --- console ---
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
  // Logged only: scripted keys stand for keys typed after the flush.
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
  // A scripted line: a text typed as is, or keys to edit.
  struct typed_line {
    std::string text;
    std::u32string keys;
    bool as_keys = false;
  };

  // In the keys: a resize, the next of resizes_.
  static constexpr int resize_mark = -1;
  // In the keys: a typed character, this added to its code point.
  static constexpr int character_mark = 0x1000000;
  int quiet_polls_ = 0;
  bool extended_next_ = false;
  // The code to give, of a resize or a typed character.
  int next_code();

  console_layer::text_screen screen_;
  int terminal_columns_;
  int terminal_rows_;
  bool fills_ = false;
  bool tone_sounding_ = false;
  std::deque<typed_line> lines_;
  std::deque<int> keys_;
  std::deque<std::pair<int, int>> resizes_;
  std::deque<int> run_errors_;
  int last_run_error_ = 0;
  console_date date_{2026, 12, 22};
};

}  // namespace console_testing
