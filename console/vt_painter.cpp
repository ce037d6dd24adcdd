#include "console/vt_painter.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace console_layer {

namespace {

// A change this large is no screenful: it goes out in parts.
constexpr std::size_t big_change_bytes = std::size_t{1} << 16;

// Cursor home, then the whole screen erased in the rendition in force.
constexpr std::string_view home_and_erase = "\x1b[H\x1b[2J";

std::string_view rendition_of(std::uint8_t attribute) {
  // Only the two attributes the programs use exist; 7 is whatever the
  // terminal shows normally.
  return attribute == attribute_inverse ? "\x1b[0;7m" : "\x1b[0m";
}

std::string cursor_position(int column, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// The notice for a terminal of this size, word by word in lines that fit
// in it; a word longer than a line is cut.
std::vector<std::string> notice_lines(int columns, int rows) {
  // 24 rows do: the screen is then shown without a row that holds nothing.
  const std::string text = "The screen needs a terminal of at least " +
                           std::to_string(console::columns) + "x" +
                           std::to_string(console::rows - 1) + "; this one is " +
                           std::to_string(columns) + "x" + std::to_string(rows) + ".";
  const auto room = static_cast<std::size_t>(std::max(columns, 1));
  std::vector<std::string> lines(1);
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find(' ', from);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(from, end - from);
    from = end + 1;
    while (!word.empty()) {
      std::string& line = lines.back();
      const std::size_t needed = word.size() + (line.empty() ? 0 : 1);
      if (line.size() + needed <= room) {
        if (!line.empty()) line += ' ';
        line += word;
        word.clear();
      } else if (line.empty()) {
        line = word.substr(0, room);
        word.erase(0, room);
        lines.emplace_back();
      } else {
        lines.emplace_back();
      }
    }
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace

vt_painter::vt_painter(const text_screen& screen, const text_encoder& encoder,
                       painter_output& output)
    : screen_(screen), encoder_(encoder), output_(output) {}

void vt_painter::set_terminal_size(int columns, int rows) {
  terminal_columns_ = columns;
  terminal_rows_ = rows;
}

void vt_painter::fill_terminal() {
  fills_ = true;
  choose_view();
}

void vt_painter::forget_terminal_state() {
  cursor_known_ = false;
  rendition_known_ = false;
}

void vt_painter::terminal_taken() {
  forget_terminal_state();
  choose_view();
  notice_shown_ = false;
  if (!terminal_fits()) show_notice();
}

void vt_painter::move_cursor(int column, int row) {
  out_ += cursor_position(column, terminal_row(row));
}

void vt_painter::choose_view() {
  left_out_row_ = 0;
  if (!one_row_short()) return;
  // Row 2 as long as it holds nothing, so the view stays the same from one
  // screen to the next; else the lowest row that holds nothing.
  if (!screen_.row_drawn(2)) {
    left_out_row_ = 2;
    return;
  }
  for (int row = console::rows; row >= 1; --row) {
    if (!screen_.row_drawn(row)) {
      left_out_row_ = row;
      return;
    }
  }
}

bool vt_painter::left_out_row_drawn() {
  if (left_out_row_ == 0 || !screen_.row_drawn(left_out_row_)) return false;
  choose_view();
  if (terminal_fits()) {
    repaint();
  } else {
    show_notice();
  }
  return true;
}

void vt_painter::sync_rendition() {
  if (rendition_known_ && shown_attribute_ == screen_.attribute()) return;
  shown_attribute_ = screen_.attribute();
  out_ += rendition_of(shown_attribute_);
  rendition_known_ = true;
}

void vt_painter::cleared() {
  if (one_row_short()) {
    // A screen that could not be shown on 24 rows may be now.
    choose_view();
    if (!terminal_fits()) {
      if (!notice_shown_) show_notice();
      return;
    }
    if (notice_shown_) {
      notice_shown_ = false;
      rendition_known_ = false;
    }
  }
  if (notice_shown_) return;
  sync_rendition();
  out_ += home_and_erase;
  if (screen_.attribute() != attribute_normal) {
    // Erasing fills with the terminal's background, which reverse video
    // does not change; blanks in the attribute do.
    const std::string blanks(static_cast<std::size_t>(screen_.columns()), ' ');
    for (int row = 1; row <= screen_.rows(); ++row) {
      if (row == left_out_row_) continue;
      move_cursor(1, row);
      out_ += blanks;
    }
  }
  move_cursor(1, 1);
  cursor_known_ = true;
}

void vt_painter::cursor_moved() {
  if (notice_shown_) return;
  move_cursor(screen_.cursor_column(), screen_.cursor_row());
  cursor_known_ = true;
}

void vt_painter::attribute_set() {
  if (!notice_shown_) sync_rendition();
}

void vt_painter::glyph_drawn(const glyph& g, int column, int row) {
  if (notice_shown_) return;
  if (row == left_out_row_) {
    // A blank there changes nothing the terminal shows; anything else
    // changes the view, drawn whole with the glyph.
    const bool drawn_again = left_out_row_drawn() && !notice_shown_;
    cursor_known_ = false;
    if (drawn_again && column + g.width <= screen_.columns()) {
      // The cursor where the screen's moves on to.
      move_cursor(column + g.width, row);
      cursor_known_ = true;
    }
    return;
  }
  if (out_.size() >= big_change_bytes) output_.flush("write_text");
  if (!cursor_known_) move_cursor(column, row);
  cursor_known_ = true;
  sync_rendition();
  encoder_.append(out_, g);
}

void vt_painter::row_ended(bool scrolled) {
  if (notice_shown_) return;
  if (scrolled && one_row_short()) {
    // Every row moved up, the banner off the terminal: another row may be
    // the empty one now.
    choose_view();
    if (terminal_fits()) {
      repaint();
    } else {
      show_notice();
    }
    return;
  }
  if (left_out_row_ != 0 && !scrolled) {
    if (screen_.cursor_row() == left_out_row_) {
      // Onto the row left out: nothing shows it, and a line end on the
      // terminal's last row would scroll it.
      cursor_known_ = false;
      return;
    }
    if (screen_.cursor_row() == left_out_row_ + 1) {
      // From the row left out to the next, which share a terminal row.
      move_cursor(1, screen_.cursor_row());
      cursor_known_ = true;
      return;
    }
  }
  if (!cursor_known_) {
    // Back on the row the line end leaves, which scrolls as well.
    move_cursor(1, scrolled ? screen_.rows() : screen_.cursor_row() - 1);
  }
  out_ += "\r\n";
  cursor_known_ = true;
  if (!scrolled) return;
  // A terminal of 25 rows scrolled as well, and the next write puts the
  // cursor back. A taller one took the cursor below the screen instead, and
  // a row scrolled in shows reverse video only where it is drawn.
  if (terminal_rows_ == screen_.rows() && screen_.attribute() == attribute_normal) {
    cursor_known_ = false;
  } else {
    repaint();
  }
}

void vt_painter::mark_joined(char32_t mark, int column, int row) {
  if (notice_shown_) return;
  if (row == left_out_row_ && left_out_row_drawn()) return;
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
  append_cell(base, width);
  shown_attribute_ = base.attribute;
  sync_rendition();
  move_cursor(screen_.cursor_column(), screen_.cursor_row());
}

void vt_painter::append_cell(const text_screen::cell& c, int width) {
  encoder_.append(out_, {c.character, width});
  for (const char32_t mark : c.marks) {
    if (mark != 0) encoder_.append(out_, {mark, 0});
  }
}

void vt_painter::show_terminal_view() {
  choose_view();
  if (terminal_fits()) {
    notice_shown_ = false;
    repaint();
  } else {
    show_notice();
  }
}

void vt_painter::show_notice() {
  notice_shown_ = true;
  std::vector<std::string> lines = notice_lines(terminal_columns_, terminal_rows_);
  if (lines.size() > static_cast<std::size_t>(terminal_rows_)) {
    lines.resize(static_cast<std::size_t>(terminal_rows_));
  }
  const int count = static_cast<int>(lines.size());
  const int top = (terminal_rows_ - count) / 2 + 1;
  out_ += rendition_of(attribute_normal);
  out_ += home_and_erase;
  for (int i = 0; i < count; ++i) {
    const std::string& line = lines[static_cast<std::size_t>(i)];
    const int column = (terminal_columns_ - static_cast<int>(line.size())) / 2 + 1;
    out_ += cursor_position(column, top + i);
    out_ += line;
  }
  notice_bottom_ = top + count - 1;
  out_ += cursor_position(1, std::min(notice_bottom_ + 1, terminal_rows_));
  cursor_known_ = false;
  rendition_known_ = false;
}

void vt_painter::repaint() {
  const int shown_columns = std::min(screen_.columns(), terminal_columns_);
  const int shown_rows =
      left_out_row_ != 0 ? console::rows : std::min(screen_.rows(), terminal_rows_);
  std::uint8_t rendition = attribute_normal;
  out_ += rendition_of(rendition);
  out_ += home_and_erase;
  for (int row = 1; row <= shown_rows; ++row) {
    if (row == left_out_row_) continue;
    // Past the last cell that is drawn, the row is as erasing left it.
    int last = 0;
    for (int column = 1; column <= shown_columns; ++column) {
      const text_screen::cell& c = screen_.at(column, row);
      if (!c.blank() || c.attribute != attribute_normal) last = column;
    }
    if (last == 0) continue;
    move_cursor(1, row);
    for (int column = 1; column <= last; ++column) {
      const text_screen::cell& c = screen_.at(column, row);
      if (c.continuation) continue;
      const int width = screen_.at(column + 1, row).continuation ? 2 : 1;
      if (column + width - 1 > shown_columns) break;
      if (c.attribute != rendition) {
        rendition = c.attribute;
        out_ += rendition_of(rendition);
      }
      append_cell(c, width);
    }
  }
  shown_attribute_ = rendition;
  rendition_known_ = true;
  sync_rendition();
  move_cursor(std::min(screen_.cursor_column(), shown_columns),
              std::min(screen_.cursor_row(), shown_rows));
  cursor_known_ = true;
}

std::string vt_painter::farewell_bytes(bool cursor_may_stay) const {
  // Rows of the terminal.
  const int shown_rows = left_out_row_ != 0 ? console::rows : terminal_rows_;
  const int lowest = notice_shown_ ? notice_bottom_
                                   : terminal_row(screen_.lowest_drawn_row(terminal_columns_,
                                                                           shown_rows));
  if (lowest >= terminal_rows_) return cursor_position(1, terminal_rows_) + "\r\n";
  if (cursor_may_stay && cursor_known_ && !notice_shown_ && screen_.cursor_column() == 1 &&
      terminal_row(screen_.cursor_row()) == lowest + 1) {
    return {};
  }
  return cursor_position(1, lowest + 1);
}

void vt_painter::finish() {
  if (notice_shown_) {
    notice_shown_ = false;
    left_out_row_ = 0;
    repaint();
  }
}

}  // namespace console_layer
