#include "console/line_editor.h"

#include <algorithm>

#include "text/control.h"
#include "text/utf8.h"

namespace console_layer {
namespace {

constexpr char32_t key_backspace = 8;
constexpr char32_t key_delete = 127;
constexpr char32_t key_erase_line = 0x15;  // Ctrl-U
constexpr char32_t key_erase_word = 0x17;  // Ctrl-W

}  // namespace

line_editor::line_editor(text_screen& screen, screen_painter* painter, std::size_t capacity)
    : screen_(screen),
      painter_(painter),
      capacity_(capacity),
      start_column_(screen.cursor_column()),
      row_(screen.cursor_row()),
      room_(screen.columns() - screen.cursor_column()) {}

bool line_editor::take(char32_t code) {
  if (drop_next_) {
    drop_next_ = false;
    return false;
  }
  if (code == 0) {
    drop_next_ = true;
  } else if (code == key_enter) {
    screen_.line_end(painter_);
    return true;
  } else if (code == key_backspace || code == key_delete) {
    if (!typed_.empty()) keep(typed_.size() - 1);
  } else if (code == key_erase_line) {
    keep(0);
  } else if (code == key_erase_word) {
    // Blanks before the word go with it, as in the shell's line editor.
    std::size_t end = typed_.size();
    while (end > 0 && typed_[end - 1] == U' ') --end;
    while (end > 0 && typed_[end - 1] != U' ') --end;
    keep(end);
  } else if (!text::is_control(code)) {
    const glyph g = glyph_of(code);
    // A mark needs a character of the line to join, which holds only as
    // many as a cell of the screen.
    if (g.width == 0 && marks_at_end() >= text_screen::max_marks) return false;
    if (columns_of(0, typed_.size()) + g.width > room_) return false;
    typed_ += code;
    screen_.write_glyph(g, painter_);
  }
  return false;
}

std::string line_editor::text() const {
  std::string utf8;
  for (std::size_t i = 0; i < typed_.size() && i < capacity_; ++i) text::append_utf8(utf8, typed_[i]);
  return utf8;
}

std::size_t line_editor::marks_at_end() const {
  std::size_t marks = 0;
  while (marks < typed_.size() && glyph_of(typed_[typed_.size() - 1 - marks]).width == 0) ++marks;
  // At the start of the line there is no character to join.
  return marks == typed_.size() ? text_screen::max_marks : marks;
}

int line_editor::columns_of(std::size_t begin, std::size_t end) const {
  int columns = 0;
  for (std::size_t i = begin; i < end; ++i) columns += glyph_of(typed_[i]).width;
  return columns;
}

void line_editor::keep(std::size_t count) {
  if (count >= typed_.size()) return;
  // Marks that go leave their character on the screen: it is drawn again
  // without them, from where it stands.
  std::size_t redraw = count;
  while (redraw > 0 && glyph_of(typed_[redraw]).width == 0) --redraw;
  const int old_columns = columns_of(0, typed_.size());
  const int kept_columns = columns_of(0, count);
  screen_.move_to(start_column_ + columns_of(0, redraw), row_, painter_);
  for (std::size_t i = redraw; i < count; ++i) screen_.write_glyph(glyph_of(typed_[i]), painter_);
  for (int i = kept_columns; i < old_columns; ++i) screen_.write_glyph({U' ', 1}, painter_);
  screen_.move_to(start_column_ + kept_columns, row_, painter_);
  typed_.resize(count);
}

}  // namespace console_layer
