#pragma once

// Code page 437, the character set of the programs' texts and tables, and
// UTF-8, the terminal's. Every byte is a visible character here: the
// control bytes 1 to 31 and 127 are the glyphs the text screen shows for
// them, so data bytes never reach the terminal as controls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console_layer {

// The character of a byte; 0 is a blank.
char32_t cp437_to_unicode(std::uint8_t byte);
// The same character as UTF-8, one to three bytes.
std::string_view cp437_to_utf8(std::uint8_t byte);
// Appends every byte of `text` as its UTF-8 character.
void append_cp437_as_utf8(std::string& out, std::string_view text);

// The byte of a typed character, if code page 437 has it. Code points
// below 128 are their own byte, controls included, since typed controls
// are keys; the control glyphs (U+263A and so on) give their bytes too.
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point);

}  // namespace console_layer
