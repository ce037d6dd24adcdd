#pragma once

// A stored value is padded with blanks to its field's width and a screen
// row to the screen's; its text is what stands before the padding. Only the
// blank 0x20 pads: a NUL is part of the value (see code_page.h), and so is
// a blank at the start.

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// The text before its trailing blanks.
constexpr std::string_view trim_blanks(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

// The same, cutting the string in place.
inline void trim_blanks(std::string& text) {
  text.resize(trim_blanks(std::string_view(text)).size());
}

}  // namespace text
