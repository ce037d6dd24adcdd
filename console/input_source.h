#pragma once

// The keys that come on a descriptor: it waits for bytes with poll, feeds
// them to a key_decoder and tells it when input has stayed quiet, so that
// its owner only takes keys. A wait also ends when a byte comes on the
// wake pipe, as a signal handler writes one: the owner then looks at what
// the handler changed (a resize, a continue) and asks again. start makes
// the pipe, next feeds the decoder as keys are asked for, stop closes it.

#include <chrono>
#include <cstdint>

#include "console/key_decoder.h"

namespace console_layer {

class input_source {
 public:
  enum class event : std::uint8_t {
    key,     // a key code came
    woken,   // a wake, or a signal, ended the wait first
    ended,   // nothing more comes: the end of input, or a terminal hung up
    failed,  // a read failed; errno tells why
  };

  input_source() = default;
  ~input_source() { stop(); }
  input_source(const input_source&) = delete;
  input_source& operator=(const input_source&) = delete;

  // Reads from fd from now on. False when the wake pipe could not be made:
  // a wait then ends only by input, by its time or by a signal.
  bool start(int fd);
  void stop();
  // The pipe's end that a signal handler writes a byte to; -1 without one.
  int wake_fd() const { return wake_[1]; }

  // Whether next() answers without waiting: a key is held, or input ended.
  bool at_hand() const { return keys_.has_code() || ended_; }
  // The next key code, waiting for it; an Esc is a key once input has
  // stayed quiet for key_decoder::escape_wait_ms. After woken, the next
  // call goes on with the same quiet wait. `code` is written for key only.
  event next(char32_t& code);
  // Waits for the time only, or a wake. True when the time is up.
  [[nodiscard]] bool pause_until(std::chrono::steady_clock::time_point until);
  // Waits at most `milliseconds` for input: true once bytes came (fed to
  // the decoder, which may hold no whole key yet) or input ended, false
  // when the time ran out or a wake came first.
  [[nodiscard]] bool wait_for_input(int milliseconds);

  // Forgets the codes held and any sequence begun.
  void clear();

 private:
  enum class wait_result : std::uint8_t { ready, timed_out, woken };
  using clock = std::chrono::steady_clock;

  // Polls the wake pipe and, with for_input, the descriptor; -1 waits
  // without a limit.
  wait_result wait(int milliseconds, bool for_input);
  void drain_wake_pipe();

  key_decoder keys_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  bool ended_ = false;
  // When the decoder waits for more of a sequence: where the quiet that
  // ends it is due.
  bool quiet_due_set_ = false;
  clock::time_point quiet_due_{};
};

}  // namespace console_layer
