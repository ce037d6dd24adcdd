// Which tones ring the terminal's bell, as delays pass between them.

#include "console/bell.h"

#include <gtest/gtest.h>

#include <string>

namespace console_layer {
namespace {

TEST(Bell, RingsOncePerBeepWindow) {
  // Each step is a tone ('t') or a delay of that many milliseconds; the
  // result says of each tone whether it rang ('1') or not ('0').
  struct script {
    const char* name;
    std::string steps;
    std::string rang;
  };
  const script scripts[] = {
      {"the first tone rings", "t", "1"},
      {"a beep: two tones 50 ms apart", "t 25 25 t 50", "10"},
      {"two beeps in a row", "t 25 25 t 50 t 25 25 t 50", "1010"},
      {"tones without delays", "t t t", "100"},
      {"just inside the window", "t 99 t", "10"},
      {"just past it", "t 100 t", "11"},
      {"delays before the first bell count nothing", "500 t 50 t", "10"},
      {"a delay of none or less passes no time", "t 0 -200 t", "10"},
  };
  for (const script& s : scripts) {
    SCOPED_TRACE(s.name);
    bell b;
    std::string rang;
    std::size_t at = 0;
    while (at < s.steps.size()) {
      std::size_t end = s.steps.find(' ', at);
      if (end == std::string::npos) end = s.steps.size();
      const std::string step = s.steps.substr(at, end - at);
      if (step == "t") {
        rang += b.rings() ? '1' : '0';
      } else {
        b.delayed(std::stoi(step));
      }
      at = end + 1;
    }
    EXPECT_EQ(rang, s.rang);
  }
}

}  // namespace
}  // namespace console_layer
