#include "pager/file_window.h"

#include <algorithm>

namespace pager {

void file_window::refresh() {
  size_ = source_.size();
  held_count_ = 0;
}

std::span<const std::uint8_t> file_window::at(std::uint64_t offset, std::size_t length,
                                              bool behind) {
  if (offset >= size_) return {};
  length = static_cast<std::size_t>(std::min<std::uint64_t>({length, capacity_, size_ - offset}));
  if (offset >= held_from_ && offset + length <= held_from_ + held_count_) {
    return std::span<const std::uint8_t>(held_).subspan(
        static_cast<std::size_t>(offset - held_from_), length);
  }
  // A window ending at the bytes asked for when walking back, else one
  // starting a little before them, so that a step back stays inside.
  const std::size_t room = capacity_;
  std::uint64_t from = 0;
  if (behind) {
    from = offset + length > room ? offset + length - room : 0;
  } else {
    const std::size_t margin = std::min(room - length, room / 8);
    from = offset > margin ? offset - margin : 0;
  }
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(room, size_ - from));
  if (held_.size() < want) held_.resize(want);
  std::size_t got = 0;
  while (got < want) {
    const std::size_t n = source_.read(from + got, std::span(held_).subspan(got, want - got));
    if (n == 0) break;
    got += n;
  }
  held_from_ = from;
  held_count_ = got;
  if (got < want) size_ = from + got;  // the file ends sooner than it did
  if (offset >= from + got) return {};
  length = std::min<std::size_t>(length, static_cast<std::size_t>(from + got - offset));
  return std::span<const std::uint8_t>(held_).subspan(static_cast<std::size_t>(offset - from),
                                                      length);
}

}  // namespace pager
