/*
 * Turns byte offsets into screen rows and steps between them, laying out one piece of a line at a
 * time. extent() finds where a piece ends and rows_of() splits it into row starts, keeping the
 * latest list. The moves look in that list first and cross to a neighbouring piece or line when it
 * runs out, with the line index giving line starts and numbers for backward steps and jumps. end_
 * bounds every walk; refresh() sets it, and extent() lowers it when the bytes turn out to be gone.
 */
#include "pager/row_map.h"

#include <algorithm>
#include <cstring>

#include "text/utf8.h"

namespace pager {

row_map::row_map(byte_source& source, line_index& lines, text_form form)
    : window_(source), lines_(lines), form_(form) {
  refresh();
}

void row_map::refresh() {
  window_.refresh();
  end_ = window_.size();
  laid_ = false;
  if (!form_.utf8) return;
  // A character cut at the very end is not yet text (it may still be
  // being written).
  const std::uint64_t tail_from = end_ > 4 ? end_ - 4 : 0;
  const std::span<const std::uint8_t> tail = window_.at(tail_from, 4);
  // Walks back to the last byte that can start a character. If 10 bytes end in E2 82, the tail
  // starts at 6, k stops at 2 and end_ becomes 8.
  for (std::size_t k = tail.size(); k-- > 0;) {
    if (text::is_utf8_continuation(tail[k])) continue;
    if (text::decode_utf8(tail.subspan(k)).kind == text::utf8_kind::cut) end_ = tail_from + k;
    break;
  }
  end_ = std::max(end_, std::min(form_.begin, end_));
}

void row_map::lay_out(int width, bool chop) {
  if (width == width_ && chop == chop_) return;
  width_ = std::max(width, 1);
  chop_ = chop;
  laid_ = false;
}

row_map::piece_extent row_map::extent(std::uint64_t piece) {
  // The inner min keeps the subtraction from wrapping when the piece lies past end_. The 4 extra
  // bytes show whether the line goes on and let the cut move to a character's start.
  const std::span<const std::uint8_t> bytes = window_.at(
      piece, static_cast<std::size_t>(std::min(end_ - std::min(end_, piece), piece_size + 4)));
  if (bytes.empty()) {
    // The file ends sooner than it did (it shrank): the text ends here.
    end_ = std::max(std::min(end_, piece), form_.begin);
    // With next equal to end_, the callers' walks stop here.
    return {piece, end_, false};
  }
  const std::size_t cut_at =
      static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), piece_size));
  const void* found = std::memchr(bytes.data(), '\n', cut_at);
  if (found != nullptr || bytes.size() <= piece_size) {
    const std::size_t at =
        found != nullptr
            ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - bytes.data())
            : bytes.size();
    // A "\r" is dropped just before a "\n", not at the end of the text. For "ab\r\n" at 100 the
    // text ends at 102 and the next piece starts at 104.
    const std::size_t text_end = at > 0 && found != nullptr && bytes[at - 1] == '\r' ? at - 1 : at;
    return {piece + text_end, piece + at + (found != nullptr ? 1 : 0), false};
  }
  // A piece of a long line, ending at a character's start.
  std::size_t cut = cut_at;
  // A UTF-8 character has at most three continuation bytes, so a longer run is cut anyway.
  while (cut < bytes.size() && cut < cut_at + 3 && form_.utf8 &&
         text::is_utf8_continuation(bytes[cut])) {
    ++cut;
  }
  return {piece + cut, piece + cut, true};
}

const std::vector<std::uint64_t>& row_map::rows_of(std::uint64_t piece) {
  if (laid_ && laid_piece_ == piece) return laid_rows_;
  laid_rows_.assign(1, piece);
  laid_piece_ = piece;
  laid_ = true;
  const piece_extent e = extent(piece);
  if (chop_ || e.text_end <= piece) return laid_rows_;
  const std::span<const std::uint8_t> bytes =
      window_.at(piece, static_cast<std::size_t>(e.text_end - piece));
  int column = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    shown_character c = character_at(bytes, i, form_.utf8, column, width_);
    // At width 80, a character two columns wide at column 79 starts a new row. It is measured
    // again there, as a tab's width depends on its column. The test for column 0 lets a character
    // wider than the screen still take a row, so no row is empty.
    if (column > 0 && column + c.width > width_) {
      laid_rows_.push_back(piece + i);
      column = 0;
      c = character_at(bytes, i, form_.utf8, column, width_);
    }
    column += c.width;
    i += c.length;
  }
  return laid_rows_;
}

std::optional<row> row_map::first() {
  if (empty()) return std::nullopt;
  return row{form_.begin, form_.begin, form_.begin, 1};
}

std::optional<row> row_map::next(const row& r) {
  const std::vector<std::uint64_t>& rows = rows_of(r.piece);
  const auto after = std::upper_bound(rows.begin(), rows.end(), r.begin);
  if (after != rows.end()) return row{*after, r.piece, r.line_start, r.line};
  const piece_extent e = extent(r.piece);
  // A final "\n" starts no further row, which agrees with line_count().
  if (e.next >= end_) return std::nullopt;
  if (e.same_line) return row{e.next, e.next, r.line_start, r.line};
  return row{e.next, e.next, e.next, r.line + 1};
}

row row_map::last_row_of_line(std::uint64_t line_start, std::uint64_t line) {
  std::uint64_t piece = line_start;
  for (;;) {
    const piece_extent e = extent(piece);
    if (!e.same_line || e.next >= end_) break;
    piece = e.next;
  }
  return row{rows_of(piece).back(), piece, line_start, line};
}

std::optional<row> row_map::previous(const row& r) {
  const std::vector<std::uint64_t>& rows = rows_of(r.piece);
  const auto at = std::lower_bound(rows.begin(), rows.end(), r.begin);
  if (at != rows.begin()) return row{*(at - 1), r.piece, r.line_start, r.line};
  if (r.piece > r.line_start) {
    // Piece starts are known only by walking forward from the line's start, since each cut may
    // shift by a few bytes.
    std::uint64_t piece = r.line_start;
    for (;;) {
      const piece_extent e = extent(piece);
      if (e.next >= r.piece || !e.same_line) break;
      piece = e.next;
    }
    return row{rows_of(piece).back(), piece, r.line_start, r.line};
  }
  if (r.line_start <= form_.begin || r.line <= 1) return std::nullopt;
  // The byte before line_start is the "\n" of the previous line, so its line is the one wanted.
  const std::uint64_t start = std::max(lines_.line_start(r.line_start - 1), form_.begin);
  return last_row_of_line(start, r.line - 1);
}

std::optional<row> row_map::holding(std::uint64_t offset) {
  if (empty()) return std::nullopt;
  offset = std::clamp(offset, form_.begin, end_ - 1);
  const std::uint64_t start = std::max(lines_.line_start(offset), form_.begin);
  const std::uint64_t line = lines_.line_ends_before(start) + 1;
  std::uint64_t piece = start;
  for (;;) {
    const piece_extent e = extent(piece);
    if (!e.same_line || offset < e.next) break;
    piece = e.next;
  }
  const std::vector<std::uint64_t>& rows = rows_of(piece);
  const auto after = std::upper_bound(rows.begin(), rows.end(), offset);
  // The first row starts at the piece, at or before offset, so after - 1 exists. With rows at 100,
  // 180 and 260, offset 200 gives 180.
  return row{*(after - 1), piece, start, line};
}

std::optional<row> row_map::last() { return empty() ? std::nullopt : holding(end_ - 1); }

std::optional<row> row_map::at_line(std::uint64_t number) {
  const std::optional<std::uint64_t> offset = lines_.line_offset(number);
  if (!offset || *offset >= end_) return last();
  return holding(*offset);
}

std::uint64_t row_map::row_end(const row& r) {
  const std::vector<std::uint64_t>& rows = rows_of(r.piece);
  const auto after = std::upper_bound(rows.begin(), rows.end(), r.begin);
  if (after != rows.end()) return *after;
  return extent(r.piece).text_end;
}

std::optional<std::uint64_t> row_map::line_count() {
  if (!lines_.known_line_count()) return std::nullopt;
  if (empty()) return 0;
  const std::uint64_t ends = lines_.line_ends_before(end_);
  // An unended last line counts too: "a\nb" has one line end and two lines, "a\nb\n" two of each.
  return window_.byte(end_ - 1) == '\n' ? ends : ends + 1;
}

}  // namespace pager
