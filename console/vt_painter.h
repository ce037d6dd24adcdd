#pragma once

// The screen console's painter: told of every change of its text screen, it
// turns the change into the VT/xterm bytes that make a terminal show it.
// The terminal is a view of the screen: 80x25 in its top-left corner, or on
// a terminal of 24 rows the screen without one row that holds nothing (row
// 2, which trawl leaves empty but for one report, else the last empty row);
// or, once the screen fills the terminal, the whole of it. While the
// terminal is too small, a notice says so and changes reach only the
// screen; once it is large enough, the whole screen is drawn again. The
// painter writes nothing itself: its bytes wait in pending() until its
// owner writes them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/screen_text.h"
#include "console/text_screen.h"

namespace console_layer {

// What the console writes as it gives the terminal back, also from a
// signal handler: CAN ends a control sequence that the signal may have cut
// short, then the terminal is left in its normal rendition.
inline constexpr std::string_view terminal_reset = "\x18\x1b[0m";

// Where the painter's bytes go: a change too large for one write asks for
// the bytes so far to be written first.
class painter_output {
 public:
  virtual ~painter_output() = default;
  // Writes pending() and empties it; place names the console step.
  virtual void flush(std::string_view place) = 0;
};

class vt_painter final : public screen_painter {
 public:
  vt_painter(const text_screen& screen, const text_encoder& encoder, painter_output& output);

  // The bytes not yet written, in the order the terminal is to get them.
  std::string& pending() { return out_; }

  // 80x25 until told otherwise.
  void set_terminal_size(int columns, int rows);
  int terminal_columns() const { return terminal_columns_; }
  int terminal_rows() const { return terminal_rows_; }
  // From now on the screen is as large as the terminal; its owner keeps it
  // so and then shows the view again.
  void fill_terminal();
  bool fills() const { return fills_; }
  bool notice_shown() const { return notice_shown_; }

  // What the terminal shows is not known (at the start, after a child
  // program): cursor and rendition are set before the next write.
  void forget_terminal_state();
  // The terminal is the console's again with what it shows unknown: only
  // the notice is drawn, when the terminal is too small for the screen;
  // the program draws the rest.
  void terminal_taken();
  // After a resize, or anything else that may have changed what the
  // terminal shows: the whole screen drawn again, or the notice.
  void show_terminal_view();
  // For the normal end: what fits of the screen replaces a notice, so a
  // report left on it is seen.
  void finish();
  // What takes the cursor to the start of a line below what the terminal
  // shows; nothing when it is there already and may stay.
  std::string farewell_bytes(bool cursor_may_stay) const;

  void cleared() override;
  void cursor_moved() override;
  void attribute_set() override;
  void glyph_drawn(const glyph& g, int column, int row) override;
  void row_ended(bool scrolled) override;
  void mark_joined(char32_t mark, int column, int row) override;

 private:
  // To a cell of the screen, on the terminal's row that shows it.
  void move_cursor(int column, int row);
  int terminal_row(int row) const {
    return left_out_row_ != 0 && row > left_out_row_ ? row - 1 : row;
  }
  void sync_rendition();
  void append_cell(const text_screen::cell& c, int width);
  // A terminal of 24 rows and wide enough, which shows the screen but one
  // of its rows.
  bool one_row_short() const {
    return !fills_ && terminal_columns_ >= console::columns &&
           terminal_rows_ == console::rows - 1;
  }
  // Whether the terminal shows the screen: whole, or without an empty row.
  bool terminal_fits() const {
    return fills_ || (terminal_columns_ >= console::columns &&
                      (terminal_rows_ >= console::rows || left_out_row_ != 0));
  }
  // Sets left_out_row_ for the terminal's size and what the screen holds.
  void choose_view();
  // After a change that may have drawn on the row left out: another empty
  // row is left out and the screen drawn again, or the notice takes its
  // place. True when either was done.
  bool left_out_row_drawn();
  void show_notice();
  // Draws the screen from scratch, as much of it as the terminal holds.
  void repaint();

  const text_screen& screen_;
  const text_encoder& encoder_;
  painter_output& output_;
  std::string out_;

  // What the terminal is known to show: after a start or a child program
  // its cursor and rendition are unknown and are set before the next write.
  // Known, they are the screen's cursor and the rendition of shown_attribute_.
  bool cursor_known_ = false;
  bool rendition_known_ = false;
  std::uint8_t shown_attribute_ = attribute_normal;

  int terminal_columns_ = console::columns;
  int terminal_rows_ = console::rows;
  // While it is shown, changes of the screen reach only the screen.
  bool notice_shown_ = false;
  int notice_bottom_ = 0;  // its last row
  // The terminal has 24 rows and shows every row of the screen but this
  // one, which holds nothing; 0 when it shows them all.
  int left_out_row_ = 0;
  // The screen is as large as the terminal.
  bool fills_ = false;
};

}  // namespace console_layer
