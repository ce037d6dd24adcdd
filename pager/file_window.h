#pragma once

// A window of the shown file's bytes in memory: what the screen, a search
// or a count needs next is read in one piece, and bytes near the last ones
// asked for are served from the window without a read. Memory stays a
// few windows' worth whatever the file's size.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pager/byte_source.h"

namespace pager {

class file_window {
 public:
  static constexpr std::size_t default_capacity = std::size_t{1} << 21;

  explicit file_window(byte_source& source, std::size_t capacity = default_capacity)
      : source_(source), capacity_(capacity), size_(source.size()) {}

  // The bytes the viewer takes the file to hold: the size found last,
  // or less where a read came up short since (the file shrank).
  std::uint64_t size() const { return size_; }
  // Takes the source's size again (after its refresh) and forgets what
  // was read.
  void refresh();

  // Up to `length` bytes from `offset` (at most the capacity), fewer at
  // the end. Valid until the next call; a read that comes up short cuts
  // the size there. `behind` asks that bytes before `offset` be kept in
  // the window too, for a walk backward.
  std::span<const std::uint8_t> at(std::uint64_t offset, std::size_t length, bool behind = false);
  // The byte at `offset`, or 0 where the file holds none (any more).
  std::uint8_t byte(std::uint64_t offset) {
    const std::span<const std::uint8_t> one = at(offset, 1);
    return one.empty() ? 0 : one[0];
  }

  std::size_t capacity() const { return capacity_; }

 private:
  byte_source& source_;
  std::size_t capacity_;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> held_;
  std::uint64_t held_from_ = 0;
  std::size_t held_count_ = 0;
};

}  // namespace pager
