// The real trawl binary on terminals of other sizes than 80x25, and across
// resizes: a tmux window that the test types into, resizes and reads back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/terminal_session.h"
#include "tablelib/table_image.h"

namespace fs = std::filesystem;

namespace {

using console_testing::shell_quoted;
using console_testing::terminal_session;

constexpr const char* banner = "TEXT FILE 'TRAWL' ( text file trawl and display program ) ver 1.10";
constexpr const char* exit_footer = "TO EXIT THE PROGRAM, JUST PRESS <RTN> ONLY!";
constexpr const char* select_footer = "PRESS HOME, END, UP/DOWN ARROW TO SELECT";

// A keyword table of active records: a file name and its first key word.
std::string keyword_table(const std::vector<std::pair<std::string, std::string>>& records) {
  std::vector<std::string> texts;
  for (const auto& [file, key] : records) {
    std::string text = " " + file;
    text.resize(13, ' ');
    texts.push_back(text + key);
  }
  const std::vector<std::uint8_t> bytes =
      tablelib::make_table(tablelib::keyword_fields(), texts).bytes;
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> lines_of(const std::string& screen) {
  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class TrawlTerminalSize : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!terminal_session::available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(fs::exists(trawl_)) << "no trawl in TRAWL_BIN_DIR: " << trawl_;
    ASSERT_FALSE(dir_.path().empty());
  }

  void write_table(const std::string& image) const {
    std::ofstream(dir_.path() / "TRAWL.DBF", std::ios::binary) << image;
  }

  void start(int columns, int rows) {
    ASSERT_TRUE(terminal_.start(dir_.path(), shell_quoted(trawl_.string()), columns, rows));
  }
  void keys(const std::string& tmux_keys) const { ASSERT_TRUE(terminal_.keys(tmux_keys)); }
  void type(const std::string& literal) const { ASSERT_TRUE(terminal_.type(literal)); }
  void resize(int columns, int rows) const { ASSERT_TRUE(terminal_.resize(columns, rows)); }
  bool wait_for(const std::string& text) const { return terminal_.wait_for(text); }
  std::string screen() const { return terminal_.screen(); }

  const fs::path trawl_ = console_testing::built_program("trawl");
  const console_testing::scratch_directory dir_{"trawl_size_e2e"};
  // Ended before the directory it runs in goes.
  terminal_session terminal_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(TrawlTerminalSize, SmallTerminalShowsTheNoticeKeysCountAndLargeEnoughRepaints) {
  struct size_case {
    int columns;
    int rows;
  };
  for (const size_case sc : {size_case{80, 24}, size_case{60, 20}}) {
    const std::string size = std::to_string(sc.columns) + "x" + std::to_string(sc.rows);
    SCOPED_TRACE(size);
    write_table(keyword_table({{"A.TXT", "cats"}, {"B.TXT", "dogs"}}));
    start(sc.columns, sc.rows);
    ASSERT_TRUE(wait_for(size)) << screen();
    const std::string notice = screen();
    EXPECT_NE(notice.find("80x25"), std::string::npos) << notice;
    EXPECT_EQ(notice.find("TEXT FILE"), std::string::npos) << notice;
    // Centred on the terminal, between blank rows.
    const std::vector<std::string> rows = lines_of(notice);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "");

    // A search typed while the notice is shown.
    type("cats");
    keys("Enter");
    keys("Enter");
    resize(80, 25);
    ASSERT_TRUE(wait_for("Total Matches found were 1.")) << screen();
    EXPECT_NE(screen().find(banner), std::string::npos) << screen();
    EXPECT_NE(screen().find("Match: 1=> A.TXT, cats, , ,"), std::string::npos) << screen();
    EXPECT_NE(screen().find(select_footer), std::string::npos) << screen();
    keys("Escape");
    ASSERT_TRUE(wait_for("1st key word:")) << screen();
    keys("Enter");
    EXPECT_EQ(terminal_.exit_code(), 0);
    EXPECT_TRUE(terminal_.modes_restored());
    terminal_.stop();
  }
}

TEST_F(TrawlTerminalSize, LargerTerminalKeepsToItsUpperLeft) {
  write_table(keyword_table({}));
  start(120, 40);
  ASSERT_TRUE(wait_for("1st key word:")) << screen();
  const std::vector<std::string> rows = lines_of(screen());
  ASSERT_GE(rows.size(), 25u);
  EXPECT_NE(rows[0].find(banner), std::string::npos);
  EXPECT_NE(rows[24].find(exit_footer), std::string::npos) << screen();
  for (std::size_t row = 0; row < rows.size(); ++row) {
    EXPECT_LE(rows[row].size(), 80u) << row;
    if (row >= 25) {
      EXPECT_EQ(rows[row], "") << row;
    }
  }
  keys("Enter");
  EXPECT_EQ(terminal_.exit_code(), 0);
}

TEST_F(TrawlTerminalSize, ResizesRepaintTheWholeScreen) {
  write_table(keyword_table({}));
  start(80, 25);
  ASSERT_TRUE(wait_for("1st key word:"));
  type("abc");
  resize(100, 30);
  resize(60, 20);
  ASSERT_TRUE(wait_for("60x20")) << screen();
  // The terminal has cut the rows to 60 columns; back at 80x25 every row
  // is whole again, the footer and the typed text included.
  resize(80, 25);
  ASSERT_TRUE(wait_for(exit_footer)) << screen();
  const std::vector<std::string> rows = lines_of(screen());
  ASSERT_GE(rows.size(), 25u);
  EXPECT_NE(rows[0].find(banner), std::string::npos) << screen();
  EXPECT_EQ(rows[2], std::string(19, ' ') + "Please enter the 1st key word: abc") << screen();
  EXPECT_NE(rows[24].find(exit_footer), std::string::npos) << screen();
  EXPECT_EQ(screen().find("60x20"), std::string::npos) << screen();
  keys("C-u");
  keys("Enter");
  EXPECT_EQ(terminal_.exit_code(), 0);
}

TEST_F(TrawlTerminalSize, ReportOfAFailedOpenStaysAboveTheCursor) {
  // No table: the report is all the program leaves, also on a terminal
  // too small for the screen.
  for (const int rows : {25, 24}) {
    SCOPED_TRACE(rows);
    start(80, rows);
    EXPECT_EQ(terminal_.exit_code(), 1);
    const std::string text = screen();
    EXPECT_NE(text.find(" ERROR WITH FILE TRAWL.DBF."), std::string::npos) << text;
    EXPECT_NE(text.find(" Program terminating."), std::string::npos) << text;
    EXPECT_EQ(text.find("80x25"), std::string::npos) << text;
    // The report ends on row 16: the shell's prompt starts the next one.
    EXPECT_EQ(terminal_.cursor(), "0,16");
    terminal_.stop();
  }
}

TEST_F(TrawlTerminalSize, CtrlCLeavesTheCursorBelowTheScreen) {
  struct end_case {
    int rows;
    std::string cursor;
    std::size_t footer_line;  // from 0
  };
  // On 25 rows the footer scrolls up one to make room; on more it stays.
  for (const end_case& ec : {end_case{25, "0,24", 23}, end_case{30, "0,25", 24}}) {
    SCOPED_TRACE(ec.rows);
    write_table(keyword_table({}));
    start(80, ec.rows);
    ASSERT_TRUE(wait_for("1st key word:"));
    keys("C-c");
    EXPECT_EQ(terminal_.exit_code(), 255);
    EXPECT_EQ(terminal_.cursor(), ec.cursor);
    const std::vector<std::string> lines = lines_of(screen());
    ASSERT_GT(lines.size(), ec.footer_line);
    EXPECT_NE(lines[ec.footer_line].find(exit_footer), std::string::npos) << screen();
    EXPECT_TRUE(terminal_.modes_restored());
    terminal_.stop();
  }
}

TEST_F(TrawlTerminalSize, EscAndEnterTypedDuringTheNoticeBothCount) {
  std::vector<std::pair<std::string, std::string>> records;
  for (int i = 1; i <= 21; ++i) records.emplace_back("F" + std::to_string(i) + ".TXT", "cats");
  write_table(keyword_table(records));
  start(80, 25);
  ASSERT_TRUE(wait_for("1st key word:"));
  type("cats");
  keys("Enter");
  ASSERT_TRUE(wait_for("2nd key word"));
  keys("Enter");
  ASSERT_TRUE(wait_for("MORE THAN 20 MATCHES FOUND!")) << screen();
  // Read together after the pause: Esc leaves the list, Enter alone at the
  // first prompt ends the program.
  keys("Escape");
  keys("Enter");
  EXPECT_EQ(terminal_.exit_code(), 0) << screen();
}

}  // namespace
