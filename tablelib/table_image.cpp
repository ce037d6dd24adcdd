/*
 * Builds dBASE III table files in memory as plain bytes, with a header that agrees with the
 * contents. Field definitions go through make_table, which lays down descriptors, header values
 * and records in turn; make_new_table builds on its result. The setters overwrite header bytes in
 * place and move nothing else, so a caller can afterwards make the header contradict the contents.
 */
#include "tablelib/table_image.h"

#include <algorithm>

#include "tablelib/dbf_format.h"
#include "tablelib/keyword_table.h"

namespace tablelib {

using dbf::load_u16le;
using dbf::store_u16le;
using dbf::store_u32le;

table_image& table_image::set_version(std::uint8_t version) {
  bytes[dbf::version_at] = version;
  return *this;
}

table_image& table_image::set_date(std::uint8_t year, std::uint8_t month, std::uint8_t day) {
  bytes[dbf::year_at] = year;
  bytes[dbf::month_at] = month;
  bytes[dbf::day_at] = day;
  return *this;
}

table_image& table_image::set_record_count(std::uint32_t count) {
  store_u32le(bytes, dbf::record_count_at, count);
  return *this;
}

table_image& table_image::set_header_length(std::uint16_t length) {
  store_u16le(bytes, dbf::header_length_at, length);
  return *this;
}

table_image& table_image::set_record_length(std::uint16_t length) {
  store_u16le(bytes, dbf::record_length_at, length);
  return *this;
}

std::uint16_t table_image::header_length() const { return load_u16le(bytes, dbf::header_length_at); }
std::uint16_t table_image::record_length() const { return load_u16le(bytes, dbf::record_length_at); }

// Follows the lengths now in the header, so a changed length moves the result: with header length
// 65 and record length 11, record 3 begins at 65 + 2 x 11 = 87.
std::size_t table_image::record_offset(std::size_t k) const {
  return header_length() + (k - 1) * record_length();
}

table_image make_table(const std::vector<field_def>& fields,
                       const std::vector<std::string>& records) {
  table_image image;
  // Room for the header and all descriptors, zeroed, so bytes not set below, such as the rest of a
  // short name, stay zero.
  image.bytes.assign(dbf::descriptor_offset(fields.size() + 1), 0);
  // Starts at 1 for the deletion flag; widths 10 and 5 give 16.
  std::uint16_t record_length = 1;
  for (std::size_t k = 1; k <= fields.size(); ++k) {
    const field_def& field = fields[k - 1];
    const auto descriptor =
        image.bytes.begin() + static_cast<std::ptrdiff_t>(dbf::descriptor_offset(k));
    std::copy_n(field.name.begin(), std::min(field.name.size(), dbf::name_area),
                descriptor + dbf::name_at);
    descriptor[dbf::type_at] = static_cast<std::uint8_t>(field.type);
    descriptor[dbf::width_at] = field.width;
    descriptor[dbf::decimals_at] = field.decimals;
    record_length = static_cast<std::uint16_t>(record_length + field.width);
  }
  // Must precede the header length, which is taken from the size so far and counts this byte but
  // no records.
  image.bytes.push_back(dbf::header_terminator);
  image.set_version(dbf::version_plain)
      .set_date(98, 7, 4)
      .set_record_count(static_cast<std::uint32_t>(records.size()))
      .set_header_length(static_cast<std::uint16_t>(image.bytes.size()))
      .set_record_length(record_length);
  for (const std::string& text : records) {
    std::string record = text.substr(0, record_length);
    record.resize(record_length, ' ');
    image.bytes.insert(image.bytes.end(), record.begin(), record.end());
  }
  return image;
}

std::string make_record(const std::vector<field_def>& fields,
                        const std::vector<std::string>& values, char flag) {
  std::string record(1, flag);
  // Values beyond the last field are ignored, so the text has exactly the record length make_table
  // computes.
  for (std::size_t k = 0; k < fields.size(); ++k) {
    std::string value = k < values.size() ? values[k] : "";
    value.resize(fields[k].width, ' ');
    record += value;
  }
  return record;
}

table_image make_new_table(const std::vector<field_def>& fields) {
  table_image image = make_table(fields);
  // The marks lie past the header length, where record 1 would begin.
  image.bytes.insert(image.bytes.end(), dbf::new_table_trailer, dbf::end_of_file_mark);
  return image;
}

std::vector<field_def> keyword_fields() {
  std::vector<field_def> fields;
  for (const std::string_view name : keyword_table::field_names) {
    fields.push_back({std::string(name), keyword_table::field_type, keyword_table::field_width});
  }
  return fields;
}

}  // namespace tablelib
