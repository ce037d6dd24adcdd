#include "trawl/key_match.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen_text.h"
#include "text/code_page.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace {

using text::as_bytes;
using trawl::detail::field_text;
using trawl::detail::key_word;
using trawl::detail::table_text;
using trawl::detail::without_trailing_blanks;

std::string text_of(std::string_view value, text::code_page page) {
  std::string text;
  field_text(as_bytes(value), page, text);
  return text;
}

std::string blank_padded(std::string value) {
  if (value.size() < 12) value.resize(12, ' ');
  return value;
}

TEST(FieldText, IsTheTextWithoutTrailingBlanksCutToTwelveCharacters) {
  struct text_case {
    std::string_view value;
    text::code_page page;
    std::string_view text;
  };
  const text_case cases[] = {
      {"  ALPHA     ", text::code_page::none, "  ALPHA"},
      {"            ", text::code_page::cp437, ""},
      {"ABCDEFGHIJK  X", text::code_page::cp437, "ABCDEFGHIJK "},
      {"GR\x9ASSE", text::code_page::cp850, "GRÜSSE"},
      {"ПРИВЕТПРИВЕТПР", text::code_page::none, "ПРИВЕТПРИВЕТ"},
      {std::string_view("ALPHA\0 ", 7), text::code_page::none, std::string_view("ALPHA\0", 6)},
      {"\xC3\x89  \xC3", text::code_page::none, "É"},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(text_of(c.value, c.page), c.text);
  }
  EXPECT_EQ(without_trailing_blanks(as_bytes(" A  ")), " A");
}

// The values and words where comparing bytes and comparing texts could
// part: 437 bytes that are also valid UTF-8, UTF-8 cut at the end, a
// control byte's glyph that is also a character of the page, bytes of
// invalid UTF-8 that read as their 437 characters, bytes a page lacks,
// values longer than the characters compared, and words of ASCII
// followed by blanks or by more.
std::vector<std::string> tricky_values() {
  std::vector<std::string> values = {
      "", "   ", " A", "A", "CAFE", "CAFE X", "CAFE\x01", "CAFE\xC3\x89", "CAF\xC3\x89", "CAF\x90", "CAF\xC9", "\xC3\x89", "├ë",
      "\xC3\x89\xC3", "\xC3\x89\xC3 ", "CAF\xC3", "\xE2\x82",
      "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0",  // ПРИВЕ and a cut Т
      "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", "\x8F\x90\x88\x82\x85\x92",
      "\xCF\xD0\xC8\xC2\xC5\xD2", "\x14", "\xF4", "\xB6", "\xC2\xB6", "\x15", "\xA7", "\x01",
      "\xE2\x98\xBA", "\x7F", "\xE2\x8C\x82", "\x82", "\xC3\xA9", "\xC3(", "\xC2\x85", "\x81",
      "\x8D", "\xEF\xBF\xBD", "\x1B[2J", "ABCDEFGHIJKLMN", "ABCDEFGHIJK  X", "\xE6\x97\xA5",
      std::string("ALPHA\0", 6), std::string(1, '\0'),
      "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95"
      "\xD0\xA2\xD0\x9F",
  };
  const std::size_t listed = values.size();
  for (std::size_t i = 0; i < listed; ++i) values.push_back(blank_padded(values[i]));
  for (int b = 0; b < 256; ++b) values.emplace_back(1, static_cast<char>(b));
  return values;
}

TEST(KeyWord, MatchesExactlyWhenTheTextsAreEqual) {
  const std::vector<std::string> values = tricky_values();
  const std::vector<std::string> typed_only = {
      "CAFÉ", "É", "¶", "§", "☺", "⌂", "\uFFFD", "ПРИВЕТ", "Θ", "Ú", "é", "A ",
      "\u0085", "\xC3", "ABCDEFGHIJKL", "日本"};
  std::string scratch;
  for (const text::code_page page :
       {text::code_page::none, text::code_page::cp437, text::code_page::cp850,
        text::code_page::cp866, text::code_page::cp1252, text::code_page::utf8}) {
    SCOPED_TRACE(text::code_page_name(page));
    const table_text table(page);
    std::vector<std::string> words = typed_only;
    std::vector<std::string> texts;
    for (const std::string& value : values) texts.push_back(text_of(value, page));
    words.insert(words.end(), texts.begin(), texts.end());
    for (const std::string& word : words) {
      const key_word key(word, table);
      for (std::size_t v = 0; v < values.size(); ++v) {
        ASSERT_EQ(key.matches(as_bytes(values[v]), scratch), texts[v] == word)
            << "word \"" << word << "\", value \"" << values[v] << "\"";
      }
    }
  }
}

// In a table of code page 437 bytes (named so or not named at all) every
// match is the one that comparing the bytes of the typed characters made.
TEST(KeyWord, MatchesWhatTheBytesOfTheTypedCharactersMatchIn437) {
  std::string scratch;
  for (const text::code_page page : {text::code_page::none, text::code_page::cp437}) {
    SCOPED_TRACE(text::code_page_name(page));
    const table_text table(page);
    int matches = 0;
    for (int typed = 1; typed < 256; ++typed) {
      const std::string word(text::cp437_to_utf8(static_cast<std::uint8_t>(typed)));
      const text::utf8_step step = text::decode_utf8(word);
      ASSERT_EQ(step.kind, text::utf8_kind::valid);
      ASSERT_EQ(step.length, word.size());
      const std::optional<std::uint8_t> typed_byte = text::cp437_from_unicode(step.code_point);
      ASSERT_TRUE(typed_byte.has_value());
      const key_word key(word, table);
      for (int stored = 1; stored < 256; ++stored) {
        const std::string value = blank_padded(std::string(1, static_cast<char>(stored)));
        const bool bytes_equal = without_trailing_blanks(as_bytes(value)) ==
                                 std::string(1, static_cast<char>(*typed_byte));
        ASSERT_EQ(key.matches(as_bytes(value), scratch), bytes_equal) << typed << " " << stored;
        if (bytes_equal) ++matches;
      }
    }
    EXPECT_EQ(matches, 254);  // all but the blank, which a key field cannot end with
  }
}

// The common values are compared as bytes: nothing is decoded for them.
TEST(KeyWord, DecodesOnlyWhereTheBytesCannotDecide) {
  struct decoding {
    text::code_page page;
    std::string_view word;
    std::string_view value;
    bool matched;
    bool decoded;
  };
  const decoding cases[] = {
      {text::code_page::none, "CAFÉ", "CAF\x90        ", true, false},
      {text::code_page::none, "CAFÉ", "CAF\xC3\x89       ", true, false},
      {text::code_page::none, "CAFÉ", "TEE         ", false, false},
      {text::code_page::none, "ПРИВЕТ", "CAF\x90        ", false, false},
      {text::code_page::cp850, "GRÜSSE", "GR\x9ASSE      ", true, false},
      {text::code_page::cp866, "ПРИВЕТ", "\x8F\x90\x88\x82\x85\x92      ", true, false},
      {text::code_page::utf8, "ПРИВЕТ", "\xD0\x9F\xD0\xA0 ", false, false},
      {text::code_page::utf8, "CAFÉ", "TEE         ", false, false},
      // É also reads from the invalid byte 0x90 in a UTF-8 table.
      {text::code_page::utf8, "CAFÉ", "CAF\x90        ", true, true},
      // In 1252 the glyph of 0x14 is also the character of 0xB6.
      {text::code_page::cp1252, "¶", "\x14           ", true, true},
      // A character cut at the end of a full field.
      {text::code_page::none, "CAFÉ", "CAF\xC3\x89      \xC3", true, true},
  };
  for (const decoding& c : cases) {
    SCOPED_TRACE(std::string(text::code_page_name(c.page)) + " " + std::string(c.word));
    std::string scratch = "untouched";
    const key_word key(c.word, table_text(c.page));
    EXPECT_EQ(key.matches(as_bytes(c.value), scratch), c.matched);
    EXPECT_EQ(scratch != "untouched", c.decoded);
  }
}

}  // namespace
