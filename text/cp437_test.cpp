/*
 * Tests the conversions between code page 437 bytes and characters in both directions. Bytes to
 * UTF-8 are held against a short list of glyphs and, where iconv knows the page, against the
 * system's converter. The way back is tested by a round trip and by a table of single code points,
 * some of which have no byte.
 */
#include "text/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using text::cp437_from_unicode;
using text::cp437_to_unicode;
using text::cp437_to_utf8;

TEST(Cp437ToUtf8, ControlBytesAreGlyphs) {
  struct glyph_case {
    std::uint8_t byte;
    const char* utf8;
  };
  const glyph_case cases[] = {
      {0, " "},       {1, "\u263A"},  {7, "\u2022"},  {8, "\u25D8"},  {10, "\u25D9"},
      {13, "\u266A"}, {20, "\u00B6"}, {27, "\u2190"}, {31, "\u25BC"}, {127, "\u2302"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(static_cast<int>(test_case.byte));
    EXPECT_EQ(cp437_to_utf8(test_case.byte), test_case.utf8);
  }
}

// The printable bytes against the system's own converter, which maps the
// control bytes to controls and so cannot judge those.
TEST(Cp437ToUtf8, PrintableBytesMatchTheSystemConverter) {
  iconv_t converter = iconv_open("UTF-8", "IBM437");
  if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter";
  for (int b = 32; b < 256; ++b) {
    if (b == 127) continue;
    SCOPED_TRACE(b);
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* in_ptr = in;
    char* out_ptr = out;
    // iconv moves both pointers and lowers both counts, so all are set anew for each byte. The
    // text's length is the space used: a two-byte character leaves 6 of 8, giving 2.
    std::size_t in_left = 1;
    std::size_t out_left = sizeof out;
    ASSERT_NE(iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left), static_cast<std::size_t>(-1));
    EXPECT_EQ(cp437_to_utf8(static_cast<std::uint8_t>(b)),
              std::string(out, sizeof out - out_left));
  }
  iconv_close(converter);
}

TEST(Cp437FromUnicode, EveryGlyphGivesItsByte) {
  // Starts at 1 because byte 0 reads as a blank, whose code point gives 32 and not 0.
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(cp437_from_unicode(cp437_to_unicode(static_cast<std::uint8_t>(b))), b);
  }
}

TEST(Cp437FromUnicode, AsciiIsItselfAndOthersHaveNoByte) {
  struct reverse_case {
    char32_t code_point;
    std::optional<std::uint8_t> byte;
  };
  // U+001B gives 27, as does that byte's glyph U+2190 in the round trip above. 0x110000 is one
  // past the last Unicode code point, so no character literal can name it.
  const reverse_case cases[] = {
      {U'\0', 0},        {U'\r', 13},        {U'\x1B', 27},     {U' ', 32},
      {U'\x7F', 127},    {U'\u00A0', 255},   {U'\u00E9', 130},  {U'\u2550', 205},
      {U'\u20AC', std::nullopt},  {U'\u00C0', std::nullopt}, {U'\uFFFD', std::nullopt},
      {U'\U0001F600', std::nullopt}, {char32_t{0x110000}, std::nullopt},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(test_case.code_point));
    EXPECT_EQ(cp437_from_unicode(test_case.code_point), test_case.byte);
  }
}

}  // namespace
