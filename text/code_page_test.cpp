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

std::string text_of(std::string_view value, tk_code_page page) {
  std::string text = "left over";
  tk_value_text(as_bytes(value), page, text);
  return text;
}

std::string text_of_byte(int byte, tk_code_page page) {
  return text_of(std::string(1, static_cast<char>(byte)), page);
}

bool is_control_byte(int byte) { return (byte >= 0x01 && byte < 0x20) || byte == 0x7F; }

std::vector<tk_code_page> single_byte_pages() {
  std::vector<tk_code_page> pages;
  for (auto p = static_cast<int>(tk_code_page::cp437); p < static_cast<int>(tk_code_page::utf8);
       ++p) {
    pages.push_back(static_cast<tk_code_page>(p));
  }
  return pages;
}

TEST(ValueCodePage, WithoutAPageReadsPlainUtf8AsUtf8AndTheRestAs437) {
  struct decision_case {
    std::string_view value;
    tk_code_page page;
    tk_code_page read_as;
  };
  const decision_case cases[] = {
      {"CAFE", tk_code_page::none, tk_code_page::cp437},
      {"", tk_code_page::none, tk_code_page::cp437},
      {"CAF\xC3\x89", tk_code_page::none, tk_code_page::utf8},
      {"\xD0\x9F\xD0\xA0\xD0\x98", tk_code_page::none, tk_code_page::utf8},
      {"\xE2\x82\xAC 5", tk_code_page::none, tk_code_page::utf8},
      {"\xF0\x9F\x98\x80", tk_code_page::none, tk_code_page::utf8},
      {"CAF\x90", tk_code_page::none, tk_code_page::cp437},
      {"\xC9\xCD\xBB", tk_code_page::none, tk_code_page::cp437},  // 437 box corners
      // Cut at the end by the field's width, after a whole character.
      {"\xC3\x89\xC3", tk_code_page::none, tk_code_page::utf8},
      {"\xC3\x89\xE2\x82", tk_code_page::none, tk_code_page::utf8},
      // A cut lead byte alone is no sign of UTF-8.
      {"ABCDEFGHIJK\xC3", tk_code_page::none, tk_code_page::cp437},
      {"\xC3\x89\xFF", tk_code_page::none, tk_code_page::cp437},
      {"\xC3\x89\xC3 ", tk_code_page::none, tk_code_page::cp437},  // cut, but not at the end
      {"\xC2\x85", tk_code_page::none, tk_code_page::cp437},      // a C1 control
      {"\xC0\xAF", tk_code_page::none, tk_code_page::cp437},      // overlong
      {"\xED\xA0\x80", tk_code_page::none, tk_code_page::cp437},  // a surrogate
      {"\xF4\x90\x80\x80", tk_code_page::none, tk_code_page::cp437},  // past U+10FFFF
      {"CAF\xC3\x89", tk_code_page::cp850, tk_code_page::cp850},
      {"CAF\x90", tk_code_page::utf8, tk_code_page::utf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(tk_value_code_page(as_bytes(c.value), c.page), c.read_as);
  }
}

TEST(ValueText, DecodesByTheRuleAndThePage) {
  struct text_case {
    std::string_view value;
    tk_code_page page;
    std::string_view text;
  };
  const text_case cases[] = {
      {"HELLO  ", tk_code_page::none, "HELLO  "},
      {"\x80\xE1\xCD\xFF", tk_code_page::none, "Çß═\u00A0"},
      {"\xE9", tk_code_page::none, "Θ"},
      {"\xE9", tk_code_page::cp850, "Ú"},
      {"CAF\xC3\x89", tk_code_page::none, "CAFÉ"},
      {"GR\xC3\x9CSSE", tk_code_page::none, "GRÜSSE"},
      {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", tk_code_page::none, "ПРИВЕТ"},
      {"\x8F\x90\x88\x82\x85\x92", tk_code_page::cp866, "ПРИВЕТ"},
      {"\xCF\xD0\xC8\xC2\xC5\xD2", tk_code_page::cp1251, "ПРИВЕТ"},
      {"CAF\xC9 \x80", tk_code_page::cp1252, "CAFÉ €"},
      {"GR\x9ASSE", tk_code_page::cp850, "GRÜSSE"},
      // The cut character is dropped, with or without a named page.
      {"\xD0\x9F\xD0\xA0\xD0", tk_code_page::none, "ПР"},
      {"CAF\xC3", tk_code_page::utf8, "CAF"},
      {"CAF\xE2\x82", tk_code_page::utf8, "CAF"},
      // Invalid UTF-8: the whole value reads as 437 without a page, each
      // invalid byte as 437 in a UTF-8 table.
      {"CAF\xC3\x89\xFF", tk_code_page::none, "CAF├ë\u00A0"},
      {"CAF\xC3\x89\xFF", tk_code_page::utf8, "CAFÉ\u00A0"},
      {"\xC3(\x80", tk_code_page::utf8, "├(Ç"},
      {"\xC2\x9B", tk_code_page::utf8, "┬¢"},
      // Control bytes are their glyphs in every page, escape included.
      {"\x01\x1B[2J\x7F", tk_code_page::none, "☺←[2J⌂"},
      {"\x01\x1B[2J\x7F", tk_code_page::cp1252, "☺←[2J⌂"},
      {"\x01\x1B[2J\x7F", tk_code_page::utf8, "☺←[2J⌂"},
      {"\x1B\xC3\xA9\x0D", tk_code_page::none, "←é♪"},
      // Bytes a page leaves undefined.
      {"A\x81Z", tk_code_page::cp1252, "A\uFFFDZ"},
      {"\xAA", tk_code_page::cp1253, "\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(text_of(c.value, c.page), c.text) << "page " << tk_code_page_name(c.page);
  }
}

TEST(ValueText, KeepsNulApartFromTheBlank) {
  const std::string value("ALPHA\0", 6);
  for (tk_code_page page : {tk_code_page::none, tk_code_page::cp437, tk_code_page::cp850,
                            tk_code_page::utf8}) {
    SCOPED_TRACE(tk_code_page_name(page));
    EXPECT_EQ(text_of(value, page), value);
    EXPECT_NE(text_of(value, page), text_of("ALPHA ", page));
  }
  EXPECT_EQ(text_of(std::string("\xC3\x89\0", 3), tk_code_page::none), std::string("É\0", 3));
}

// Equal texts then mean equal bytes, so matching by text finds what matching
// by bytes found in a code page 437 table, and a value without a page reads
// as 437 unless it is UTF-8.
TEST(ValueText, Cp437TextsAreEqualExactlyWhenTheBytesAre) {
  std::set<std::string> texts;
  int read_as_utf8 = 0;
  for (int b = 0; b < 256; ++b) texts.insert(text_of_byte(b, tk_code_page::cp437));
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const std::string value = {static_cast<char>(first), static_cast<char>(second)};
      const std::string text = text_of(value, tk_code_page::cp437);
      texts.insert(text);
      if (tk_value_code_page(as_bytes(value), tk_code_page::none) == tk_code_page::utf8) {
        ++read_as_utf8;
      } else {
        ASSERT_EQ(text_of(value, tk_code_page::none), text) << first << " " << second;
      }
    }
  }
  EXPECT_EQ(texts.size(), 256u + 256u * 256u);
  // C3 to DF with any continuation byte, and C2 A0 to C2 BF.
  EXPECT_EQ(read_as_utf8, (0xDF - 0xC3 + 1) * 64 + 32);
}

TEST(EncodeText, GivesBackEveryByteOfEverySingleBytePage) {
  std::string bytes;
  for (tk_code_page page : single_byte_pages()) {
    SCOPED_TRACE(tk_code_page_name(page));
    for (int b = 0; b < 256; ++b) {
      SCOPED_TRACE(b);
      const std::string text = text_of_byte(b, page);
      if (text == "\uFFFD") {
        EXPECT_FALSE(tk_encode_text(text, page, bytes));
        EXPECT_EQ(bytes, "");
        continue;
      }
      ASSERT_TRUE(tk_encode_text(text, page, bytes));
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
    tk_code_page page;
    bool held;
    std::string_view bytes;
  };
  const encode_case cases[] = {
      {"CAFÉ", tk_code_page::cp850, true, "CAF\x90"},
      {"CAFÉ", tk_code_page::cp1252, true, "CAF\xC9"},
      {"CAFÉ", tk_code_page::none, true, "CAF\x90"},
      {"CAFÉ", tk_code_page::utf8, true, "CAF\xC3\x89"},
      {"ПРИВЕТ", tk_code_page::cp866, true, "\x8F\x90\x88\x82\x85\x92"},
      {"ПРИВЕТ", tk_code_page::none, false, ""},
      {"5 €", tk_code_page::cp850, false, ""},
      {"☺", tk_code_page::cp437, true, "\x01"},
      {"☺", tk_code_page::utf8, true, "\xE2\x98\xBA"},
      {"¶", tk_code_page::cp850, true, "\xF4"},
      {"", tk_code_page::cp850, true, ""},
      {std::string_view("A\0", 2), tk_code_page::utf8, true, std::string_view("A\0", 2)},
      // No bytes read as a control character, nor as the stand-in of an
      // undefined byte in a single-byte page.
      {"A\x01", tk_code_page::utf8, false, ""},
      {"A\x01", tk_code_page::cp437, false, ""},
      {"\uFFFD", tk_code_page::cp1252, false, ""},
      {"\uFFFD", tk_code_page::utf8, true, "\xEF\xBF\xBD"},
      {"\u0085", tk_code_page::utf8, false, ""},
      // Not UTF-8 at all.
      {"CAF\xC3", tk_code_page::utf8, false, ""},
      {"\xFF", tk_code_page::cp437, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string bytes = "left over";
    EXPECT_EQ(tk_encode_text(c.text, c.page, bytes), c.held) << tk_code_page_name(c.page);
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(EncodeText, ReadsBackAsTheTextInUtf8) {
  const std::string_view texts[] = {"CAFÉ", "ПРИВЕТ", "☺←⌂", "😀 x", "GRÜSSE"};
  std::string bytes;
  for (std::string_view text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(tk_encode_text(text, tk_code_page::utf8, bytes));
    EXPECT_EQ(text_of(bytes, tk_code_page::utf8), text);
  }
}

}  // namespace
