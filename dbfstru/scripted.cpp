// dbfstru with names on the command line: the listing without its prompt
// and waits, the structure as JSON, and the checker, each table in turn.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "console/console.h"
#include "console/json.h"
#include "console/standard_streams.h"
#include "dbfstru/dbfstru.h"
#include "dbfstru/dbfstru_detail.h"
#include "tablelib/describe.h"
#include "tablelib/files.h"
#include "tablelib/fixed_text.h"
#include "tablelib/tablelib.h"
#include "text/code_page.h"

namespace {

enum class mode { list, json, check };

// What the options chose.
struct choice {
  mode chosen = mode::list;
  bool json = false;    // --json, alone or with --check
  bool strict = false;  // --strict: a note counts as damage
};

constexpr int all_well = 0;
constexpr int some_not_well = 1;  // not listed, or a finding
constexpr int some_unreadable = 2;

// tk_open takes names of this many bytes; a longer one would be cut and
// name another file.
constexpr std::size_t longest_open_name = fixed_text<255>::capacity;

class files_run {
 public:
  files_run(console& con, standard_streams& streams) : con_(con), streams_(streams) {}

  void list(const std::string& argument, bool with_heading);
  void json(const std::string& argument);
  void check(const std::string& argument, bool json, bool strict);

  int exit_code() const { return exit_code_; }

 private:
  // The file a name on the command line stands for: the name itself when
  // it is found (ignoring case, as the library finds names), else the name
  // with .dbf, found the same way.
  static std::string table_file(const std::string& argument) {
    std::string found;
    if (tk_find_file(argument, found) == tk_status::ok) return found;
    const std::string with_extension = argument + ".dbf";
    if (tk_find_file(with_extension, found) == tk_status::ok) return found;
    return with_extension;
  }

  void report(const std::string& argument, std::string_view why, int code) {
    streams_.report("dbfstru: " + argument + ": " + std::string(why));
    if (code > exit_code_) exit_code_ = code;
  }

  void report(const std::string& argument, tk_status status, int code) {
    report(argument, reason(argument, status), code);
  }

  // Why a table could not be read, in the words the system's own tools
  // use.
  static std::string reason(const std::string& argument, tk_status status) {
    switch (status) {
      case tk_status::file_not_found:
        return "No such file or directory (nor " + argument + ".dbf)";
      case tk_status::path_not_found:
        return "No such file or directory";
      case tk_status::access_denied: {
        // The library refuses what is no regular file as it refuses a file
        // it may not read; on the real disk, the two are told apart.
        if (&tablelib::current_file_system() != &tablelib::posix_file_system()) {
          return "Permission denied";
        }
        std::error_code error;
        const auto type = std::filesystem::status(table_file(argument), error).type();
        if (!error && type == std::filesystem::file_type::directory) return "Is a directory";
        if (!error && type != std::filesystem::file_type::regular) return "not a regular file";
        return "Permission denied";
      }
      case tk_status::too_many_open_files:
        return "Too many open files";
      case tk_status::short_read:
        return "the file ends before its header says it does";
      case tk_status::invalid_operation:
      case tk_status::not_dbf_format:
        return "not a dBASE III table";
      case tk_status::no_memory:
        return "not enough memory";
      case tk_status::short_write:
        return "No space left on device";
      default:
        break;
    }
    const std::int16_t code = tk_code(status);
    if (code >= tk_code(tk_device_error(0)) && code <= tk_code(tk_device_error(31))) {
      return "Input/output error";
    }
    // The library's own conditions, which no system tool has words for.
    std::string text = tk_message_line(status, false);
    if (text.empty() || text.starts_with("DOS error")) return "cannot be read";
    for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return "cannot be read: " + text;
  }

  bool fits_open(const std::string& argument, const std::string& name, int code) {
    if (name.size() <= longest_open_name) return true;
    report(argument, "the name is longer than " + std::to_string(longest_open_name) + " bytes", code);
    return false;
  }

  console& con_;
  standard_streams& streams_;
  int exit_code_ = all_well;
  bool listed_any_ = false;
};

void files_run::list(const std::string& argument, bool with_heading) {
  const std::string name = table_file(argument);
  if (!fits_open(argument, name, some_not_well)) return;
  tk_handle table;
  tk_status status = tk_open(name, 0, table);
  if (status != tk_status::ok) {
    report(argument, status, some_not_well);
    return;
  }
  std::vector<tk_field> fields;
  text::code_page page = text::code_page::none;
  status = tk_list_fields(table, fields);
  if (status == tk_status::ok) status = tk_table_code_page(table, page);
  const tk_status closed = tk_close(table);
  if (status != tk_status::ok) {
    // A part of the directory is not the table's structure: nothing of it
    // is listed.
    report(argument, status, some_not_well);
    return;
  }

  if (with_heading) {
    if (listed_any_) con_.write_line_end();
    con_.write_text(argument);
    con_.write_text(":");
    con_.write_line_end();
  }
  dbfstru::detail::write_listing(con_, fields, page);
  listed_any_ = true;
  // The listing is whole, but the failure is still told.
  if (closed != tk_status::ok) report(argument, closed, some_not_well);
}

std::string date_text(const tk_description& d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1900 + d.year, d.month, d.day);
  return text;
}

std::string table_json(const tk_description& d) {
  console_layer::json_writer json;
  json.begin_object()
      .name("file")
      .string(d.file)
      .name("version")
      .number(d.version)
      .name("memo")
      .boolean(d.memo)
      .name("last_update")
      .string(date_text(d))
      .name("records")
      .number(d.record_count)
      .name("header_length")
      .number(d.header_length)
      .name("record_length")
      .number(d.record_length)
      .name("language_driver")
      .number(d.language_driver)
      .name("code_page");
  if (d.code_page == text::code_page::none) {
    json.null();
  } else {
    json.string(text::code_page_name(d.code_page));
  }
  json.name("cpg");
  if (d.has_cpg) {
    json.string(d.cpg);
  } else {
    json.null();
  }
  json.name("fields").begin_array();
  const std::vector<std::size_t> offsets = dbfstru::detail::field_offsets(d.fields);
  for (std::size_t k = 0; k < d.fields.size(); ++k) {
    const tk_descriptor& field = d.fields[k];
    json.begin_object()
        .name("name")
        .string(dbfstru::detail::shown_name(field.name, d.code_page))
        .name("type")
        .string(dbfstru::detail::shown_name(std::string_view(&field.type, 1), d.code_page))
        .name("width")
        .number(field.width)
        .name("decimals")
        .number(field.decimals)
        .name("offset")
        .number(static_cast<std::int64_t>(offsets[k]))
        .end_object();
  }
  json.end_array()
      .name("total")
      .number(static_cast<std::int64_t>(offsets.back()))
      .name("listed")
      .boolean(d.dbase3)
      .end_object();
  return json.text();
}

void files_run::json(const std::string& argument) {
  tk_description description;
  const tk_status status = tk_describe(table_file(argument), description);
  if (status != tk_status::ok) {
    report(argument, status, some_not_well);
    return;
  }
  streams_.write_bytes(table_json(description));
  streams_.write_bytes("\n");
  // A line a table, as each table is read: a script reading the pipe sees
  // each one when it is done.
  streams_.flush();
}

std::string check_json(const std::string& file,
                       const std::vector<dbfstru::detail::check_finding>& findings, bool strict) {
  console_layer::json_writer json;
  json.begin_object().name("file").string(file);
  for (const bool damage : {true, false}) {
    json.name(damage ? "damage" : "notes").begin_array();
    for (const dbfstru::detail::check_finding& f : findings) {
      if ((f.damage || strict) != damage) continue;
      json.begin_object().name("finding").string(f.text);
      if (f.field != 0) {
        json.name("field")
            .begin_object()
            .name("number")
            .number(static_cast<std::int64_t>(f.field))
            .name("name")
            .string(f.field_name)
            .end_object();
      }
      if (f.record != 0) json.name("record").number(static_cast<std::int64_t>(f.record));
      if (f.has_value) json.name("value").string(f.value);
      if (f.count != 0) json.name("count").number(static_cast<std::int64_t>(f.count));
      json.end_object();
    }
    json.end_array();
  }
  json.end_object();
  return json.text();
}

void files_run::check(const std::string& argument, bool json, bool strict) {
  const std::string name = table_file(argument);
  if (!fits_open(argument, name, some_unreadable)) return;
  dbfstru::detail::check_result result;
  const tk_status status = dbfstru::detail::check_table(name, result);
  if (result.read_unlocked) {
    report(argument,
           "a writer has held the table locked for more than " +
               std::to_string(dbfstru::detail::check_lock_wait_ms / 1000) +
               " s; checked without the lock",
           all_well);
  }
  if (status != tk_status::ok) {
    report(argument, status, some_unreadable);
    return;
  }
  bool damaged = false;
  for (const auto& f : result.findings) damaged = damaged || f.damage || strict;
  if (json) {
    std::string found;
    streams_.write_bytes(check_json(tk_find_file(name, found) == tk_status::ok ? found : name,
                                    result.findings, strict));
    streams_.write_bytes("\n");
    streams_.flush();
  } else if (result.findings.empty()) {
    con_.write_text(argument);
    con_.write_text(": no findings");
    con_.write_line_end();
  }
  for (const auto& f : result.findings) {
    if (json) break;
    con_.write_text(argument);
    con_.write_text(f.damage || strict ? ": damage: " : ": note: ");
    con_.write_text(f.text);
    con_.write_line_end();
  }
  if (damaged && exit_code_ < some_not_well) exit_code_ = some_not_well;
}

// The mode and the first FILE from the options before them; false, with
// what is wrong, for a usage error. "--" ends the options, so that a FILE
// may begin with a hyphen.
bool parse_options(std::span<const std::string> arguments, choice& chosen, std::size_t& first_file,
                   std::string& wrong) {
  bool check = false;
  for (first_file = 0; first_file < arguments.size(); ++first_file) {
    const std::string& argument = arguments[first_file];
    if (argument == "--") {
      ++first_file;
      break;
    }
    if (argument.size() < 2 || argument[0] != '-') break;
    if (argument == "--json") {
      chosen.json = true;
    } else if (argument == "--check") {
      check = true;
    } else if (argument == "--strict") {
      chosen.strict = true;
    } else {
      wrong = "unknown option \"" + argument + "\"";
      return false;
    }
  }
  chosen.chosen = check ? mode::check : chosen.json ? mode::json : mode::list;
  if (chosen.strict && !check) {
    wrong = "--strict goes with --check";
    return false;
  }
  if (first_file == arguments.size()) {
    wrong = "no FILE given";
    return false;
  }
  return true;
}

}  // namespace

int run_dbfstru_files(console& con, std::span<const std::string> arguments,
                      standard_streams& streams) {
  files_run run(con, streams);
  choice chosen;
  std::size_t first_file = 0;
  std::string wrong;
  int exit_code = usage_exit_code;
  if (!parse_options(arguments, chosen, first_file, wrong)) {
    usage_error(streams, dbfstru_description, wrong);
  } else {
    // What a script reads is told as the system's tools tell it; a check
    // whose findings are lost is a table not checked.
    report_output_failure_as(chosen.chosen == mode::check  ? "dbfstru: cannot write the findings"
                             : chosen.chosen == mode::json ? "dbfstru: cannot write the JSON"
                                                           : "dbfstru: cannot write the listing",
                             chosen.chosen == mode::check ? some_unreadable : some_not_well);
    const std::span<const std::string> files = arguments.subspan(first_file);
    for (const std::string& file : files) {
      switch (chosen.chosen) {
        case mode::list:
          run.list(file, files.size() > 1);
          break;
        case mode::json:
          run.json(file);
          break;
        case mode::check:
          run.check(file, chosen.json, chosen.strict);
          break;
      }
    }
    exit_code = run.exit_code();
  }
  streams.flush();
  con.end_program(exit_code);
  return exit_code;
}
