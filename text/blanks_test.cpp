/*
 * Runs one table of texts through both forms of trim_blanks, the returned view and the cut in
 * place, expecting the same result.
 */
#include "text/blanks.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(TrimBlanks, DropsOnlyTheBlanksAtTheEnd) {
  struct trim_case {
    std::string_view text;
    std::string_view trimmed;
  };
  // The NUL case gives its lengths, since a view made from a plain literal would end at the NUL.
  const trim_case cases[] = {
      {"", ""},
      {"   ", ""},
      {"ALPHA", "ALPHA"},
      {"ALPHA   ", "ALPHA"},
      {"  ALPHA  ", "  ALPHA"},
      {"TWO WORDS ", "TWO WORDS"},
      {std::string_view("ALPHA\0 ", 7), std::string_view("ALPHA\0", 6)},
      {"ALPHA\t", "ALPHA\t"},
  };
  for (const trim_case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(text::trim_blanks(c.text), c.trimmed);
    std::string in_place(c.text);
    text::trim_blanks(in_place);
    EXPECT_EQ(in_place, c.trimmed);
  }
}

}  // namespace
