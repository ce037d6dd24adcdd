/*
 * Keeps the cells row by row in one vector, with a cursor counted from 1 that is on the screen
 * whenever a call returns. A text is split into glyphs, and write_glyph() stores each one, tells
 * the painter and moves the cursor through advance() and line_end(), where wrapping and scrolling
 * happen. A wide character takes two cells, the right one marked as its continuation; writes and
 * resizes blank the half that is left when they cut such a pair. resize() tells no painter, so its
 * caller has the view drawn again.
 */
#include "console/text_screen.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "console/console_layer.h"
#include "text/blanks.h"
#include "text/utf8.h"

namespace console_layer {

namespace {

constexpr glyph blank_glyph{U' ', 1};

}  // namespace

std::string text_screen::cell::text() const {
  std::string utf8;
  if (continuation) return utf8;
  text::append_utf8(utf8, character);
  for (const char32_t mark : marks) {
    if (mark != 0) text::append_utf8(utf8, mark);
  }
  return utf8;
}

// cells_ is sized from the members, already raised to at least 1, which works because columns_ and
// rows_ are declared before it.
text_screen::text_screen(int columns, int rows)
    : columns_(std::max(columns, 1)),
      rows_(std::max(rows, 1)),
      cells_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_)) {}

void text_screen::resize(int columns, int rows) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  if (columns == columns_ && rows == rows_) return;
  std::vector<cell> cells(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  for (int row = 1; row <= std::min(rows, rows_); ++row) {
    for (int column = 1; column <= std::min(columns, columns_); ++column) {
      cells[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) +
            static_cast<std::size_t>(column - 1)] = at(column, row);
    }
    // A wide character cut in half at the new edge is no character.
    if (columns < columns_ && at(columns + 1, row).continuation) {
      // From 80 columns to 40, a wide character in columns 40 and 41 leaves a blank in column 40,
      // in its own attribute.
      cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) - 1] =
          cell{U' ', at(columns, row).attribute};
    }
  }
  // Only after the copy: at() finds the old cells by the old columns_ and rows_.
  cells_ = std::move(cells);
  columns_ = columns;
  rows_ = rows;
  column_ = std::min(column_, columns_);
  row_ = std::min(row_, rows_);
}

void text_screen::clear(screen_painter* painter) {
  std::fill(cells_.begin(), cells_.end(), cell{U' ', attribute_});
  column_ = 1;
  row_ = 1;
  if (painter != nullptr) painter->cleared();
}

void text_screen::move_to(int column, int row, screen_painter* painter) {
  if (!on_screen(column, row)) return;
  column_ = column;
  row_ = row;
  if (painter != nullptr) painter->cursor_moved();
}

// Cells already written keep their attribute; later writes, clear() and rows scrolled in take the
// new one.
void text_screen::set_attribute(std::uint8_t attribute, screen_painter* painter) {
  attribute_ = attribute;
  if (painter != nullptr) painter->attribute_set();
}

void text_screen::write(std::string_view text, int width, screen_painter* painter) {
  const std::size_t columns_taken = text_columns(text);
  // The padding is written as glyphs too, so it wraps, scrolls and reaches the painter just as the
  // text does.
  for (std::size_t i = padding_for(columns_taken, width); i > 0; --i) {
    write_glyph(blank_glyph, painter);
  }
  for_each_glyph(text, [&](const glyph& g) { write_glyph(g, painter); });
}

void text_screen::write_glyph(const glyph& g, screen_painter* painter) {
  if (g.width == 0) {
    // The character before the cursor; at column 1 that is the last one of
    // the row above, which the cursor has just left.
    int column = column_ - 1;
    int row = row_;
    if (column < 1) {
      if (row == 1) return;  // nothing to join
      column = columns_;
      --row;
    }
    // The mark goes to the left half, because text() gives nothing for a right one.
    if (cell_at(column, row).continuation) --column;
    auto& marks = cell_at(column, row).marks;
    const auto free = std::find(marks.begin(), marks.end(), char32_t{0});
    // With both places taken the mark is dropped and the painter is not told, so the view matches
    // the cells.
    if (free == marks.end()) return;
    *free = g.character;
    if (painter != nullptr) painter->mark_joined(g.character, column, row);
    return;
  }
  // The blank moves the cursor to column 1 of the next row, scrolling if this was the last. On a
  // screen of one column the blank is all that is written, since a right half would land outside
  // the row.
  if (g.width == 2 && column_ == columns_) write_glyph(blank_glyph, painter);
  // A screen of one column has no room for it.
  if (g.width == 2 && columns_ == 1) return;
  // A wide glyph at columns 10 and 11 can cut two others, at 9 and 10 and at 11 and 12; columns 9
  // and 12 then become blanks.
  split_wide(column_, row_);
  if (g.width == 2) split_wide(column_ + 1, row_);
  cell_at(column_, row_) = cell{g.character, attribute_};
  if (g.width == 2) cell_at(column_ + 1, row_) = cell{U' ', attribute_, true};
  // Before advance(), which may scroll: the glyph would then no longer be in the row told here.
  if (painter != nullptr) painter->glyph_drawn(g, column_, row_);
  advance(g.width, painter);
}

void text_screen::split_wide(int column, int row) {
  cell& c = cell_at(column, row);
  if (c.continuation && column > 1) {
    cell& left = cell_at(column - 1, row);
    left = cell{U' ', left.attribute};
    c.continuation = false;
  } else if (column < columns_ && cell_at(column + 1, row).continuation) {
    cell& right = cell_at(column + 1, row);
    right = cell{U' ', right.attribute};
  }
}

// The cursor leaves column 80 at once, so a full row and a line end leave
// a blank row, and writing the last cell scrolls the screen.
void text_screen::advance(int width, screen_painter* painter) {
  // A wide glyph at column 79 of 80 gives 81 and ends the row, just as a narrow one at column 80
  // does.
  column_ += width;
  if (column_ > columns_) line_end(painter);
}

void text_screen::line_end(screen_painter* painter) {
  column_ = 1;
  bool scrolled = false;
  if (row_ < rows_) {
    ++row_;
  } else {
    const auto row_length = static_cast<std::ptrdiff_t>(columns_);
    // Rows 2 and below move up one. The ranges overlap, which std::copy allows as the target
    // begins before the source. With a single row nothing is copied, and the row is just blanked.
    std::copy(cells_.begin() + row_length, cells_.end(), cells_.begin());
    std::fill(cells_.end() - row_length, cells_.end(), cell{U' ', attribute_});
    scrolled = true;
  }
  if (painter != nullptr) painter->row_ended(scrolled);
}

const text_screen::cell& text_screen::at(int column, int row) const {
  // The painter asks for the cell right of the last column to learn a character's width, and this
  // blank answers that it is no continuation. References to cells on the screen last only until
  // resize() replaces them.
  static const cell off_screen{};
  if (!on_screen(column, row)) return off_screen;
  return cells_[index(column, row)];
}

std::string text_screen::text_at(int column, int row, int length) const {
  std::string text;
  // Columns left of the screen count towards the length: from column -1, a length of 4 gives
  // columns 1 and 2.
  for (int c = std::max(column, 1); c < column + length && c <= columns_; ++c) {
    if (on_screen(c, row)) text += at(c, row).text();
  }
  return text;
}

std::string text_screen::row_text(int row) const { return text_at(1, row, columns_); }

std::string text_screen::trimmed_row(int row) const {
  std::string text = row_text(row);
  text::trim_blanks(text);
  return text;
}

bool text_screen::row_drawn(int row) const {
  for (int column = 1; column <= columns_; ++column) {
    const cell& c = at(column, row);
    // A blank in reverse video shows, so it counts as drawn. The painter looks for a row to leave
    // out among those where this finds nothing.
    if (!c.blank() || c.attribute != attribute_normal) return true;
  }
  return false;
}

int text_screen::lowest_drawn_row(int width, int height) const {
  // From the bottom up, so the first drawn cell found decides. A height of 0 skips the loop and
  // gives 0.
  for (int row = std::min(height, rows_); row >= 1; --row) {
    for (int column = 1; column <= std::min(width, columns_); ++column) {
      const cell& c = at(column, row);
      if (!c.blank() || c.attribute != attribute_normal) return row;
    }
  }
  return 0;
}

}  // namespace console_layer
