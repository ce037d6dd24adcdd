#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "console/console.h"
#include "tablelib/dbf_format.h"
#include "tablelib/files.h"
#include "tablelib/table_detail.h"
#include "tablelib/tablelib.h"
#include "tablelib/write.h"

namespace {

namespace dbf = tablelib::dbf;

constexpr std::int16_t most_fields = 128;

// The terminator, then the end-of-file marks where record 1 would begin.
constexpr std::array<std::uint8_t, 1 + dbf::new_table_trailer> trailer = {
    dbf::header_terminator, dbf::end_of_file_mark, dbf::end_of_file_mark,
    dbf::end_of_file_mark,  dbf::end_of_file_mark, dbf::end_of_file_mark};

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_field_type(char type) {
  return type == 'C' || type == 'D' || type == 'L' || type == 'M' || type == 'N';
}

bool name_is_valid(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool allowed = i == 0 ? is_capital(c) : is_capital(c) || is_digit(c) || c == '_';
    if (!allowed) return false;
  }
  return true;
}

bool width_is_valid(char type, std::uint8_t width) {
  if (width == 0 || width == 255) return false;
  switch (type) {
    case 'N':
      return width <= 19;
    case 'D':
      return width == 8;
    case 'L':
      return width == 1;
    case 'M':
      return width == 10;
    default:
      return true;  // C: any width the byte can hold but 0 and 255
  }
}

// Closes the file after a failed step; the close's own status is only
// recorded, the caller reports the step that failed.
void close_after_failure(tablelib::byte_file& file) { tk_last_status = file.close(); }

}  // namespace

void tablelib::detail::store_descriptor(const tk_field& field, std::span<std::uint8_t> descriptor) {
  std::fill_n(descriptor.begin(), dbf::descriptor_size, std::uint8_t{0});
  const std::string_view name = field.name.view();
  for (std::size_t i = 0; i < name.size(); ++i) {
    descriptor[dbf::name_at + i] = static_cast<std::uint8_t>(name[i]);
  }
  descriptor[dbf::type_at] = static_cast<std::uint8_t>(field.type);
  descriptor[dbf::width_at] = field.width;
  descriptor[dbf::decimals_at] = field.decimals;
}

tk_status tk_check_field(std::string_view name, char type, std::uint8_t width,
                         std::uint8_t decimals, tk_field& entry) {
  const fixed_text<10> cut = name;
  if (!name_is_valid(cut)) return tk_status::illegal_name_character;
  if (!is_field_type(type)) return tk_status::bad_field_type;
  if (!width_is_valid(type, width)) return tk_status::bad_field_width;
  // Signed: a numeric field of width 1 has room for no decimals at all.
  if (type == 'N' && (decimals > width - 2 || decimals > 15)) return tk_status::bad_decimals;
  entry.name = cut;
  entry.type = type;
  entry.width = width;
  entry.decimals = decimals;
  return tk_status::ok;
}

tk_status tk_create(std::string_view file_name, std::int16_t n, tk_field_list& fields,
                    console& con) {
  return tablelib::detail::create_table(file_name, n, fields, con, false);
}

tk_status tablelib::detail::create_table(std::string_view file_name, std::int16_t n,
                                         tk_field_list& fields, console& con, bool synced) {
  if (n < 1 || n > most_fields) {
    tk_last_status = tk_status::field_count_out_of_range;
    return tk_last_status;
  }

  std::unique_ptr<tablelib::byte_file> file;
  tk_last_status = tablelib::current_file_system().create(file_name, file);
  if (tk_last_status == tk_status::ok) {
    const console_date date = con.get_date();
    std::array<std::uint8_t, dbf::header_size> header{};
    // Version 0 until the final header: a file left by a failed creation
    // does not open as a table.
    header[dbf::version_at] = 0;
    dbf::store_date(header, date.year, date.month, date.day);
    dbf::store_u32le(header, dbf::record_count_at, 0);
    const auto count = static_cast<std::uint16_t>(n);
    const auto header_length = static_cast<std::uint16_t>(dbf::header_length_for(count));
    dbf::store_u16le(header, dbf::header_length_at, header_length);

    tk_last_status = file->write(header);
    if (tk_last_status == tk_status::ok) {
      header[dbf::version_at] = dbf::version_plain;
      std::array<std::uint8_t, dbf::descriptor_size> descriptor{};
      std::uint16_t record_width = 0;  // at most 128 x 255, well inside 16 bits
      for (std::size_t k = 1; k <= count; ++k) {
        // fixed_text keeps the places after the name's length zero, so the
        // caller's entry is already as the file wants it.
        const tk_field& field = fields[k];
        tablelib::detail::store_descriptor(field, descriptor);
        record_width = static_cast<std::uint16_t>(record_width + field.width);
        if (!is_field_type(field.type)) {
          close_after_failure(*file);
          return tk_status::invalid_field_name_or_type;
        }
        if (field.type == 'M') header[dbf::version_at] = dbf::version_with_memo;
        const tk_status written = file->write(descriptor);
        tk_last_status = written;
        if (written != tk_status::ok) {
          close_after_failure(*file);
          return written;
        }
      }
      tk_last_status = file->write(trailer);
      if (tk_last_status == tk_status::ok) tk_last_status = file->seek(0);
      if (tk_last_status == tk_status::ok) {
        dbf::store_u16le(header, dbf::record_length_at,
                         static_cast<std::uint16_t>(record_width + 1));
        tk_last_status = file->write(header);
      }
      if (tk_last_status == tk_status::ok && synced) tk_last_status = file->sync();
    }
  }

  const tk_status result = tk_last_status;
  if (file == nullptr) return result;
  tk_last_status = file->close();
  // A close can be where the system first reports that the data did not
  // reach the disk; the table is only made when it succeeds.
  return result == tk_status::ok ? tk_last_status : result;
}
