#include "text/control.h"

#include <gtest/gtest.h>

namespace {

TEST(IsControl, TakesC0DelAndC1AndNothingAround) {
  struct control_case {
    char32_t code_point;
    bool control;
  };
  const control_case cases[] = {
      {0x00, true},  {0x09, true},  {0x1B, true},  {0x1F, true},  {0x20, false},
      {0x7E, false}, {0x7F, true},  {0x80, true},  {0x9F, true},  {0xA0, false},
      {0x263A, false},  // the glyph code page 437 shows for byte 1
      {0xFEFF, false},  // a format character, not a control
  };
  for (const control_case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.code_point));
    EXPECT_EQ(text::is_control(c.code_point), c.control);
  }
}

}  // namespace
