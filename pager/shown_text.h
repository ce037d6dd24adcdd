#pragma once

// How the file's bytes become what the screen shows. A file whose start
// is valid UTF-8 is shown as UTF-8 (wide characters take two columns,
// marks none), each byte that is no part of valid UTF-8 as its code page
// 437 character; any other file byte by byte in code page 437. Control
// bytes show as their code page 437 glyphs, tabs stop every 8 columns and
// a line ends at "\n" (a "\r" before it is dropped).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pager {

inline constexpr int tab_width = 8;

struct text_form {
  bool utf8 = false;
  std::uint64_t begin = 0;  // past a byte order mark
};

// The form of a file from its first bytes (at most a few megabytes: a
// decision for a file of any size made at once). The rule a table value
// without a code page is read by: UTF-8 when valid and holding a
// character of more than one byte (a character cut at the end of the
// bytes allowed).
text_form form_of(std::span<const std::uint8_t> first_bytes);

inline bool is_line_end(std::span<const std::uint8_t> bytes, std::size_t i) {
  return bytes[i] == '\n' || (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n');
}

// One character at byte i (not a line end): its bytes, its code point, the
// columns it takes at `column` of a row `width` wide, and what the console
// is given for it. A tab goes to the next stop, or to the end of the row
// when the stop lies past it.
struct shown_character {
  std::size_t length = 1;
  char32_t code_point = U' ';
  int width = 1;
  std::string_view text;
};
shown_character character_at(std::span<const std::uint8_t> bytes, std::size_t i, bool utf8,
                             int column, int width);

}  // namespace pager
