/*
 * Pins down glyph widths, character counting and cutting, and both output encodings. The tests
 * start with single code points and bytes, go on to whole texts and end with the encoder and the
 * names of UTF-8. One of them compares widths with the C library over nearly the whole range of
 * Unicode, and is skipped where the C.UTF-8 locale is missing.
 */
#include "console/screen_text.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <wchar.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "text/cp437.h"
#include "text/utf8.h"

namespace console_layer {
namespace {

TEST(Glyphs, ShowEveryCodePointVisiblyInItsWidth) {
  struct glyph_case {
    char32_t code_point;
    char32_t shown;
    int width;
  };
  const glyph_case cases[] = {
      {U'a', U'a', 1},
      {0, U' ', 1},
      {1, U'\u263A', 1},
      {0x1B, U'\u2190', 1},
      {0x7F, U'\u2302', 1},
      {0x85, text::replacement_character, 1},        // C1 control
      {U'\u00E9', U'\u00E9', 1},
      {U'\u0301', U'\u0301', 0},               // combining acute
      {U'\u1160', U'\u1160', 0},               // Hangul vowel
      {U'\u4E2D', U'\u4E2D', 2},
      {U'\uFF21', U'\uFF21', 2},               // fullwidth A
      {U'\U0001F600', U'\U0001F600', 2},
      {U'\uE000', U'\uE000', 1},               // private use
      {U'\u202E', text::replacement_character, 1},   // right-to-left override
      {U'\u2028', text::replacement_character, 1},   // line separator
      {0x0378, text::replacement_character, 1},      // unassigned
      {0x110000, text::replacement_character, 1},
  };
  for (const glyph_case& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.code_point));
    const glyph g = glyph_of(c.code_point);
    EXPECT_EQ(g.character, c.shown);
    EXPECT_EQ(g.width, c.width);
  }
}

// The terminal counts columns with the C library's wcwidth; where both
// show a code point, both must give it the same width.
TEST(Glyphs, WidthsAgreeWithTheCLibrary) {
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (utf8 == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  // uselocale changes the locale of this thread only, and wcwidth then answers for UTF-8.
  const locale_t before = uselocale(utf8);
  int differences = 0;
  for (char32_t c = 0xA0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const glyph g = glyph_of(c);
    const int theirs = wcwidth(static_cast<wchar_t>(c));
    if (g.character == text::replacement_character || theirs < 0) continue;
    // The count grows with each mismatch but only the first five are spelled out, so that a wrong
    // width table does not flood the log; the final check gives the total.
    if (g.width != theirs && ++differences <= 5) {
      ADD_FAILURE() << std::hex << "U+" << static_cast<std::uint32_t>(c) << ": " << g.width
                    << " here, " << theirs << " in the C library";
    }
  }
  // Put back before freeing, since a locale still in use must not be freed.
  uselocale(before);
  freelocale(utf8);
  EXPECT_EQ(differences, 0);
}

TEST(Glyphs, StrayBytesAreTheirCodePage437Characters) {
  struct next_case {
    std::string_view text;
    char32_t shown;
    std::size_t length;
  };
  // C3 and A are separate literals, because a hex escape runs on through hex digits and would take
  // in the A. E2 95 begins a three-byte sequence that never ends, so only E2 is taken.
  const next_case cases[] = {
      {"\xCD", U'\u2550', 1},
      {"\xC3\xA9", U'\u00E9', 2},
      {"\xC3" "A", U'\u251C', 1},   // 0xC3 cut short
      {"\x9B[2J", U'\u00A2', 1},    // 0x9B: a CSI to some terminals
      {"\xE2\x95", U'\u0393', 1},
  };
  for (const next_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    std::size_t length = 0;
    const glyph g = next_glyph(c.text, length);
    EXPECT_EQ(g.character, c.shown);
    EXPECT_EQ(g.width, 1);
    EXPECT_EQ(length, c.length);
  }
}

TEST(Texts, CountColumnsAndCharacters) {
  struct text_case {
    std::string_view text;
    std::size_t columns;
    std::size_t characters;
    bool utf8;
  };
  // The two counts part ways for e with a mark, 1 column but 2 characters, and for two wide
  // characters, 4 columns but 2 characters.
  const text_case cases[] = {
      {"", 0, 0, true},
      {"abc", 3, 3, true},
      {"e\u0301", 1, 2, true},
      {"\u4E2D\u6587", 4, 2, true},
      {"\xCD\xCD\xCD", 3, 3, false},
      {"a\xC3\xA9\xFFz", 4, 4, false},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(text_columns(c.text), c.columns);
    EXPECT_EQ(character_count(c.text), c.characters);
    EXPECT_EQ(text::is_utf8(c.text), c.utf8);
  }
}

TEST(Texts, FirstCharactersNeverCutOneInTwo) {
  EXPECT_EQ(first_characters("ab\u00E9\u4E2Dz", 4), "ab\u00E9\u4E2D");
  // CD would need a continuation byte, and C3 is none, so CD is one character and C3 A9 the
  // second: three bytes in all.
  EXPECT_EQ(first_characters("\xCD\xC3\xA9x", 2), "\xCD\xC3\xA9");
  EXPECT_EQ(first_characters("abc", 0), "");
  EXPECT_EQ(first_characters("abc", 12), "abc");
}

TEST(Texts, FittedTextKeepsWholeCharactersWithinTheColumns) {
  // The second wide character would make 4 columns, so one column stays unused and the x is not
  // pulled forward.
  EXPECT_EQ(fitted_text("\u4E2D\u6587x", 3), "\u4E2D");
  EXPECT_EQ(fitted_text("e\u0301f", 1), "e\u0301");
  EXPECT_EQ(fitted_text("abc", 80), "abc");
  EXPECT_EQ(fitted_text("abc", 0), "");
}

TEST(TextEncoder, WritesUtf8OrAsciiWithAQuestionMarkPerColumn) {
  const std::string text = "A\x01\xCD \u00E9\u4E2Dz\u0301\u0085";
  std::string utf8;
  text_encoder(true).append_text(utf8, text);
  EXPECT_EQ(utf8, "A\u263A\u2550 \u00E9\u4E2Dz\u0301\uFFFD");
  std::string ascii;
  text_encoder(false).append_text(ascii, text);
  // U+0001 is shown as a glyph outside ASCII, hence the first '?', and CD is a double line, hence
  // '='. The three '?' are one for U+00E9 and two for the wide character; the mark on z leaves
  // nothing.
  EXPECT_EQ(ascii, "A?= ???z?");
}

TEST(TextEncoder, WritesTheFramesOfCodePage437AsTheirNearestAscii) {
  // The shades and blocks around the frame characters are no frame.
  std::string text;
  for (int byte = 0xB0; byte <= 0xDB; ++byte) {
    text::append_utf8(text, text::cp437_to_unicode(static_cast<std::uint8_t>(byte)));
  }
  std::string ascii;
  text_encoder(false).append_text(ascii, text);
  // Counting from B0, the '|' stand at B3 and BA, the '-' at C4 and the '=' at CD.
  EXPECT_EQ(ascii, "???|++++++|+++++++++-++++++++=+++++++++++++?");
}

TEST(TextEncoder, KnowsUtf8ByItsNames) {
  for (const char* name : {"UTF-8", "utf-8", "UTF8", "utf8"}) EXPECT_TRUE(names_utf8(name)) << name;
  for (const char* name : {"ANSI_X3.4-1968", "ISO-8859-1", "KOI8-R", "", "UTF-16"}) {
    EXPECT_FALSE(names_utf8(name)) << name;
  }
}

}  // namespace
}  // namespace console_layer
