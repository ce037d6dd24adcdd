#pragma once

// Console texts are UTF-8, and this is how the screen shows them: every
// code point as one glyph of its display width; every byte that is not
// part of valid UTF-8 as its code page 437 character, as a table that
// names no code page is read; and no control ever reaches the terminal:
// U+0000 is a blank, the other C0 controls and DEL are their code page 437
// glyphs, and C1 controls, format characters, unassigned code points and
// the like are U+FFFD.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace console_layer {

// One character as the screen shows it.
struct glyph {
  char32_t character = U' ';
  // Columns it takes: 0 for a mark that joins the glyph before it, 2 for
  // an East Asian wide or fullwidth character.
  int width = 1;
};

// How the screen shows a code point.
glyph glyph_of(char32_t code_point);
// The glyph of the character that text (not empty) begins with, and the
// bytes it takes: a code point, or one stray byte.
glyph next_glyph(std::string_view text, std::size_t& length);

template <class Visit>
void for_each_glyph(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    std::size_t length = 0;
    visit(next_glyph(text, length));
    text.remove_prefix(length);
  }
}

// The columns the text takes on the screen.
std::size_t text_columns(std::string_view text);
// Its characters: code points, and each stray byte as one.
std::size_t character_count(std::string_view text);
// The text up to the end of its first n characters.
std::string_view first_characters(std::string_view text, std::size_t n);
// The longest start of the text that takes at most `columns` columns.
std::string_view fitted_text(std::string_view text, std::size_t columns);

// How glyphs leave for the terminal or standard output: as UTF-8, or,
// where the locale's character set is another, as ASCII: the frame
// characters of code page 437 as their nearest ('-' and '|' for the lines,
// '=' for the double horizontal one, '+' for corners and crossings), and a
// '?' for each column of anything else. A terminal that is not in UTF-8 mode may take
// bytes from 0x80 to 0x9F as controls, so none is written there.
class text_encoder {
 public:
  explicit text_encoder(bool utf8) : utf8_(utf8) {}
  bool utf8() const { return utf8_; }
  void append(std::string& out, const glyph& g) const;
  // Every glyph of a text.
  void append_text(std::string& out, std::string_view text) const;

 private:
  bool utf8_;
};

// Whether a character set's name (nl_langinfo(CODESET)) is UTF-8's.
bool names_utf8(std::string_view codeset);
// The encoder of this process's output, decided once from the locale that
// the environment names (LC_ALL, LC_CTYPE, LANG).
const text_encoder& output_encoder();

// A value as a message on standard error shows it, in double quotes: what a
// terminal would take as a control, or not show as itself, is escaped (\t,
// \x1B, \u202E), as is any byte that is not UTF-8.
std::string quoted_text(std::string_view value);

}  // namespace console_layer
