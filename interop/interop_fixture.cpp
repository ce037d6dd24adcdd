/*
 * Runs peers as child processes and our own code mostly inside the test process, both on the
 * tables in work_, and turns what they print into plain values that a test can compare. Python
 * peer calls pass through run_python_peer and run_peer to run_in, which waits for the child and
 * reads back its captured output. The in-process helpers put a directory_file_system over work_ in
 * place and read a fake console or fake streams instead. SetUp has to create work_ before either
 * kind of run. Captures and other helper files go to root_, so they never mix with the tables.
 */
#include "interop/interop_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "console/fake_console.h"
#include "console/fake_standard_streams.h"
#include "console/screen_text.h"
#include "dbfstru/dbfstru.h"
#include "tablelib/tablelib.h"
#include "testing/built_programs.h"
#include "testing/files.h"
#include "testing/terminal_session.h"
#include "trawlmk/trawlmk.h"

namespace interop_testing {

using console_testing::fake_console;
using console_testing::fake_standard_streams;

namespace {

// A number right-aligned in its columns; -1 when there is none.
int column_number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  int value = -1;
  // The number must reach the end of the text: "   24" gives 24, while "24 ", an empty text or a
  // value too large for int gives -1.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

// The peer's form of a structure: the summary line, then a line a field.
dbfread_structure structure_of(const std::string& output) {
  dbfread_structure structure;
  const std::vector<std::string> lines = split_lines(output);
  // A peer that printed nothing yields an empty summary and no fields.
  if (lines.empty()) return structure;
  structure.summary = lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    // The braces zero the numbers, so a line that stops early leaves 0 in the rest and not an
    // indeterminate value.
    field_row row{};
    in >> row.name >> row.type >> row.width >> row.decimals;
    structure.fields.push_back(row);
  }
  return structure;
}

}  // namespace

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line, but blank lines in between are kept: "a\n\nb\n" gives "a",
  // "" and "b".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

run_result run_in(const fs::path& dir, const fs::path& capture_dir,
                  const std::vector<std::string>& argv) {
  // Each run truncates and reuses these two names, so runs sharing a capture_dir must not overlap.
  const fs::path out_path = capture_dir / "stdout";
  const fs::path err_path = capture_dir / "stderr";
  std::vector<char*> args;
  // execvp wants char* but does not change the strings. The pointers stay valid because argv
  // outlives the call, and building the list before the fork leaves only system calls to the
  // child.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The capture files are opened before chdir, so a relative capture_dir still means the
    // caller's directory. As in a shell, 126 reports that the child could not be set up and 127
    // that the program could not be started.
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0) {
      ::_exit(126);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  run_result result;
  int status = 0;
  // A failed fork or wait returns the default result: exit code -1 and no output.
  if (child < 0 || ::waitpid(child, &status, 0) != child) return result;
  // A child ended by a signal keeps exit_code at -1, but its output is still read below.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = test_support::read_file(out_path);
  result.err = test_support::read_file(err_path);
  return result;
}

std::optional<std::string> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty PATH entry stands for the current directory. With PATH unset the loop does not run
    // and nothing is found.
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

tk_status directory_file_system::open_existing(std::string_view name, std::uint8_t share_mode,
                                               std::unique_ptr<tablelib::byte_file>& file) {
  return tablelib::posix_file_system().open_existing(inside(name), share_mode, file);
}

tk_status directory_file_system::find(std::string_view name, std::string& found) {
  std::string inside_found;
  const tk_status status = tablelib::posix_file_system().find(inside(name), inside_found);
  // The name is handed back relative to dir_, the form in which the programs pass names in: a file
  // found as MIXED.DBF inside dir_ comes back as just that. On failure found is left untouched.
  if (status == tk_status::ok) found = fs::path(inside_found).lexically_relative(dir_).string();
  return status;
}

tk_status directory_file_system::create(std::string_view name,
                                        std::unique_ptr<tablelib::byte_file>& file) {
  return tablelib::posix_file_system().create(inside(name), file);
}

tk_status directory_file_system::open_for_writing(std::string_view name,
                                                  std::unique_ptr<tablelib::byte_file>& file) {
  return tablelib::posix_file_system().open_for_writing(inside(name), file);
}

tk_status directory_file_system::rename(std::string_view from, std::string_view to) {
  return tablelib::posix_file_system().rename(inside(from), inside(to));
}

tk_status directory_file_system::remove(std::string_view name) {
  return tablelib::posix_file_system().remove(inside(name));
}

bool directory_file_system::has_room(std::size_t bytes) {
  return tablelib::posix_file_system().has_room(bytes);
}

// gtest finds this through the namespace of field_row, so a failed comparison shows rows such as
// "QTY N 4 0".
void PrintTo(const field_row& row, std::ostream* os) {
  *os << row.name << ' ' << row.type << ' ' << row.width << ' ' << row.decimals;
}

void Interop::SetUp() {
  ASSERT_FALSE(root_.empty());
  // create_directory returns false for a directory that already exists, so a test never starts on
  // leftover tables. A failed ASSERT only leaves this function; a derived SetUp has to check
  // HasFatalFailure itself.
  ASSERT_TRUE(fs::create_directory(work_));
}

void Interop::run_peer(const std::vector<std::string>& argv, run_result* result) {
  const run_result run = run_in(work_, root_, argv);
  // The failure is recorded but does not stop the caller, and result is filled in either way.
  EXPECT_EQ(run.exit_code, 0) << argv[0] << " failed:\n" << run.out << run.err;
  if (result != nullptr) *result = run;
}

std::optional<std::string> Interop::python_with(const std::string& module) {
  std::vector<std::string> candidates;
  if (auto on_path = find_on_path("python3")) candidates.push_back(*on_path);
  candidates.emplace_back("/usr/bin/python3");
  for (const std::string& python : candidates) {
    if (::access(python.c_str(), X_OK) != 0) continue;
    // The interpreter itself is asked: exit code 0 from "import dbf" means the module loads there.
    // The first candidate that passes wins, so PATH goes before the system's python3.
    if (run_in(root_, root_, {python, "-c", "import " + module}).exit_code == 0) return python;
  }
  return std::nullopt;
}

std::string Interop::peer_program(const std::string& name, std::string_view package) {
  if (auto found = find_on_path(name)) return *found;
  // missing_ is set only on failure and is not cleared by a later success, so callers test the
  // returned path and use missing_ just for the skip message.
  missing_ = name + " is not installed (Debian package " + std::string(package) + ")";
  return {};
}

std::string Interop::peer_python(const std::string& module, std::string_view package) {
  if (auto found = python_with(module)) return *found;
  missing_ =
      "no python3 here imports " + module + " (Debian package " + std::string(package) + ")";
  return {};
}

void Interop::run_python_peer(const std::string& python, std::vector<std::string> args,
                              run_result* result) {
  // The caller's list becomes, for example, python, dbf_peer.py, "records", "TRAWL.DBF". The
  // script gets its full directory because the peer runs in work_, where bare table names resolve.
  args.insert(args.begin(), {python, std::string(TRAWL_INTEROP_DIR) + "/dbf_peer.py"});
  run_peer(args, result);
}

dbfread_structure Interop::dbfread_fields(const std::string& python, const std::string& table,
                                          const std::string& encoding) {
  run_result run;
  std::vector<std::string> args = {"fields", table};
  // The encoding comes last here, so it can be left out when empty.
  if (!encoding.empty()) args.push_back(encoding);
  run_python_peer(python, args, &run);
  return structure_of(run.out);
}

std::vector<std::string> Interop::dbfread_matches(const std::string& python,
                                                 const std::vector<std::string>& words,
                                                 const std::string& encoding) {
  run_result run;
  // The encoding stands before the words, so it is passed even when empty; otherwise the first
  // word would take its place.
  std::vector<std::string> args = {"matches", "TRAWL.DBF", encoding};
  args.insert(args.end(), words.begin(), words.end());
  run_python_peer(python, args, &run);
  return split_lines(run.out);
}

run_result Interop::trawl_list(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {test_support::built_program("trawl").string(), "--list"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Called directly and not through run_peer, because exit code 1 is a normal answer here: the
  // search matched no record.
  return run_in(work_, root_, argv);
}

std::string Interop::without_record(const std::string& line, int& record) {
  constexpr std::string_view start = "{\"record\": ";
  record = -1;
  // A line of another shape comes back whole with record -1, so the caller's comparison shows it.
  if (!line.starts_with(start)) return line;
  const std::size_t comma = line.find(", ", start.size());
  if (comma == std::string::npos) return line;
  // For {"record": 3, "file": ... the number is the text between the 11-character start and the
  // comma; record becomes 3 and the returned line begins {"file": ...
  record = column_number(std::string_view(line).substr(start.size(), comma - start.size()));
  return "{" + line.substr(comma + 2);
}

std::vector<field_row> Interop::dbfstru_listing(const std::string& typed_name, int& total) {
  fake_console con;
  con.type_line(typed_name);
  directory_file_system files(work_);
  const tablelib::use_file_system guard(files);
  EXPECT_EQ(run_dbfstru(con), 0);
  std::vector<field_row> rows;
  total = -1;
  // The title, the prompt with the header behind it (the typed name is
  // not part of the output), the rows and the total; any other line is a
  // status message.
  bool in_rows = false;
  const std::vector<std::string> lines = con.output_lines();
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Compared at the end of the line because the prompt stands before the header on the same
    // line.
    if (line.ends_with("Field  Field Name  Type       Width    Dec")) {
      in_rows = true;
    } else if (line.starts_with("** Total **")) {
      // The label "** Total **" is 11 characters long; the rest is the right-aligned number.
      total = column_number(std::string_view(line).substr(11));
      in_rows = false;
    } else if (in_rows) {
      rows.push_back(parse_row(line));
    } else {
      // Anything outside the rows fails the test with its text, so an error message from dbfstru
      // is not mistaken for an empty listing.
      ADD_FAILURE() << "dbfstru reported: " << line;
    }
  }
  return rows;
}

dbfread_structure Interop::dbfstru_json(const std::string& python, const std::string& name) {
  fake_console con;
  fake_standard_streams streams;
  {
    directory_file_system files(work_);
    const tablelib::use_file_system guard(files);
    EXPECT_EQ(run_dbfstru_files(con, std::vector<std::string>{"--json", name}, streams), 0)
        << streams.error;
  }
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the peer opens it.
  std::ofstream(root_ / "described.json", std::ios::binary) << streams.output;
  run_result run;
  // The peer runs in work_, so a file in root_ needs its path.
  run_python_peer(python, {"json-fields", (root_ / "described.json").string()}, &run);
  return structure_of(run.out);
}

int Interop::dbfstru_check_records(const std::string& name, int header_count) {
  fake_console con;
  fake_standard_streams streams;
  {
    directory_file_system files(work_);
    const tablelib::use_file_system guard(files);
    static_cast<void>(run_dbfstru_files(con, std::vector<std::string>{"--check", name},
                                        streams));  // findings of other kinds do not matter here
  }
  EXPECT_EQ(streams.error, "");
  // The header's count is part of the searched text, so a finding that names a different count is
  // not recognized and header_count is returned as it is.
  const std::string missing_end =
      " of " + std::to_string(header_count) + " records missing at the end of the file";
  for (const std::string& line : con.output_lines()) {
    const std::size_t at = line.find(missing_end);
    if (at == std::string::npos) continue;
    // Steps back from " of " to the space before the number. With a count of 7, "2 of 7 records
    // missing at the end of the file" gives 2 and so 5 records, or 6 when "; record " follows.
    const std::size_t number_at = line.rfind(' ', at - 1) + 1;
    const int missing = column_number(std::string_view(line).substr(number_at, at - number_at));
    // A record cut short is read as far as it goes, as dbfread reads it.
    const bool cut_short = line.find("; record ", at) != std::string::npos;
    return header_count - missing + (cut_short ? 1 : 0);
  }
  return header_count;
}

int Interop::dbfread_records(const std::string& python, const std::string& table,
                             int& header_count) {
  run_result run;
  run_python_peer(python, {"count", table}, &run);
  std::istringstream in(run.out);
  std::string records, read;
  // The peer's line has the form "records 5 read 5", the words being skipped. If it prints
  // nothing, the result is -1 and header_count keeps the caller's value.
  int count = -1;
  in >> records >> header_count >> read >> count;
  return count;
}

// The first seven columns are ASCII, and so is everything after the name:
// the name's twelve columns may hold characters of more than one byte.
field_row Interop::parse_row(const std::string& line) {
  // The '?' and -1 stay in place when a row is too short, and '?' also when the type text is
  // unknown, so such a row cannot equal an expected one.
  field_row row{"", '?', -1, 0};
  const std::string_view rest =
      std::string_view(line).substr(std::min<std::size_t>(7, line.size()));
  // Measured in screen columns, so the part may be longer than 12 bytes; what follows is found by
  // its size in bytes.
  const std::string_view name_columns = console_layer::fitted_text(rest, 12);
  const std::string_view after_name = rest.substr(name_columns.size());
  // 16 is the 9 columns of type text and the 7 of width.
  if (line.size() < 7 || after_name.size() < 16) {
    ADD_FAILURE() << "short listing row: " << line;
    return row;
  }
  // For a name of spaces only, find_last_not_of returns npos, and adding 1 wraps to 0, giving an
  // empty name.
  row.name = std::string(name_columns.substr(0, name_columns.find_last_not_of(' ') + 1));
  const std::string_view type_text = after_name.substr(0, 9);
  constexpr std::string_view letters = "CNDLM";
  // In the order of letters and padded to 9 characters, because they are compared with the whole
  // type column.
  constexpr std::string_view texts[] = {"Character", "Numeric  ", "Date     ", "Logical  ",
                                        "Memo     "};
  for (std::size_t i = 0; i < letters.size(); ++i) {
    if (type_text == texts[i]) row.type = letters[i];
  }
  row.width = column_number(after_name.substr(9, 7));
  // A row that ends after the width keeps 0 decimals; blank columns there would give -1.
  if (after_name.size() > 16) row.decimals = column_number(after_name.substr(16));
  return row;
}

void Interop::make_keyword_table() {
  fake_console con;
  directory_file_system files(work_);
  const tablelib::use_file_system guard(files);
  // Without arguments trawlmk creates TRAWL.DBF in work_, the table that the keyword tests then
  // fill. The exact output is checked, so any additional message fails the test.
  EXPECT_EQ(run_trawlmk(con), 0);
  EXPECT_EQ(con.output, " CREATING TRAWL.DBF \n TRAWL.DBF Successfully Created.\n");
}

}  // namespace interop_testing
