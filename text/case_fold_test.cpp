/*
 * Checks chosen code points, then whole texts, then each code point up to U+10FFFF against
 * CaseFolding.txt. The last test builds its expectations from the file's C and S lines; a code
 * point without one must fold to itself. It skips where the file can't be opened, while the first
 * two need no data.
 */
#include "text/case_fold.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

TEST(CaseFold, FoldsEachCharacterToOne) {
  struct fold_case {
    char32_t from;
    char32_t to;
  };
  const fold_case cases[] = {
      {U'K', U'k'},      {U'k', U'k'},          {U'@', U'@'},      {U'[', U'['},
      {U'É', U'é'},      {U'П', U'п'},          {U'Σ', U'σ'},      {U'ς', U'σ'},
      {U'\u212A', U'k'},  // the Kelvin sign folds to ASCII
      {U'\u1E9E', U'ß'},  // capital sharp s: its simple folding, not "ss"
      {U'ß', U'ß'},       // only a full folding, which is left out
      {U'\u0130', U'\u0130'},  // dotted capital I: full and Turkic foldings only
      {U'\U00010400', U'\U00010428'},
      {U'\U0010FFFF', U'\U0010FFFF'},
  };
  for (const fold_case& c : cases) {
    // C++20 deletes stream output of char32_t, so the code point prints as an int.
    EXPECT_EQ(text::simple_case_fold(c.from), c.to) << std::hex << static_cast<int>(c.from);
  }
}

TEST(CaseFold, FoldsTextsKeepingBytesThatAreNoCharacter) {
  struct text_case {
    std::string text;
    std::string folded;
  };
  // The literal is split after \xFF because a hex escape would take the B as a further digit.
  const text_case cases[] = {
      {"KITCHEN", "kitchen"}, {"CAFÉ", "café"},     {"ПРИВЕТ", "привет"},
      {"", ""},               {"A\xFF" "B", "a\xFF" "b"}, {"\xC3", "\xC3"},
      {"\u212AITCHEN", "kitchen"},
  };
  // Starts non-empty and is reused, so a fold that appended without clearing would fail.
  std::string folded = "left over";
  for (const text_case& c : cases) {
    text::fold_case(c.text, folded);
    EXPECT_EQ(folded, c.folded) << c.text;
  }
}

// Every code point against the simple mappings of the Unicode data the
// table was generated from, where that is installed.
TEST(CaseFold, FoldsAsTheUnicodeDataSays) {
  const char* path = std::getenv("UNICODE_CASE_FOLDING");
  std::ifstream data(path != nullptr ? path : "/usr/share/unicode/CaseFolding.txt");
  if (!data) GTEST_SKIP() << "no CaseFolding.txt (the unicode-data package)";
  std::map<char32_t, char32_t> simple;
  for (std::string line; std::getline(data, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string code, status, mapping;
    std::getline(fields, code, ';');
    // Skips the blank after each semicolon, so "0041; C; 0061;" gives the status "C" rather than "
    // C" and maps 0x41 to 0x61.
    std::getline(fields >> std::ws, status, ';');
    std::getline(fields >> std::ws, mapping, ';');
    if (status == "C" || status == "S") {
      simple[static_cast<char32_t>(std::stoul(code, nullptr, 16))] =
          static_cast<char32_t>(std::stoul(mapping, nullptr, 16));
    }
  }
  // Stops a file that opens but yields few mappings from serving as the reference.
  ASSERT_GT(simple.size(), 1000U);
  int wrong = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const auto found = simple.find(c);
    const char32_t expected = found != simple.end() ? found->second : c;
    // Mismatches past the tenth are counted but not reported, which keeps a broken table's output
    // short.
    if (text::simple_case_fold(c) != expected && ++wrong <= 10) {
      ADD_FAILURE() << std::hex << static_cast<int>(c) << " folds to "
                    << static_cast<int>(text::simple_case_fold(c)) << ", not "
                    << static_cast<int>(expected);
    }
  }
}

}  // namespace
