#include "trawl/trawl_list.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console_layer.h"
#include "console/json.h"
#include "tablelib/keyword_table.h"
#include "tablelib/scan.h"
#include "tablelib/tablelib.h"
#include "trawl/keyword_search.h"
#include "trawl/table_messages.h"

namespace trawl::detail {

namespace {

namespace keyword_table = tablelib::keyword_table;

constexpr std::string_view output_place = "--list";

// Buffered as the console's output is, but a failed write is said in the
// words of the other modes for scripts: what could not be written, and why.
class standard_output : public list_output {
 public:
  void write(std::string_view bytes) override {
    pending_ += bytes;
    if (pending_.size() >= capacity) flush();
  }
  void flush() override {
    if (pending_.empty()) return;
    if (!console_layer::write_all(STDOUT_FILENO, pending_)) failed();
    pending_.clear();
  }
  void report(std::string_view line) override {
    std::string text(line);
    text += '\n';
    // Standard error may be gone; the exit code still tells.
    static_cast<void>(console_layer::write_all(STDERR_FILENO, text));
  }

 private:
  static constexpr std::size_t capacity = 4096;

  [[noreturn]] void failed() {
    // A reader that has gone ends it quietly, as it ends the other tools.
    if (errno == EPIPE) console_layer::output_failed(output_place);
    report(write_failure_line("the list", errno));
    // The table was only read: nothing is lost by ending here.
    console_layer::run_exit_hook();
    _exit(list_error_exit);
  }

  std::string pending_;
};

void report_table(list_output& out, std::string_view message) { out.report(table_line(message)); }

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
  line += "{\"record\": ";
  line += console_layer::decimal_text(static_cast<std::int64_t>(search.record_number()));
  line += ", \"file\": ";
  // A name from the disk may hold any bytes; every line stays valid JSON.
  console_layer::append_json_string(line, handed, console_layer::stray_byte::replacement);
  line += ", \"keys\": [";
  for (std::size_t k = 0; k < keyword_table::key_count; ++k) {
    if (k != 0) line += ", ";
    search.key_text(k, key);
    console_layer::append_json_string(line, key);
  }
  line += "]}\n";
}

}  // namespace

std::unique_ptr<list_output> open_standard_output() { return std::make_unique<standard_output>(); }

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

int run_trawl_list(const command_line& line, list_output& out) {
  tk_handle table;
  const tk_status opened = open_keyword_table(table);
  tk_last_status = opened;
  if (opened != tk_status::ok) {
    out.report(open_failure_line(opened));
    return list_error_exit;
  }

  bool found = false;
  bool failed = false;
  // Said before the matches, as a damaged header is found before them.
  std::vector<std::string> told;
  const bool looked = header_lines(table, told);
  for (const std::string& said : told) out.report(said);
  failed = !told.empty();
  if (!looked) {
    static_cast<void>(tk_close(table));  // the failure told is the read's
    return list_error_exit;
  }
  {
    // The records the file holds, whatever a damaged header says.
    keyword_search search(table, tk_walk::as_held);
    if (const tk_status memory = search.take_memory(); memory != tk_status::ok) {
      out.report(open_failure_line(memory));
      static_cast<void>(tk_close(table));  // the failure told is the memory's
      return list_error_exit;
    }
    std::vector<std::string_view> words(line.key_words.begin(), line.key_words.end());
    search.start(words, {line.any_place,
                         line.ignore_case ? letter_case::ignored : letter_case::exact});
    tablelib::name_finder finder;
    file_name name;
    std::string key;
    std::string text;
    for (search_event event; (event = search.next()) != search_event::end;) {
      switch (event) {
        case search_event::unreadable:
          failed = true;
          report_table(out, "cannot read record " +
                                console_layer::decimal_text(
                                    static_cast<std::int64_t>(search.record_number())) +
                                ": " + status_words(search.status()));
          break;
        case search_event::field_failed:
          failed = true;
          report_table(out, "no field " + std::string(keyword_table::field_names[search.field()]));
          break;
        case search_event::match:
          found = true;
          append_match(search, line.format, finder, name, key, text);
          out.write(text);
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
    report_table(out, "cannot close: " + status_words(closed));
  }
  out.flush();
  if (failed) return list_error_exit;
  return found ? list_found_exit : list_none_exit;
}

}  // namespace trawl::detail
