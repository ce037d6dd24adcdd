// The modes that rewrite the whole table and keep its records: a new
// FILENAME width, and packing away the deleted records. The library does
// the rewriting under the adders' lock; here are the words for the user.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/screen_text.h"
#include "tablelib/files.h"
#include "tablelib/keyword_table.h"
#include "tablelib/tablelib.h"
#include "tablelib/write.h"
#include "trawlmk/trawlmk.h"

namespace {

namespace keyword_table = tablelib::keyword_table;

constexpr int done_exit_code = 0;
// Done, but the line that says so could not be written.
constexpr int unreported_exit_code = 1;
constexpr int failed_exit_code = 2;

int end(console& con, int code) {
  con.end_program(code);
  return code;
}

int fail_on_table(console& con, standard_streams& streams, const tk_rewrite_result& result,
                  tk_status status) {
  const std::string name =
      result.replaced_name.empty() ? std::string(keyword_table::file_name) : result.replaced_name;
  streams.report("trawlmk: " + name + ": " + trawlmk::detail::plain_words(status) +
                 "; the table is as it was");
  return end(con, failed_exit_code);
}

// The line that tells what was done, then where the old table is kept.
int done(console& con, standard_streams& streams, const tk_rewrite_result& result,
         const std::string& line) {
  std::string why;
  const bool told = streams.write_line(line, why);
  if (result.kept) streams.report(trawlmk::detail::kept_copy_line(result));
  if (!told) {
    streams.report("trawlmk: " + line + " But standard output could not be written: " + why);
    return end(con, unreported_exit_code);
  }
  return end(con, done_exit_code);
}

std::string records_text(std::int32_t n) {
  return std::to_string(n) + (n == 1 ? " record" : " records");
}

// The value as the user typed it: decoded from the table's code page.
std::string shown_value(const std::string& stored) {
  tk_handle table;
  text::code_page page = text::code_page::none;
  if (tk_open(keyword_table::file_name, 0, table) == tk_status::ok) {
    static_cast<void>(tk_table_code_page(table, page));  // the table is open
    static_cast<void>(tk_close(table));  // only read
  }
  std::string text;
  text::value_text({reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()}, page,
                   text);
  return text;
}

}  // namespace

bool trawlmk::detail::holds_records() {
  tk_handle table;
  tk_status opened = tk_status::ok;
  {
    const tk_file_mode reading(tablelib::read_deny_none);
    opened = tk_open(keyword_table::file_name, 0, table);
  }
  if (opened != tk_status::ok) {
    // No table, or a file that is none, is made anew; a table that could
    // not be read may hold records, and the rewrite says why it cannot.
    switch (opened) {
      case tk_status::file_not_found:
      case tk_status::path_not_found:
      case tk_status::short_read:
      case tk_status::invalid_operation:
      case tk_status::not_dbf_format:
        return false;
      default:
        return true;
    }
  }
  std::int32_t count = 0;
  const bool holds = tk_record_count(table, count) == tk_status::ok && count > 0;
  static_cast<void>(tk_close(table));  // only read
  return holds;
}

int trawlmk::detail::widen_table(console& con, standard_streams& streams, std::uint8_t width) {
  tk_field_list fields;
  std::size_t k = 0;
  for (const field_definition& definition : keyword_definitions(width)) {
    // The keyword table's own definitions: they pass.
    static_cast<void>(tk_check_field(definition.name, definition.type, definition.width,
                                     definition.decimals, fields[++k]));
  }
  tk_rewrite_result result;
  const tk_status status =
      tk_rewrite_table(keyword_table::file_name, copy_name, static_cast<std::int16_t>(k), fields,
                       false, con, result);
  tk_last_status = status;
  if (status == tk_status::bad_field_width) {
    const std::string value = shown_value(result.refused_value);
    streams.report("trawlmk: record " + std::to_string(result.refused_record) + ": " +
                   console_layer::quoted_text(value) + " is " +
                   std::to_string(result.refused_value.size()) + " bytes; " + result.refused_field +
                   " " + std::to_string(width) + " wide would not hold it; the table is as it was");
    return end(con, failed_exit_code);
  }
  if (status == tk_status::invalid_field_name_or_type) {
    // A table of other fields: widening it would lose them.
    streams.report("trawlmk: " + result.replaced_name + " is no keyword table: its field " +
                   result.refused_field + " has no place in one; the table is as it was");
    return end(con, failed_exit_code);
  }
  if (status != tk_status::ok) return fail_on_table(con, streams, result, status);
  return done(con, streams, result,
              std::string(keyword_table::file_name) + " now has FILENAME " +
                  std::to_string(width) + " wide: " + records_text(result.kept_records) +
                  " kept.");
}

int trawlmk::detail::pack_table(console& con, standard_streams& streams) {
  tk_field_list none;
  tk_rewrite_result result;
  const tk_status status =
      tk_rewrite_table(keyword_table::file_name, copy_name, 0, none, true, con, result);
  tk_last_status = status;
  if (status != tk_status::ok) return fail_on_table(con, streams, result, status);
  return done(con, streams, result,
              std::string(keyword_table::file_name) + " packed: " +
                  records_text(result.kept_records) + " kept, " +
                  std::to_string(result.dropped_records) + " deleted " +
                  (result.dropped_records == 1 ? "record" : "records") + " dropped.");
}
