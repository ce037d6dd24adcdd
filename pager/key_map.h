#pragma once

// The viewer's keys, from the codes the console gives (a typed character
// as its code point; an extended key as 0 and its code) to commands: the
// keys of the common pagers, each with an optional count typed before it.

#include <cstdint>
#include <optional>

namespace pager {

enum class command : std::uint8_t {
  forward_line,
  back_line,
  forward_screen,
  back_screen,
  forward_half,
  back_half,
  top,      // with a count: that line
  bottom,   // with a count: that line
  percent,  // the count is the percent
  left,
  right,
  search_forward,
  search_backward,
  next_match,
  previous_match,
  follow,
  toggle_chop,
  help,
  repaint,
  file_info,
  reread,
  resized,
  leave,
};

struct key_command {
  command what;
  std::optional<std::uint64_t> count;
};

class key_map {
 public:
  // One code; a command once the codes so far make one.
  std::optional<key_command> feed(char32_t code);
  // The count typed so far, for the status line.
  std::optional<std::uint64_t> count() const { return count_; }

 private:
  std::optional<key_command> give(command what);

  std::optional<std::uint64_t> count_;
  bool extended_ = false;
  char32_t pending_ = 0;  // 'Z' or '-' awaiting its second key
};

}  // namespace pager
