#pragma once

// A terminal for tests: it interprets what the screen console writes
// (cursor positions, erasing the screen, the two renditions, UTF-8 text in
// its widths, the wrap after the last column) into cells, as an xterm
// shows them, so a test can compare them with the test console's cells.

#include <string>
#include <string_view>
#include <vector>

namespace console_testing {

class vt_screen {
 public:
  struct cell {
    std::string text = " ";  // the character and its marks; empty for a right half
    bool inverse = false;
  };

  vt_screen(int columns, int rows);

  void feed(std::string_view bytes);
  // The size changes; what fits stays where it was.
  void resize(int columns, int rows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // A cell off the screen reads as a blank.
  const cell& at(int column, int row) const;
  std::string row_text(int row) const;
  std::string trimmed_row(int row) const;
  int cursor_column() const { return column_; }
  int cursor_row() const { return row_; }
  int bells() const { return bells_; }
  // Control bytes and sequences it does not know, as they came.
  const std::vector<std::string>& unknown() const { return unknown_; }

 private:
  cell& cell_at(int column, int row);
  void print(char32_t code_point);
  void line_feed();
  void sequence(char final_byte);

  int columns_;
  int rows_;
  std::vector<cell> cells_;
  int column_ = 1;
  int row_ = 1;
  bool wrap_pending_ = false;  // after the last column was written
  bool inverse_ = false;
  int bells_ = 0;
  enum class state { ground, escape, csi } state_ = state::ground;
  std::string params_;
  std::string utf8_;  // a character in hand
  std::vector<std::string> unknown_;
};

}  // namespace console_testing
