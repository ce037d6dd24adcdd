#pragma once

// A text screen in memory, 80x25 unless made another size: cells that hold
// a character and an attribute, a cursor, the attribute in force, and how
// texts land on it.
// The test console is one. The screen console keeps one as what it has
// drawn, and the terminal is only a view of it; a painter, told of every
// change, keeps that view up to date.

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/screen_text.h"

namespace console_layer {

class screen_painter;

class text_screen {
 public:
  // Combining marks kept over one character; later ones are dropped, as
  // terminals keep only a few.
  static constexpr std::size_t max_marks = 2;

  struct cell {
    char32_t character = U' ';
    std::uint8_t attribute = attribute_normal;
    // The right half of the wide character in the cell before.
    bool continuation = false;
    std::array<char32_t, max_marks> marks{};  // 0 where there is none

    // The character and its marks as UTF-8; empty for a right half.
    std::string text() const;
    bool blank() const { return character == U' ' && !continuation && marks[0] == 0; }
  };

  text_screen(int columns = console::columns, int rows = console::rows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // Another size, at least 1x1: what fits stays where it was, the rest is
  // blank, and the cursor moves onto the screen.
  void resize(int columns, int rows);

  // Each change tells the painter, when there is one, after it is made.
  // All blank in the current attribute, cursor at column 1, row 1.
  void clear(screen_painter* painter = nullptr);
  // A position off the screen leaves the cursor where it is.
  void move_to(int column, int row, screen_painter* painter = nullptr);
  void set_attribute(std::uint8_t attribute, screen_painter* painter = nullptr);
  // The text at the cursor, right-aligned in at least `width` columns; the
  // cursor moves on, and past the last column the text goes on at the next
  // row.
  void write(std::string_view text, int width = 0, screen_painter* painter = nullptr);
  // One glyph at the cursor. A wide one that would not fit in the row
  // leaves a blank in the last column and goes to the next row; a mark
  // joins the character before the cursor.
  void write_glyph(const glyph& g, screen_painter* painter = nullptr);
  // Cursor to column 1 of the next row; below the last row the screen
  // scrolls up one row and the new row is blank in the current attribute.
  void line_end(screen_painter* painter = nullptr);

  // A cell off the screen reads as a blank.
  const cell& at(int column, int row) const;
  // `length` columns from `column` on, as UTF-8.
  std::string text_at(int column, int row, int length) const;
  // All the columns of a row.
  std::string row_text(int row) const;
  // The row's text with trailing blanks removed.
  std::string trimmed_row(int row) const;
  int cursor_column() const { return column_; }
  int cursor_row() const { return row_; }
  std::uint8_t attribute() const { return attribute_; }
  // Whether the row holds anything but blanks in the normal attribute.
  bool row_drawn(int row) const;
  // The lowest row that holds anything but blanks in the normal attribute,
  // or 0 when the screen is all such blanks; only its top-left part of
  // `width` columns and `height` rows counts, when they are smaller.
  int lowest_drawn_row(int width = INT_MAX, int height = INT_MAX) const;

 private:
  bool on_screen(int column, int row) const {
    return column >= 1 && column <= columns_ && row >= 1 && row <= rows_;
  }
  std::size_t index(int column, int row) const {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(column - 1);
  }
  cell& cell_at(int column, int row) { return cells_[index(column, row)]; }
  // Blanks what is left of a wide character that a write covers half of.
  void split_wide(int column, int row);
  void advance(int width, screen_painter* painter);

  int columns_;
  int rows_;
  std::vector<cell> cells_;  // row by row
  int column_ = 1;
  int row_ = 1;
  std::uint8_t attribute_ = attribute_normal;
};

// Told of each change to a text_screen, after the change; it reads the
// screen for the rest.
class screen_painter {
 public:
  virtual ~screen_painter() = default;
  virtual void cleared() = 0;
  virtual void cursor_moved() = 0;
  virtual void attribute_set() = 0;
  // g now stands at column, row; the cursor has not moved on yet.
  virtual void glyph_drawn(const glyph& g, int column, int row) = 0;
  // The cursor went to column 1 of the next row, scrolling the screen
  // when it was on the last.
  virtual void row_ended(bool scrolled) = 0;
  // A mark joined the character at column, row.
  virtual void mark_joined(char32_t mark, int column, int row) = 0;
};

}  // namespace console_layer
