#pragma once

// Where the shown file's lines are: each line's start found from the bytes
// around it, and line numbers from a count of line ends that reaches only
// as far into the file as the viewer has gone, keeping one count per
// window of bytes so that a number once found is found again at once.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pager/file_window.h"

namespace pager {

// The line ends ("\n") in the bytes.
std::uint64_t count_line_ends(std::span<const std::uint8_t> bytes);

class line_index {
 public:
  explicit line_index(byte_source& source) : window_(source) {}

  std::uint64_t size() { return window_.size(); }
  // After the file changed: counts made below `kept` still hold (a file
  // that only grew keeps them all).
  void refresh(std::uint64_t kept);

  // The line ends before `offset`, counting on from the last count made.
  std::uint64_t line_ends_before(std::uint64_t offset);
  // The number of lines, once the count has reached the end.
  std::optional<std::uint64_t> known_line_count();
  // Counts to the end if the file is no larger than `bytes`.
  void count_if_within(std::uint64_t bytes);

  // The offset where line `number` (from 1) starts, counting on as far as
  // it takes; nothing when the file has fewer line ends.
  std::optional<std::uint64_t> line_offset(std::uint64_t number);
  // The start of the line that holds `offset`.
  std::uint64_t line_start(std::uint64_t offset);
  // The offset of the first "\n" at or after `offset`, or the size.
  std::uint64_t line_end(std::uint64_t offset);

 private:
  static constexpr std::uint64_t step = std::uint64_t{1} << 20;
  // counts_[k]: the line ends before byte k * step.
  std::vector<std::uint64_t> counts_{0};
  file_window window_;
};

}  // namespace pager
