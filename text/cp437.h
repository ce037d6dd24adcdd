#pragma once

// Code page 437, the character set of DOS tables: the characters of its
// bytes, and the bytes of typed characters. Every byte is a visible
// character here: the control bytes 1 to 31 and 127 are their glyphs (a
// smiley, arrows and the like), so data bytes never reach the terminal as
// controls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// The character of a byte; 0 is a blank.
char32_t cp437_to_unicode(std::uint8_t byte);
// The same character as UTF-8, one to three bytes.
std::string_view cp437_to_utf8(std::uint8_t byte);

// The byte of a typed character, if code page 437 has it. Code points
// below 128 are their own byte, controls included, since typed controls
// are keys; the control glyphs (U+263A and so on) give their bytes too.
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point);

}  // namespace text
