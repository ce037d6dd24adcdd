#include "text/code_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.h"

namespace {

using text::as_bytes;
using text::code_page;

std::string text_of(std::string_view value, code_page page) {
  std::string text = "left over";
  text::value_text(as_bytes(value), page, text);
  return text;
}

std::string text_of_byte(int byte, code_page page) {
  return text_of(std::string(1, static_cast<char>(byte)), page);
}

bool is_control_byte(int byte) { return (byte >= 0x01 && byte < 0x20) || byte == 0x7F; }

std::vector<code_page> single_byte_pages() {
  std::vector<code_page> pages;
  for (auto p = static_cast<int>(code_page::cp437); p < static_cast<int>(code_page::utf8); ++p) {
    pages.push_back(static_cast<code_page>(p));
  }
  return pages;
}

TEST(ValueCodePage, WithoutAPageReadsPlainUtf8AsUtf8AndTheRestAs437) {
  struct decision_case {
    std::string_view value;
    code_page page;
    code_page read_as;
  };
  const decision_case cases[] = {
      {"CAFE", code_page::none, code_page::cp437},
      {"", code_page::none, code_page::cp437},
      {"CAF\xC3\x89", code_page::none, code_page::utf8},
      {"\xD0\x9F\xD0\xA0\xD0\x98", code_page::none, code_page::utf8},
      {"\xE2\x82\xAC 5", code_page::none, code_page::utf8},
      {"\xF0\x9F\x98\x80", code_page::none, code_page::utf8},
      {"CAF\x90", code_page::none, code_page::cp437},
      {"\xC9\xCD\xBB", code_page::none, code_page::cp437},  // 437 box corners
      // Cut at the end by the field's width, after a whole character.
      {"\xC3\x89\xC3", code_page::none, code_page::utf8},
      {"\xC3\x89\xE2\x82", code_page::none, code_page::utf8},
      // A cut lead byte alone is no sign of UTF-8.
      {"ABCDEFGHIJK\xC3", code_page::none, code_page::cp437},
      {"\xC3\x89\xFF", code_page::none, code_page::cp437},
      {"\xC3\x89\xC3 ", code_page::none, code_page::cp437},  // cut, but not at the end
      {"\xC2\x85", code_page::none, code_page::cp437},      // a C1 control
      {"\xC0\xAF", code_page::none, code_page::cp437},      // overlong
      {"\xED\xA0\x80", code_page::none, code_page::cp437},  // a surrogate
      {"\xF4\x90\x80\x80", code_page::none, code_page::cp437},  // past U+10FFFF
      {"CAF\xC3\x89", code_page::cp850, code_page::cp850},
      {"CAF\x90", code_page::utf8, code_page::utf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(text::value_code_page(as_bytes(c.value), c.page), c.read_as);
  }
}

TEST(ValueText, DecodesByTheRuleAndThePage) {
  struct text_case {
    std::string_view value;
    code_page page;
    std::string_view text;
  };
  const text_case cases[] = {
      {"HELLO  ", code_page::none, "HELLO  "},
      {"\x80\xE1\xCD\xFF", code_page::none, "Çß═\u00A0"},
      {"\xE9", code_page::none, "Θ"},
      {"\xE9", code_page::cp850, "Ú"},
      {"CAF\xC3\x89", code_page::none, "CAFÉ"},
      {"GR\xC3\x9CSSE", code_page::none, "GRÜSSE"},
      {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", code_page::none, "ПРИВЕТ"},
      {"\x8F\x90\x88\x82\x85\x92", code_page::cp866, "ПРИВЕТ"},
      {"\xCF\xD0\xC8\xC2\xC5\xD2", code_page::cp1251, "ПРИВЕТ"},
      {"CAF\xC9 \x80", code_page::cp1252, "CAFÉ €"},
      {"GR\x9ASSE", code_page::cp850, "GRÜSSE"},
      // The cut character is dropped, with or without a named page.
      {"\xD0\x9F\xD0\xA0\xD0", code_page::none, "ПР"},
      {"CAF\xC3", code_page::utf8, "CAF"},
      {"CAF\xE2\x82", code_page::utf8, "CAF"},
      // Invalid UTF-8: the whole value reads as 437 without a page, each
      // invalid byte as 437 in a UTF-8 table.
      {"CAF\xC3\x89\xFF", code_page::none, "CAF├ë\u00A0"},
      {"CAF\xC3\x89\xFF", code_page::utf8, "CAFÉ\u00A0"},
      {"\xC3(\x80", code_page::utf8, "├(Ç"},
      {"\xC2\x9B", code_page::utf8, "┬¢"},
      // Control bytes are their glyphs in every page, escape included.
      {"\x01\x1B[2J\x7F", code_page::none, "☺←[2J⌂"},
      {"\x01\x1B[2J\x7F", code_page::cp1252, "☺←[2J⌂"},
      {"\x01\x1B[2J\x7F", code_page::utf8, "☺←[2J⌂"},
      {"\x1B\xC3\xA9\x0D", code_page::none, "←é♪"},
      // Bytes a page leaves undefined.
      {"A\x81Z", code_page::cp1252, "A\uFFFDZ"},
      {"\xAA", code_page::cp1253, "\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(text_of(c.value, c.page), c.text) << "page " << text::code_page_name(c.page);
  }
}

TEST(ValueText, KeepsNulApartFromTheBlank) {
  const std::string value("ALPHA\0", 6);
  for (code_page page : {code_page::none, code_page::cp437, code_page::cp850, code_page::utf8}) {
    SCOPED_TRACE(text::code_page_name(page));
    EXPECT_EQ(text_of(value, page), value);
    EXPECT_NE(text_of(value, page), text_of("ALPHA ", page));
  }
  EXPECT_EQ(text_of(std::string("\xC3\x89\0", 3), code_page::none), std::string("É\0", 3));
}

// Equal texts then mean equal bytes, so matching by text finds what matching
// by bytes found in a code page 437 table, and a value without a page reads
// as 437 unless it is UTF-8.
TEST(ValueText, Cp437TextsAreEqualExactlyWhenTheBytesAre) {
  std::set<std::string> texts;
  int read_as_utf8 = 0;
  for (int b = 0; b < 256; ++b) texts.insert(text_of_byte(b, code_page::cp437));
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const std::string value = {static_cast<char>(first), static_cast<char>(second)};
      const std::string text = text_of(value, code_page::cp437);
      texts.insert(text);
      if (text::value_code_page(as_bytes(value), code_page::none) == code_page::utf8) {
        ++read_as_utf8;
      } else {
        ASSERT_EQ(text_of(value, code_page::none), text) << first << " " << second;
      }
    }
  }
  EXPECT_EQ(texts.size(), 256u + 256u * 256u);
  // C3 to DF with any continuation byte, and C2 A0 to C2 BF.
  EXPECT_EQ(read_as_utf8, (0xDF - 0xC3 + 1) * 64 + 32);
}

TEST(EncodeText, GivesBackEveryByteOfEverySingleBytePage) {
  std::string bytes;
  for (code_page page : single_byte_pages()) {
    SCOPED_TRACE(text::code_page_name(page));
    for (int b = 0; b < 256; ++b) {
      SCOPED_TRACE(b);
      const std::string text = text_of_byte(b, page);
      if (text == "\uFFFD") {
        EXPECT_FALSE(text::encode(text, page, bytes));
        EXPECT_EQ(bytes, "");
        continue;
      }
      ASSERT_TRUE(text::encode(text, page, bytes));
      ASSERT_EQ(bytes.size(), 1u);
      const int back = static_cast<unsigned char>(bytes[0]);
      // A control byte's glyph that is also the page's own character (the
      // pilcrow of 850 and 1252) gives the page's own byte.
      if (back != b) {
        EXPECT_TRUE(is_control_byte(b) && !is_control_byte(back)) << "gave " << back;
        EXPECT_EQ(text_of_byte(back, page), text);
      }
    }
  }
}

TEST(EncodeText, GivesTheBytesOfAWholeTextOrFails) {
  struct encode_case {
    std::string_view text;
    code_page page;
    bool held;
    std::string_view bytes;
  };
  const encode_case cases[] = {
      {"CAFÉ", code_page::cp850, true, "CAF\x90"},
      {"CAFÉ", code_page::cp1252, true, "CAF\xC9"},
      {"CAFÉ", code_page::none, true, "CAF\x90"},
      {"CAFÉ", code_page::utf8, true, "CAF\xC3\x89"},
      {"ПРИВЕТ", code_page::cp866, true, "\x8F\x90\x88\x82\x85\x92"},
      {"ПРИВЕТ", code_page::none, false, ""},
      {"5 €", code_page::cp850, false, ""},
      {"☺", code_page::cp437, true, "\x01"},
      {"☺", code_page::utf8, true, "\xE2\x98\xBA"},
      {"¶", code_page::cp850, true, "\xF4"},
      {"", code_page::cp850, true, ""},
      {std::string_view("A\0", 2), code_page::utf8, true, std::string_view("A\0", 2)},
      // No bytes read as a control character, nor as the stand-in of an
      // undefined byte in a single-byte page.
      {"A\x01", code_page::utf8, false, ""},
      {"A\x01", code_page::cp437, false, ""},
      {"\uFFFD", code_page::cp1252, false, ""},
      {"\uFFFD", code_page::utf8, true, "\xEF\xBF\xBD"},
      {"\u0085", code_page::utf8, false, ""},
      // Not UTF-8 at all.
      {"CAF\xC3", code_page::utf8, false, ""},
      {"\xFF", code_page::cp437, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string bytes = "left over";
    EXPECT_EQ(text::encode(c.text, c.page, bytes), c.held) << text::code_page_name(c.page);
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(EncodeText, ReadsBackAsTheTextInUtf8) {
  const std::string_view texts[] = {"CAFÉ", "ПРИВЕТ", "☺←⌂", "😀 x", "GRÜSSE"};
  std::string bytes;
  for (std::string_view text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(text::encode(text, code_page::utf8, bytes));
    EXPECT_EQ(text_of(bytes, code_page::utf8), text);
  }
}

}  // namespace
