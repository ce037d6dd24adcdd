#pragma once

// How many columns a code point takes on a terminal, as the C library's
// wcwidth counts them, and which ones it cannot show at all.

#include <cstdint>

namespace text {

enum class character_kind : std::uint8_t {
  normal,       // one column
  zero_width,   // a mark that joins the character before it
  wide,         // East Asian wide or fullwidth: two columns
  unprintable,  // controls, format characters, unassigned code points
};

character_kind kind_of(char32_t code_point);

}  // namespace text
