/*
 * Turns a byte stream into a grid of cells with a cursor, one byte at a time. Feeding runs a small
 * state machine: plain text is printed into cells, escape sequences are gathered and then carried
 * out. The state, the parameters and a half-received UTF-8 character are members, so a sequence or
 * character may be split between two calls. Rows and columns count from 1. Input that is not
 * understood is mostly collected rather than dropped, so a test can assert that there was none.
 */
#include "console/vt_screen.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "console/screen_text.h"
#include "text/blanks.h"
#include "text/utf8.h"

namespace console_testing {
namespace {

// The numbers of a sequence's parameters; empty ones are 0.
std::vector<int> numbers_of(const std::string& params) {
  // Starts with one zero so that the caller may read n[0] even without parameters: "" gives {0},
  // "5;3" gives {5, 3}, ";7" gives {0, 7}.
  std::vector<int> numbers(1, 0);
  for (const char c : params) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

}  // namespace

vt_screen::vt_screen(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

// Checks no range, so callers must pass a position on the screen. Cells lie row by row: on 80
// columns, column 5 of row 3 is index 2 * 80 + 4 = 164.
vt_screen::cell& vt_screen::cell_at(int column, int row) {
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}

const vt_screen::cell& vt_screen::at(int column, int row) const {
  // Static because a reference to it is returned.
  static const cell off_screen{};
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return off_screen;
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}

std::string vt_screen::row_text(int row) const {
  std::string text;
  // The right half of a wide character has empty text, so the character appears once and the
  // string may hold fewer characters than there are columns.
  for (int column = 1; column <= columns_; ++column) text += at(column, row).text;
  return text;
}

std::string vt_screen::trimmed_row(int row) const {
  std::string text = row_text(row);
  text::trim_blanks(text);
  return text;
}

void vt_screen::resize(int columns, int rows) {
  // A cell's index depends on the column count, so a new width needs each kept cell copied to its
  // new place.
  std::vector<cell> resized(static_cast<std::size_t>(columns * rows));
  for (int row = 1; row <= std::min(rows, rows_); ++row) {
    for (int column = 1; column <= std::min(columns, columns_); ++column) {
      resized[static_cast<std::size_t>((row - 1) * columns + column - 1)] = at(column, row);
    }
  }
  cells_ = std::move(resized);
  columns_ = columns;
  rows_ = rows;
  column_ = std::min(column_, columns_);
  row_ = std::min(row_, rows_);
  wrap_pending_ = false;
}

void vt_screen::feed(std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (!utf8_.empty()) {
      if (text::is_utf8_continuation(byte)) {
        utf8_ += c;
        const auto lead = static_cast<std::uint8_t>(utf8_[0]);
        if (utf8_.size() < text::utf8_sequence_length(lead)) continue;
        const text::utf8_step step = text::decode_utf8(utf8_);
        if (step.kind == text::utf8_kind::valid && step.length == utf8_.size()) {
          print(step.code_point);
        } else {
          unknown_.push_back(utf8_);
        }
        utf8_.clear();
        continue;
      }
      // A byte that continues nothing cuts the character short; the fragment is recorded and the
      // byte itself is then handled below as usual.
      unknown_.push_back(utf8_);
      utf8_.clear();
    }
    if (byte == 0x18) {  // CAN ends any sequence
      state_ = state::ground;
      continue;
    }
    switch (state_) {
      case state::escape:
        if (c == '[') {
          state_ = state::csi;
          params_.clear();
        } else {
          unknown_.push_back(std::string("\x1b") + c);
          state_ = state::ground;
        }
        continue;
      case state::csi:
        // Only a byte from 0x40 to 0x7E ends the sequence; digits, semicolons and whatever else
        // comes before it are kept as parameters.
        if (byte >= 0x40 && byte <= 0x7E) {
          state_ = state::ground;
          sequence(c);
        } else {
          params_ += c;
        }
        continue;
      case state::ground:
        break;
    }
    if (byte == 0x1B) {
      state_ = state::escape;
    } else if (byte == '\r') {
      column_ = 1;
      wrap_pending_ = false;
    } else if (byte == '\n') {
      line_feed();
    } else if (byte == '\a') {
      ++bells_;
    } else if (byte < 0x20 || byte == 0x7F) {
      unknown_.push_back(std::string(1, c));
    } else if (byte >= 0x80) {
      if (text::utf8_sequence_length(byte) > 1) {
        utf8_ = std::string(1, c);
      } else {
        unknown_.push_back(std::string(1, c));
      }
    } else {
      print(byte);
    }
  }
}

// Keeps the column, so a new line at the left edge needs a carriage return too. On the last row
// the cursor stays and the cells move up one row instead.
void vt_screen::line_feed() {
  wrap_pending_ = false;
  if (row_ < rows_) {
    ++row_;
    return;
  }
  std::copy(cells_.begin() + columns_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - columns_, cells_.end(), cell{});
}

void vt_screen::print(char32_t code_point) {
  const int width = console_layer::glyph_of(code_point).width;
  if (width == 0) {
    // A mark joins the glyph just before the cursor. With a wrap pending the cursor still stands
    // on that glyph, in the last column; otherwise the glyph is one column to the left.
    int column = wrap_pending_ ? column_ : column_ - 1;
    if (column < 1) return;
    // An empty cell is a right half; the mark belongs to the left one, which holds the text.
    if (at(column, row_).text.empty()) --column;
    text::append_utf8(cell_at(column, row_).text, code_point);
    return;
  }
  // A wide character does not split over two rows: at column 80 of 80, 80 + 2 - 1 = 81 is past the
  // end, so it wraps at once.
  if (wrap_pending_ || column_ + width - 1 > columns_) {
    column_ = 1;
    line_feed();
  }
  // Half a wide character that is written over leaves a blank.
  for (int c = column_; c < column_ + width; ++c) {
    if (at(c, row_).text.empty() && c > 1) cell_at(c - 1, row_).text = " ";
    if (c < columns_ && at(c + 1, row_).text.empty()) cell_at(c + 1, row_).text = " ";
  }
  cell& first = cell_at(column_, row_);
  first.text.clear();
  text::append_utf8(first.text, code_point);
  first.inverse = inverse_;
  if (width == 2) cell_at(column_ + 1, row_) = cell{"", inverse_};
  column_ += width;
  // The wrap waits for the next glyph, so filling the last cell of the last row does not scroll
  // yet.
  if (column_ > columns_) {
    column_ = columns_;
    wrap_pending_ = true;
  }
}

void vt_screen::sequence(char final_byte) {
  const std::vector<int> n = numbers_of(params_);
  switch (final_byte) {
    case 'H':
      // A missing or zero number means 1, and positions past the edge stop at it.
      row_ = std::clamp(n[0] == 0 ? 1 : n[0], 1, rows_);
      column_ = std::clamp(n.size() < 2 || n[1] == 0 ? 1 : n[1], 1, columns_);
      wrap_pending_ = false;
      return;
    case 'J':
      if (n[0] == 2) {
        // The cursor stays where it is; homing it takes a separate H.
        std::fill(cells_.begin(), cells_.end(), cell{});
        return;
      }
      break;
    case 'm':
      // Numbers apply in order, so "0;7" resets first and ends in reverse video.
      for (const int k : n) {
        if (k == 0) inverse_ = false;
        if (k == 7) inverse_ = true;
      }
      return;
    default:
      break;
  }
  unknown_.push_back("\x1b[" + params_ + final_byte);
}

}  // namespace console_testing
