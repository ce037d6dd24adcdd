#include "pager/line_index.h"

#include <algorithm>
#include <cstring>

namespace pager {

// Eight bytes at a time: a byte equal to "\n" becomes 0x80 of its lane,
// and the lanes are summed in bytes before they can overflow. About ten
// times a byte loop's speed, which a count over gigabytes needs.
std::uint64_t count_line_ends(std::span<const std::uint8_t> bytes) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
  std::uint64_t total = 0;
  std::size_t i = 0;
  while (i + 8 <= bytes.size()) {
    std::uint64_t lanes = 0;
    // At most 255 words before the byte sums are folded.
    const std::size_t end = std::min(bytes.size() - (bytes.size() - i) % 8, i + 8 * 255);
    for (; i < end; i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + i, 8);
      const std::uint64_t x = word ^ (ones * '\n');
      const std::uint64_t zero = ~(((x & low7) + low7) | x | low7);
      lanes += zero >> 7;
    }
    constexpr std::uint64_t pairs = 0x00FF00FF00FF00FFu;
    const std::uint64_t sums = (lanes & pairs) + ((lanes >> 8) & pairs);
    total += (sums * 0x0001000100010001u) >> 48;
  }
  for (; i < bytes.size(); ++i) total += bytes[i] == '\n' ? 1 : 0;
  return total;
}

void line_index::refresh(std::uint64_t kept) {
  window_.refresh();
  const std::uint64_t size = window_.size();
  // A count stands for the bytes up to its step; keep those wholly kept.
  std::size_t keep = 1;
  while (keep < counts_.size() && keep * step <= std::min(kept, size)) ++keep;
  counts_.resize(keep);
}

std::uint64_t line_index::line_ends_before(std::uint64_t offset) {
  offset = std::min(offset, window_.size());
  const std::uint64_t k = offset / step;
  while (counts_.size() <= k) {
    const std::uint64_t from = (counts_.size() - 1) * step;
    const std::span<const std::uint8_t> bytes = window_.at(from, step);
    if (bytes.size() < step) break;  // the file ends there (it shrank)
    counts_.push_back(counts_.back() + count_line_ends(bytes));
  }
  const std::size_t known = std::min<std::size_t>(static_cast<std::size_t>(k), counts_.size() - 1);
  const std::uint64_t from = known * step;
  return counts_[known] +
         count_line_ends(window_.at(from, static_cast<std::size_t>(offset - from)));
}

std::optional<std::uint64_t> line_index::known_line_count() {
  // Known once the counts reach the last step: the rest is one window.
  const std::uint64_t size = window_.size();
  if ((counts_.size() - 1) * step + step <= size) return std::nullopt;
  if (size == 0) return 0;
  const std::uint64_t ends = line_ends_before(size);
  return window_.byte(size - 1) == '\n' ? ends : ends + 1;
}

void line_index::count_if_within(std::uint64_t bytes) {
  if (window_.size() <= bytes) static_cast<void>(line_ends_before(window_.size()));
}

std::optional<std::uint64_t> line_index::line_offset(std::uint64_t number) {
  if (number <= 1) return 0;
  const std::uint64_t ends = number - 1;  // line ends before the line
  // The first step whose count reaches them, counting on until one does.
  while (counts_.back() < ends) {
    const std::uint64_t from = (counts_.size() - 1) * step;
    if (from >= window_.size()) break;
    const std::span<const std::uint8_t> bytes = window_.at(from, step);
    if (bytes.size() < step) break;
    counts_.push_back(counts_.back() + count_line_ends(bytes));
  }
  const auto after = std::lower_bound(counts_.begin(), counts_.end(), ends);
  std::size_t k = static_cast<std::size_t>(after - counts_.begin());
  k = k == 0 ? 0 : k - 1;
  std::uint64_t offset = k * step;
  std::uint64_t seen = counts_[k];
  while (offset < window_.size()) {
    const std::span<const std::uint8_t> bytes = window_.at(offset, step);
    if (bytes.empty()) break;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n' && ++seen == ends) return offset + i + 1;
    }
    offset += bytes.size();
  }
  return std::nullopt;
}

std::uint64_t line_index::line_start(std::uint64_t offset) {
  offset = std::min(offset, window_.size());
  const std::size_t piece = window_.capacity();
  while (offset > 0) {
    const std::uint64_t from = offset > piece ? offset - piece : 0;
    const std::span<const std::uint8_t> bytes =
        window_.at(from, static_cast<std::size_t>(offset - from), true);
    if (bytes.size() < offset - from) return from + bytes.size();  // shrank under us
    const void* found = ::memrchr(bytes.data(), '\n', bytes.size());
    if (found != nullptr) {
      return from +
             static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(found) - bytes.data()) + 1;
    }
    offset = from;
  }
  return 0;
}

std::uint64_t line_index::line_end(std::uint64_t offset) {
  const std::size_t piece = window_.capacity();
  while (offset < window_.size()) {
    const std::span<const std::uint8_t> bytes = window_.at(offset, piece);
    if (bytes.empty()) break;
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    if (found != nullptr) {
      return offset +
             static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(found) - bytes.data());
    }
    offset += bytes.size();
  }
  return window_.size();
}

}  // namespace pager
