// Any bytes as a table, typed keys and files around it, run through the
// programs on the test console: trawl's scan, its reports, the selection and
// the hand-off to the viewer, and dbfstru on a typed name. Whatever comes,
// the program ends, stays inside its buffers and leaves every file as it
// was (neither program writes a table).
//
// The input: a flags byte, the script's length (two bytes, little-endian)
// and the script, a .cpg file's length (one byte) and its bytes, and the
// rest as the table. For trawl the script is what is typed: key-word lines
// as keys (Enter ends one) up to a 0xFF byte, then single keys. For dbfstru
// its first line is the name typed, and the table is stored under that
// name with ".dbf" appended, so that it is found; then it is listed,
// described and checked as a name on the command line. With the flag for
// it, the key-word line's words are searched for with --list and --keys
// too, in any place or ignoring case as the flags say.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "console/fake_console.h"
#include "console/fake_standard_streams.h"
#include "dbfstru/dbfstru.h"
#include "tablelib/files.h"
#include "tablelib/memory_files.h"
#include "trawl/command_line.h"
#include "trawl/trawl.h"
#include "trawl/trawl_keys.h"
#include "trawl/trawl_list.h"

namespace {

using console_testing::fake_console;
using console_testing::fake_standard_streams;

void require(bool condition) {
  if (!condition) std::abort();
}

enum flag : std::uint8_t {
  run_dbfstru_instead = 1,
  with_viewer = 2,         // a PAGER.COM beside the table
  with_named_files = 4,    // files of names the records may hold
  read_only_table = 8,     // a table that may not be written
  viewer_fails = 16,       // the viewer cannot be started
  search_for_scripts = 32, // --list and --keys as well
  in_any_place = 64,       // ... with --any
  ignoring_case = 128,     // ... with -i
};

// Reads the parts of the input in turn; a part cut short is as long as
// what is left.
class input_reader {
 public:
  explicit input_reader(std::span<const std::uint8_t> data) : data_(data) {}

  std::uint8_t byte() {
    if (at_ >= data_.size()) return 0;
    return data_[at_++];
  }
  std::span<const std::uint8_t> bytes(std::size_t n) {
    const std::size_t taken = std::min(n, data_.size() - at_);
    const auto part = data_.subspan(at_, taken);
    at_ += taken;
    return part;
  }
  std::span<const std::uint8_t> rest() { return bytes(data_.size() - at_); }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
};

using bytes = tablelib::memory_file_system::bytes;

void run_trawl_case(std::uint8_t flags, std::span<const std::uint8_t> script) {
  fake_console con;
  std::size_t k = 0;
  std::u32string line;
  for (; k < script.size() && script[k] != 0xFF; ++k) line.push_back(script[k]);
  con.type_line_keys(line);
  for (++k; k < script.size(); ++k) con.type_keys({script[k]});
  if ((flags & viewer_fails) != 0) con.script_run_errors({2, 5, 8});
  // 1 only for a table that could not be opened or closed.
  const int code = run_trawl(con, "/opt/trawl/bin");
  require(code == 0 || code == failure_exit_code);
  require(con.exit_code == code);
  for (const auto& [path, tail] : con.runs) {
    require(path.find('\0') == std::string::npos && tail.find('\0') == std::string::npos);
  }
}

// The words of the script's first line, split at blanks, as arguments of
// --list and --keys; a line the command line refuses is passed over.
void run_search_cases(std::uint8_t flags, std::span<const std::uint8_t> script) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t k = 0; k <= script.size(); ++k) {
    const bool ends = k == script.size() || script[k] == '\n' || script[k] == 0xFF;
    if (ends || script[k] == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (ends) break;
      continue;
    }
    word.push_back(static_cast<char>(script[k]));
  }
  for (const char* mode : {"--list", "--keys"}) {
    std::vector<std::string_view> arguments = {mode};
    if ((flags & in_any_place) != 0) arguments.emplace_back("--any");
    if ((flags & ignoring_case) != 0) arguments.emplace_back("-i");
    arguments.emplace_back("--");
    arguments.insert(arguments.end(), words.begin(), words.end());
    trawl::detail::command_line line;
    std::string message;
    if (!trawl::detail::parse_command_line(arguments, line, message)) continue;
    fake_standard_streams out;
    const int code = line.mode == trawl::detail::run_mode::keys
                         ? trawl::detail::run_trawl_keys(line, out)
                         : trawl::detail::run_trawl_list(line, out);
    require(code >= 0 && code <= 2);
  }
}

void run_dbfstru_case(std::span<const std::uint8_t> script,
                      tablelib::memory_file_system& files, const bytes& table) {
  std::string typed;
  for (const std::uint8_t b : script) {
    if (b == '\n') break;
    typed.push_back(static_cast<char>(b));
  }
  files.files[typed.substr(0, 255) + ".dbf"] = table;
  fake_console con;
  con.type_line(typed);
  // 1 for a table that could not be listed.
  const int code = run_dbfstru(con);
  require(code == 0 || code == failure_exit_code);
  require(con.exit_code == code);

  // The same table, with its .cpg file, named on the command line: listed,
  // described and checked, each to the end.
  for (const char* mode : {"--", "--json", "--check"}) {
    fake_console scripted;
    fake_standard_streams streams;
    const std::vector<std::string> arguments = {mode, "TRAWL"};
    const int scripted_code = run_dbfstru_files(scripted, arguments, streams);
    require(scripted_code >= 0 && scripted_code <= 2 && scripted.exit_code == scripted_code);
    require(scripted.line_reads == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input_reader in(std::span<const std::uint8_t>(data, size));
  const std::uint8_t flags = in.byte();
  const std::size_t script_length = in.byte() | static_cast<std::size_t>(in.byte()) << 8;
  const auto script = in.bytes(script_length);
  const auto cpg = in.bytes(in.byte());
  const auto table_bytes = in.rest();
  const bytes table(table_bytes.begin(), table_bytes.end());

  tablelib::memory_file_system files;
  tablelib::use_file_system guard(files);
  files.files["TRAWL.DBF"] = table;
  if (!cpg.empty()) files.files["TRAWL.cpg"] = bytes(cpg.begin(), cpg.end());
  if ((flags & read_only_table) != 0) files.read_only.insert("TRAWL.DBF");
  if ((flags & with_viewer) != 0) files.files["PAGER.COM"] = {};
  if ((flags & with_named_files) != 0) {
    for (const char* name : {"A.TXT", "a.txt", "notes.txt", "CAF\xc3\x89.TXT"}) {
      files.files[name] = {};
    }
  }

  if ((flags & run_dbfstru_instead) != 0) {
    run_dbfstru_case(script, files, table);
  } else {
    run_trawl_case(flags, script);
    if ((flags & search_for_scripts) != 0) run_search_cases(flags, script);
  }

  require(files.open_files() == 0);
  for (const auto& [name, contents] : files.files) {
    if (name.ends_with(".dbf") || name == "TRAWL.DBF") require(contents == table);
  }
  return 0;
}
