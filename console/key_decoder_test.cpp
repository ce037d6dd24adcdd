/*
 * Feeds the decoder bytes and quiet spells as a terminal might deliver them and compares the codes
 * that come out. No real time passes: a pause is just a number handed to quiet(), so the timing
 * cases give the same result on every run. A table covers the decoding itself, and separate tests
 * cover when the decoder asks for more input and what clear() forgets.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace console_layer {
namespace {

// Bytes as they arrive, then optionally a quiet spell of quiet_ms.
struct step {
  std::string_view bytes;
  int quiet_ms = 0;
};

// Codes are taken after each step, but the decoder keeps its state from one step to the next, so a
// sequence may be split over several. A step without a pause calls quiet(0), which changes
// nothing.
std::vector<int> decode(key_decoder& decoder, const std::vector<step>& steps) {
  std::vector<int> codes;
  for (const step& s : steps) {
    // The cast keeps bytes from 0x80 on in the range 128 to 255 where char is signed.
    for (const char c : s.bytes) decoder.feed(static_cast<std::uint8_t>(c));
    decoder.quiet(s.quiet_ms);
    while (decoder.has_code()) codes.push_back(decoder.take_code());
  }
  return codes;
}

// Extended keys appear in codes as two numbers, so the up arrow is 0, 72.
struct decode_case {
  const char* name;
  std::vector<step> steps;
  std::vector<int> codes;
};

// Pauses of 50 reach escape_wait_ms and settle what is in hand, while spells of 20 do not. In the
// split sequence 20 and 20 never add up, because the byte between them resets the count; 20, 20
// and 10 without bytes do reach 50. The parameter 11111 is one byte longer than the decoder holds,
// so the sequence is read to its end and dropped.
TEST(KeyDecoder, DecodesKeys) {
  const decode_case cases[] = {
      {"xterm cursor keys", {{"\x1b[A\x1b[B\x1b[H\x1b[F\x1b[D\x1b[C"}},
       {0, 72, 0, 80, 0, 71, 0, 79, 0, 75, 0, 77}},
      {"application cursor keys", {{"\x1bOA\x1bOB\x1bOH\x1bOF\x1bOD\x1bOC"}},
       {0, 72, 0, 80, 0, 71, 0, 79, 0, 75, 0, 77}},
      {"vt220 keys", {{"\x1b[1~\x1b[4~\x1b[7~\x1b[8~\x1b[5~\x1b[6~"}},
       {0, 71, 0, 79, 0, 71, 0, 79, 0, 73, 0, 81}},
      {"plain characters and control codes as they are",
       {{"aZ 9~[O\t\x08\x7f\x01"}},
       {'a', 'Z', ' ', '9', '~', '[', 'O', 9, 8, 127, 1}},
      {"NUL is the extended key 3", {{std::string_view("\0x", 2)}}, {0, 3, 'x'}},
      {"Enter from CR, LF or a CR LF pair", {{"\r", 50}, {"\n", 50}, {"\r\n"}},
       {13, 13, 13}},
      {"repeated CRs and LFs each count", {{"\r\r\n\n"}}, {13, 13, 13}},
      {"LF after a pause is an Enter of its own", {{"\r", 50}, {"\n"}},
       {13, 13}},
      {"lone Esc after the pause", {{"\x1b", 50}}, {27}},
      {"Esc waits until the quiet spells add up",
       {{"\x1b", 20}, {"", 20}, {"", 10}}, {27}},
      {"short quiet inside a sequence", {{"\x1b", 20}, {"[", 20}, {"A"}},
       {0, 72}},
      {"Esc twice", {{"\x1b\x1b", 50}}, {27, 27}},
      {"Esc then a sequence", {{"\x1b\x1b[B"}}, {27, 0, 80}},
      {"Esc typed ahead of a key is Esc and that key", {{"\x1bx"}, {"y"}},
       {27, 'x', 'y'}},
      {"Esc typed ahead of Enter", {{"\x1b\r\x1b\x7f", 50}}, {27, 13, 27, 127}},
      {"unknown sequences are swallowed whole",
       {{"\x1b[2~\x1b[1;5A\x1b[200~\x1bOP\x1b[[A\x1b[?1;2c\x1b[15;2~k"}},
       {'k'}},
      {"long parameter lists are swallowed",
       {{"\x1b[1;2;3;4;5;6;7;8;9H\x1b[11111~k"}}, {'k'}},
      {"sequence left unfinished by a pause is dropped",
       {{"\x1b[", 50}, {"A"}}, {'A'}},
      {"sequence cut short by a control code", {{"\x1b[1\r", 50}}, {13}},
      {"typed UTF-8 as code points",
       {{"\u00e9\u2550\u03b1\u263a\u00a0\u20ac\U0001F600a"}},
       {0xe9, 0x2550, 0x3b1, 0x263a, 0xa0, 0x20ac, 0x1f600, 'a'}},
      {"malformed UTF-8 is dropped",
       {{"\x80\xbf\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf5\x80\xff" "b"}},
       {'b'}},
      {"a character cut short gives way to the next byte",
       {{"\xc3" "c\xe2\x95" "\x1b[A"}}, {'c', 0, 72}},
      {"a character left unfinished by a pause is dropped",
       {{"\xc3", 50}, {"\xa9"}}, {}},
      {"Esc typed ahead of a typed character", {{"\x1b\u00e9d"}}, {27, 0xe9, 'd'}},
  };
  for (const decode_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new decoder for each case, so that nothing left in hand by one reaches the next.
    key_decoder decoder;
    EXPECT_EQ(decode(decoder, c.steps), c.codes);
    // Holds because a case that would end in a lone Esc or a CR finishes with a pause of 50.
    EXPECT_FALSE(decoder.waiting());
  }
}

TEST(KeyDecoder, WaitsOnlyWhileASequenceMayGoOn) {
  key_decoder decoder;
  EXPECT_FALSE(decoder.waiting());
  decoder.feed('a');
  EXPECT_FALSE(decoder.waiting());
  decoder.feed(0x1B);
  EXPECT_TRUE(decoder.waiting());
  decoder.feed('[');
  EXPECT_TRUE(decoder.waiting());
  decoder.feed('A');
  EXPECT_FALSE(decoder.waiting());
  // A CR may still be followed by the LF of its pair.
  decoder.feed('\r');
  // The Enter code is already queued here; the wait is just for an LF that would have to be
  // ignored.
  EXPECT_TRUE(decoder.waiting());
  decoder.quiet(key_decoder::escape_wait_ms);
  EXPECT_FALSE(decoder.waiting());
}

// The clear comes with both a code undelivered and ESC [ in hand. Had the sequence survived, the A
// fed afterwards would come out as the up arrow, 0 and 72, instead of the letter.
TEST(KeyDecoder, ClearDropsCodesAndUnfinishedSequences) {
  key_decoder decoder;
  EXPECT_EQ(decode(decoder, {{"ab"}}), (std::vector<int>{'a', 'b'}));
  decoder.feed('c');
  decoder.feed(0x1B);
  decoder.feed('[');
  decoder.clear();
  EXPECT_FALSE(decoder.has_code());
  EXPECT_FALSE(decoder.waiting());
  EXPECT_EQ(decode(decoder, {{"A"}}), (std::vector<int>{'A'}));
}

}  // namespace
}  // namespace console_layer
