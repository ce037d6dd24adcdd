/*
 * Turns key codes, fed one at a time, into commands with the count typed before them. A code that
 * completes no command returns nothing, but may leave state for the next: a 0 announces an
 * extended code, Z or - waits for a second key, and digits build the count. feed checks that state
 * before it looks a key up in the plain table.
 */
#include "pager/key_map.h"

#include "console/console.h"

namespace pager {

namespace {

// For capitals only: control('N') is 78 - 65 + 1 = 14. It is constexpr so that it can be a case
// label.
constexpr char32_t control(char letter) { return static_cast<char32_t>(letter - 'A' + 1); }

std::optional<command> extended_command(char32_t code) {
  switch (code) {
    case extended_key::down:
      return command::forward_line;
    case extended_key::up:
      return command::back_line;
    case extended_key::page_down:
      return command::forward_screen;
    case extended_key::page_up:
      return command::back_screen;
    case extended_key::home:
      return command::top;
    case extended_key::end:
      return command::bottom;
    case extended_key::left:
      return command::left;
    case extended_key::right:
      return command::right;
    case extended_key::resized:
      return command::resized;
    default:
      return std::nullopt;
  }
}

std::optional<command> plain_command(char32_t code) {
  switch (code) {
    case U'j':
    case U'e':
    case control('N'):
    case control('E'):
    case key_enter:
    // Line feed is 10, which is also control('J'); a case for that would be a duplicate.
    case U'\n':
      return command::forward_line;
    case U'k':
    case U'y':
    case control('P'):
    case control('Y'):
    case control('K'):
      return command::back_line;
    case U' ':
    case U'f':
    case control('F'):
    case control('V'):
    case U'z':
      return command::forward_screen;
    case U'b':
    case control('B'):
    case U'w':
      return command::back_screen;
    case U'd':
    case control('D'):
      return command::forward_half;
    case U'u':
    case control('U'):
      return command::back_half;
    case U'g':
    case U'<':
      return command::top;
    case U'G':
    case U'>':
      return command::bottom;
    case U'p':
    case U'%':
      return command::percent;
    case U'/':
      return command::search_forward;
    case U'?':
      return command::search_backward;
    case U'n':
      return command::next_match;
    case U'N':
      return command::previous_match;
    case U'F':
      return command::follow;
    case U'h':
    case U'H':
      return command::help;
    case U'r':
    case control('L'):
      return command::repaint;
    case U'R':
      return command::reread;
    case U'=':
    case control('G'):
      return command::file_info;
    case U'q':
    case U'Q':
    case key_escape:
      return command::leave;
    default:
      return std::nullopt;
  }
}

}  // namespace

// Copies the count before clearing it, so 5 j j gives 5 with the first j and none with the second.
std::optional<key_command> key_map::give(command what) {
  const key_command given{what, count_};
  count_.reset();
  return given;
}

std::optional<key_command> key_map::feed(char32_t code) {
  if (extended_) {
    extended_ = false;
    const std::optional<command> what = extended_command(code);
    // Bypasses give to keep a half-typed count: 1, a resize, 2, G still gives 12.
    if (what == command::resized) return key_command{command::resized, std::nullopt};
    if (!what) {
      count_.reset();
      return std::nullopt;
    }
    return give(*what);
  }
  if (code == 0) {
    extended_ = true;
    return std::nullopt;
  }
  if (pending_ != 0) {
    const char32_t first = pending_;
    // A wrong second key is used up: in Z j the j does not move.
    pending_ = 0;
    if (first == U'Z' && code == U'Z') return give(command::leave);
    if (first == U'-' && code == U'S') return give(command::toggle_chop);
    count_.reset();
    return std::nullopt;
  }
  if (code >= U'0' && code <= U'9') {
    const std::uint64_t digit = code - U'0';
    // Typing 42 gives 0 * 10 + 4, then 4 * 10 + 2. Dividing in the test avoids a product that
    // could wrap.
    const std::uint64_t before = count_.value_or(0);
    // A count past any file's size means as much as the largest.
    count_ = before > (UINT64_MAX - digit) / 10 ? UINT64_MAX : before * 10 + digit;
    return std::nullopt;
  }
  if (code == U'Z' || code == U'-') {
    pending_ = code;
    return std::nullopt;
  }
  if (const std::optional<command> what = plain_command(code)) return give(*what);
  // An unknown key drops the count, so it cannot reach a later command.
  count_.reset();
  return std::nullopt;
}

}  // namespace pager
