/*
 * Runs one search of the keyword table and sums up its outcome as a search_run. Control passes
 * through the open, the look at the header and the memory the search takes; a failure in one of
 * these returns not_run before on_match is ever called. After that a loop takes one event at a
 * time from the search, and a failure there is reported and remembered in a flag while the walk
 * goes on. The results of the open and the close are also left in tk_last_status.
 */
#include "trawl/scripted_search.h"

#include <string>
#include <string_view>
#include <vector>

#include "console/console_layer.h"
#include "tablelib/keyword_table.h"
#include "tablelib/tablelib.h"
#include "trawl/table_messages.h"

namespace trawl::detail {

namespace {

void report_table(standard_streams& out, std::string_view message) {
  report_line(out, table_line(message));
}

}  // namespace

search_run run_scripted_search(const command_line& line, standard_streams& out,
                               const std::function<void(const keyword_search&)>& on_match) {
  tk_handle table;
  const tk_status opened = open_keyword_table(table);
  tk_last_status = opened;
  if (opened != tk_status::ok) {
    report_line(out, open_failure_line(opened));
    return search_run::not_run;
  }

  // Said before the matches, as a damaged header is found before them.
  std::vector<std::string> told;
  const bool looked = header_lines(table, told);
  for (const std::string& said : told) report_line(out, said);
  // Damage in the header alone makes the result said, even when the walk then finds nothing else
  // to report.
  bool failed = !told.empty();
  if (!looked) {
    static_cast<void>(tk_close(table));  // the failure told is the read's
    return search_run::not_run;
  }
  {
    // The records the file holds, whatever a damaged header says.
    keyword_search search(table, tk_walk::as_held);
    if (const tk_status memory = search.take_memory(); memory != tk_status::ok) {
      report_line(out, open_failure_line(memory));
      static_cast<void>(tk_close(table));  // the failure told is the memory's
      return search_run::not_run;
    }
    const std::vector<std::string_view> words(line.key_words.begin(), line.key_words.end());
    search.start(words,
                 {line.any_place, line.ignore_case ? letter_case::ignored : letter_case::exact});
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
          report_table(out, "no field " + std::string(tablelib::keyword_table::field_names
                                                          [search.field()]));
          break;
        case search_event::match:
          // The search itself is handed over, standing on the match, so on_match has to take what
          // it wants before next() moves on.
          on_match(search);
          break;
        case search_event::end:
          break;
      }
    }
  }
  // The search built on this table went with the block above, so it is gone before the close. A
  // close that fails gives said, not not_run, since the matches have already been handed on.
  const tk_status closed = tk_close(table);
  tk_last_status = closed;
  if (closed != tk_status::ok) {
    failed = true;
    report_table(out, "cannot close: " + status_words(closed));
  }
  return failed ? search_run::said : search_run::done;
}

}  // namespace trawl::detail
