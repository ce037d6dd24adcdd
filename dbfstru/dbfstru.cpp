#include "dbfstru/dbfstru.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/screen_text.h"
#include "dbfstru/dbfstru_detail.h"
#include "tablelib/describe.h"
#include "tablelib/fixed_text.h"
#include "tablelib/tablelib.h"
#include "text/code_page.h"

namespace {

using file_name_text = fixed_text<255>;

constexpr std::string_view title_line = " DISPLAY THE STRUCTURE OF ANY DBASE3'S FILENAME.DBF";
constexpr std::string_view name_prompt =
    "Enter a valid database file name please. ( .dbf extension assumed ) ";
constexpr std::string_view header_line = "Field  Field Name  Type       Width    Dec";
constexpr std::string_view total_label = "** Total **";
constexpr std::string_view extension = ".dbf";
// tk_open's mode argument only sets the handle's open_mode.
constexpr std::int16_t open_mode = 0;
constexpr int name_column_width = 12;

// n copies of c; n outside 0 to 255 is taken as the nearest bound.
fixed_text<255> fill_string(char c, std::int16_t n) {
  std::array<char, 255> buffer;
  buffer.fill(c);
  const auto count = static_cast<std::size_t>(std::clamp<std::int16_t>(n, 0, 255));
  return std::string_view(buffer.data(), count);
}

// Nine characters each, so that the widths line up; other letters, lower
// case included, get no text at all.
std::string_view type_text(char type) {
  switch (type) {
    case 'C':
      return "Character";
    case 'N':
      return "Numeric  ";
    case 'D':
      return "Date     ";
    case 'L':
      return "Logical  ";
    case 'M':
      return "Memo     ";
    default:
      return {};
  }
}

// Opens, lists the directory and closes, whatever each step gives, and
// shows every status: after a failed open the user sees that failure and
// then the two refusals of the empty handle. The directory is listed whole,
// past the 128 fields a field list holds. tk_open finds the name whatever
// the case of its letters, so "sales" also lists SALES.DBF. False when any
// step failed: the user has seen its message.
bool read_structure(const file_name_text file_name, tk_handle& table,
                    std::vector<tk_field>& fields, text::code_page& page, console& con) {
  tk_status status = tk_open(file_name, open_mode, table);
  tk_last_status = status;
  tk_status_text(status, con);
  bool all_ok = status == tk_status::ok;

  status = tk_list_fields(table, fields);
  tk_last_status = status;
  tk_status_text(status, con);
  all_ok = all_ok && status == tk_status::ok;
  // Only an open table has a page, and only an open table has fields.
  if (tk_table_code_page(table, page) != tk_status::ok) page = text::code_page::none;

  status = tk_close(table);
  tk_last_status = status;
  tk_status_text(status, con);
  return all_ok && status == tk_status::ok;
}

// The name is shown as the table's values are, and padded by the columns
// its text takes, so the columns after it line up.
void write_row(console& con, std::size_t k, const tk_field& field, text::code_page page) {
  const std::string name = dbfstru::detail::shown_name(field.name, page);
  con.write_integer(static_cast<std::int64_t>(k), 5);
  con.write_text(fill_string(' ', 2));
  con.write_text(name);
  const auto columns = static_cast<std::int16_t>(console_layer::text_columns(name));
  con.write_text(fill_string(' ', static_cast<std::int16_t>(name_column_width - columns)));
  con.write_text(type_text(field.type));
  con.write_integer(field.width, 7);
  if (field.type == 'N') con.write_integer(field.decimals, 7);
  con.write_line_end();
}

}  // namespace

namespace dbfstru::detail {

std::string shown_name(std::string_view stored, text::code_page page) {
  std::string name;
  text::value_text({reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()}, page,
                   name);
  return name;
}

std::vector<std::size_t> field_offsets(const std::vector<tk_descriptor>& fields) {
  std::vector<std::size_t> offsets;
  offsets.reserve(fields.size() + 1);
  std::size_t offset = 1;  // the deletion flag is byte 0
  for (const tk_descriptor& field : fields) {
    offsets.push_back(offset);
    offset += field.width;
  }
  offsets.push_back(offset);
  return offsets;
}

void write_listing(console& con, const std::vector<tk_field>& fields, text::code_page page) {
  con.write_text(header_line);
  con.write_line_end();
  // Wide enough for the widest directory a header can hold: 2046 fields of
  // 255 bytes.
  std::int32_t width_total = 0;
  for (std::size_t k = 1; k <= fields.size(); ++k) {
    const tk_field& field = fields[k - 1];
    write_row(con, k, field, page);
    width_total += field.width;
  }
  // The record width counts the deletion flag; it is taken from the listed
  // widths, not from the header's record length.
  con.write_text(total_label);
  con.write_integer(width_total + 1, 24);
  con.write_line_end();
}

}  // namespace dbfstru::detail

int run_dbfstru(console& con) {
  con.write_text(title_line);
  con.write_line_end();
  con.write_text(name_prompt);

  const std::string line = con.read_line(file_name_text::capacity);
  const file_name_text typed = std::string_view(line);
  // Appended always, whatever the name already ends in, then cut.
  file_name_text file_name = typed;
  file_name.append(extension);

  tk_handle table;
  std::vector<tk_field> fields;
  text::code_page page = text::code_page::none;
  const bool listed = read_structure(file_name, table, fields, page, con);
  dbfstru::detail::write_listing(con, fields, page);

  // The listing is shown either way; the exit code tells a script whether
  // it is the table's.
  const int exit_code = listed ? 0 : failure_exit_code;
  con.end_program(exit_code);
  return exit_code;
}
