/*
 * Decides from a file's first bytes whether it is shown as UTF-8, then turns its bytes into
 * characters one at a time, each with the bytes used, the columns taken and the text to write.
 */
#include "pager/shown_text.h"

#include <algorithm>

#include "console/screen_text.h"
#include "text/code_page.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace pager {

text_form form_of(std::span<const std::uint8_t> first_bytes) {
  text_form form;
  form.utf8 = text::value_code_page(first_bytes, text::code_page::none) == text::code_page::utf8;
  if (form.utf8 && text::as_chars(first_bytes).starts_with("\xEF\xBB\xBF")) form.begin = 3;
  return form;
}

shown_character character_at(std::span<const std::uint8_t> bytes, std::size_t i, bool utf8,
                             int column, int width) {
  const std::uint8_t byte = bytes[i];
  if (byte == '\t') {
    // At column 5 of 80 a tab takes 3 columns; at column 81 of 82 it takes the 1 left, not 7. The
    // lower bound of 1 keeps it advancing when the row is full.
    return {1, U'\t', std::max(std::min(tab_width - column % tab_width, width - column), 1), {}};
  }
  if (!utf8 || byte < 0x80) {
    return {1, text::cp437_to_unicode(byte), 1, text::cp437_to_utf8(byte)};
  }
  const std::string_view rest = text::as_chars(bytes).substr(i);
  std::size_t length = 0;
  const console_layer::glyph g = console_layer::next_glyph(rest, length);
  const text::utf8_step step = text::decode_utf8(bytes.subspan(i));
  const char32_t code_point =
      step.kind == text::utf8_kind::valid ? step.code_point : text::cp437_to_unicode(byte);
  return {length, code_point, g.width, rest.substr(0, length)};
}

}  // namespace pager
