#include "console/fake_console.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "console/console_layer.h"

namespace {

bool on_screen(int column, int row) {
  return column >= 1 && column <= console::columns && row >= 1 &&
         row <= console::rows;
}

}  // namespace

void fake_console::type_line(std::string line) {
  lines_.push_back(std::move(line));
}

void fake_console::type_keys(std::initializer_list<std::uint8_t> codes) {
  keys_.insert(keys_.end(), codes.begin(), codes.end());
}

void fake_console::press_extended(std::uint8_t code) {
  keys_.push_back(0);
  keys_.push_back(code);
}

void fake_console::script_run_errors(std::initializer_list<int> codes) {
  run_errors_.insert(run_errors_.end(), codes.begin(), codes.end());
}

const fake_console::cell& fake_console::at(int column, int row) const {
  static const cell off_screen{};
  if (!on_screen(column, row)) return off_screen;
  return grid_[row - 1][column - 1];
}

std::string fake_console::row_text(int row) const {
  return text_at(1, row, columns);
}

std::string fake_console::text_at(int column, int row, int length) const {
  std::string text;
  for (int c = column; c < column + length && c <= columns; ++c) {
    if (on_screen(c, row)) text += grid_[row - 1][c - 1].character;
  }
  return text;
}

std::string fake_console::trimmed_row(int row) const {
  std::string text = row_text(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<std::string> fake_console::output_lines() const {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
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
  for (auto& row : grid_) std::fill(std::begin(row), std::end(row), cell{' ', attribute_});
  column_ = 1;
  row_ = 1;
}

void fake_console::cursor_goto(int column, int row) {
  events.push_back("goto " + std::to_string(column) + "," + std::to_string(row));
  // A position off the screen leaves the cursor where it is.
  if (!on_screen(column, row)) return;
  column_ = column;
  row_ = row;
}

void fake_console::set_text_attribute(std::uint8_t attribute) {
  events.push_back("attribute " + std::to_string(attribute));
  attribute_ = attribute;
}

void fake_console::write_text(std::string_view text, int width) {
  std::string written(console_layer::padding_for(text.size(), width), ' ');
  written += text;
  output += written;
  for (char c : written) put(c);
}

void fake_console::write_char(char c, int width) {
  write_text(std::string_view(&c, 1), width);
}

void fake_console::write_integer(std::int64_t value, int width) {
  write_text(console_layer::decimal_text(value), width);
}

void fake_console::write_line_end() {
  output += '\n';
  new_line();
}

std::string fake_console::read_line(std::size_t capacity) {
  events.push_back("read_line");
  ++line_reads;
  // At the end of the script nothing is typed, so nothing is echoed.
  if (lines_.empty()) return {};
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  for (char c : line) put(c);
  new_line();
  if (line.size() > capacity) line.resize(capacity);
  return line;
}

std::uint8_t fake_console::read_key() {
  events.push_back("read_key");
  ++key_reads;
  if (keys_.empty()) {
    // Esc leaves every key loop, so a short script cannot hang a test.
    keys_ran_out = true;
    return key_escape;
  }
  std::uint8_t code = keys_.front();
  keys_.pop_front();
  return code;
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
    last_run_error_ = console_layer::dos_error_file_not_found;
    return;
  }
  runs.emplace_back(std::string(path), std::string(tail));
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

void fake_console::end_program(int exit_code_value) {
  events.push_back("end " + std::to_string(exit_code_value));
  exit_code = exit_code_value;
}

// The cursor moves on at once after column 80, so the last cell of row 25
// scrolls the screen, as on the text screen the programs were made for.
void fake_console::put(char c) {
  grid_[row_ - 1][column_ - 1] = cell{c, attribute_};
  if (++column_ > columns) new_line();
}

void fake_console::new_line() {
  column_ = 1;
  if (row_ < rows) {
    ++row_;
    return;
  }
  for (int r = 1; r < rows; ++r) {
    std::copy(std::begin(grid_[r]), std::end(grid_[r]), std::begin(grid_[r - 1]));
  }
  std::fill(std::begin(grid_[rows - 1]), std::end(grid_[rows - 1]), cell{' ', attribute_});
}
