/*
 * Each override first stores a copy of the screen under a label, then hands the call to the fake
 * console, so a shot shows what stood there before the call took effect. Tests look the shots up
 * afterwards by label and order.
 */
#include "testing/recording_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace test_support {

using console_testing::fake_console;

bool screen_shot::attribute_is(int column, int row, int length, std::uint8_t attribute) const {
  // A length of 0 or less gives true without reading a cell.
  for (int c = column; c < column + length; ++c) {
    if (at(c, row).attribute != attribute) return false;
  }
  return true;
}

const screen_shot& recording_console::shot(std::string_view moment, int nth) const {
  for (const screen_shot& s : shots) {
    // Only shots of this moment lower nth: from 2, the first match leaves 1 and the second 0. The
    // reference points into shots, so a later shot may invalidate it.
    if (s.moment == moment && --nth == 0) return s;
  }
  ADD_FAILURE() << "no screen at " << moment;
  static const screen_shot blank{};
  return blank;
}

int recording_console::shots_at(std::string_view moment) const {
  return static_cast<int>(std::count_if(shots.begin(), shots.end(),
                                        [&](const screen_shot& s) { return s.moment == moment; }));
}

std::string recording_console::read_line(std::size_t capacity) {
  take("read_line");
  return fake_console::read_line(capacity);
}

std::uint8_t recording_console::read_key() {
  take("read_key");
  return fake_console::read_key();
}

void recording_console::screen_clear() {
  take("clear");
  fake_console::screen_clear();
}

void recording_console::delay_ms(int milliseconds) {
  take("delay " + std::to_string(milliseconds));
  fake_console::delay_ms(milliseconds);
}

void recording_console::run_program(std::string_view path, std::string_view tail) {
  take("run");
  fake_console::run_program(path, tail);
}

void recording_console::run_command(std::span<const std::string> words) {
  // Same label as run_program, so shots_at("run") counts both kinds together.
  take("run");
  fake_console::run_command(words);
}

void recording_console::type_lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) type_line(line);
}

void recording_console::take(std::string moment) {
  // A program caught in a loop fails here instead of hanging the test.
  if (shots.size() > 2000) {
    std::fprintf(stderr, "the program never stops waiting\n");
    // Reached at the 2002nd moment; a recorded test failure alone would let the loop go on.
    std::abort();
  }
  shots.push_back({screen(), std::move(moment)});
}

}  // namespace test_support
