#pragma once

// UTF-8, decoded and encoded in one place. The decoder takes only the
// well-formed sequences (no overlong forms, surrogates or code points past
// U+10FFFF), checking each byte against the ranges the second byte of a
// sequence may have, so a bad sequence is known at its first bad byte. It is
// inline: the table library runs it over every value a scan reads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace text {

enum class utf8_kind : std::uint8_t {
  valid,
  invalid,  // the first byte begins no well-formed sequence here
  cut,      // a well-formed start that the end of the bytes cuts short
};

// Whether the C1 controls U+0080-U+009F count as characters. Stored text
// refuses them: no writer stores them as text, and a terminal acts on them.
enum class c1_controls : std::uint8_t { allowed, refused };

struct utf8_step {
  utf8_kind kind = utf8_kind::invalid;
  // The bytes of the character when valid, 1 when invalid, all the bytes
  // left when cut.
  std::size_t length = 0;
  char32_t code_point = 0;  // only when valid
};

constexpr bool is_utf8_continuation(std::uint8_t byte) { return (byte & 0xC0u) == 0x80u; }

// The length of the sequence a byte begins: 1 below 0x80; 2, 3 or 4 for the
// lead bytes C2-DF, E0-EF and F0-F4; 0 for a byte that begins none.
constexpr std::size_t utf8_sequence_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The character that bytes begin with. Empty bytes are cut, of length 0.
constexpr utf8_step decode_utf8(std::span<const std::uint8_t> bytes,
                                c1_controls c1 = c1_controls::allowed) {
  if (bytes.empty()) return {utf8_kind::cut, 0, 0};
  const std::uint8_t lead = bytes[0];
  if (lead < 0x80) return {utf8_kind::valid, 1, lead};
  const std::size_t length = utf8_sequence_length(lead);
  if (length == 0) return {utf8_kind::invalid, 1, 0};
  // The range of the second byte: it rules out the overlong forms (after
  // C0-C1, which utf8_sequence_length refuses, E0 and F0), the surrogates
  // (ED) and what lies past U+10FFFF (F4), and with C1 refused, C2 80-9F.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead == 0xC2 && c1 == c1_controls::refused) low = 0xA0;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  char32_t value = lead & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if (k == bytes.size()) return {utf8_kind::cut, bytes.size(), 0};
    const std::uint8_t next = bytes[k];
    const bool fits = k == 1 ? next >= low && next <= high : is_utf8_continuation(next);
    if (!fits) return {utf8_kind::invalid, 1, 0};
    value = (value << 6) | (next & 0x3Fu);
  }
  return {utf8_kind::valid, length, value};
}

inline std::span<const std::uint8_t> as_bytes(std::string_view chars) {
  return {reinterpret_cast<const std::uint8_t*>(chars.data()), chars.size()};
}

inline std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline utf8_step decode_utf8(std::string_view bytes, c1_controls c1 = c1_controls::allowed) {
  return decode_utf8(as_bytes(bytes), c1);
}

// Whether all the bytes are well-formed UTF-8 (C1 controls allowed).
inline bool is_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const utf8_step step = decode_utf8(bytes);
    if (step.kind != utf8_kind::valid) return false;
    bytes.remove_prefix(step.length);
  }
  return true;
}

// One code point as UTF-8. The code point is taken as valid: callers give
// U+FFFD in place of a surrogate or anything past U+10FFFF.
struct utf8_bytes {
  std::array<char, 4> bytes{};
  std::uint8_t length = 0;

  constexpr std::string_view view() const { return {bytes.data(), length}; }
};

constexpr utf8_bytes encode_utf8(char32_t c) {
  utf8_bytes u;
  if (c < 0x80) {
    u.bytes[0] = static_cast<char>(c);
    u.length = 1;
  } else if (c < 0x800) {
    u.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    u.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    u.length = 2;
  } else if (c < 0x10000) {
    u.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    u.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    u.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    u.length = 3;
  } else {
    u.bytes[0] = static_cast<char>(0xF0 | (c >> 18));
    u.bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    u.bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    u.bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
    u.length = 4;
  }
  return u;
}

inline void append_utf8(std::string& out, char32_t code_point) {
  out.append(encode_utf8(code_point).view());
}

inline constexpr char32_t replacement_character = U'\uFFFD';

}  // namespace text
