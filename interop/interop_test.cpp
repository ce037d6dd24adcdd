// Tables passed between our programs and other tools that read and write
// dBASE III files: shapelib's command-line tools, dbview, and the Python
// modules dbf and dbfread. A test whose peer is not installed is skipped and
// says which package brings it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "console/fake_console.h"
#include "dbfstru/dbfstru.h"
#include "tablelib/files.h"
#include "tablelib/status_printer.h"
#include "tablelib/tablelib.h"
#include "trawl/trawl.h"
#include "trawlmk/trawlmk.h"

namespace fs = std::filesystem;

namespace {

struct run_result {
  int exit_code = -1;  // -1 when the program did not end normally
  std::string out;
  std::string err;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs argv[0] (looked up on PATH when it has no slash) in dir, with standard
// input from /dev/null and both output streams captured through files in
// capture_dir, so that a chatty peer can never block on a full pipe.
run_result run_in(const fs::path& dir, const fs::path& capture_dir,
                  const std::vector<std::string>& argv) {
  const fs::path out_path = capture_dir / "stdout";
  const fs::path err_path = capture_dir / "stderr";
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0) {
      ::_exit(126);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  run_result result;
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return result;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

// A number right-aligned in its columns; -1 when there is none.
int column_number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

std::optional<std::string> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

// The library's file layer with every name taken inside one directory, so
// that the programs, which work in the current directory, can run in a test
// directory without the test leaving its own.
class directory_file_system : public tablelib::file_system {
 public:
  explicit directory_file_system(fs::path dir) : dir_(std::move(dir)) {}

  tk_status open_existing(std::string_view name, std::uint8_t share_mode,
                          std::unique_ptr<tablelib::byte_file>& file) override {
    return tablelib::posix_file_system().open_existing(inside(name), share_mode, file);
  }
  tk_status find(std::string_view name, std::string& found) override {
    std::string inside_found;
    const tk_status status = tablelib::posix_file_system().find(inside(name), inside_found);
    if (status == tk_status::ok) found = fs::path(inside_found).lexically_relative(dir_).string();
    return status;
  }
  tk_status create(std::string_view name, std::unique_ptr<tablelib::byte_file>& file) override {
    return tablelib::posix_file_system().create(inside(name), file);
  }
  bool has_room(std::size_t bytes) override {
    return tablelib::posix_file_system().has_room(bytes);
  }

 private:
  std::string inside(std::string_view name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

// Keeps the match list as it stands each time a selection waits for its
// first key; with no keys scripted that key is Esc, so each search leaves
// exactly one list here.
class list_keeping_console : public fake_console {
 public:
  struct shown_list {
    std::string totals;  // row 3
    std::vector<std::string> matches;
  };
  std::vector<shown_list> lists;

  std::uint8_t read_key() override {
    shown_list list{trimmed_row(3), {}};
    for (int row = 5; row < rows; ++row) {
      if (trimmed_row(row).starts_with("Match:")) list.matches.push_back(trimmed_row(row));
    }
    lists.push_back(std::move(list));
    return fake_console::read_key();
  }
};

struct field_row {
  std::string name;
  char type;
  int width;
  int decimals;
  friend bool operator==(const field_row&, const field_row&) = default;
};

void PrintTo(const field_row& row, std::ostream* os) {
  *os << row.name << ' ' << row.type << ' ' << row.width << ' ' << row.decimals;
}

struct dbfread_structure {
  std::string summary;  // "records N length L date YYYY-MM-DD"
  std::vector<field_row> fields;
};

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "interop_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    work_ = root_ / "work";
    fs::create_directory(work_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A peer program run in the work directory; a failure shows its output.
  void run_peer(const std::vector<std::string>& argv, run_result* result = nullptr) {
    const run_result run = run_in(work_, root_, argv);
    EXPECT_EQ(run.exit_code, 0) << argv[0] << " failed:\n" << run.out << run.err;
    if (result != nullptr) *result = run;
  }

  // An interpreter that can import the module: the Debian packages install
  // their modules for the system's python3, which a user's PATH may hide
  // behind another one.
  std::optional<std::string> python_with(const std::string& module) {
    std::vector<std::string> candidates;
    if (auto on_path = find_on_path("python3")) candidates.push_back(*on_path);
    candidates.emplace_back("/usr/bin/python3");
    for (const std::string& python : candidates) {
      if (::access(python.c_str(), X_OK) != 0) continue;
      if (run_in(root_, root_, {python, "-c", "import " + module}).exit_code == 0) return python;
    }
    return std::nullopt;
  }

  // A peer program's path, or empty with the reason for skipping in missing_.
  std::string peer_program(const std::string& name, std::string_view package) {
    if (auto found = find_on_path(name)) return *found;
    missing_ = name + " is not installed (Debian package " + std::string(package) + ")";
    return {};
  }
  std::string peer_python(const std::string& module, std::string_view package) {
    if (auto found = python_with(module)) return *found;
    missing_ =
        "no python3 here imports " + module + " (Debian package " + std::string(package) + ")";
    return {};
  }

  void run_python_peer(const std::string& python, std::vector<std::string> args,
                       run_result* result = nullptr) {
    args.insert(args.begin(), {python, std::string(TRAWL_INTEROP_DIR) + "/dbf_peer.py"});
    run_peer(args, result);
  }

  dbfread_structure dbfread_fields(const std::string& python, const std::string& table) {
    run_result run;
    run_python_peer(python, {"fields", table}, &run);
    dbfread_structure structure;
    const std::vector<std::string> lines = split_lines(run.out);
    if (lines.empty()) return structure;
    structure.summary = lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::istringstream in(lines[i]);
      field_row row{};
      in >> row.name >> row.type >> row.width >> row.decimals;
      structure.fields.push_back(row);
    }
    return structure;
  }

  // dbfstru on the table named typed_name, read back from its listing.
  std::vector<field_row> dbfstru_listing(const std::string& typed_name, int& total) {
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
      if (line.ends_with("Field  Field Name  Type       Width    Dec")) {
        in_rows = true;
      } else if (line.starts_with("** Total **")) {
        total = column_number(std::string_view(line).substr(11));
        in_rows = false;
      } else if (in_rows) {
        rows.push_back(parse_row(line));
      } else {
        ADD_FAILURE() << "dbfstru reported: " << line;
      }
    }
    return rows;
  }

  // The columns of a listing row: name 8-19, type text 20-28, width 29-35,
  // decimals 36-42 (numeric fields only).
  static field_row parse_row(const std::string& line) {
    field_row row{"", '?', -1, 0};
    if (line.size() < 35) {
      ADD_FAILURE() << "short listing row: " << line;
      return row;
    }
    std::string name = line.substr(7, 12);
    name.erase(name.find_last_not_of(' ') + 1);
    row.name = name;
    const std::string type_text = line.substr(19, 9);
    constexpr std::string_view letters = "CNDLM";
    constexpr std::string_view texts[] = {"Character", "Numeric  ", "Date     ", "Logical  ",
                                          "Memo     "};
    for (std::size_t i = 0; i < letters.size(); ++i) {
      if (type_text == texts[i]) row.type = letters[i];
    }
    row.width = column_number(std::string_view(line).substr(28, 7));
    if (line.size() > 35) row.decimals = column_number(std::string_view(line).substr(35));
    return row;
  }

  void make_keyword_table() {
    fake_console con;
    directory_file_system files(work_);
    const tablelib::use_file_system guard(files);
    EXPECT_EQ(run_trawlmk(con), 0);
    EXPECT_EQ(con.output, " CREATING TRAWL.DBF \n TRAWL.DBF Successfully Created.\n");
  }

  fs::path root_;
  fs::path work_;  // the peers' and the programs' current directory
  std::string missing_;
};

// The keyword table from trawlmk, filled by shapelib's dbfadd and by the
// Python module dbf in turn, so that each writer appends after the other.
// Record 4 is deleted; ABCDEFGH.IJK fills its fields to the last byte.
class PeerKeywordTable : public Interop {
 protected:
  void SetUp() override {
    Interop::SetUp();
    if (HasFatalFailure()) return;
    dbfadd_ = peer_program("dbfadd", "shapelib");
    if (dbfadd_.empty()) GTEST_SKIP() << missing_;
    python_ = peer_python("dbf", "python3-dbf");
    if (python_.empty()) GTEST_SKIP() << missing_;

    make_keyword_table();
    run_peer({dbfadd_, "TRAWL.DBF", "README.TXT", "INSTALL", "SETUP", "", ""});
    run_python_peer(python_, {"append", "TRAWL.DBF", "NOTES.DOC", "DBASE", "TABLE", "INDEX", ""});
    run_peer({dbfadd_, "TRAWL.DBF", "OLD.TXT", "INSTALL", "", "", ""});
    run_python_peer(python_, {"append", "TRAWL.DBF", "GONE.TXT", "INSTALL", "", "", ""});
    run_python_peer(python_, {"delete", "TRAWL.DBF", "4"});
    run_python_peer(python_,
                    {"append", "TRAWL.DBF", "ABCDEFGH.IJK", "KEYWORDKEYWO", "Draft", "", "LAST"});
  }

  const std::vector<std::string> active_records = {
      "README.TXT|INSTALL|SETUP||",
      "NOTES.DOC|DBASE|TABLE|INDEX|",
      "OLD.TXT|INSTALL|||",
      "ABCDEFGH.IJK|KEYWORDKEYWO|Draft||LAST",
  };

  std::string dbfadd_;
  std::string python_;
};

TEST_F(PeerKeywordTable, TrawlFindsTheRecordsOtherWritersAdded) {
  struct search_case {
    std::vector<std::string> key_words;
    std::vector<std::string> matches;
  };
  const search_case searches[] = {
      {{"INSTALL"},
       {"Match: 1=> README.TXT, INSTALL, SETUP, ,", "Match: 2=> OLD.TXT, INSTALL, , ,"}},
      {{"DBASE", "TABLE"}, {"Match: 1=> NOTES.DOC, DBASE, TABLE, INDEX,"}},
      {{"KEYWORDKEYWO", "Draft"}, {"Match: 1=> ABCDEFGH.IJK, KEYWORDKEYWO, Draft, , LAST"}},
  };
  list_keeping_console con;
  std::size_t searches_with_matches = 0;
  for (const search_case& search : searches) {
    for (const std::string& word : search.key_words) con.type_line(word);
    con.type_line("");
    if (!search.matches.empty()) ++searches_with_matches;
  }
  con.type_line("");
  {
    directory_file_system files(work_);
    const tablelib::use_file_system guard(files);
    EXPECT_EQ(run_trawl(con), 0);
  }
  EXPECT_EQ(con.exit_code, 0);

  ASSERT_EQ(con.lists.size(), searches_with_matches);
  std::size_t list = 0;
  for (const search_case& search : searches) {
    if (search.matches.empty()) continue;
    SCOPED_TRACE(search.key_words[0]);
    EXPECT_EQ(con.lists[list].totals, "Total Records scanned were 5.   Total Matches found were " +
                                          std::to_string(search.matches.size()) + ".");
    EXPECT_EQ(con.lists[list].matches, search.matches);
    ++list;
  }
}

TEST_F(PeerKeywordTable, DbfreadReadsTheSameRecords) {
  const std::string python = peer_python("dbfread", "python3-dbfread");
  if (python.empty()) GTEST_SKIP() << missing_;
  run_result run;
  run_python_peer(python, {"records", "TRAWL.DBF"}, &run);
  EXPECT_EQ(split_lines(run.out), active_records);

  const dbfread_structure structure = dbfread_fields(python, "TRAWL.DBF");
  EXPECT_TRUE(structure.summary.starts_with("records 5 length 61 ")) << structure.summary;
}

TEST_F(PeerKeywordTable, DbviewReadsTheSameRecords) {
  const std::string dbview = peer_program("dbview", "dbview");
  if (dbview.empty()) GTEST_SKIP() << missing_;
  run_result run;
  run_peer({dbview, "--browse", "--trim", "--delimiter", "|", "TRAWL.DBF"}, &run);
  std::vector<std::string> expected;
  for (const std::string& record : active_records) expected.push_back(record + "|");
  EXPECT_EQ(split_lines(run.out), expected);
}

TEST_F(Interop, DbfstruListsATableMadeByDbfcreate) {
  const std::string dbfcreate = peer_program("dbfcreate", "shapelib");
  if (dbfcreate.empty()) GTEST_SKIP() << missing_;
  const std::string python = peer_python("dbfread", "python3-dbfread");
  if (python.empty()) GTEST_SKIP() << missing_;
  run_peer({dbfcreate, "prices", "-s", "ITEM", "10", "-n", "UNIT_PRICE", "9", "2", "-n", "QTY", "4",
            "0"});
  const std::vector<field_row> expected = {
      {"ITEM", 'C', 10, 0}, {"UNIT_PRICE", 'N', 9, 2}, {"QTY", 'N', 4, 0}};

  int total = 0;
  EXPECT_EQ(dbfstru_listing("prices", total), expected);
  EXPECT_EQ(total, 24);

  const dbfread_structure structure = dbfread_fields(python, "prices.dbf");
  EXPECT_EQ(structure.fields, expected);
  EXPECT_TRUE(structure.summary.starts_with("records 0 length 24 ")) << structure.summary;
}

TEST_F(Interop, DbfstruListsATableMadeByThePythonModule) {
  const std::string python = peer_python("dbf", "python3-dbf");
  if (python.empty()) GTEST_SKIP() << missing_;
  const std::string dbfread = peer_python("dbfread", "python3-dbfread");
  if (dbfread.empty()) GTEST_SKIP() << missing_;
  // A memo field makes the module write version 0x83 and a memo file beside
  // the table; the capital extension is found as well.
  run_python_peer(python,
                  {"create", "MIXED.DBF", "NAME C(10); PRICE N(8,2); BORN D; ACTIVE L; NOTES M"});
  const std::vector<field_row> expected = {{"NAME", 'C', 10, 0},
                                           {"PRICE", 'N', 8, 2},
                                           {"BORN", 'D', 8, 0},
                                           {"ACTIVE", 'L', 1, 0},
                                           {"NOTES", 'M', 10, 0}};

  int total = 0;
  EXPECT_EQ(dbfstru_listing("MIXED", total), expected);
  EXPECT_EQ(total, 38);

  const dbfread_structure structure = dbfread_fields(dbfread, "MIXED.DBF");
  EXPECT_EQ(structure.fields, expected);
  EXPECT_TRUE(structure.summary.starts_with("records 0 length 38 ")) << structure.summary;
}

TEST_F(Interop, DbfreadReadsTheFieldsOfACreatedTable) {
  const std::string python = peer_python("dbfread", "python3-dbfread");
  if (python.empty()) GTEST_SKIP() << missing_;
  const std::vector<field_row> definitions = {{"NAME", 'C', 10, 0},
                                              {"PRICE", 'N', 8, 2},
                                              {"BORN", 'D', 8, 0},
                                              {"ACTIVE", 'L', 1, 0},
                                              {"NOTES", 'M', 10, 0}};
  tk_field_list fields;
  for (std::size_t k = 1; k <= definitions.size(); ++k) {
    const field_row& d = definitions[k - 1];
    ASSERT_EQ(tk_check_field(d.name, d.type, static_cast<std::uint8_t>(d.width),
                             static_cast<std::uint8_t>(d.decimals), fields[k]),
              tk_status::ok);
  }
  fake_console con;
  con.set_date({2031, 2, 9});
  {
    directory_file_system files(work_);
    const tablelib::use_file_system guard(files);
    ASSERT_EQ(tk_create("CREATED.DBF", static_cast<std::int16_t>(definitions.size()), fields, con),
              tk_status::ok);
  }

  const dbfread_structure structure = dbfread_fields(python, "CREATED.DBF");
  EXPECT_EQ(structure.summary, "records 0 length 38 date 2031-02-09");
  EXPECT_EQ(structure.fields, definitions);
}

}  // namespace
