/*
 * Checks the decoder, the encoder and the lead-byte lengths against lists of literal cases. Each
 * test walks its list and puts the input in a trace, so a failing check tells which bytes it ran
 * on. Decoded characters are encoded again, which ties both directions to the same expected bytes.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace text {
namespace {

TEST(Utf8, DecodesWellFormedSequencesOnly) {
  struct decode_case {
    std::string_view bytes;
    std::size_t length;  // 0: not well-formed
    char32_t code_point;
  };
  // The NUL case gives its length, because a string_view made from a bare literal ends at the
  // first NUL and would be empty.
  const decode_case cases[] = {
      {"A", 1, U'A'},
      {std::string_view("\0", 1), 1, 0},
      {"\xC3\xA9", 2, U'\u00E9'},
      {"\xE2\x95\x90x", 3, U'\u2550'},
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"\xF4\x8F\xBF\xBF", 4, char32_t{0x10FFFF}},
      {"", 0, 0},
      {"\x80", 0, 0},             // a continuation byte alone
      {"\xC3", 0, 0},             // cut short
      {"\xC3x", 0, 0},            // cut short by another byte
      {"\xC0\xAF", 0, 0},         // overlong
      {"\xE0\x80\xAF", 0, 0},     // overlong
      {"\xED\xA0\x80", 0, 0},     // a surrogate
      {"\xF4\x90\x80\x80", 0, 0}, // past U+10FFFF
      {"\xFF", 0, 0},
  };
  for (const decode_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    const utf8_step step = decode_utf8(c.bytes);
    // An invalid or cut step has a length too, 1 for a lone 80, so it is turned into the table's 0
    // here.
    EXPECT_EQ(step.kind == utf8_kind::valid ? step.length : 0, c.length);
    if (c.length != 0) {
      EXPECT_EQ(step.code_point, c.code_point);
      std::string encoded;
      append_utf8(encoded, step.code_point);
      // Only the character's own bytes are compared: in E2 95 90 x the step is 3 long and the x
      // stays out.
      EXPECT_EQ(encoded, c.bytes.substr(0, c.length));
    }
  }
}

TEST(Utf8, TellsACutSequenceFromAnInvalidOne) {
  struct step_case {
    std::string_view bytes;
    utf8_kind kind;
    std::size_t length;
  };
  // Cut gives all the bytes left, invalid gives 1 even after good bytes: E2 95 x is 1, not 2.
  const step_case cases[] = {
      {"", utf8_kind::cut, 0},
      {"\xC3", utf8_kind::cut, 1},
      {"\xE2\x95", utf8_kind::cut, 2},
      {"\xF0\x9F\x98", utf8_kind::cut, 3},
      {"\xE0\xA0", utf8_kind::cut, 2},
      {"\xE0\x80", utf8_kind::invalid, 1},  // overlong, known at its second byte
      {"\xED\xA0", utf8_kind::invalid, 1},  // a surrogate
      {"\xF4\x90", utf8_kind::invalid, 1},  // past U+10FFFF
      {"\xE2x\x95", utf8_kind::invalid, 1},
      {"\xE2\x95x", utf8_kind::invalid, 1},
      {"\xC0", utf8_kind::invalid, 1},
      {"\x80", utf8_kind::invalid, 1},
  };
  for (const step_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    const utf8_step step = decode_utf8(c.bytes);
    EXPECT_EQ(step.kind, c.kind);
    EXPECT_EQ(step.length, c.length);
  }
}

TEST(Utf8, RefusesTheC1ControlsOnlyWhenAsked) {
  // Both ends of the C1 range and one control inside it.
  for (const std::string_view c1 : {"\xC2\x80", "\xC2\x85", "\xC2\x9F"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(c1)));
    EXPECT_EQ(decode_utf8(c1).kind, utf8_kind::valid);
    const utf8_step refused = decode_utf8(c1, c1_controls::refused);
    EXPECT_EQ(refused.kind, utf8_kind::invalid);
    EXPECT_EQ(refused.length, 1u);
  }
  // U+00A0 is the first character past the C1 controls, so it must pass even when they are
  // refused.
  const utf8_step nbsp = decode_utf8("\xC2\xA0", c1_controls::refused);
  EXPECT_EQ(nbsp.kind, utf8_kind::valid);
  EXPECT_EQ(nbsp.code_point, U'\u00A0');
  // Without its second byte, C2 could still begin a permitted character, so it is cut, not
  // invalid.
  EXPECT_EQ(decode_utf8("\xC2", c1_controls::refused).kind, utf8_kind::cut);
}

TEST(Utf8, SequenceLengthFollowsTheLeadByte) {
  struct length_case {
    std::uint8_t lead;
    std::size_t length;
  };
  const length_case cases[] = {
      {0x00, 1}, {0x7F, 1}, {0x80, 0}, {0xBF, 0}, {0xC0, 0}, {0xC1, 0}, {0xC2, 2}, {0xDF, 2},
      {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF4, 4}, {0xF5, 0}, {0xFF, 0},
  };
  for (const length_case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.lead));
    EXPECT_EQ(utf8_sequence_length(c.lead), c.length);
  }
}

}  // namespace
}  // namespace text
