#pragma once

// The test console keeping a picture of the screen at every moment a user
// would see it: whenever the program waits or is about to clear it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/fake_console.h"
#include "console/text_screen.h"

namespace test_support {

// The screen at one moment, with the test console's readers.
struct screen_shot : console_layer::text_screen {
  std::string moment;

  // Whether every cell of the passage has this attribute.
  bool attribute_is(int column, int row, int length, std::uint8_t attribute) const;
};

// The fake console, photographing the screen whenever the program waits or
// is about to clear it.
class recording_console : public console_testing::fake_console {
 public:
  std::vector<screen_shot> shots;

  // The nth screen (from 1) taken at this moment: "read_line", "read_key",
  // "clear", "run" or "delay MS"; a test failure and a blank screen when
  // there is none.
  const screen_shot& shot(std::string_view moment, int nth = 1) const;
  int shots_at(std::string_view moment) const;

  std::string read_line(std::size_t capacity) override;
  std::uint8_t read_key() override;
  void screen_clear() override;
  void delay_ms(int milliseconds) override;
  void run_program(std::string_view path, std::string_view tail) override;
  void run_command(std::span<const std::string> words) override;

  void type_lines(const std::vector<std::string>& lines);

 private:
  void take(std::string moment);
};

}  // namespace test_support
