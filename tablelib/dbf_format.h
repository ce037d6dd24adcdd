#pragma once

// The dBASE III table file as laid out on disk: a 32-byte header, one 32-byte
// descriptor a field, the terminator, then fixed-length records each led by
// a deletion flag. Every reader and writer of table bytes takes its offsets
// and its byte order from here.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tablelib::dbf {

inline constexpr std::size_t header_size = 32;
inline constexpr std::size_t descriptor_size = 32;

// Header bytes.
inline constexpr std::size_t version_at = 0;
inline constexpr std::size_t year_at = 1;  // years since 1900
inline constexpr std::size_t month_at = 2;
inline constexpr std::size_t day_at = 3;
inline constexpr std::size_t record_count_at = 4;   // 32 bits
inline constexpr std::size_t header_length_at = 8;  // 16 bits: where record 1 begins
inline constexpr std::size_t record_length_at = 10;  // 16 bits, the flag included
inline constexpr std::size_t language_driver_at = 29;

// Descriptor bytes. The name fills at most ten places of an eleven-byte
// area, so a stored name always has a zero byte after it.
inline constexpr std::size_t name_at = 0;
inline constexpr std::size_t name_places = 10;
inline constexpr std::size_t name_area = 11;
inline constexpr std::size_t type_at = 11;
inline constexpr std::size_t width_at = 16;
inline constexpr std::size_t decimals_at = 17;

inline constexpr std::uint8_t header_terminator = 0x0D;
inline constexpr std::uint8_t end_of_file_mark = 0x1A;
inline constexpr std::uint8_t active_flag = ' ';
inline constexpr std::uint8_t deleted_flag = '*';

inline constexpr std::uint8_t version_plain = 3;
inline constexpr std::uint8_t version_with_memo = 0x83;
// The top bit marks a memo file beside the table; the rest must say 3.
constexpr bool is_dbase3_version(std::uint8_t version) { return (version & 0x7F) == version_plain; }
constexpr bool marks_memo_file(std::uint8_t version) { return (version & 0x80) != 0; }

// A new table's terminator is followed by this many end-of-file marks,
// standing where record 1 would begin.
inline constexpr std::size_t new_table_trailer = 5;

// Where descriptor k (from 1) begins in the file.
constexpr std::size_t descriptor_offset(std::size_t k) { return descriptor_size * k; }

// The header length of a table of n fields, up to and with the terminator:
// where record 1 begins.
constexpr std::size_t header_length_for(std::size_t n) {
  return header_size + descriptor_size * n + 1;
}

// The date of the last update, from a year of four digits: the header keeps
// the low eight bits of the years since 1900.
constexpr void store_date(std::span<std::uint8_t> header, std::uint16_t year, std::uint8_t month,
                          std::uint8_t day) {
  header[year_at] = static_cast<std::uint8_t>((year - 1900) & 0xFF);
  header[month_at] = month;
  header[day_at] = day;
}

// Table files store numbers little-endian whatever the host does.
constexpr std::uint16_t load_u16le(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
constexpr std::int16_t load_i16le(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::int16_t>(load_u16le(bytes, at));
}
constexpr std::uint32_t load_u32le(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(load_u16le(bytes, at)) |
         static_cast<std::uint32_t>(load_u16le(bytes, at + 2)) << 16;
}
constexpr std::int32_t load_i32le(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::int32_t>(load_u32le(bytes, at));
}
constexpr void store_u16le(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
constexpr void store_u32le(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  store_u16le(bytes, at, static_cast<std::uint16_t>(value));
  store_u16le(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace tablelib::dbf
