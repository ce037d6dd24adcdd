/*
 * Builds JSON by appending to one string. Text is read character by character, with stray bytes
 * turned into characters first and the escapes chosen afterwards, for names as well as strings.
 * Commas come from two pieces of state: a stack with one flag for each open object or array, and a
 * mark that a name was just written. Callers must pair begins with ends and name each member
 * before its value, as nothing here checks either.
 */
#include "console/json.h"

#include "text/control.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace console_layer {

namespace {

void append_escape(std::string& out, char32_t code_point) {
  constexpr char hex[] = "0123456789abcdef";
  out += "\\u00";
  out += hex[(code_point >> 4) & 0xF];
  out += hex[code_point & 0xF];
}

}  // namespace

void append_json_string(std::string& out, std::string_view text, stray_byte stray) {
  out += '"';
  while (!text.empty()) {
    const text::utf8_step step = text::decode_utf8(text);
    const bool valid = step.kind == text::utf8_kind::valid;
    const char32_t c = valid                         ? step.code_point
                       : stray == stray_byte::cp437 ? text::cp437_to_unicode(
                                                          static_cast<std::uint8_t>(text[0]))
                                                    : text::replacement_character;
    // A stray byte is passed over alone, so decoding starts afresh at the byte after it.
    text.remove_prefix(valid ? step.length : 1);
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\b':
        out += "\\b";
        break;
      case U'\f':
        out += "\\f";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      default:
        if (text::is_control(c)) {
          append_escape(out, c);
        } else {
          text::append_utf8(out, c);
        }
    }
  }
  out += '"';
}

// A value right after a name takes no comma, because name() has already settled the one for the
// whole member. Otherwise the innermost flag decides: in [1, 2] it is false at 1 and true at 2.
void json_writer::before_value() {
  if (after_name_) {
    after_name_ = false;
    return;
  }
  if (!holds_.empty()) {
    if (holds_.back()) text_ += ", ";
    holds_.back() = true;
  }
}

json_writer& json_writer::begin_object() {
  before_value();
  text_ += '{';
  // Pushed after before_value, which has to mark the enclosing container and not this new one.
  holds_.push_back(false);
  return *this;
}

json_writer& json_writer::end_object() {
  text_ += '}';
  if (!holds_.empty()) holds_.pop_back();
  return *this;
}

json_writer& json_writer::begin_array() {
  before_value();
  text_ += '[';
  holds_.push_back(false);
  return *this;
}

json_writer& json_writer::end_array() {
  text_ += ']';
  if (!holds_.empty()) holds_.pop_back();
  return *this;
}

json_writer& json_writer::name(std::string_view member) {
  before_value();
  append_json_string(text_, member);
  text_ += ": ";
  after_name_ = true;
  return *this;
}

json_writer& json_writer::string(std::string_view text) {
  before_value();
  append_json_string(text_, text);
  return *this;
}

json_writer& json_writer::number(std::int64_t value) {
  before_value();
  text_ += std::to_string(value);
  return *this;
}

json_writer& json_writer::boolean(bool value) {
  before_value();
  text_ += value ? "true" : "false";
  return *this;
}

json_writer& json_writer::null() {
  before_value();
  text_ += "null";
  return *this;
}

}  // namespace console_layer
