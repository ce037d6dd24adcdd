#pragma once

// Table file images for tests: a table assembled in memory from field
// definitions and record texts, so that a test changes only the few bytes
// its fault needs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tablelib/dbf_format.h"

namespace tablelib {

struct field_def {
  std::string name;  // its first 11 bytes are stored, zero-filled
  char type = 'C';
  std::uint8_t width = 0;
  std::uint8_t decimals = 0;  // stored for every type
};

// The bytes of a table file and setters for its header values.
struct table_image {
  std::vector<std::uint8_t> bytes;

  table_image& set_version(std::uint8_t version);  // byte 0
  table_image& set_date(std::uint8_t year, std::uint8_t month, std::uint8_t day);  // bytes 1-3
  table_image& set_record_count(std::uint32_t count);                             // bytes 4-7
  table_image& set_header_length(std::uint16_t length);                           // bytes 8-9
  table_image& set_record_length(std::uint16_t length);                           // bytes 10-11

  [[nodiscard]] std::uint16_t header_length() const;
  [[nodiscard]] std::uint16_t record_length() const;
  // Where descriptor k and record k (both from 1) begin.
  [[nodiscard]] static std::size_t descriptor_offset(std::size_t k) {
    return dbf::descriptor_offset(k);
  }
  [[nodiscard]] std::size_t record_offset(std::size_t k) const;
};

// A dBASE III table: version 3, dated 98-07-04 (years since 1900), record
// count and lengths to match, the descriptors, 0x0D, then the records. A
// record text is the record as stored, deletion flag first, padded with
// blanks or cut to the record length.
table_image make_table(const std::vector<field_def>& fields,
                       const std::vector<std::string>& records = {});

// A record text: the flag, then each value blank-padded or cut to its
// field's width; missing values are blank.
std::string make_record(const std::vector<field_def>& fields,
                        const std::vector<std::string>& values, char flag = ' ');

// A table as freshly created: no records, and five 0x1A after the 0x0D.
table_image make_new_table(const std::vector<field_def>& fields);

// The keyword table's fields: FILENAME and KEY_1 to KEY_4.
std::vector<field_def> keyword_fields();

}  // namespace tablelib
