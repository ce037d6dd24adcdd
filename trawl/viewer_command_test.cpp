// The viewer's command line split into words as dash splits the same line,
// but with nothing expanded.

#include "trawl/viewer_command.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using trawl::detail::command_words;
using words = std::vector<std::string>;

// Whole word lists are compared, so a stray empty word fails a case as surely as a wrong character
// does.
TEST(ViewerCommand, SplitsAsTheShellSplitsAndExpandsNothing) {
  struct split_case {
    const char* line;
    words expected;
  };
  // The C++ escapes come off first: "a\\\nb" is a, backslash, newline, b, and its middle pair
  // vanishes to leave ab.
  const split_case cases[] = {
      {"less -R", {"less", "-R"}},
      {"  less \t -R\n", {"less", "-R"}},
      {"", {}},
      {" \t", {}},
      {"'my viewer' -x", {"my viewer", "-x"}},
      {"\"my viewer\" -x", {"my viewer", "-x"}},
      {"a'b c'd", {"ab cd"}},
      {"'' x", {"", "x"}},
      {"\"\"", {""}},
      {"my\\ viewer", {"my viewer"}},
      {"a\\'b", {"a'b"}},
      {"a\\\nb", {"ab"}},
      {"a\\", {"a\\"}},
      {"'a\\b'", {"a\\b"}},
      {"\"a\\b \\$ \\\" \\\\ \\`\"", {"a\\b $ \" \\ `"}},
      {"\"it's\"", {"it's"}},
      {"'say \"hi\"'", {"say \"hi\""}},
      {"$HOME ~/v *.txt a;b |c", {"$HOME", "~/v", "*.txt", "a;b", "|c"}},
      {"vi\xc3\xa9w \xd0\x96", {"vi\xc3\xa9w", "\xd0\x96"}},
  };
  for (const split_case& sc : cases) {
    SCOPED_TRACE(sc.line);
    const std::optional<words> got = command_words(sc.line);
    // This must stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, sc.expected);
  }
}

TEST(ViewerCommand, AQuoteNeverClosedIsNoCommand) {
  // In the third line the last quote is escaped, so the string stays open; in the last, a quote
  // opens in mid-word.
  for (const char* line : {"'less", "less \"-R", "a \"b\\\"", "\"", "x'"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(command_words(line).has_value());
  }
}

}  // namespace
