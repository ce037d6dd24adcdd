#pragma once

// The screen rows of the shown file, found from the bytes around the rows
// in view and never for the whole file: a line longer than the screen is
// wide wraps onto the next rows, or, chopped, takes one row. Each row can
// be drawn from its first byte alone: tab stops count from the row's
// start, as the terminal's do; a wide character that does not fit goes to
// the next row, and a mark stays with the character before it. A line of
// more than a megabyte is laid out in pieces of that size, each starting a
// row, so no step ever reads more than that.

#include <cstdint>
#include <optional>
#include <vector>

#include "pager/file_window.h"
#include "pager/line_index.h"
#include "pager/shown_text.h"

namespace pager {

struct row {
  std::uint64_t begin = 0;
  std::uint64_t piece = 0;  // the first byte of the piece of its line
  std::uint64_t line_start = 0;
  std::uint64_t line = 1;  // from 1
  bool operator==(const row&) const = default;
};

class row_map {
 public:
  static constexpr std::uint64_t piece_size = std::uint64_t{1} << 20;

  row_map(byte_source& source, line_index& lines, text_form form);

  // After the file changed: where its text ends now.
  void refresh();
  // Rows `width` columns wide; chopped ones hold a whole line (piece).
  void lay_out(int width, bool chop);

  const text_form& form() const { return form_; }
  // The text is [form().begin, end()): without a character cut at the end.
  std::uint64_t end() const { return end_; }
  bool empty() const { return end_ <= form_.begin; }

  std::optional<row> first();
  std::optional<row> next(const row& r);
  std::optional<row> previous(const row& r);
  // The row that holds the byte; the nearest when it lies outside the text.
  std::optional<row> holding(std::uint64_t offset);
  std::optional<row> last();
  std::optional<row> at_line(std::uint64_t number);
  // Where the row's characters end: the next row, or its line's end.
  std::uint64_t row_end(const row& r);
  // The lines, once every line end has been counted.
  std::optional<std::uint64_t> line_count();

  file_window& window() { return window_; }

 private:
  struct piece_extent {
    std::uint64_t text_end = 0;  // its characters end here
    std::uint64_t next = 0;      // the next piece starts here
    bool same_line = false;      // and belongs to the same line
  };
  piece_extent extent(std::uint64_t piece);
  // The row starts of a piece, laid out once and kept for the next step.
  const std::vector<std::uint64_t>& rows_of(std::uint64_t piece);
  row last_row_of_line(std::uint64_t line_start, std::uint64_t line);

  file_window window_;
  line_index& lines_;
  text_form form_;
  std::uint64_t end_ = 0;
  int width_ = 80;
  bool chop_ = false;
  std::uint64_t laid_piece_ = 0;
  bool laid_ = false;
  std::vector<std::uint64_t> laid_rows_;
};

}  // namespace pager
