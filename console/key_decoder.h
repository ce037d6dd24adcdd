#pragma once

// Turns the bytes a terminal sends for keys into the program's key codes:
// typed characters as their code points (typed UTF-8 decoded), Enter as 13,
// Esc as 27, and the cursor and page keys as two codes, 0 and the extended
// code (Ctrl-@ too, as 0 and 3). Only ESC [ and ESC O begin a sequence:
// Esc before any other byte is the Esc key and then that key, however fast
// they came, so keys typed ahead keep their meaning. Pure: it never reads
// or waits itself. The caller feeds the bytes as they come and tells it
// when input has stayed quiet, which is the only way to tell a lone Esc
// from the first byte of a sequence.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

namespace console_layer {

class key_decoder {
 public:
  // How long input must stay quiet after an Esc before it counts as the
  // Esc key. Terminals send a whole sequence in one write, so its bytes
  // arrive far closer together than this.
  static constexpr int escape_wait_ms = 50;

  void feed(std::uint8_t byte);
  void feed(std::span<const std::uint8_t> bytes);
  // No byte came for `milliseconds` since the last one fed. Quiet spells
  // add up until the next byte.
  void quiet(int milliseconds);

  // True while the bytes fed so far may still be the start of a longer
  // sequence (or a CR may still get its LF): the caller waits at most
  // escape_wait_ms for more before it reports the quiet.
  bool waiting() const { return state_ != state::ground || after_cr_; }

  bool has_code() const { return !codes_.empty(); }
  // The next code; only when has_code().
  char32_t take_code();

  // Forgets undelivered codes and any unfinished sequence.
  void clear();

 private:
  enum class state : std::uint8_t {
    ground,
    escape,        // after Esc
    csi,           // after Esc [
    csi_bracket,   // after Esc [ [ (the Linux console's function keys)
    ss3,           // after Esc O
    utf8,          // inside a multi-byte character
  };

  void ground_byte(std::uint8_t byte);
  void begin_character(std::uint8_t lead);
  void character_byte(std::uint8_t byte);
  void finish_sequence(bool csi, std::uint8_t final_byte);
  void emit_extended(std::uint8_t code);

  std::deque<char32_t> codes_;
  state state_ = state::ground;
  int quiet_ms_ = 0;
  // Whether the byte before was a CR, so that the LF of a CR LF pair does
  // not count as a second Enter.
  bool after_cr_ = false;
  // Parameter bytes of the sequence in hand. Only short ones name keys
  // this decoder knows, so a longer one is marked and dropped.
  std::uint8_t params_[4] = {};
  int param_count_ = 0;
  bool params_overflow_ = false;
  // The bytes so far of the multi-byte character in hand.
  std::array<std::uint8_t, 4> utf8_{};
  std::size_t utf8_held_ = 0;
};

}  // namespace console_layer
