#pragma once

// JSON for the modes that write data for scripts: one value built into a
// line of text. Strings are console texts (UTF-8; a byte that is no part of
// valid UTF-8 reads as its code page 437 character, as on the screen) and
// come out as UTF-8, escaped as JSON requires; every control character is
// escaped too (C0, DEL and C1), so a line never acts on a terminal.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace console_layer {

// How a byte that is no part of valid UTF-8 reads: as its code page 437
// character (a console text), or as U+FFFD where its bytes say nothing of a
// page (a file's name on disk).
enum class stray_byte : std::uint8_t { cp437, replacement };

// Appends the text as a JSON string, quotes included.
void append_json_string(std::string& out, std::string_view text,
                        stray_byte stray = stray_byte::cp437);

// Builds one JSON value, the separators put in as it goes: ", " between
// members and elements, ": " after a name, so that a line reads
// {"record": 17, "keys": ["A", ""]}.
class json_writer {
 public:
  json_writer& begin_object();
  json_writer& end_object();
  json_writer& begin_array();
  json_writer& end_array();
  // The name of the next member of the object being built.
  json_writer& name(std::string_view member);

  json_writer& string(std::string_view text, stray_byte stray = stray_byte::cp437);
  json_writer& number(std::int64_t value);
  json_writer& boolean(bool value);
  json_writer& null();

  // What has been built.
  const std::string& text() const { return text_; }

 private:
  void before_value();

  std::string text_;
  // Whether the object or array being built already holds something, one
  // flag for each that is open.
  std::vector<bool> holds_;
  bool after_name_ = false;
};

}  // namespace console_layer
