#pragma once

// The keyword table that trawlmk creates and trawl searches: one record a
// text file, its name and up to four key words, all character fields of one
// width, in this order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tablelib::keyword_table {

inline constexpr std::string_view file_name = "TRAWL.DBF";

inline constexpr std::size_t key_count = 4;
inline constexpr std::size_t field_count = 1 + key_count;
inline constexpr std::array<std::string_view, field_count> field_names = {
    "FILENAME", "KEY_1", "KEY_2", "KEY_3", "KEY_4"};
inline constexpr char field_type = 'C';
inline constexpr std::uint8_t field_width = 12;
// A record of the table as trawlmk makes it by default: the deletion flag
// and the five fields. A table made with a wider FILENAME has its own,
// which only its header tells.
inline constexpr std::size_t record_length = 1 + field_count * field_width;

// Where each field stands in field_names.
inline constexpr std::size_t file_name_field = 0;
inline constexpr std::size_t first_key_field = 1;

}  // namespace tablelib::keyword_table
