/*
 * Finds a code point's kind by binary search in a table of ranges; what no range covers is normal.
 */
#include "text/width.h"

#include <algorithm>

#include "text/unicode_width.h"

namespace text {

character_kind kind_of(char32_t code_point) {
  const auto ranges = detail::character_ranges();
  // The ranges must be sorted by first and not overlap, since only the one before it is checked.
  const auto it = std::upper_bound(
      ranges.begin(), ranges.end(), code_point,
      [](char32_t c, const detail::character_range& r) { return c < r.first; });
  if (it == ranges.begin()) return character_kind::normal;
  const detail::character_range& r = *(it - 1);
  return code_point <= r.last ? r.kind : character_kind::normal;
}

}  // namespace text
