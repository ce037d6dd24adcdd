#include "console/key_decoder.h"

#include "console/console.h"
#include "text/utf8.h"

namespace console_layer {

namespace {

constexpr std::uint8_t escape = 0x1B;
constexpr std::uint8_t extended_null = 3;

bool is_parameter(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_intermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
bool is_final(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

}  // namespace

void key_decoder::feed(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) feed(byte);
}

void key_decoder::feed(std::uint8_t byte) {
  quiet_ms_ = 0;
  switch (state_) {
    case state::ground:
      ground_byte(byte);
      return;
    case state::escape:
      if (byte == '[' || byte == 'O') {
        state_ = byte == '[' ? state::csi : state::ss3;
        param_count_ = 0;
        params_overflow_ = false;
      } else {
        // Esc typed ahead of another key (or Alt with a key, which sends
        // the same bytes): both keys count. A second Esc may begin a
        // sequence of its own.
        codes_.push_back(key_escape);
        state_ = state::ground;
        ground_byte(byte);
      }
      return;
    case state::csi:
    case state::ss3:
      if (is_parameter(byte)) {
        if (param_count_ < static_cast<int>(sizeof params_)) {
          params_[param_count_++] = byte;
        } else {
          params_overflow_ = true;
        }
      } else if (is_intermediate(byte) && state_ == state::csi) {
        params_overflow_ = true;  // no key this decoder knows has one
      } else if (is_final(byte)) {
        if (state_ == state::csi && byte == '[' && param_count_ == 0 && !params_overflow_) {
          state_ = state::csi_bracket;
        } else {
          const bool csi = state_ == state::csi;
          state_ = state::ground;
          finish_sequence(csi, byte);
        }
      } else {
        // Not part of any sequence: the sequence was cut short, and this
        // byte is a key of its own.
        state_ = state::ground;
        ground_byte(byte);
      }
      return;
    case state::csi_bracket:
      state_ = state::ground;
      if (!is_final(byte)) ground_byte(byte);
      return;
    case state::utf8:
      character_byte(byte);
      return;
  }
}

void key_decoder::ground_byte(std::uint8_t byte) {
  const bool was_after_cr = after_cr_;
  after_cr_ = byte == '\r';
  if (byte == escape) {
    state_ = state::escape;
  } else if (byte == '\r') {
    codes_.push_back(key_enter);
  } else if (byte == '\n') {
    if (!was_after_cr) codes_.push_back(key_enter);
  } else if (byte == 0) {
    // Ctrl-@ is the extended key 3, so a lone 0 never swallows the key
    // after it.
    emit_extended(extended_null);
  } else if (byte < 0x80) {
    codes_.push_back(byte);
  } else if (text::utf8_sequence_length(byte) != 0) {
    begin_character(byte);
  }
  // Other bytes from 0x80 on cannot begin a UTF-8 character: dropped.
}

void key_decoder::begin_character(std::uint8_t lead) {
  state_ = state::utf8;
  utf8_[0] = lead;
  utf8_held_ = 1;
}

// The bytes pile up to the length the lead byte sets, so that the decoder
// waits while a character may still go on, and only then are they judged.
void key_decoder::character_byte(std::uint8_t byte) {
  if (!text::is_utf8_continuation(byte)) {
    // A character cut short is dropped; the byte starts afresh.
    state_ = state::ground;
    ground_byte(byte);
    return;
  }
  utf8_[utf8_held_++] = byte;
  if (utf8_held_ < text::utf8_sequence_length(utf8_[0])) return;
  state_ = state::ground;
  const text::utf8_step step = text::decode_utf8(std::span(utf8_).first(utf8_held_));
  if (step.kind == text::utf8_kind::valid) codes_.push_back(step.code_point);
}

// The parameters and the final byte of ESC [ or ESC O name the key. The
// two introducers share the letter keys; only CSI carries the numbered ones.
void key_decoder::finish_sequence(bool csi, std::uint8_t final_byte) {
  if (params_overflow_) return;
  if (param_count_ == 0) {
    switch (final_byte) {
      case 'A': emit_extended(extended_key::up); return;
      case 'B': emit_extended(extended_key::down); return;
      case 'C': emit_extended(extended_key::right); return;
      case 'D': emit_extended(extended_key::left); return;
      case 'H': emit_extended(extended_key::home); return;
      case 'F': emit_extended(extended_key::end); return;
      default: return;
    }
  }
  if (!csi || final_byte != '~' || param_count_ != 1) return;
  switch (params_[0]) {
    case '1':
    case '7': emit_extended(extended_key::home); return;
    case '4':
    case '8': emit_extended(extended_key::end); return;
    case '5': emit_extended(extended_key::page_up); return;
    case '6': emit_extended(extended_key::page_down); return;
    default: return;
  }
}

void key_decoder::emit_extended(std::uint8_t code) {
  codes_.push_back(0);
  codes_.push_back(code);
}

void key_decoder::quiet(int milliseconds) {
  if (milliseconds <= 0 || !waiting()) return;
  quiet_ms_ += milliseconds < escape_wait_ms ? milliseconds : escape_wait_ms;
  if (quiet_ms_ < escape_wait_ms) return;
  quiet_ms_ = 0;
  // A pause ends whatever was in hand: an Esc alone is the Esc key, an
  // unfinished sequence or character is dropped, and a later LF is an Enter
  // of its own.
  if (state_ == state::escape) codes_.push_back(key_escape);
  state_ = state::ground;
  after_cr_ = false;
}

char32_t key_decoder::take_code() {
  if (codes_.empty()) return 0;
  const char32_t code = codes_.front();
  codes_.pop_front();
  return code;
}

void key_decoder::clear() {
  codes_.clear();
  state_ = state::ground;
  quiet_ms_ = 0;
  after_cr_ = false;
  param_count_ = 0;
  params_overflow_ = false;
}

}  // namespace console_layer
