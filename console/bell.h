#pragma once

// A terminal has a bell, not a speaker, so a tone is one bell. A beep
// sounds two tones 50 ms apart; a tone within window_ms of delays after
// the last bell rings none, so each beep rings once and still takes its
// time. Time is counted by the delays the program makes: on the screen it
// is the only way time passes between tones.

#include <cstdint>

namespace console_layer {

class bell {
 public:
  // A beep's length.
  static constexpr std::int64_t window_ms = 100;

  // Whether a tone now rings the bell; when it does, the window starts.
  bool rings() {
    if (since_ms_ >= 0 && since_ms_ < window_ms) return false;
    since_ms_ = 0;
    return true;
  }
  // A delay of that many milliseconds passed.
  void delayed(int milliseconds) {
    if (since_ms_ >= 0 && milliseconds > 0) since_ms_ += milliseconds;
  }

 private:
  // Milliseconds of delay since the last bell, -1 before the first.
  std::int64_t since_ms_ = -1;
};

}  // namespace console_layer
