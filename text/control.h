#pragma once

// The code points a terminal acts on rather than shows: the C0 controls
// (NUL included), DEL and the C1 controls U+0080-U+009F. Text that reaches
// a screen, a line being typed or a JSON string holds none of them as they
// are.

namespace text {

constexpr bool is_control(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

}  // namespace text
