/*
 * Checks the JSON text character for character, first for single strings and then for whole values
 * built by chained calls. The string tests compare a table of inputs with their quoted forms; the
 * writer tests look at separators, nesting and names. Expected texts are mostly raw literals, so a
 * backslash in them is a backslash in the JSON.
 */
#include "console/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using console_layer::append_json_string;
using console_layer::json_writer;

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

// The stray-byte cases follow from reading one byte at a time: E2 82 lacks its third byte, so it
// becomes Γ and é, and the surrogate ED A0 80 becomes φ, á and Ç. The C0 case gives its length
// because the text begins with a NUL.
TEST(JsonString, EscapesWhatJsonRequiresAndEveryControl) {
  const struct {
    const char* label;
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", "BREAD.TXT", R"("BREAD.TXT")"},
      {"empty", "", R"("")"},
      {"quote and backslash", R"(a "b" \c)", R"("a \"b\" \\c")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other C0 controls", std::string("\0\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
      {"DEL", "\x7f", R"("\u007f")"},
      {"C1 controls", "\xc2\x80\xc2\x9b\xc2\x9f", R"("\u0080\u009b\u009f")"},
      {"UTF-8 stays UTF-8", "Ölwe 日本 €", "\"Ölwe 日本 €\""},
      {"a character past the BMP", "\xf0\x9f\x8d\x9e", "\"\xf0\x9f\x8d\x9e\""},
      {"a stray byte reads as code page 437", "CAF\x90", "\"CAFÉ\""},
      {"a cut sequence reads byte by byte", "A\xe2\x82", "\"AΓé\""},
      {"an encoded surrogate is no character", "\xed\xa0\x80", "\"φáÇ\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(json_string(c.text), c.json);
  }
}

// A name from the disk says nothing of a page: its stray bytes are U+FFFD,
// escaped and valid UTF-8 otherwise as any text.
TEST(JsonString, ReadsStrayBytesAsTheReplacementCharacterWhenAsked) {
  std::string out;
  // 0x90 is a stray byte and is replaced, while C2 85 is valid UTF-8 for the control U+0085 and so
  // is escaped instead.
  append_json_string(out, "CAF\x90\t\xc2\x85.TXT", console_layer::stray_byte::replacement);
  EXPECT_EQ(out, "\"CAF\uFFFD\\t\\u0085.TXT\"");
}

// Covers the places where a comma could go wrong: after a nested array or object closes, between
// two objects in an array, after a name, and around empty containers.
TEST(JsonWriter, PutsTheSeparatorsBetweenMembersAndElements) {
  json_writer json;
  json.begin_object()
      .name("record")
      .number(17)
      .name("file")
      .string("BREAD.TXT")
      .name("keys")
      .begin_array()
      .string("KITCHEN")
      .string("")
      .end_array()
      .name("fields")
      .begin_array()
      .begin_object()
      .name("width")
      .number(-1)
      .end_object()
      .begin_object()
      .end_object()
      .end_array()
      .name("listed")
      .boolean(false)
      .name("cpg")
      .null()
      .name("empty")
      .begin_array()
      .end_array()
      .end_object();
  EXPECT_EQ(json.text(),
            R"({"record": 17, "file": "BREAD.TXT", "keys": ["KITCHEN", ""], )"
            R"("fields": [{"width": -1}, {}], "listed": false, "cpg": null, "empty": []})");
}

// A writer holds names from the disk beside console texts: each string
// reads its stray bytes as it is told.
TEST(JsonWriter, ReadsEachStringsStrayBytesAsItIsTold) {
  json_writer json;
  json.begin_array()
      .string("\x90", console_layer::stray_byte::replacement)
      .string("\x90")
      .end_array();
  EXPECT_EQ(json.text(), "[\"\uFFFD\", \"\u00C9\"]");
}

// Names go through the same escaping as strings, so a quote inside one cannot end it early.
TEST(JsonWriter, EscapesMemberNames) {
  json_writer json;
  json.begin_object().name("a\"b").boolean(true).end_object();
  EXPECT_EQ(json.text(), R"({"a\"b": true})");
}

}  // namespace
