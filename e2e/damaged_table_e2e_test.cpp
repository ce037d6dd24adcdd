// The real trawl binary over keyword tables whose headers claim what their
// files do not hold: the modes for scripts say so and search what the file
// holds, the screen shows what it always showed, and a record cut short is
// listed nowhere.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tablelib/table_image.h"
#include "testing/built_programs.h"
#include "testing/files.h"
#include "testing/keyword_table_image.h"
#include "testing/program_runner.h"
#include "testing/scratch_directory.h"
#include "testing/terminal_session.h"

namespace fs = std::filesystem;

namespace {

using tablelib::table_image;
using test_support::read_file;
using test_support::shell_quoted;
using test_support::stream_setup;
using test_support::terminal_session;

// Two records that match CATS, and a deleted one between them.
table_image two_cats() {
  return test_support::keyword_table_image(
      {{"ONE.TXT", {"CATS"}}, {"GONE.TXT", {"CATS"}, '*'}, {"TWO.TXT", {"CATS"}}});
}

// Three that match, the last cut short after its KEY_1.
table_image cut_short() {
  table_image image = test_support::keyword_table_image(
      {{"ONE.TXT", {"CATS"}}, {"TWO.TXT", {"CATS"}}, {"THREE.TXT", {"CATS"}}});
  image.bytes.resize(image.record_offset(3) + 30);
  return image;
}

struct damaged_table {
  const char* what;
  table_image image;
  std::string said;  // on standard error by the modes for scripts
  const char* second_match;  // the record number of TWO.TXT
  // The screen's count, its reports, and what it lists, as it always has.
  std::string screen_total;
  bool screen_reports;
  std::vector<std::string> screen_listed;
};

const std::vector<damaged_table>& damaged_tables() {
  static const std::vector<damaged_table> all = {
      {"a count of 2^31", two_cats().set_record_count(0x8000'0000),
       "trawl: TRAWL.DBF: the header counts 2147483648 records; the file holds 3\n", "3",
       "-2147483648", false, {}},
      {"record length 0", two_cats().set_record_length(0),
       "trawl: TRAWL.DBF: the header's record length is 0 bytes; the fields take 61\n", "3", "3", false,
       {}},
      {"record length 1", two_cats().set_record_length(1),
       "trawl: TRAWL.DBF: the header's record length is 1 byte; the fields take 61\n", "3", "3", false,
       {}},
      {"record length 13", two_cats().set_record_length(13),
       "trawl: TRAWL.DBF: the header's record length is 13 bytes; the fields take 61\n", "3",
       "3", false, {}},
      {"a record cut short", cut_short(),
       "trawl: TRAWL.DBF: the header counts 3 records; the file holds 2\n", "2", "3", true,
       {"ONE.TXT", "TWO.TXT"}},
  };
  return all;
}

class DamagedTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(trawl_.empty()) << "TRAWL_BIN_DIR is not set";
    ASSERT_TRUE(fs::exists(trawl_)) << trawl_;
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { terminal_.stop(); }

  void put(const table_image& image) const {
    ASSERT_TRUE(test_support::write_file(dir_ / "TRAWL.DBF", image.bytes));
  }

  test_support::program_outcome list(const std::vector<std::string>& arguments,
                                     stream_setup out = stream_setup::piped) const {
    test_support::program_run run(trawl_, dir_);
    run.arguments = arguments;
    run.out = out;
    return test_support::run_program(run);
  }

  // Runs the shell command in an 80x25 window; "TRAWL" stands for the binary.
  void start(std::string command) {
    command.replace(command.find("TRAWL"), 5, shell_quoted(trawl_.string()));
    ASSERT_TRUE(terminal_.start(dir_, command));
  }
  void wait_for(const std::string& text) const {
    ASSERT_TRUE(terminal_.wait_for(text)) << terminal_.screen();
  }
  void keys(const std::string& tmux_keys) const { ASSERT_TRUE(terminal_.keys(tmux_keys)); }
  void search_cats() const {
    ASSERT_NO_FATAL_FAILURE(wait_for("1st key word:"));
    ASSERT_TRUE(terminal_.type("CATS"));
    keys("Enter");
    ASSERT_NO_FATAL_FAILURE(wait_for("2nd key word"));
    keys("Enter");
  }

  const fs::path trawl_ = test_support::built_program("trawl");
  const test_support::scratch_directory scratch_{"trawl_damaged"};
  const fs::path& dir_ = scratch_.path();
  terminal_session terminal_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(DamagedTable, ListAndJsonSayTheHeaderAndSearchTheRecordsHeld) {
  for (const damaged_table& c : damaged_tables()) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(put(c.image));
    const test_support::program_outcome lines = list({"--list", "CATS"});
    EXPECT_EQ(lines.exit_code, 2);
    EXPECT_EQ(lines.out, "ONE.TXT\nTWO.TXT\n");
    EXPECT_EQ(lines.err, c.said);

    const test_support::program_outcome json = list({"--list", "--json", "CATS"});
    EXPECT_EQ(json.exit_code, 2);
    EXPECT_EQ(json.out,
              "{\"record\": 1, \"file\": \"ONE.TXT\", \"keys\": [\"CATS\", \"\", \"\", \"\"]}\n"
              "{\"record\": " + std::string(c.second_match) +
                  ", \"file\": \"TWO.TXT\", \"keys\": [\"CATS\", \"\", \"\", \"\"]}\n");
    EXPECT_EQ(json.err, c.said);
  }
}

// A plain table against each damaged one: the screen of trawl alone shows
// the header's count, reports what it cannot read, and lists no record
// that it could not read whole.
TEST_F(DamagedTable, ScreenShowsWhatItAlwaysShowed) {
  if (!terminal_session::available()) GTEST_SKIP() << "tmux is not installed";
  for (const damaged_table& c : damaged_tables()) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(put(c.image));
    ASSERT_NO_FATAL_FAILURE(start("TRAWL 2>err"));
    ASSERT_NO_FATAL_FAILURE(search_cats());
    ASSERT_NO_FATAL_FAILURE(wait_for("Total Records being scanned are " + c.screen_total + "."));
    if (c.screen_reports) {
      ASSERT_NO_FATAL_FAILURE(wait_for("Can`t Get Record!"));
    }
    if (c.screen_listed.empty()) {
      ASSERT_NO_FATAL_FAILURE(wait_for("NO MATCHES FOUND IN TRAWL.DBF."));
    } else {
      ASSERT_NO_FATAL_FAILURE(wait_for("Total Matches found were " +
                                       std::to_string(c.screen_listed.size()) + "."));
      const std::string screen = terminal_.screen();
      for (std::size_t n = 1; n <= c.screen_listed.size(); ++n) {
        EXPECT_NE(screen.find("Match: " + std::to_string(n) + "=> " + c.screen_listed[n - 1]),
                  std::string::npos)
            << screen;
      }
      EXPECT_EQ(screen.find("THREE"), std::string::npos) << screen;
      keys("Escape");
    }
    ASSERT_NO_FATAL_FAILURE(wait_for("1st key word:"));
    keys("Enter");
    EXPECT_EQ(terminal_.exit_code(), 0);
    EXPECT_EQ(read_file(dir_ / "err"), "");
    terminal_.stop();
  }
}

// --print is a mode for scripts: it says what --list says, searches what
// the file holds, and ends as an error whatever was picked.
TEST_F(DamagedTable, PrintSaysTheHeaderAfterTheScreen) {
  if (!terminal_session::available()) GTEST_SKIP() << "tmux is not installed";
  const damaged_table& c = damaged_tables().front();
  ASSERT_NO_FATAL_FAILURE(put(c.image));
  for (const char* end : {"Enter", "Escape"}) {
    SCOPED_TRACE(end);
    ASSERT_NO_FATAL_FAILURE(start("{ TRAWL --print 2>err; echo $? >status; } | cat >picked"));
    ASSERT_NO_FATAL_FAILURE(search_cats());
    ASSERT_NO_FATAL_FAILURE(
        wait_for("Total Records scanned were 3.   Total Matches found were 2."));
    keys(end);
    if (std::string(end) == "Escape") {
      ASSERT_NO_FATAL_FAILURE(wait_for("1st key word:"));
      keys("Enter");
    }
    EXPECT_EQ(terminal_.exit_code(), 0);
    EXPECT_EQ(read_file(dir_ / "status"), "2\n");
    EXPECT_EQ(read_file(dir_ / "picked"), std::string(end) == "Enter" ? "ONE.TXT\n" : "");
    EXPECT_EQ(read_file(dir_ / "err"), c.said);
    EXPECT_TRUE(terminal_.modes_restored()) << terminal_.modes();
    terminal_.stop();
  }
}

TEST_F(DamagedTable, PrintSaysWhatKeepsItFromAPickWithoutARuntimeError) {
  if (!terminal_session::available()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_NO_FATAL_FAILURE(start("TRAWL --print 2>err >/dev/full; echo $? >status"));
  EXPECT_EQ(terminal_.exit_code(), 0);
  EXPECT_EQ(read_file(dir_ / "status"), "2\n");
  EXPECT_EQ(read_file(dir_ / "err"), "trawl: no TRAWL.DBF in " + fs::canonical(dir_).string() +
                                         " (trawlmk makes one)\n");
  terminal_.stop();

  ASSERT_NO_FATAL_FAILURE(put(two_cats()));
  ASSERT_NO_FATAL_FAILURE(start("TRAWL --print 2>err >/dev/full; echo $? >status"));
  ASSERT_NO_FATAL_FAILURE(search_cats());
  ASSERT_NO_FATAL_FAILURE(wait_for("Total Matches found were 2."));
  keys("Enter");
  EXPECT_EQ(terminal_.exit_code(), 0);
  EXPECT_EQ(read_file(dir_ / "status"), "2\n");
  EXPECT_EQ(read_file(dir_ / "err"), "trawl: cannot write the name picked: No space left on device\n");
  EXPECT_TRUE(terminal_.modes_restored()) << terminal_.modes();
}

}  // namespace
