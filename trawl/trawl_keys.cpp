#include "trawl/trawl_keys.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_layer.h"
#include "console/json.h"
#include "tablelib/keyword_table.h"
#include "tablelib/tablelib.h"
#include "trawl/keyword_search.h"

namespace trawl::detail {

namespace {

namespace keyword_table = tablelib::keyword_table;

void report_table(list_output& out, std::string_view what, tk_status status) {
  std::string line = "trawl: ";
  line += keyword_table::file_name;
  line += ": ";
  line += what;
  line += tk_message_line(status, true);
  out.report(line);
}

// The words met, each with the number of records it was met in. A map
// keeps them in the order they are written: by their UTF-8 bytes, which
// is the order of their characters.
using word_counts = std::map<std::string, std::int64_t, std::less<>>;

void append_word(std::string& text, std::string_view word, std::int64_t records,
                 list_format format) {
  if (format == list_format::json) {
    console_layer::json_writer json;
    json.begin_object().name("key").string(word).name("records").number(records).end_object();
    text += json.text();
    text += '\n';
    return;
  }
  // A key's text holds no tab or line end: controls read as their glyphs.
  text += word;
  text += '\t';
  text += console_layer::decimal_text(records);
  text += format == list_format::nul ? '\0' : '\n';
}

}  // namespace

int run_trawl_keys(const command_line& line, list_output& out) {
  tk_handle table;
  const tk_status opened = open_keyword_table(table);
  tk_last_status = opened;
  if (opened != tk_status::ok) {
    report_table(out, "", opened);
    return list_error_exit;
  }

  bool failed = false;
  word_counts counts;
  {
    keyword_search search(table);
    if (const tk_status memory = search.take_memory(); memory != tk_status::ok) {
      report_table(out, "", memory);
      static_cast<void>(tk_close(table));  // the failure told is the memory's
      return list_error_exit;
    }
    const std::vector<std::string_view> words(line.key_words.begin(), line.key_words.end());
    search.start(words);
    const std::size_t next_key = words.size();
    std::string key;
    for (search_event event; (event = search.next()) != search_event::end;) {
      switch (event) {
        case search_event::unreadable:
          failed = true;
          report_table(out,
                       "record " +
                           console_layer::decimal_text(
                               static_cast<std::int64_t>(search.record_number())) +
                           ": ",
                       search.status());
          break;
        case search_event::field_failed:
          failed = true;
          report_table(out,
                       "field " + std::string(keyword_table::field_names[search.field()]) + ": ",
                       search.status());
          break;
        case search_event::match:
          search.key_text(next_key, key);
          if (!key.empty()) ++counts[key];
          break;
        case search_event::end:
          break;
      }
    }
  }
  const tk_status closed = tk_close(table);
  tk_last_status = closed;
  if (closed != tk_status::ok) {
    failed = true;
    report_table(out, "", closed);
  }
  std::string text;
  for (const auto& [word, records] : counts) {
    text.clear();
    append_word(text, word, records, line.format);
    out.write(text);
  }
  out.flush();
  if (failed) return list_error_exit;
  return counts.empty() ? list_none_exit : list_found_exit;
}

}  // namespace trawl::detail
