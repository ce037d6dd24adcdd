#pragma once

// The last row of the viewer: the file's name, the lines on the screen and
// how far into the file they reach, and the keys; or a message in place of
// it all until the next key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pager {

struct screen_position {
  bool empty = false;
  std::uint64_t first_line = 0;
  std::uint64_t last_line = 0;
  std::optional<std::uint64_t> line_count;  // while unknown, the percent is of the bytes
  std::uint64_t percent = 0;
};

// The text of a status line of `columns` columns, the last of which stays
// empty: a write into the screen's last cell would scroll it. The name is
// shown whole whenever it fits beside the position, and the keys only
// where they leave room for it.
std::string status_text(int columns, std::string_view name, const screen_position& position,
                        std::string_view message);

}  // namespace pager
