// Runs the built programs in a fresh directory, standard input from a pipe,
// and compares what they write byte for byte.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tablelib/table_image.h"
#include "testing/built_programs.h"
#include "testing/files.h"
#include "testing/keyword_table_image.h"
#include "testing/program_runner.h"
#include "testing/scratch_directory.h"

namespace fs = std::filesystem;

namespace {

using test_support::read_file;
using test_support::run_program;
using test_support::stream_setup;

// TRAWL.DBF holding records, as another tool leaves it: what must survive.
std::string filled_keyword_table() {
  return test_support::text_of(
      test_support::keyword_table_image({{"A.TXT", {"CATS"}}, {"B.TXT", {"DOGS"}}}).bytes);
}

// What dbfstru writes when the table cannot be opened: the open's message,
// the two refusals of the empty handle, and an empty listing.
std::string refused_output(const std::string& message) {
  return " DISPLAY THE STRUCTURE OF ANY DBASE3'S FILENAME.DBF\n"
         "Enter a valid database file name please. ( .dbf extension assumed ) " +
         message +
         "\n"
         " DBF File Not properly Opened \n"
         " DBF File Not properly Opened \n"
         "Field  Field Name  Type       Width    Dec\n"
         "** Total **                       1\n";
}

struct program_result {
  std::string output;
  int exit_code = -1;  // -1: did not exit normally
};

class ProgramsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bin_.empty()) << "TRAWL_BIN_DIR is not set";
    ASSERT_FALSE(dir_.empty());
  }

  // Runs the program in the test directory with input on a pipe that is
  // closed after it.
  program_result run(const std::string& program, const std::string& input) const {
    test_support::program_run piped(bin_ / program, dir_);
    piped.input = input;
    const test_support::program_outcome outcome = run_program(piped);
    return {outcome.out, outcome.exit_code};
  }

  const fs::path& bin_ = test_support::built_programs();
  const test_support::scratch_directory scratch_{"programs_e2e"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(ProgramsEndToEnd, CreatedTableIsListed) {
  // An older, longer TRAWL.DBF is replaced, and kept.
  std::ofstream(dir_ / "TRAWL.DBF", std::ios::binary) << std::string(500, 'x');

  const program_result made = run("trawlmk", "");
  EXPECT_EQ(made.exit_code, 0);
  EXPECT_EQ(made.output, " CREATING TRAWL.DBF \n TRAWL.DBF Successfully Created.\n");
  EXPECT_EQ(fs::file_size(dir_ / "TRAWL.DBF"), 198u);
  EXPECT_EQ(read_file(dir_ / "TRAWL.BAK"), std::string(500, 'x'));

  // Typed without its extension: TRAWL.dbf is missing, TRAWL.DBF is found.
  const program_result listed = run("dbfstru", "TRAWL\n");
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(listed.output,
            " DISPLAY THE STRUCTURE OF ANY DBASE3'S FILENAME.DBF\n"
            "Enter a valid database file name please. ( .dbf extension assumed ) "
            "Field  Field Name  Type       Width    Dec\n"
            "    1  FILENAME    Character     12\n"
            "    2  KEY_1       Character     12\n"
            "    3  KEY_2       Character     12\n"
            "    4  KEY_3       Character     12\n"
            "    5  KEY_4       Character     12\n"
            "** Total **                      61\n");
  EXPECT_EQ(fs::file_size(dir_ / "TRAWL.DBF"), 198u);
}

TEST_F(ProgramsEndToEnd, MissingTableAtTheEndOfInput) {
  // No input at all: the name is empty, so .dbf is tried, and every wait
  // for Enter ends at once.
  const program_result listed = run("dbfstru", "");
  EXPECT_EQ(listed.exit_code, 1);
  EXPECT_EQ(listed.output,
            refused_output(" File Not Found "));
}

TEST_F(ProgramsEndToEnd, FieldNamesFromTheFileReachTheOutputAsCharacters) {
  // ESC [ 2 J would clear a terminal showing the output; the other control
  // bytes would move its cursor or ring it, and 0x9B starts a sequence on
  // terminals that take 8-bit controls.
  const std::vector<unsigned char> image = tablelib::make_table({
      {"\x1b[2J\x07\r\n\b\x7f\x9b", 'C', 12},
      {"\x01\xc9\x1a\x0c", 'C', 12},
  }).bytes;
  ASSERT_TRUE(test_support::write_file(dir_ / "odd.dbf", image));

  const program_result listed = run("dbfstru", "odd\n");

  EXPECT_EQ(listed.exit_code, 0);
  // Each byte as its code page 437 character in UTF-8; only the program's
  // own line ends are controls.
  EXPECT_EQ(listed.output,
            " DISPLAY THE STRUCTURE OF ANY DBASE3'S FILENAME.DBF\n"
            "Enter a valid database file name please. ( .dbf extension assumed ) "
            "Field  Field Name  Type       Width    Dec\n"
            "    1  \u2190[2J\u2022\u266A\u25D9\u25D8\u2302\u00A2  Character     12\n"
            "    2  \u263A\u2554\u2192\u2640        Character     12\n"
            "** Total **                      25\n");
}

TEST_F(ProgramsEndToEnd, TableThatIsNoRegularFileIsRefused) {
  for (const std::string what : {"directory", "fifo"}) {
    SCOPED_TRACE(what);
    const fs::path table = dir_ / "odd.dbf";
    if (what == "directory") {
      fs::create_directory(table);
    } else {
      ASSERT_EQ(::mkfifo(table.c_str(), 0600), 0);
    }

    const program_result listed = run("dbfstru", "odd\n");

    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_EQ(listed.output,
              refused_output(" File Access Denied "));
    fs::remove(table);
  }
}

TEST_F(ProgramsEndToEnd, TrawlmkKeepsTheTableOfRecordsItReplaces) {
  const std::string table = filled_keyword_table();
  std::ofstream(dir_ / "TRAWL.DBF", std::ios::binary) << table;
  std::ofstream(dir_ / "TRAWL.BAK", std::ios::binary) << "an older copy";

  const program_result made = run("trawlmk", "");
  EXPECT_EQ(made.exit_code, 0);
  EXPECT_EQ(made.output, " CREATING TRAWL.DBF \n TRAWL.DBF Successfully Created.\n");
  EXPECT_EQ(read_file(dir_ / "TRAWL.BAK"), table);
  EXPECT_EQ(fs::file_size(dir_ / "TRAWL.DBF"), 198u);

  // The fresh table holds nothing to keep: the copy stays the one above.
  const program_result again = run("trawlmk", "");
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(read_file(dir_ / "TRAWL.BAK"), table);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(ProgramsEndToEnd, TrawlmkOnAFullOutputStopsBeforeItReplacesTheTable) {
  const std::string table = filled_keyword_table();
  std::ofstream(dir_ / "TRAWL.DBF", std::ios::binary) << table;

  test_support::program_run full(bin_ / "trawlmk", dir_);
  full.out = stream_setup::full_device;
  const test_support::program_outcome made = run_program(full);

  EXPECT_EQ(made.err, "Runtime error 101 at write_line_end.\n");
  EXPECT_EQ(made.exit_code, 101);
  EXPECT_EQ(read_file(dir_ / "TRAWL.DBF"), table);
}

// Under `ulimit -f 0` a write to a file fails as on a full disk, and is
// reported so, rather than killing the program by SIGXFSZ.
TEST_F(ProgramsEndToEnd, WriteOverTheFileSizeLimitIsAFailedWrite) {
  std::ofstream(dir_ / "TRAWL.DBF", std::ios::binary) << filled_keyword_table();
  test_support::program_run listing(bin_ / "dbfstru", dir_);
  listing.input = "TRAWL\n";
  listing.out = stream_setup::regular_file;
  listing.no_file_growth = true;

  const test_support::program_outcome listed = run_program(listing);

  EXPECT_EQ(listed.signal, 0);
  EXPECT_EQ(listed.err, "Runtime error 101 at write_line_end.\n");
  EXPECT_EQ(listed.exit_code, 101);

  // The copy of the table fails before the table is touched; without a
  // table to keep, the new one cannot be written.
  for (const bool with_table : {true, false}) {
    SCOPED_TRACE(with_table ? "a table of records" : "no table");
    if (!with_table) fs::remove(dir_ / "TRAWL.DBF");
    test_support::program_run making(bin_ / "trawlmk", dir_);
    making.no_file_growth = true;

    const test_support::program_outcome made = run_program(making);

    EXPECT_EQ(made.signal, 0);
    EXPECT_EQ(made.out, " CREATING TRAWL.DBF \n Disk Write Error \n Can`t Create Database. \n");
    EXPECT_EQ(made.exit_code, 1);
    if (with_table) {
      EXPECT_EQ(read_file(dir_ / "TRAWL.DBF"), filled_keyword_table());
    }
    EXPECT_FALSE(fs::exists(dir_ / "TRAWL.BAK"));
    EXPECT_FALSE(fs::exists(dir_ / "TRAWL.BAK.$$$"));
  }
}

TEST_F(ProgramsEndToEnd, ReaderOfTheListingThatHasGoneEndsItQuietly) {
  // As in `echo prices | dbfstru | head -1`, with head already gone.
  std::ofstream(dir_ / "TRAWL.DBF", std::ios::binary) << filled_keyword_table();
  test_support::program_run listing(bin_ / "dbfstru", dir_);
  listing.input = "TRAWL\n";
  listing.out = stream_setup::reader_gone;

  const test_support::program_outcome listed = run_program(listing);

  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.signal, SIGPIPE);
}

TEST_F(ProgramsEndToEnd, OptionsAreAnsweredAndOtherArgumentsRefusedWithoutTouchingAFile) {
  struct argument_case {
    const char* program;
    std::vector<std::string> arguments;
    int exit_code;
    std::string out;  // what it begins with
    std::string err;
  };
  const std::string trawl_forms =
      "       trawl --list [--any] [-i] [--null | --json] KEY [KEY [KEY [KEY]]]\n"
      "       trawl --keys [--any] [-i] [--null | --json] [KEY [KEY [KEY]]]\n"
      "       trawl --help | --version\n";
  const std::string trawlmk_usage =
      "Usage: trawlmk [--filename-width N]\n"
      "       trawlmk --add FILE [KEY]... | --add -\n"
      "       trawlmk --remove FILE [KEY]... | --remove -\n"
      "       trawlmk --rename OLD NEW\n"
      "       trawlmk --prune [--dry-run]\n"
      "       trawlmk --pack\n"
      "       trawlmk --help | --version\n";
  const argument_case cases[] = {
      {"trawl", {"--help"}, 0, "Usage: trawl [--print]\n" + trawl_forms + "Finds text files", ""},
      {"trawl", {"-h"}, 0, "Usage: trawl [--print]\n" + trawl_forms + "Finds text files", ""},
      {"trawl", {"--version"}, 0, "trawl 1.10\n", ""},
      {"trawl", {"TRAWL.DBF"}, 2, "",
       "trawl: key word \"TRAWL.DBF\" needs --list or --keys\nUsage: trawl [--print]\n" + trawl_forms},
      {"dbfstru", {"--help"}, 0,
       "Usage: dbfstru [[--json] [--check [--strict]] FILE...]\n       dbfstru --help | --version\nLists",
       ""},
      {"dbfstru", {"-h"}, 0,
       "Usage: dbfstru [[--json] [--check [--strict]] FILE...]\n       dbfstru --help | --version\nLists",
       ""},
      {"dbfstru", {"--version"}, 0, "dbfstru 1.10\n", ""},
      {"dbfstru", {"--help", "--version"}, 2, "",
       "dbfstru: unknown option \"--help\"\n"
       "Usage: dbfstru [[--json] [--check [--strict]] FILE...]\n       dbfstru --help | --version\n"},
      {"dbfstru", {"--json"}, 2, "",
       "dbfstru: no FILE given\n"
       "Usage: dbfstru [[--json] [--check [--strict]] FILE...]\n       dbfstru --help | --version\n"},
      {"trawlmk", {"--help"}, 0, trawlmk_usage + "Creates", ""},
      {"trawlmk", {"-h"}, 0, trawlmk_usage + "Creates", ""},
      {"trawlmk", {"--version"}, 0, "trawlmk 1.10\n", ""},
      {"trawlmk", {"--force"}, 2, "",
       "trawlmk: unknown argument \"--force\"\n" + trawlmk_usage},
      {"trawlmk", {""}, 2, "", "trawlmk: unknown argument \"\"\n" + trawlmk_usage},
      {"PAGER.COM", {"--help"}, 0,
       "Usage: PAGER.COM FILE\n       PAGER.COM --help | --version\nShows", ""},
      {"PAGER.COM", {"-h"}, 0,
       "Usage: PAGER.COM FILE\n       PAGER.COM --help | --version\nShows", ""},
      {"PAGER.COM", {"--version"}, 0, "PAGER.COM 1.10\n", ""},
  };
  const std::string table = filled_keyword_table();
  for (const argument_case& ac : cases) {
    SCOPED_TRACE(std::string(ac.program) + " " + (ac.arguments.empty() ? "" : ac.arguments[0]));
    std::ofstream(dir_ / "TRAWL.DBF", std::ios::binary) << table;
    test_support::program_run run(bin_ / ac.program, dir_);
    run.arguments = ac.arguments;

    const test_support::program_outcome outcome = run_program(run);

    EXPECT_EQ(outcome.exit_code, ac.exit_code);
    EXPECT_TRUE(outcome.out.starts_with(ac.out)) << outcome.out;
    if (ac.out.empty()) {
      EXPECT_EQ(outcome.out, "");
    }
    EXPECT_EQ(outcome.err, ac.err);
    EXPECT_EQ(read_file(dir_ / "TRAWL.DBF"), table);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  }
}

// Given names, dbfstru asks nothing and waits for nothing: it runs with
// standard input, output and error on pipes, and its exit code tells.
TEST_F(ProgramsEndToEnd, ListsDescribesAndChecksTablesNamedOnTheCommandLine) {
  std::ofstream(dir_ / "TRAWL.DBF", std::ios::binary) << filled_keyword_table();
  // A record count one more than the file holds, and a name that would
  // clear a terminal.
  std::string short_table = filled_keyword_table();
  short_table[4] = 3;
  std::ofstream(dir_ / "short.dbf", std::ios::binary) << short_table;
  struct scripted_case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string out;
    std::string err;
  };
  const std::string listing =
      "Field  Field Name  Type       Width    Dec\n"
      "    1  FILENAME    Character     12\n"
      "    2  KEY_1       Character     12\n"
      "    3  KEY_2       Character     12\n"
      "    4  KEY_3       Character     12\n"
      "    5  KEY_4       Character     12\n"
      "** Total **                      61\n";
  const std::string json =
      R"({"file": "TRAWL.DBF", "version": 3, "memo": false, "last_update": "1998-07-04", )"
      R"("records": 2, "header_length": 193, "record_length": 61, "language_driver": 0, )"
      R"("code_page": null, "cpg": null, "fields": [)"
      R"({"name": "FILENAME", "type": "C", "width": 12, "decimals": 0, "offset": 1}, )"
      R"({"name": "KEY_1", "type": "C", "width": 12, "decimals": 0, "offset": 13}, )"
      R"({"name": "KEY_2", "type": "C", "width": 12, "decimals": 0, "offset": 25}, )"
      R"({"name": "KEY_3", "type": "C", "width": 12, "decimals": 0, "offset": 37}, )"
      R"({"name": "KEY_4", "type": "C", "width": 12, "decimals": 0, "offset": 49}], )"
      R"("total": 61, "listed": true})"
      "\n";
  const scripted_case cases[] = {
      {{"trawl"}, 0, listing, ""},
      {{"trawl", "\x1b[2J"}, 1, "trawl:\n" + listing,
       "dbfstru: \u2190[2J: No such file or directory (nor \u2190[2J.dbf)\n"},
      {{"--json", "TRAWL.DBF", "none"}, 1, json,
       "dbfstru: none: No such file or directory (nor none.dbf)\n"},
      {{"--check", "TRAWL"}, 0, "TRAWL: no findings\n", ""},
      {{"--check", "short", "TRAWL"}, 1,
       "short: damage: the header counts one record more than the file holds: 2 whole records "
       "follow the header, and nothing of another\n"
       "short: damage: 1 of 3 records missing at the end of the file\nTRAWL: no findings\n",
       ""},
      {{"--check", "TRAWL.DBF", "."}, 2, "TRAWL.DBF: no findings\n",
       "dbfstru: .: Is a directory\n"},
      {{"--check", "--json", "none", "TRAWL"}, 2,
       R"({"file": "TRAWL.DBF", "damage": [], "notes": []})" "\n",
       "dbfstru: none: No such file or directory (nor none.dbf)\n"},
  };
  for (const scripted_case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    test_support::program_run run(bin_ / "dbfstru", dir_);
    run.arguments = c.arguments;
    run.input = "TRAWL\n";  // never read

    const test_support::program_outcome outcome = run_program(run);

    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
  EXPECT_EQ(read_file(dir_ / "TRAWL.DBF"), filled_keyword_table());
}

TEST_F(ProgramsEndToEnd, ReaderOfTheJsonThatHasGoneEndsItQuietly) {
  std::ofstream(dir_ / "TRAWL.DBF", std::ios::binary) << filled_keyword_table();
  test_support::program_run described(bin_ / "dbfstru", dir_);
  described.arguments = {"--json", "TRAWL", "TRAWL"};
  described.out = stream_setup::reader_gone;

  const test_support::program_outcome outcome = run_program(described);

  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.signal, SIGPIPE);
}

// A writer's lock on the table holds the check back until it is let go,
// so that an append half done is never reported as damage.
TEST_F(ProgramsEndToEnd, DbfstruCheckWaitsForAWriterToLetGo) {
  std::ofstream(dir_ / "TRAWL.DBF", std::ios::binary) << filled_keyword_table();
  const int writer = ::open((dir_ / "TRAWL.DBF").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(writer, F_OFD_SETLK, &whole), 0);
  const auto held_for = std::chrono::milliseconds(500);
  const auto started = std::chrono::steady_clock::now();
  std::thread let_go([&] {
    std::this_thread::sleep_for(held_for);
    ::close(writer);
  });
  test_support::program_run run(bin_ / "dbfstru", dir_);
  run.arguments = {"--check", "TRAWL"};

  const test_support::program_outcome outcome = run_program(run);
  const auto ended = std::chrono::steady_clock::now();
  let_go.join();

  EXPECT_GE(ended - started, held_for);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out, "TRAWL: no findings\n");
  EXPECT_EQ(outcome.err, "");
}

// Given names, a full disk is told in the system's words, with no DOS
// number; a check whose findings are lost is a table not checked.
TEST_F(ProgramsEndToEnd, DbfstruTellsAFullDiskInTodaysWords) {
  std::ofstream(dir_ / "TRAWL.DBF", std::ios::binary) << filled_keyword_table();
  struct full_case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string err;
  };
  const full_case cases[] = {
      {{"TRAWL"}, 1, "dbfstru: cannot write the listing: No space left on device\n"},
      {{"--json", "TRAWL"}, 1, "dbfstru: cannot write the JSON: No space left on device\n"},
      {{"--check", "TRAWL"}, 2, "dbfstru: cannot write the findings: No space left on device\n"},
  };
  for (const full_case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    test_support::program_run run(bin_ / "dbfstru", dir_);
    run.arguments = c.arguments;
    run.out = stream_setup::full_device;

    const test_support::program_outcome outcome = run_program(run);

    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.err, c.err);
  }
}

// Every program's help ends with its exit codes, in lines that fit an
// 80-column terminal.
TEST_F(ProgramsEndToEnd, EveryHelpEndsWithTheExitStatusAndFitsTheTerminal) {
  for (const std::string program : {"trawl", "trawlmk", "dbfstru", "PAGER.COM"}) {
    SCOPED_TRACE(program);
    test_support::program_run run(bin_ / program, dir_);
    run.arguments = {"--help"};

    const test_support::program_outcome outcome = run_program(run);

    EXPECT_EQ(outcome.exit_code, 0);
    const std::size_t status = outcome.out.find("\nExit status:\n  0 ");
    EXPECT_NE(status, std::string::npos) << outcome.out;
    std::istringstream lines(outcome.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  }
}

// The help and the version are output too: a full disk is told, not a
// run-time error.
TEST_F(ProgramsEndToEnd, HelpAndVersionTellAFullDiskInTodaysWords) {
  for (const std::string program : {"trawl", "trawlmk", "dbfstru", "PAGER.COM"}) {
    for (const std::string option : {"--help", "--version"}) {
      SCOPED_TRACE(program + " " + option);
      test_support::program_run run(bin_ / program, dir_);
      run.arguments = {option};
      run.out = stream_setup::full_device;

      const test_support::program_outcome outcome = run_program(run);

      EXPECT_EQ(outcome.exit_code, 1);
      EXPECT_EQ(outcome.err, program + ": cannot write the " +
                                 (option == "--help" ? "help" : "version") +
                                 ": No space left on device\n");
    }
  }
}

TEST_F(ProgramsEndToEnd, ClosedStandardStreamNeverBecomesTheTable) {
  // The table as trawlmk makes it, for the runs that make one.
  const test_support::scratch_directory fresh_dir;
  ASSERT_FALSE(fresh_dir.path().empty());
  const test_support::program_outcome made =
      run_program(test_support::program_run(bin_ / "trawlmk", fresh_dir.path()));
  ASSERT_EQ(made.exit_code, 0);
  const std::string fresh = read_file(fresh_dir.path() / "TRAWL.DBF");
  ASSERT_EQ(fresh.size(), 198u);

  struct closed_case {
    const char* program;
    int closed_fd;
    int exit_code;
    bool makes_a_table;
    std::string err;
  };
  const std::string write_failed = "Runtime error 101 at write_line_end.\n";
  const closed_case cases[] = {
      // Without input the name is empty: .dbf, which is not there.
      {"dbfstru", 0, 1, false, ""}, {"dbfstru", 1, 101, false, write_failed},
      {"dbfstru", 2, 0, false, ""},
      {"trawlmk", 0, 0, true, "trawlmk: the old TRAWL.DBF (2 records) is kept as TRAWL.BAK\n"},
      {"trawlmk", 1, 101, false, write_failed}, {"trawlmk", 2, 0, true, ""},
  };
  const std::string table = filled_keyword_table();
  for (const closed_case& cc : cases) {
    SCOPED_TRACE(std::string(cc.program) + " without descriptor " + std::to_string(cc.closed_fd));
    std::ofstream(dir_ / "TRAWL.DBF", std::ios::binary) << table;
    test_support::program_run run(bin_ / cc.program, dir_);
    run.input = "TRAWL\n";
    stream_setup* streams[] = {&run.in, &run.out, &run.err};
    *streams[cc.closed_fd] = stream_setup::closed;

    const test_support::program_outcome outcome = run_program(run);

    EXPECT_EQ(outcome.exit_code, cc.exit_code);
    EXPECT_EQ(outcome.err, cc.err);
    EXPECT_EQ(read_file(dir_ / "TRAWL.DBF"), cc.makes_a_table ? fresh : table);
  }
}

TEST_F(ProgramsEndToEnd, CtrlCEndsWithExitCode255) {
  const std::string opening =
      " DISPLAY THE STRUCTURE OF ANY DBASE3'S FILENAME.DBF\n"
      "Enter a valid database file name please. ( .dbf extension assumed ) ";

  // Input held open, as at a terminal: dbfstru waits for the name until
  // Ctrl-C comes.
  test_support::program_run interrupted(bin_ / "dbfstru", dir_);
  interrupted.in = stream_setup::held_open;
  interrupted.interrupt = test_support::signal_after{opening, SIGINT};

  const test_support::program_outcome stopped = run_program(interrupted);

  EXPECT_EQ(stopped.out, opening);
  EXPECT_EQ(stopped.exit_code, 255);
}

}  // namespace
