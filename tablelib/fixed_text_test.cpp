#include "tablelib/fixed_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace {

// Every place after the text must hold a zero byte: comparisons and the
// field index read the places whole.
template <std::size_t N>
bool zero_after_text(const fixed_text<N>& text) {
  for (std::size_t i = text.size(); i < N; ++i) {
    if (text.places()[i] != '\0') return false;
  }
  return true;
}

// Distinct bytes, so a place copied from the wrong offset shows.
std::string sample(std::size_t length) {
  std::string s;
  for (std::size_t i = 0; i < length; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

// Short texts are copied and cleared by words; every length from and to
// every length must still give the text, cut, and zero bytes after it.
template <std::size_t N>
void check_every_length() {
  SCOPED_TRACE(N);
  for (std::size_t before = 0; before <= N; ++before) {
    for (std::size_t length = 0; length <= N + 3; ++length) {
      SCOPED_TRACE(testing::Message() << before << " places before, " << length << " given");
      fixed_text<N> text(sample(before));
      const std::string given(length, 'x');
      text = given;
      EXPECT_EQ(text.view(), given.substr(0, N));
      EXPECT_TRUE(zero_after_text(text));

      // A part of itself, as with memmove.
      text = sample(before);
      const std::size_t from = before / 3;
      text.assign(text.view().substr(from));
      EXPECT_EQ(text.view(), sample(before).substr(from));
      EXPECT_TRUE(zero_after_text(text));

      text = sample(before);
      text.cut(length);
      EXPECT_EQ(text.view(), sample(before).substr(0, length));
      EXPECT_TRUE(zero_after_text(text));
    }
  }
}

TEST(FixedText, AssignAndCutKeepTheTextAndZeroBytesAfterIt) {
  check_every_length<3>();
  check_every_length<12>();
  check_every_length<20>();
  check_every_length<80>();
}

TEST(FixedText, KeepsZeroBytesInsideTheText) {
  const std::string_view with_zeros("A\0B\0\0", 5);
  fixed_text<12> text = "LONGER TEXT";
  text = with_zeros;
  EXPECT_EQ(text.view(), with_zeros);
  EXPECT_TRUE(zero_after_text(text));
}

}  // namespace
