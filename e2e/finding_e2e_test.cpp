// The real trawl binary finding what a table holds, as a script or a
// shell's completion runs it: --keys, --any and --ignore-case, their
// output forms and exit codes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testing/built_programs.h"
#include "testing/files.h"
#include "testing/keyword_table_image.h"
#include "testing/program_runner.h"
#include "testing/scratch_directory.h"

namespace fs = std::filesystem;

namespace {

using namespace std::string_literals;

// One command line and the exact result it must give. Since err defaults to empty, a case that
// leaves it out demands that nothing is written on standard error.
struct run_case {
  std::vector<std::string> arguments;
  int exit_code;
  std::string out;
  std::string err = {};
};

// GoogleTest builds a new fixture for each test, so each test gets its own scratch directory and a
// freshly written table.
class Finding : public ::testing::Test {
 protected:
  void SetUp() override {
    trawl_ = test_support::built_programs() / "trawl";
    ASSERT_TRUE(fs::exists(trawl_)) << "TRAWL_BIN_DIR does not hold trawl";
    ASSERT_FALSE(dir_.path().empty());
    // The '*' marks OLD.TXT as deleted: its CAKE must turn up in no output, and its KITCHEN in no
    // count. FLOUR.TXT holds KITCHEN and BREAD one field later than BREAD.TXT does, which tells a
    // search by position from one with --any.
    const std::string table = test_support::text_of(
        test_support::keyword_table_image({{"BREAD.TXT", {"KITCHEN", "BREAD", "RYE"}},
                                           {"SOUP.TXT", {"KITCHEN", "SOUP"}},
                                           {"OLD.TXT", {"KITCHEN", "CAKE"}, '*'},
                                           {"FLOUR.TXT", {"GARDEN", "KITCHEN", "BREAD"}},
                                           {"CAFE.TXT", {"CAF\xC3\x89", "BREAD"}},
                                           {"HELLO.TXT", {"ПРИВЕТ"}}})
            .bytes);
    ASSERT_TRUE(test_support::write_file(dir_.path() / "TRAWL.DBF", table));
  }

  // Runs the cases in order over the same table. The checks are EXPECTs, so one failing case does
  // not hide those after it, and the trace names the arguments of the case that failed.
  void expect_runs(const std::vector<run_case>& cases) const {
    for (const run_case& c : cases) {
      std::string trace;
      for (const std::string& argument : c.arguments) trace += argument + " ";
      SCOPED_TRACE(trace);
      test_support::program_run run(trawl_, dir_.path());
      run.arguments = c.arguments;
      const test_support::program_outcome outcome = test_support::run_program(run);
      EXPECT_EQ(outcome.exit_code, c.exit_code);
      EXPECT_EQ(outcome.out, c.out);
      EXPECT_EQ(outcome.err, c.err);
    }
  }

  fs::path trawl_;
  const test_support::scratch_directory dir_;
};

// A usage error prints its own line and then this text, so the cases append it to the message they
// expect.
const std::string usage =
    "Usage: trawl [--print]\n"
    "       trawl --list [--any] [-i] [--null | --json] KEY [KEY [KEY [KEY]]]\n"
    "       trawl --keys [--any] [-i] [--null | --json] [KEY [KEY [KEY]]]\n"
    "       trawl --help | --version\n";

// The words given must match the key fields in order, and the field after them is counted. KITCHEN
// matches BREAD.TXT and SOUP.TXT, which gives BREAD 1 and SOUP 1; FLOUR.TXT has GARDEN first and
// stays out. After three words the fourth field is empty here, so nothing is printed and the exit
// code is 1.
TEST_F(Finding, KeysListsTheWordsOfTheNextField) {
  // The s suffix keeps the NUL bytes in the expected text; a plain literal would end at the first
  // one.
  expect_runs({
      {{"--keys"}, 0, "CAFÉ\t1\nGARDEN\t1\nKITCHEN\t2\nПРИВЕТ\t1\n"},
      {{"--keys", "KITCHEN"}, 0, "BREAD\t1\nSOUP\t1\n"},
      {{"--keys", "KITCHEN", "BREAD"}, 0, "RYE\t1\n"},
      {{"--keys", "KITCHEN", "BREAD", "RYE"}, 1, ""},
      {{"--keys", "kitchen"}, 1, ""},
      {{"--keys", "-0", "KITCHEN"}, 0, "BREAD\t1\0SOUP\t1\0"s},
      {{"--json", "--keys", "KITCHEN"},
       0,
       "{\"key\": \"BREAD\", \"records\": 1}\n{\"key\": \"SOUP\", \"records\": 1}\n"},
      {{"--keys", "KITCHEN", "BREAD", "RYE", "X"},
       2,
       "",
       "trawl: more than 3 key words for --keys: \"X\"\n" + usage},
  });
}

// With --any a word may stand in any key field, but every word given must be in the record: BREAD
// and GARDEN leave only FLOUR.TXT. --list keeps the order of the records, while --keys sorts, and
// it leaves out the words already given: bread and kitchen yield only GARDEN and RYE.
TEST_F(Finding, AnyPlaceAndIgnoringCaseWithEitherSearch) {
  expect_runs({
      {{"--list", "--any", "BREAD"}, 0, "BREAD.TXT\nFLOUR.TXT\nCAFE.TXT\n"},
      {{"--list", "--any", "BREAD", "GARDEN"}, 0, "FLOUR.TXT\n"},
      {{"--list", "BREAD"}, 1, ""},
      {{"--list", "-i", "kitchen"}, 0, "BREAD.TXT\nSOUP.TXT\n"},
      {{"--list", "--ignore-case", "café"}, 0, "CAFE.TXT\n"},
      {{"--list", "-i", "привет"}, 0, "HELLO.TXT\n"},
      {{"--list", "-i", "--any", "-0", "kitchen"}, 0, "BREAD.TXT\0SOUP.TXT\0FLOUR.TXT\0"s},
      {{"--keys", "--any"},
       0,
       "BREAD\t3\nCAFÉ\t1\nGARDEN\t1\nKITCHEN\t3\nRYE\t1\nSOUP\t1\nПРИВЕТ\t1\n"},
      {{"--keys", "--any", "-i", "--json", "bread", "kitchen"},
       0,
       "{\"key\": \"GARDEN\", \"records\": 1}\n{\"key\": \"RYE\", \"records\": 1}\n"},
      {{"--print", "-i"}, 2, "", "trawl: --ignore-case needs --list or --keys\n" + usage},
  });
}

// Every option the command line takes has its line in the help, before
// the exit codes.
TEST_F(Finding, HelpNamesEachOptionOnALineThenTheExitCodes) {
  test_support::program_run run(trawl_, dir_.path());
  run.arguments = {"--help"};
  const test_support::program_outcome outcome = test_support::run_program(run);
  ASSERT_EQ(outcome.exit_code, 0);
  // The offset splits the help in two: options are looked for before it, exit codes from it on.
  const std::size_t codes = outcome.out.find("\nExit status:\n");
  ASSERT_NE(codes, std::string::npos) << outcome.out;
  // Each option's line, its option first.
  std::vector<std::string> option_lines;
  std::istringstream help(outcome.out.substr(0, codes));
  for (std::string line; std::getline(help, line);) {
    if (line.starts_with("  ")) option_lines.push_back(line.substr(line.find_first_not_of(' ')));
  }
  // The space that ends each option keeps a longer one with the same beginning from being counted
  // in its place.
  for (const std::string option : {"-h, --help ", "--version ", "--print ", "--list ", "--keys ",
                                   "--any ", "-i ", "-0, --null ", "--json ", "-- "}) {
    EXPECT_EQ(std::count_if(option_lines.begin(), option_lines.end(),
                            [&](const std::string& line) { return line.starts_with(option); }),
              1)
        << option;
  }
  // The long form shares the line of -i, so the count by line beginnings above cannot find it.
  EXPECT_NE(outcome.out.find("(or --ignore-case)"), std::string::npos);
  // The newline in front ties each code to the start of a line; the one that ends the heading
  // serves for the first code.
  for (const char* code : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  255 "}) {
    EXPECT_NE(outcome.out.find(code, codes), std::string::npos) << code;
  }
  std::istringstream lines(outcome.out);
  // size() counts bytes, so a character outside ASCII takes more than one of the 80.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80U) << line;
}

}  // namespace
