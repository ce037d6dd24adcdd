#include "trawlmk/record_modes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "console/screen_text.h"
#include "tablelib/dbf_format.h"
#include "tablelib/keyword_table.h"
#include "tablelib/tablelib.h"
#include "text/blanks.h"
#include "trawlmk/given_records.h"

namespace trawlmk::detail {

namespace {

namespace dbf = tablelib::dbf;
namespace keyword_table = tablelib::keyword_table;

constexpr int done_exit_code = 0;
// --remove, --rename, --prune: nothing matched. --add: the records are in,
// but the report of them could not be written.
constexpr int none_exit_code = 1;
constexpr int added_unreported_exit_code = 1;
constexpr int refused_exit_code = 2;

// Refusals and warnings of one kind shown one by one up to this many; the
// rest are only counted.
constexpr std::size_t shown_lines = 10;

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}


// Lines of one kind: the first few written, the rest counted.
class capped_lines {
 public:
  explicit capped_lines(trawlmk_streams& streams) : streams_(streams) {}
  void write(std::string_view line) {
    if (++count_ <= shown_lines) streams_.write_error("trawlmk: " + std::string(line));
  }
  std::size_t count() const { return count_; }
  std::size_t hidden() const { return count_ > shown_lines ? count_ - shown_lines : 0; }

 private:
  trawlmk_streams& streams_;
  std::size_t count_ = 0;
};

// Where a record came from, for its messages.
std::string place_of(const given_record& record) {
  return record.line == 0 ? std::string() : "line " + std::to_string(record.line) + ": ";
}

std::string padded(std::string bytes, std::size_t width) {
  bytes.resize(width, ' ');
  return bytes;
}

// The steps every mode shares: the table opened and its fields found, its
// failures reported, and the program ended.
class keyword_run {
 public:
  explicit keyword_run(const mode_context& context) : c_(context) {}
  keyword_run(const keyword_run&) = delete;
  keyword_run& operator=(const keyword_run&) = delete;

  bool open() {
    const tk_status status = tk_open(keyword_table::file_name, 1, table_);
    tk_last_status = status;
    if (status == tk_status::file_not_found || status == tk_status::path_not_found) {
      error("no " + std::string(keyword_table::file_name) + " in " +
            c_.streams.working_directory() + " (trawlmk with no argument creates one)");
      return false;
    }
    if (status != tk_status::ok) {
      table_error(status, "");
      return false;
    }
    std::vector<std::string> problems;
    if (!find_layout(table_, layout_, problems)) {
      for (const std::string& p : problems) error(p);
      return false;
    }
    return true;
  }

  // The table closed; false, reported, when the close fails.
  bool close(std::string_view after) {
    const tk_status status = tk_close(table_);
    tk_last_status = status;
    if (status == tk_status::ok) return true;
    table_error(status, after);
    return false;
  }

  void error(std::string_view text) { c_.streams.write_error("trawlmk: " + std::string(text)); }
  void table_error(tk_status status, std::string_view after) {
    error(std::string(keyword_table::file_name) + ": " + plain_words(status) + std::string(after));
  }

  // The lines on standard output, then the exit code: `unreported_code`
  // with a word on standard error when they cannot be written.
  int report(const std::vector<std::string>& lines, std::string_view done, int code,
             int unreported_code) {
    std::string why;
    for (const std::string& line : lines) {
      if (!c_.streams.write_output(line, why)) {
        error(std::string(done) + ", but standard output could not be written: " + why);
        return end(unreported_code);
      }
    }
    return end(code);
  }

  int end(int code) {
    c_.con.end_program(code);
    return code;
  }

  // Whether a stored name (trailing blanks dropped) names a file, as the
  // viewer finds it: by its bytes, else by its text.
  bool names_a_file(std::string_view bytes) {
    if (c_.files.names_a_file(bytes)) return true;
    const std::string text = text_of(bytes);
    return text != bytes && c_.files.names_a_file(text);
  }

  std::string text_of(std::string_view bytes) const {
    const std::span<const std::uint8_t> value(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size());
    std::string text;
    text::value_text(value, text::value_code_page(value, layout_.read_page), text);
    return text;
  }

  const field_place& place(std::size_t k) const { return layout_.places[k]; }
  const keyword_layout& layout() const { return layout_; }
  tk_handle& table() { return table_; }

 private:
  const mode_context& c_;
  tk_handle table_;
  keyword_layout layout_;
};

// A record's values checked and in the table's bytes.
struct checked_record {
  std::string problem;             // the first, or empty
  std::vector<std::string> bytes;  // each value in the table's page, when none is refused
  std::size_t wide_name = 0;       // bytes of a name refused for its width, else 0
};

checked_record check_record(const keyword_run& run, const given_record& record, bool from_input,
                            bool adding) {
  checked_record checked;
  if (record.values.size() > keyword_table::field_count) {
    checked.problem = "more than four key words";
    return checked;
  }
  if (record.values.empty() ||
      record.values.front().find_first_not_of(' ') == std::string_view::npos) {
    checked.problem = "no file name";
    return checked;
  }
  if (adding && from_input && !record.tab) {
    checked.problem = "no tab: the name and the key words are separated by tabs";
    return checked;
  }
  for (std::size_t k = 0; k < record.values.size(); ++k) {
    const checked_value value = check_value(record.values[k], run.place(k), run.layout().page);
    if (k == keyword_table::file_name_field && value.too_wide) checked.wide_name = value.size;
    if (!value.problem.empty()) {
      if (checked.problem.empty()) checked.problem = value.problem;
    } else {
      checked.bytes.push_back(value.bytes);
    }
  }
  if (!checked.problem.empty()) return checked;
  const bool no_key = std::all_of(record.values.begin() + 1, record.values.end(),
                                  [](std::string_view v) { return v.empty(); });
  if (adding && no_key) checked.problem = "no key word: no search can find this record";
  return checked;
}

// The last line of a run that refused records: how many, and what would
// hold the longest name refused for its width.
void report_refusals(keyword_run& run, const capped_lines& refused, bool from_input,
                     std::size_t widest_name, std::string_view nothing) {
  std::string line;
  if (from_input) {
    line = plural(refused.count(), "line", "lines") + " refused";
    if (refused.hidden() != 0) line += " (" + std::to_string(refused.hidden()) + " not shown)";
    line += ", ";
  }
  line += nothing;
  if (widest_name != 0) {
    const std::string n = std::to_string(widest_name);
    line += (from_input ? "; the longest name is " : "; the name is ") + n + " bytes";
    line += widest_name > widest_file_name
                ? ", more than a FILENAME can hold (" + std::to_string(widest_file_name) + ")"
                : ": trawlmk --filename-width " + n + " widens the table and keeps its records";
  }
  if (from_input || widest_name != 0) run.error(line);
}

}  // namespace

std::string plain_words(tk_status status) {
  const std::int16_t code = tk_code(status);
  if (code >= 150 && code < 200) return "input/output error";
  switch (status) {
    case tk_status::file_not_found:
      return "no such file";
    case tk_status::path_not_found:
      return "no such directory";
    case tk_status::access_denied:
      return "permission denied: it may not be written";
    case tk_status::too_many_open_files:
      return "too many open files";
    case tk_status::short_read:
      return "the file ends inside its header: not a table";
    case tk_status::short_write:
      return "the disk is full, or the file has reached its size limit";
    case tk_status::invalid_operation:
      return "not a dBASE III table";
    case tk_status::not_dbf_format:
      return "not a dBASE III table, or a damaged one (dbfstru --check tells more)";
    case tk_status::no_memory:
      return "not enough memory";
    case tk_status::record_number_out_of_range:
      return "a table holds at most 2147483647 records";
    default:
      return tk_message_line(status, false);
  }
}

int add_records(const mode_context& context, const std::vector<given_record>& records,
                bool from_input) {
  keyword_run run(context);
  if (!run.open()) return run.end(refused_exit_code);
  const keyword_layout& layout = run.layout();

  std::vector<std::uint8_t> bytes;
  bytes.reserve(records.size() * layout.record_length);
  capped_lines refused(context.streams);
  std::size_t widest_name = 0;
  for (const given_record& record : records) {
    const checked_record checked = check_record(run, record, from_input, true);
    widest_name = std::max(widest_name, checked.wide_name);
    if (!checked.problem.empty()) {
      refused.write(place_of(record) + checked.problem);
      continue;
    }
    if (refused.count() != 0) continue;
    const std::size_t at = bytes.size();
    bytes.resize(at + layout.record_length, ' ');  // the deletion flag, and blank fields
    for (std::size_t k = 0; k < checked.bytes.size(); ++k) {
      std::copy(checked.bytes[k].begin(), checked.bytes[k].end(),
                bytes.begin() + static_cast<std::ptrdiff_t>(at + layout.places[k].offset));
    }
  }
  if (refused.count() != 0) {
    report_refusals(run, refused, from_input, widest_name, "nothing added");
    return run.end(refused_exit_code);
  }

  std::array<tk_byte_range, keyword_table::field_count> values{};
  for (std::size_t k = 0; k < values.size(); ++k)
    values[k] = {layout.places[k].offset, layout.places[k].width};
  std::vector<bool> added;
  const tk_status status = tk_append_new_records(run.table(), bytes, values, context.con, added);
  tk_last_status = status;
  if (status != tk_status::ok) {
    run.table_error(status, "; no record added");
    return run.end(refused_exit_code);
  }
  if (!run.close("")) return run.end(refused_exit_code);

  // Warnings for what went in: records that a search by place cannot
  // find, names that name no file here.
  capped_lines blank_first(context.streams);
  capped_lines missing(context.streams);
  std::vector<const given_record*> missing_records;
  std::size_t count = 0;
  for (std::size_t k = 0; k < added.size(); ++k) {
    if (!added[k]) continue;
    ++count;
    const given_record& record = records[k];
    if (record.values.size() < 2 || record.values[1].empty()) {
      blank_first.write(
          place_of(record) +
          "KEY_1 is blank: only a search for key words in any place finds this record");
    }
    const std::span<const std::uint8_t> record_bytes(bytes.data() + k * layout.record_length,
                                                     layout.record_length);
    if (!run.names_a_file(text::trim_blanks(field_bytes(record_bytes, layout.places[0])))) {
      missing_records.push_back(&record);
    }
  }
  if (blank_first.hidden() != 0) {
    run.error(plural(blank_first.hidden(), "more record", "more records") + " with a blank KEY_1");
  }
  for (const given_record* record : missing_records) {
    missing.write(place_of(*record) + console_layer::quoted_text(record->values[0]) +
                  " names no file here; added all the same");
  }
  if (missing.hidden() != 0) {
    run.error(plural(missing.hidden(), "more name names", "more names name") + " no file here");
  }

  const std::size_t there = added.size() - count;
  std::string line =
      plural(count, "record", "records") + " added to " + std::string(keyword_table::file_name);
  if (there != 0) line += ", " + std::to_string(there) + " already there";
  return run.report({line + "."}, plural(count, "record", "records") + " added", done_exit_code,
                    added_unreported_exit_code);
}

namespace {

// Marks deleted the live records that one of the given ones names: by
// name alone, or by name and the four key words.
class remover final : public tk_record_editor {
 public:
  explicit remover(const keyword_layout& layout) : layout_(layout) {}

  void add(const std::vector<std::string>& values) {
    target t;
    t.any_keys = values.size() == 1;
    for (std::size_t k = 1; k < keyword_table::field_count; ++k) {
      t.keys += padded(k < values.size() ? values[k] : std::string(), layout_.places[k].width);
    }
    targets_[padded(values.front(), layout_.places[0].width)].push_back(std::move(t));
  }

  bool edit(std::int32_t, std::span<std::uint8_t> record) override {
    if (record[0] != dbf::active_flag) return false;
    const auto found = targets_.find(std::string(field_bytes(record, layout_.places[0])));
    if (found == targets_.end()) return false;
    std::string keys;
    for (std::size_t k = 1; k < keyword_table::field_count; ++k) {
      keys += field_bytes(record, layout_.places[k]);
    }
    const bool named = std::any_of(found->second.begin(), found->second.end(),
                                   [&](const target& t) { return t.any_keys || t.keys == keys; });
    if (named) record[0] = dbf::deleted_flag;
    return named;
  }

 private:
  struct target {
    bool any_keys = false;
    std::string keys;  // the four, each padded to its field
  };
  const keyword_layout& layout_;
  std::unordered_map<std::string, std::vector<target>> targets_;
};

}  // namespace

int remove_records(const mode_context& context, const std::vector<given_record>& records,
                   bool from_input) {
  keyword_run run(context);
  if (!run.open()) return run.end(refused_exit_code);

  remover editor(run.layout());
  capped_lines refused(context.streams);
  for (const given_record& record : records) {
    const checked_record checked = check_record(run, record, from_input, false);
    if (!checked.problem.empty()) {
      refused.write(place_of(record) + checked.problem);
    } else {
      editor.add(checked.bytes);
    }
  }
  if (refused.count() != 0) {
    report_refusals(run, refused, from_input, 0, "nothing removed");
    return run.end(refused_exit_code);
  }

  std::size_t changed = 0;
  const tk_status status = tk_edit_records(run.table(), editor, context.con, changed);
  if (status != tk_status::ok) {
    run.table_error(status, "; no record removed");
    return run.end(refused_exit_code);
  }
  if (!run.close("")) return run.end(refused_exit_code);
  const std::string done = plural(changed, "record", "records") + " removed";
  return run.report({done + " from " + std::string(keyword_table::file_name) + "."}, done,
                    changed != 0 ? done_exit_code : none_exit_code, refused_exit_code);
}

namespace {

// The five values of a record, as one key.
std::string values_of(std::span<const std::uint8_t> record, const keyword_layout& layout) {
  std::string key;
  for (const field_place& place : layout.places) {
    key += field_bytes(record, place);
    key += '\0';
  }
  return key;
}

// Gives the new name to every live record of the old one. A record that
// the new name makes equal to a live record is marked deleted instead, as
// --add would not add it again: a move onto a name the index holds keeps
// its key words once.
class renamer final : public tk_record_editor {
 public:
  renamer(const keyword_layout& layout, std::string from, std::string to)
      : layout_(layout),
        place_(layout.places[keyword_table::file_name_field]),
        from_(padded(std::move(from), place_.width)),
        to_(padded(std::move(to), place_.width)) {}

  bool looks_first() const override { return true; }
  void look(std::int32_t, std::span<const std::uint8_t> record) override {
    // Only a record of the new name can equal one renamed.
    if (record[0] == dbf::active_flag && field_bytes(record, place_) == to_) {
      live_.insert(values_of(record, layout_));
    }
  }

  bool edit(std::int32_t, std::span<std::uint8_t> record) override {
    if (record[0] != dbf::active_flag || field_bytes(record, place_) != from_) return false;
    std::copy(to_.begin(), to_.end(), record.begin() + place_.offset);
    if (live_.insert(values_of(record, layout_)).second) {
      ++renamed_;
    } else {
      std::copy(from_.begin(), from_.end(), record.begin() + place_.offset);
      record[0] = dbf::deleted_flag;
    }
    return true;
  }

  std::size_t renamed() const { return renamed_; }

 private:
  const keyword_layout& layout_;
  const field_place& place_;
  std::string from_;
  std::string to_;
  std::unordered_set<std::string> live_;
  std::size_t renamed_ = 0;
};

}  // namespace

int rename_records(const mode_context& context, std::string_view old_name,
                   std::string_view new_name) {
  keyword_run run(context);
  if (!run.open()) return run.end(refused_exit_code);

  std::string names[2];
  std::size_t widest_name = 0;
  bool refused = false;
  for (std::size_t k = 0; k < 2; ++k) {
    const std::string_view name = k == 0 ? old_name : new_name;
    std::string problem = "no file name";
    if (name.find_first_not_of(' ') != std::string_view::npos) {
      const checked_value value = check_value(name, run.place(0), run.layout().page);
      problem = value.problem;
      names[k] = value.bytes;
      // A name too wide for the field cannot be any record's.
      if (k == 1 && value.too_wide) widest_name = value.size;
    }
    if (!problem.empty()) {
      run.error(std::string(k == 0 ? "OLD: " : "NEW: ") + problem);
      refused = true;
    }
  }
  if (refused) {
    report_refusals(run, capped_lines(context.streams), false, widest_name, "nothing renamed");
    return run.end(refused_exit_code);
  }

  renamer editor(run.layout(), names[0], names[1]);
  std::size_t changed = 0;
  const tk_status status = tk_edit_records(run.table(), editor, context.con, changed);
  if (status != tk_status::ok) {
    run.table_error(status, "; no record renamed");
    return run.end(refused_exit_code);
  }
  if (!run.close("")) return run.end(refused_exit_code);
  if (changed != 0 && !run.names_a_file(names[1])) {
    run.error(console_layer::quoted_text(new_name) + " names no file here; renamed all the same");
  }
  const std::size_t merged = changed - editor.renamed();
  const std::string done = plural(editor.renamed(), "record", "records") + " renamed";
  std::string line = done + " in " + std::string(keyword_table::file_name);
  if (merged != 0) {
    line += ", " + std::to_string(merged) + " removed as already there under the new name";
  }
  return run.report({line + "."}, done, changed != 0 ? done_exit_code : none_exit_code,
                    refused_exit_code);
}

namespace {

// The live records whose file is gone, with their names in the order first
// met, once each.
class gone_finder final : public tk_record_editor {
 public:
  explicit gone_finder(keyword_run& run) : run_(run) {}

  // Whether the record is live and names no file; its name is kept.
  bool gone(std::span<const std::uint8_t> record) {
    if (record[0] != dbf::active_flag) return false;
    const std::string name(text::trim_blanks(field_bytes(record, run_.place(0))));
    const auto known = known_.find(name);
    bool missing = false;
    if (known != known_.end()) {
      missing = known->second;
    } else {
      missing = !run_.names_a_file(name);
      known_.emplace(name, missing);
      if (missing) names_.push_back(run_.text_of(name));
    }
    return missing;
  }

  bool edit(std::int32_t, std::span<std::uint8_t> record) override {
    if (!gone(record)) return false;
    record[0] = dbf::deleted_flag;
    return true;
  }

  const std::vector<std::string>& names() const { return names_; }

 private:
  keyword_run& run_;
  std::map<std::string, bool, std::less<>> known_;
  std::vector<std::string> names_;
};

}  // namespace

int prune_records(const mode_context& context, bool dry_run) {
  keyword_run run(context);
  if (!run.open()) return run.end(refused_exit_code);

  gone_finder finder(run);
  std::size_t count = 0;
  tk_status status = tk_status::ok;
  if (dry_run) {
    // Only a look: no lock, and a table that may only be read will do.
    status = tk_scan_begin(run.table());
    tk_record_view record;
    while (status == tk_status::ok) {
      const tk_status step = tk_scan_next(run.table(), record);
      if (step == tk_status::end_of_file) break;
      // A record that cannot be read whole is passed over, as everywhere.
      if (step == tk_status::ok && record.bytes.size() >= run.layout().record_length &&
          finder.gone(record.bytes)) {
        ++count;
      }
    }
  } else {
    status = tk_edit_records(run.table(), finder, context.con, count);
  }
  if (status != tk_status::ok) {
    run.table_error(status, dry_run ? "" : "; no record removed");
    return run.end(refused_exit_code);
  }
  if (!run.close("")) return run.end(refused_exit_code);

  std::vector<std::string> lines;
  for (const std::string& name : finder.names()) {
    // A zero byte names no file and would end a name early elsewhere.
    std::string shown;
    for (const char c : name) shown += c == '\0' ? std::string("\uFFFD") : std::string(1, c);
    lines.push_back(shown);
  }
  const std::string done =
      plural(count, "record", "records") + (dry_run ? " would be removed" : " removed");
  lines.push_back(done + " from " + std::string(keyword_table::file_name) + ".");
  return run.report(lines, done, count != 0 ? done_exit_code : none_exit_code, refused_exit_code);
}

}  // namespace trawlmk::detail
