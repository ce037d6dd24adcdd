/*
 * Copies bytes out of a vector, cut short at its end, and lets each refresh move one queued piece
 * of grow onto that end.
 */
#include "pager/byte_source.h"

#include <algorithm>

namespace pager {

std::size_t memory_source::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  // Keeps the subtraction below from wrapping.
  if (offset >= bytes_.size()) return 0;
  const std::size_t count =
      std::min<std::size_t>(out.size(), bytes_.size() - static_cast<std::size_t>(offset));
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), count, out.begin());
  return count;
}

void memory_source::refresh() {
  if (grow.empty()) return;
  bytes_.insert(bytes_.end(), grow.front().begin(), grow.front().end());
  grow.erase(grow.begin());
}

}  // namespace pager
