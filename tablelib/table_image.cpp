#include "tablelib/table_image.h"

#include <algorithm>

#include "tablelib/table_detail.h"

namespace tablelib {

using detail::load_u16le;
using detail::store_u16le;
using detail::store_u32le;

table_image& table_image::set_version(std::uint8_t version) {
  bytes[0] = version;
  return *this;
}

table_image& table_image::set_date(std::uint8_t year, std::uint8_t month, std::uint8_t day) {
  bytes[1] = year;
  bytes[2] = month;
  bytes[3] = day;
  return *this;
}

table_image& table_image::set_record_count(std::uint32_t count) {
  store_u32le(bytes, 4, count);
  return *this;
}

table_image& table_image::set_header_length(std::uint16_t length) {
  store_u16le(bytes, 8, length);
  return *this;
}

table_image& table_image::set_record_length(std::uint16_t length) {
  store_u16le(bytes, 10, length);
  return *this;
}

std::uint16_t table_image::header_length() const { return load_u16le(bytes, 8); }
std::uint16_t table_image::record_length() const { return load_u16le(bytes, 10); }

std::size_t table_image::record_offset(std::size_t k) const {
  return header_length() + (k - 1) * record_length();
}

table_image make_table(const std::vector<field_def>& fields,
                       const std::vector<std::string>& records) {
  table_image image;
  image.bytes.assign(32 * (fields.size() + 1), 0);
  std::uint16_t record_length = 1;
  for (std::size_t k = 1; k <= fields.size(); ++k) {
    const field_def& field = fields[k - 1];
    const auto descriptor = image.bytes.begin() + static_cast<std::ptrdiff_t>(32 * k);
    std::copy_n(field.name.begin(), std::min<std::size_t>(field.name.size(), 11), descriptor);
    descriptor[11] = static_cast<std::uint8_t>(field.type);
    descriptor[16] = field.width;
    descriptor[17] = field.decimals;
    record_length = static_cast<std::uint16_t>(record_length + field.width);
  }
  image.bytes.push_back(0x0D);
  image.set_version(3)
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

table_image make_new_table(const std::vector<field_def>& fields) {
  table_image image = make_table(fields);
  image.bytes.insert(image.bytes.end(), 5, 0x1A);
  return image;
}

std::vector<field_def> keyword_fields() {
  return {{"FILENAME", 'C', 12}, {"KEY_1", 'C', 12}, {"KEY_2", 'C', 12},
          {"KEY_3", 'C', 12},    {"KEY_4", 'C', 12}};
}

}  // namespace tablelib
