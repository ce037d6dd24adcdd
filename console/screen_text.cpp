/*
 * Turns console text into glyphs, and counts, cuts, encodes and quotes text. The counting, cutting
 * and encoding functions walk the text through next_glyph, so they agree on where a character
 * ends; glyph_of then settles what is shown and in how many columns. quoted_text decodes by
 * itself, because it has to tell a stray byte from a character that looks the same. The one shared
 * state is the encoder that output_encoder builds at its first call.
 */
#include "console/screen_text.h"

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdio>

#include "text/cp437.h"
#include "text/utf8.h"
#include "text/width.h"

namespace console_layer {

using text::character_kind;

glyph glyph_of(char32_t code_point) {
  if (code_point < 0x20 || code_point == 0x7F) {
    return {text::cp437_to_unicode(static_cast<std::uint8_t>(code_point)), 1};
  }
  if (code_point > 0x10FFFF) return {text::replacement_character, 1};
  switch (text::kind_of(code_point)) {
    case character_kind::zero_width:
      return {code_point, 0};
    case character_kind::wide:
      return {code_point, 2};
    case character_kind::unprintable:
      return {text::replacement_character, 1};
    case character_kind::normal:
    default:
      return {code_point, 1};
  }
}

glyph next_glyph(std::string_view text, std::size_t& length) {
  const text::utf8_step step = text::decode_utf8(text);
  if (step.kind == text::utf8_kind::valid) {
    length = step.length;
    return glyph_of(step.code_point);
  }
  // One byte only, even where a longer sequence was begun: in C3 41 the C3 is shown alone and the
  // 41 is then read as an A.
  length = 1;
  return {text::cp437_to_unicode(static_cast<std::uint8_t>(text[0])), 1};
}

std::size_t text_columns(std::string_view text) {
  std::size_t columns = 0;
  for_each_glyph(text, [&](const glyph& g) { columns += static_cast<std::size_t>(g.width); });
  return columns;
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for_each_glyph(text, [&](const glyph&) { ++count; });
  return count;
}

// A combining mark counts as a character of its own, so an e with U+0301 after it loses the mark
// at n = 1.
std::string_view first_characters(std::string_view text, std::size_t n) {
  std::size_t end = 0;
  while (n > 0 && end < text.size()) {
    std::size_t length = 0;
    next_glyph(text.substr(end), length);
    end += length;
    --n;
  }
  return text.substr(0, end);
}

std::string_view fitted_text(std::string_view text, std::size_t columns) {
  std::size_t end = 0;
  std::size_t taken = 0;
  while (end < text.size()) {
    std::size_t length = 0;
    const glyph g = next_glyph(text.substr(end), length);
    // Stops at the first glyph that does not fit instead of trying later ones, since the result
    // must be a prefix. Marks add 0, so those after the last glyph that fits still come along.
    if (taken + static_cast<std::size_t>(g.width) > columns) break;
    taken += static_cast<std::size_t>(g.width);
    end += length;
  }
  return text.substr(0, end);
}

namespace {

// The nearest ASCII of a frame character of code page 437 (its box drawing
// lines, corners and crossings), or 0 for any other character.
char frame_ascii(char32_t c) {
  switch (c) {
    case U'\u2500':  // single horizontal
      return '-';
    case U'\u2502':  // single vertical
    case U'\u2551':  // double vertical
      return '|';
    case U'\u2550':  // double horizontal
      return '=';
    default:
      break;
  }
  // The corners, tees and crossings of code page 437, single, double and
  // mixed.
  const bool single_joint = c == U'\u250C' || c == U'\u2510' || c == U'\u2514' ||
                            c == U'\u2518' || c == U'\u251C' || c == U'\u2524' ||
                            c == U'\u252C' || c == U'\u2534' || c == U'\u253C';
  const bool double_joint = c >= U'\u2552' && c <= U'\u256C';
  return single_joint || double_joint ? '+' : '\0';
}

}  // namespace

void text_encoder::append(std::string& out, const glyph& g) const {
  if (utf8_) {
    text::append_utf8(out, g.character);
  } else if (g.character >= 0x20 && g.character < 0x7F) {
    out += static_cast<char>(g.character);
  } else if (const char frame = frame_ascii(g.character); frame != '\0') {
    out += frame;
  } else {
    // Width 0 appends nothing, so a mark vanishes, and width 2 appends two, so the columns after
    // it stay aligned.
    out.append(static_cast<std::size_t>(g.width), '?');
  }
}

void text_encoder::append_text(std::string& out, std::string_view text) const {
  for_each_glyph(text, [&](const glyph& g) { append(out, g); });
}

// Upper-cases by hand, so the answer does not hang on the locale in force; utf-8 and UTF8 both
// come down to UTF8.
bool names_utf8(std::string_view codeset) {
  std::string name;
  for (const char c : codeset) {
    if (c != '-' && c != '_') name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return name == "UTF8";
}

const text_encoder& output_encoder() {
  static const text_encoder encoder = [] {
    // Asked once and put back: the rest of the program keeps the "C"
    // locale, so nothing else changes with the user's settings.
    const char* found = std::setlocale(LC_CTYPE, nullptr);
    // Copied, because a later setlocale may overwrite the string it returned.
    const std::string saved = found != nullptr ? found : "C";
    std::setlocale(LC_CTYPE, "");
    // Must come between the two setlocale calls, as nl_langinfo answers for the locale in force.
    const bool utf8 = names_utf8(nl_langinfo(CODESET));
    std::setlocale(LC_CTYPE, saved.c_str());
    return text_encoder(utf8);
  }();
  return encoder;
}

std::string quoted_text(std::string_view value) {
  std::string text = "\"";
  const auto escape = [&](const char* format, unsigned number) {
    char code[16];
    std::snprintf(code, sizeof code, format, number);
    text += code;
  };
  while (!value.empty()) {
    const text::utf8_step step = text::decode_utf8(value);
    if (step.kind != text::utf8_kind::valid) {
      // Through unsigned char, so that byte CD prints as CD and not sign-extended as FFFFFFCD.
      escape("\\x%02X", static_cast<unsigned char>(value.front()));
      value.remove_prefix(1);
      continue;
    }
    const char32_t c = step.code_point;
    const std::size_t length = step.length;
    // The backslash is doubled so that a typed \x1B cannot be mistaken for an escaped control.
    if (c == '"' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c == '\t') {
      text += "\\t";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      escape("\\x%02X", static_cast<unsigned>(c));
    } else if (c != text::replacement_character &&
               glyph_of(c).character == text::replacement_character) {
      // U+FFFD itself does not come here but is copied below, as it is shown as itself. Four
      // digits are the minimum; code points above U+FFFF print five or six.
      escape("\\u%04X", static_cast<unsigned>(c));
    } else {
      text.append(value.substr(0, length));
    }
    value.remove_prefix(length);
  }
  text += '"';
  return text;
}

}  // namespace console_layer
