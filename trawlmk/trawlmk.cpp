/*
 * Creates the keyword table on a console. Both public run_trawlmk functions build the five field
 * definitions and pass them to the detail run_trawlmk, with or without streams. That one prints a
 * title, checks the definitions one by one into a tk_field_list, and gives the list to
 * tk_replace_table. A single tk_status carries the outcome from step to step, is copied to
 * tk_last_status for others to read, and at the end becomes the exit code.
 */
#include "trawlmk/trawlmk.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "tablelib/keyword_table.h"
#include "tablelib/tablelib.h"
#include "tablelib/write.h"

namespace {

using trawlmk::detail::field_definition;

namespace keyword_table = tablelib::keyword_table;

}  // namespace

// The fields the search program reads, in this order.
std::array<field_definition, keyword_table::field_count> trawlmk::detail::keyword_definitions(
    std::uint8_t file_name_width) {
  std::array<field_definition, keyword_table::field_count> definitions{};
  for (std::size_t k = 0; k < definitions.size(); ++k) {
    // FILENAME alone takes the width passed in: with 40 it is 40 bytes wide and the four key
    // fields keep field_width.
    definitions[k] = {keyword_table::field_names[k], keyword_table::field_type,
                      k == keyword_table::file_name_field ? file_name_width
                                                          : keyword_table::field_width,
                      0};
  }
  return definitions;
}

std::string trawlmk::detail::kept_copy_line(const tk_rewrite_result& replaced) {
  return "trawlmk: the old " + replaced.replaced_name + " (" +
         std::to_string(replaced.old_records) +
         (replaced.old_records == 1 ? " record" : " records") + ") is kept as " +
         std::string(copy_name);
}

int trawlmk::detail::run_trawlmk(console& con, std::span<const field_definition> definitions,
                                 standard_streams* streams) {
  con.write_text(" CREATING ");
  con.write_text(keyword_table::file_name);
  con.write_char(' ');
  con.write_line_end();

  tk_status status = tk_status::ok;
  tk_field_list fields;
  std::size_t k = 0;
  for (const field_definition& definition : definitions) {
    // Definitions beyond the capacity of the list are dropped, so that fields[k] stays inside it;
    // k ends as the number of fields given to tk_replace_table.
    if (k == tk_field_list::capacity) break;
    ++k;
    status = tk_check_field(definition.name, definition.type, definition.width,
                            definition.decimals, fields[k]);
    tk_last_status = status;
    // For ok this shows nothing; for a failure it shows the message and waits for one line.
    tk_status_text(status, con);
    if (status != tk_status::ok) break;
  }
  // A definition that fails its check has had its message: nothing more.
  tk_rewrite_result replaced;
  if (status == tk_status::ok) {
    // The table is replaced only once what it held is safe in the copy,
    // and under the lock of those who add to it.
    status = tk_replace_table(keyword_table::file_name, copy_name, static_cast<std::int16_t>(k),
                              fields, con, replaced);
    tk_last_status = status;
    tk_status_text(status, con);
    if (status == tk_status::ok) {
      con.write_char(' ');
      con.write_text(keyword_table::file_name);
      con.write_text(" Successfully Created.");
    } else {
      con.write_text(" Can`t Create Database. ");
    }
    con.write_line_end();
  }
  // The screen is as it always was; who replaced records hears of them here.
  if (status == tk_status::ok && replaced.kept && replaced.old_records > 0 && streams != nullptr) {
    streams->report(trawlmk::detail::kept_copy_line(replaced));
  }

  const int exit_code = status == tk_status::ok ? 0 : failure_exit_code;
  // A real console ends the process here, so the report on standard error has to come before it.
  con.end_program(exit_code);
  return exit_code;
}

int run_trawlmk(console& con) {
  return trawlmk::detail::run_trawlmk(
      con, trawlmk::detail::keyword_definitions(keyword_table::field_width));
}

int run_trawlmk(console& con, standard_streams& streams) {
  return trawlmk::detail::run_trawlmk(
      con, trawlmk::detail::keyword_definitions(keyword_table::field_width), &streams);
}
