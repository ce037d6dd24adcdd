#include "trawl/trawl_list.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console_layer.h"
#include "console/json.h"
#include "tablelib/keyword_table.h"
#include "tablelib/scan.h"
#include "tablelib/tablelib.h"
#include "trawl/keyword_search.h"
#include "trawl/scripted_search.h"
#include "trawl/table_messages.h"

namespace trawl::detail {

namespace {

namespace keyword_table = tablelib::keyword_table;

// One match as --list writes it, in line; the buffers are kept from one
// match to the next, and so is the finder of the names.
void append_match(const keyword_search& search, list_format format, tablelib::name_finder& finder,
                  file_name& name, std::string& key, std::string& line) {
  search.take_file_name(name);
  const std::string handed = handed_name(name, finder);
  line.clear();
  if (format != list_format::json) {
    line += handed;
    line += format == list_format::nul ? '\0' : '\n';
    return;
  }
  console_layer::json_writer json;
  json.begin_object()
      .name("record")
      .number(static_cast<std::int64_t>(search.record_number()))
      // A name from the disk may hold any bytes; every line stays valid JSON.
      .name("file")
      .string(handed, console_layer::stray_byte::replacement)
      .name("keys")
      .begin_array();
  for (std::size_t k = 0; k < keyword_table::key_count; ++k) {
    search.key_text(k, key);
    json.string(key);
  }
  json.end_array().end_object();
  line += json.text();
  line += '\n';
}

}  // namespace

bool look_at_table(std::vector<std::string>& lines) {
  lines.clear();
  tk_handle table;
  const tk_status opened = open_keyword_table(table);
  tk_last_status = opened;
  if (opened != tk_status::ok) {
    lines.push_back(open_failure_line(opened));
    return false;
  }
  const bool looked = header_lines(table, lines);
  static_cast<void>(tk_close(table));  // only read; the screen opens it again
  return looked;
}

int run_trawl_list(const command_line& line, standard_streams& out) {
  bool found = false;
  tablelib::name_finder finder;
  file_name name;
  std::string key;
  std::string text;
  const search_run run = run_scripted_search(line, out, [&](const keyword_search& search) {
    found = true;
    append_match(search, line.format, finder, name, key, text);
    out.write_bytes(text);
  });
  if (run == search_run::not_run) return list_error_exit;
  out.flush();
  if (run == search_run::said) return list_error_exit;
  return found ? list_found_exit : list_none_exit;
}

}  // namespace trawl::detail
