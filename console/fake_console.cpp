/*
 * Stands in for a real console in tests: input is scripted beforehand, and what the program does
 * is recorded for the test to check. The scripting calls fill queues of lines, key codes, terminal
 * sizes and run errors, which the console calls then consume in order. Written text goes both to a
 * plain output string and to a screen model that also receives cursor moves and attributes. Many
 * calls also add an entry to a shared event list, so a test can check their order.
 */
#include "console/fake_console.h"

#include <cstddef>
#include <string>
#include <tuple>

#include "console/console_layer.h"
#include "console/dos_errors.h"
#include "console/line_editor.h"
#include "console/screen_text.h"
#include "text/cp437.h"

namespace console_testing {

void fake_console::type_line(std::string line) {
  lines_.push_back({std::move(line), {}, false});
}

// The last field marks the entry as keys, which read_line puts through the line editor one by one
// instead of taking the text as finished.
void fake_console::type_line_keys(std::u32string_view keys) {
  lines_.push_back({{}, std::u32string(keys), true});
}

void fake_console::type_keys(std::initializer_list<std::uint8_t> codes) {
  keys_.insert(keys_.end(), codes.begin(), codes.end());
}

void fake_console::press_extended(std::uint8_t code) {
  keys_.push_back(0);
  keys_.push_back(code);
}

// The mark holds the resize's place among the keys while the size waits in its own queue. The two
// must be added and removed together, or a mark would pick up another resize's size.
void fake_console::resize_terminal(int new_columns, int new_rows) {
  keys_.push_back(resize_mark);
  resizes_.emplace_back(new_columns, new_rows);
}

// From here on a scripted resize changes the screen and is reported as a key; before this call it
// only updates the remembered size, which is applied here.
void fake_console::fill_terminal() {
  events.push_back("fill_terminal");
  fills_ = true;
  screen_.resize(terminal_columns_, terminal_rows_);
}

// One code is used up by each program or command that gets as far as being recorded; a 0 lets that
// one succeed so that a later one can fail.
void fake_console::script_run_errors(std::initializer_list<int> codes) {
  run_errors_.insert(run_errors_.end(), codes.begin(), codes.end());
}

std::vector<std::string> fake_console::output_lines() const {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    // Text after the last line end still counts as a line, but a final line end adds no empty one:
    // "a\n\nb" gives three lines, "a\n" gives one.
    if (end == std::string::npos) {
      lines.push_back(output.substr(start));
      break;
    }
    lines.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void fake_console::screen_clear() {
  events.push_back("clear");
  screen_.clear();
}

void fake_console::cursor_goto(int column, int row) {
  events.push_back("goto " + std::to_string(column) + "," + std::to_string(row));
  screen_.move_to(column, row);
}

void fake_console::set_text_attribute(std::uint8_t attribute) {
  events.push_back("attribute " + std::to_string(attribute));
  screen_.set_attribute(attribute);
}

void fake_console::write_text(std::string_view text, int width) {
  // Padding counts screen columns, not bytes: a wide character of two columns in width 5 gets 3
  // blanks. The screen is given the width and not the blanks, so it pads for itself.
  output.append(console_layer::padding_for(console_layer::text_columns(text), width), ' ');
  output += text;
  screen_.write(text, width);
}

void fake_console::write_char(char c, int width) {
  write_text(std::string_view(&c, 1), width);
}

void fake_console::write_integer(std::int64_t value, int width) {
  write_text(console_layer::decimal_text(value), width);
}

void fake_console::write_line_end() {
  output += '\n';
  screen_.line_end();
}

std::string fake_console::read_line(std::size_t capacity) {
  events.push_back("read_line");
  ++line_reads;
  // At the end of the script nothing is typed, so nothing is echoed.
  if (lines_.empty()) return {};
  typed_line line = std::move(lines_.front());
  lines_.pop_front();
  // A line scripted as text is shown whole, and only the returned string is cut to the capacity.
  if (!line.as_keys) {
    screen_.write(line.text);
    screen_.line_end();
    return std::string(console_layer::first_characters(line.text, capacity));
  }
  console_layer::line_editor editor(screen_, nullptr, capacity);
  for (std::size_t i = 0; i < line.keys.size(); ++i) {
    if (!editor.take(line.keys[i])) continue;
    // Keys after the one that finished the line go back to the front for the next read. With Enter
    // and then "abc", the first read returns an empty line, the second uses up "abc" without an
    // Enter and returns empty too, and a third finds no script.
    if (i + 1 < line.keys.size()) lines_.push_front({{}, line.keys.substr(i + 1), true});
    return editor.text();
  }
  // The input ended before Enter, as the screen console's does.
  return {};
}

int fake_console::next_code() {
  if (keys_.empty()) {
    // Esc leaves every key loop, so a short script cannot hang a test.
    keys_ran_out = true;
    return key_escape;
  }
  int code = keys_.front();
  keys_.pop_front();
  // A resize is handled when the reading reaches its mark, after the keys scripted before it.
  if (code == resize_mark) {
    std::tie(terminal_columns_, terminal_rows_) = resizes_.front();
    resizes_.pop_front();
    // A program that does not fill the terminal sees no key for the resize, so the next code is
    // fetched instead.
    if (!fills_) return next_code();
    screen_.resize(terminal_columns_, terminal_rows_);
    // Delivered as an extended key: the 0 returned now, then this code on the next call, the same
    // pair that press_extended queues.
    keys_.push_front(extended_key::resized);
    return 0;
  }
  return code;
}

std::uint8_t fake_console::read_key() {
  events.push_back("read_key");
  ++key_reads;
  for (;;) {
    const int code = next_code();
    if (code < character_mark) return static_cast<std::uint8_t>(code);
    // A typed character that code page 437 lacks is dropped and the loop reads on: after "a", an e
    // with acute gives 130, while a euro sign gives nothing.
    if (const auto byte = text::cp437_from_unicode(static_cast<char32_t>(code - character_mark))) {
      return *byte;
    }
  }
}

char32_t fake_console::read_character() {
  // Logged under the same name as read_key, so the event list does not tell the two kinds of read
  // apart.
  events.push_back("read_key");
  ++key_reads;
  const int code = next_code();
  if (code >= character_mark) return static_cast<char32_t>(code - character_mark);
  // The second code of an extended key is that code.
  const bool extended = extended_next_;
  // Only a 0 that is not itself a second code starts a pair. The second code must skip the
  // translation below, which would turn one of 128 or more into a code page 437 character.
  extended_next_ = !extended && code == 0;
  if (extended) return static_cast<char32_t>(code);
  // A scripted byte is a code page 437 key.
  return code < 0x80 ? static_cast<char32_t>(code) : text::cp437_to_unicode(static_cast<std::uint8_t>(code));
}

bool fake_console::key_waiting(int /*milliseconds*/) {
  // Counts calls, not time, so a test never waits. Once the quiet polls are used up a key is
  // reported even with an empty queue, where the read then gives Esc.
  if (quiet_polls_ == 0) return true;
  --quiet_polls_;
  return false;
}

void fake_console::type_characters(std::u32string_view characters) {
  // The offset keeps typed code points apart from the raw codes in the same queue, so both readers
  // can tell which translation a code needs.
  for (const char32_t c : characters) keys_.push_back(character_mark + static_cast<int>(c));
}

void fake_console::flush_keyboard_buffer() { events.push_back("flush"); }

void fake_console::tone_on(int hertz) {
  events.push_back("tone " + std::to_string(hertz));
  tones.push_back(hertz);
  tone_sounding_ = true;
}

void fake_console::tone_off() {
  events.push_back("tone_off");
  tone_sounding_ = false;
}

void fake_console::delay_ms(int milliseconds) {
  events.push_back("delay " + std::to_string(milliseconds));
  delays.push_back(milliseconds);
}

void fake_console::run_program(std::string_view path, std::string_view tail) {
  events.push_back("run " + std::string(path) + "|" + std::string(tail));
  // As on the real console, a name holding NUL names no file: nothing runs.
  if (path.find('\0') != std::string_view::npos || tail.find('\0') != std::string_view::npos) {
    last_run_error_ = console_layer::dos_file_not_found;
    return;
  }
  // Recorded even when a scripted error follows, so the list holds attempted starts. A name
  // refused above is neither recorded here nor uses up an error.
  runs.emplace_back(std::string(path), std::string(tail));
  last_run_error_ = 0;
  if (!run_errors_.empty()) {
    last_run_error_ = run_errors_.front();
    run_errors_.pop_front();
  }
}

void fake_console::run_command(std::span<const std::string> words) {
  std::string event = "command ";
  for (const std::string& word : words) {
    // The address comparison finds the first word, which takes no separator: "ls" and "-l" are
    // logged as "command ls|-l".
    if (&word != words.data()) event += "|";
    event += word;
  }
  events.push_back(event);
  bool holds_nul = false;
  for (const std::string& word : words) holds_nul = holds_nul || word.find('\0') != std::string::npos;
  if (words.empty() || holds_nul) {
    last_run_error_ = console_layer::dos_file_not_found;
    return;
  }
  commands.emplace_back(words.begin(), words.end());
  last_run_error_ = 0;
  if (!run_errors_.empty()) {
    last_run_error_ = run_errors_.front();
    run_errors_.pop_front();
  }
}

void fake_console::swap_vectors() { events.push_back("swap_vectors"); }

console_date fake_console::get_date() {
  events.push_back("date");
  return date_;
}

// Only records the code and returns, so in a test the caller runs on after this call.
void fake_console::end_program(int exit_code_value) {
  events.push_back("end " + std::to_string(exit_code_value));
  exit_code = exit_code_value;
}

}  // namespace console_testing
