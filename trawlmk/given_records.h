#pragma once

// Records as a user gives them, on the command line or a line at a time on
// standard input, checked against the keyword table they go into and put
// in its bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/keyword_table.h"
#include "tablelib/tablelib.h"

namespace trawlmk::detail {

// The file name and up to four key words, as given.
struct given_record {
  std::size_t line = 0;  // its line of standard input, or 0 for arguments
  std::vector<std::string_view> values;
  bool tab = true;  // false for a line of input that holds no tab
};

// The records of standard input: one a line, the values parted by tabs, so
// that names may hold blanks. A carriage return before a line end (or the
// end of the input) is taken as part of the line end.
std::vector<given_record> records_of(std::string_view input);

// Where a field of the keyword table lies in a record.
struct field_place {
  std::string_view name;
  std::uint16_t offset = 0;
  std::uint16_t width = 0;
};

// The five fields of an open keyword table, and the page values are
// written in.
struct keyword_layout {
  std::array<field_place, tablelib::keyword_table::field_count> places{};
  std::uint16_t record_length = 0;
  text::code_page page = text::code_page::utf8;       // as written
  text::code_page read_page = text::code_page::none;  // as decided at open
};

// Finds the five character fields, each lying within the record. False,
// with each reason as a line of `problems` (the table's name first), when
// one is missing or lies outside.
bool find_layout(const tk_handle& table, keyword_layout& layout,
                 std::vector<std::string>& problems);

// A value in the table's bytes, or why it cannot be: empty when it can,
// with bytes holding it in the table's page.
struct checked_value {
  std::string problem;
  std::string bytes;
  bool too_wide = false;  // refused for the field's width alone
  std::size_t size = 0;   // its bytes in the page, when it has them
};
checked_value check_value(std::string_view value, const field_place& place, text::code_page page);

// The bytes of a field in a record.
inline std::string_view field_bytes(std::span<const std::uint8_t> record,
                                    const field_place& place) {
  return {reinterpret_cast<const char*>(record.data()) + place.offset, place.width};
}

}  // namespace trawlmk::detail
