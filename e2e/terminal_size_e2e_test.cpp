// The real trawl binary on terminals of other sizes than 80x25, and across
// resizes: a tmux window that the test types into, resizes and reads back.
// On 24 rows the screen is shown without its row 2.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "tablelib/table_image.h"
#include "testing/built_programs.h"
#include "testing/files.h"
#include "testing/keyword_table_image.h"
#include "testing/scratch_directory.h"
#include "testing/terminal_session.h"

namespace fs = std::filesystem;

namespace {

using test_support::shell_quoted;
using test_support::terminal_session;

constexpr const char* banner = "TEXT FILE 'TRAWL' ( text file trawl and display program ) ver 1.10";
constexpr const char* exit_footer = "TO EXIT THE PROGRAM, JUST PRESS <RTN> ONLY!";
constexpr const char* select_footer = "PRESS HOME, END, UP/DOWN ARROW TO SELECT";

using test_support::keyword_table_image;

// F1.TXT to Fcount.TXT, each with the key word cats.
std::vector<test_support::keyword_entry> cats(int count) {
  std::vector<test_support::keyword_entry> records;
  for (int i = 1; i <= count; ++i) records.push_back({"F" + std::to_string(i) + ".TXT", {"cats"}});
  return records;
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

  void write_table(const tablelib::table_image& image) const {
    ASSERT_TRUE(test_support::write_file(dir_.path() / "TRAWL.DBF", image.bytes));
  }

  void start(int columns, int rows, const std::string& arguments = "") {
    ASSERT_TRUE(terminal_.start(dir_.path(), shell_quoted(trawl_.string()) + arguments, columns,
                                rows));
  }
  void keys(const std::string& tmux_keys) const { ASSERT_TRUE(terminal_.keys(tmux_keys)); }
  void type(const std::string& literal) const { ASSERT_TRUE(terminal_.type(literal)); }
  void resize(int columns, int rows) const { ASSERT_TRUE(terminal_.resize(columns, rows)); }
  bool wait_for(const std::string& text) const { return terminal_.wait_for(text); }
  std::string screen(bool with_attributes = false) const { return terminal_.screen(with_attributes); }

  const fs::path trawl_ = test_support::built_program("trawl");
  const test_support::scratch_directory dir_{"trawl_size_e2e"};
  // Ended before the directory it runs in goes.
  terminal_session terminal_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(TrawlTerminalSize, SmallTerminalShowsTheNoticeKeysCountAndLargeEnoughRepaints) {
  struct size_case {
    int columns;
    int rows;
  };
  for (const size_case sc : {size_case{80, 23}, size_case{79, 24}, size_case{60, 20}}) {
    const std::string size = std::to_string(sc.columns) + "x" + std::to_string(sc.rows);
    SCOPED_TRACE(size);
    write_table(keyword_table_image({{"A.TXT", {"cats"}}, {"B.TXT", {"dogs"}}}));
    start(sc.columns, sc.rows);
    ASSERT_TRUE(wait_for(size)) << screen();
    const std::string notice = screen();
    EXPECT_NE(notice.find("at least 80x24;"), std::string::npos) << notice;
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
  write_table(keyword_table_image());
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
  write_table(keyword_table_image());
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
  for (const int rows : {25, 23}) {
    SCOPED_TRACE(rows);
    start(80, rows);
    EXPECT_EQ(terminal_.exit_code(), 1);
    const std::string text = screen();
    EXPECT_NE(text.find(" ERROR WITH FILE TRAWL.DBF."), std::string::npos) << text;
    EXPECT_NE(text.find(" Program terminating."), std::string::npos) << text;
    EXPECT_EQ(text.find("needs a terminal"), std::string::npos) << text;
    // The report ends on row 16: the shell's prompt starts the next one.
    EXPECT_EQ(terminal_.cursor(), "0,16");
    terminal_.stop();
  }
}

// One step of a run: keys to send, then the text to wait for before the
// screen is taken, or the exit code of the end it waits for.
struct run_step {
  std::string literal;    // typed as is
  std::string tmux_keys;  // then these
  std::string shown;
  int exit_code = -1;  // the step ends the program, with this code
  bool with_attributes = false;  // shown holds them
};

struct taken_screen {
  std::vector<std::string> rows;  // with attributes
  std::string cursor;
};

// Whether a row taken with its attributes shows nothing.
bool blank_row(const std::string& row) {
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '\x1b') {
      const std::size_t end = row.find('m', i);
      if (end == std::string::npos) return false;
      i = end;
    } else if (row[i] != ' ') {
      return false;
    }
  }
  return true;
}

// The 80x25 screen as an 80x24 terminal shows it: without its row 2 when
// that holds nothing, else without its lowest empty row; the cursor one
// row up below the row left out.
taken_screen as_on_24_rows(taken_screen screen) {
  if (screen.rows.size() < 25) screen.rows.resize(25);
  std::size_t left_out = 1;
  if (!blank_row(screen.rows[1])) {
    left_out = 24;
    while (left_out > 0 && !blank_row(screen.rows[left_out])) --left_out;
  }
  screen.rows.erase(screen.rows.begin() + static_cast<std::ptrdiff_t>(left_out));
  const std::size_t comma = screen.cursor.find(',');
  if (comma != std::string::npos) {
    const int y = std::stoi(screen.cursor.substr(comma + 1));
    if (y > static_cast<int>(left_out)) {
      screen.cursor = screen.cursor.substr(0, comma + 1) + std::to_string(y - 1);
    }
  }
  return screen;
}

class TrawlOn24Rows : public TrawlTerminalSize {
 protected:
  // The screens of the same run on a terminal of 80 columns and `rows`.
  std::vector<taken_screen> run(int rows, const std::vector<run_step>& steps) {
    std::vector<taken_screen> screens;
    start(80, rows, arguments_);
    for (const run_step& step : steps) {
      if (!step.literal.empty()) type(step.literal);
      if (!step.tmux_keys.empty()) keys(step.tmux_keys);
      if (step.exit_code >= 0) {
        EXPECT_EQ(terminal_.exit_code(), step.exit_code);
      } else {
        EXPECT_TRUE(terminal_.wait_for(step.shown, step.with_attributes))
            << step.shown << "\n" << screen();
      }
      screens.push_back({lines_of(terminal_.screen(true)), terminal_.cursor()});
    }
    terminal_.stop();
    return screens;
  }

  // After the program's name on its command line.
  std::string arguments_;

  void expect_same_run(const std::vector<run_step>& steps) {
    const std::vector<taken_screen> whole = run(25, steps);
    const std::vector<taken_screen> short_of_one = run(24, steps);
    ASSERT_EQ(whole.size(), short_of_one.size());
    for (std::size_t k = 0; k < whole.size(); ++k) {
      SCOPED_TRACE(steps[k].shown);
      const taken_screen expected = as_on_24_rows(whole[k]);
      EXPECT_EQ(short_of_one[k].rows.size(), 24u);
      EXPECT_EQ(short_of_one[k].rows, expected.rows);
      EXPECT_EQ(short_of_one[k].cursor, expected.cursor);
      for (const std::string& row : short_of_one[k].rows) {
        EXPECT_EQ(row.find("needs a terminal"), std::string::npos) << row;
      }
    }
  }
};

TEST_F(TrawlOn24Rows, KeyWordsScanAndListAreTheScreenWithoutRow2) {
  write_table(keyword_table_image(cats(21)));
  expect_same_run({
      {"", "", "1st key word:"},
      {"cats", "", "1st key word: cats"},
      {"", "Enter", "2nd key word"},
      {"", "Enter", "MORE THAN 20 MATCHES FOUND!"},
      {"", "", select_footer},
      {"", "Down", "Match: 2=> F2.TXT"},
      {"", "Escape", "1st key word:"},
  });
}

TEST_F(TrawlOn24Rows, ErrorReportsAreTheScreenWithoutRow2) {
  // A table without KEY_4: a report naming it, at the first record.
  std::vector<tablelib::field_def> without_key_4 = tablelib::keyword_fields();
  without_key_4.pop_back();
  write_table(keyword_table_image(cats(2), without_key_4));
  expect_same_run({
      {"cats", "Enter", "2nd key word"},
      {"", "Enter", "Field Name:"},
      {"", "", select_footer},
  });
}

TEST_F(TrawlOn24Rows, RecordThatCannotBeReadIsReportedAsOn25Rows) {
  // Three records counted, two there: the third is reported, with its pause.
  tablelib::table_image image = keyword_table_image(cats(2));
  image.set_record_count(3);
  write_table(image);
  expect_same_run({
      {"cats", "Enter", "2nd key word"},
      {"", "Enter", " - Can`t Get Record!"},
      {"", "", select_footer},
      {"", "Escape", "1st key word:"},
  });
}

TEST_F(TrawlOn24Rows, PickingIsTheScreenWithoutRow2) {
  write_table(keyword_table_image(cats(3)));
  arguments_ = " --print";
  expect_same_run({
      {"cats", "Enter", "2nd key word"},
      {"", "Enter", "<RTN> TO PICK"},
      {"", "Down", "\x1b[7mMatch: 2=> F2.TXT", -1, true},
      // The name stands where the screen was, as the farewell leaves it.
      {"", "Enter", "", 0},
  });
}

TEST_F(TrawlOn24Rows, ReportOfAFailedOpenIsTheScreenWithoutRow2) {
  expect_same_run({{"", "", "", failure_exit_code}});
}

// The one screen that writes on row 2: a viewer that cannot be started,
// told in two lines from the top for its pause; then the key-word screen
// and the end leave row 2 out again.
TEST_F(TrawlOn24Rows, ViewerThatCannotStartIsToldAndTheRunGoesOn) {
  write_table(keyword_table_image(cats(2)));
  // There, but not to be run.
  std::ofstream(dir_.path() / "PAGER.COM") << "#!/bin/sh\n";
  fs::permissions(dir_.path() / "PAGER.COM", fs::perms::owner_read | fs::perms::owner_write);
  expect_same_run({
      {"cats", "Enter", "2nd key word"},
      {"", "Enter", select_footer},
      // The list again, the bar moved on.
      {"", "Enter", "\x1b[7mMatch: 2=> F2.TXT", -1, true},
      {"", "Escape", "Couldn't find the PAGER program"},
      {"", "", "1st key word:"},
      {"dogs", "Enter", "2nd key word"},
      {"", "Enter", "NO MATCHES FOUND IN TRAWL.DBF."},
      {"", "", "1st key word:"},
      {"", "Enter", "", 0},
  });
}

TEST_F(TrawlOn24Rows, ResizeInTheMiddleOfAListShowsItWholeEitherWay) {
  write_table(keyword_table_image(cats(5)));
  start(80, 25);
  ASSERT_TRUE(wait_for("1st key word:"));
  type("cats");
  keys("Enter");
  ASSERT_TRUE(wait_for("2nd key word"));
  keys("Enter");
  ASSERT_TRUE(wait_for(select_footer)) << screen();
  keys("Down");
  const std::string bar_on_two = "\x1b[7mMatch: 2=> F2.TXT";
  ASSERT_TRUE(terminal_.wait_for(bar_on_two, true)) << screen();
  // The text of the cells: tmux tells the same attributes in other words
  // after a repaint.
  const taken_screen before = {lines_of(screen()), terminal_.cursor()};

  // The banner's row, then the totals: the rows as each size shows them.
  const std::string without_row = std::string("ver 1.10\nTotal Records");
  const std::string with_row = std::string("ver 1.10\n\nTotal Records");
  resize(80, 24);
  ASSERT_TRUE(wait_for(without_row)) << screen();
  const taken_screen expected = as_on_24_rows(before);
  EXPECT_EQ(lines_of(screen()), expected.rows);
  EXPECT_EQ(terminal_.cursor(), expected.cursor);
  EXPECT_TRUE(terminal_.wait_for(bar_on_two, true)) << screen(true);
  // The list goes on at 24 rows, and back at 25.
  keys("Down");
  const std::string bar_on_three = "\x1b[7mMatch: 3=> F3.TXT";
  ASSERT_TRUE(terminal_.wait_for(bar_on_three, true)) << screen(true);
  EXPECT_EQ(lines_of(screen())[5], "Match: 3=> F3.TXT, cats, , ,") << screen();
  resize(80, 25);
  ASSERT_TRUE(wait_for(with_row)) << screen();
  ASSERT_TRUE(terminal_.wait_for(bar_on_three, true)) << screen(true);
  const std::vector<std::string> rows = lines_of(screen());
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[6], "Match: 3=> F3.TXT, cats, , ,") << screen();
  EXPECT_NE(rows[24].find(select_footer), std::string::npos) << screen();
  keys("Escape");
  ASSERT_TRUE(wait_for("1st key word:"));
  keys("Enter");
  EXPECT_EQ(terminal_.exit_code(), 0);
}

TEST_F(TrawlTerminalSize, CtrlCLeavesTheCursorBelowTheScreen) {
  struct end_case {
    int rows;
    std::string cursor;
    std::size_t footer_line;  // from 0
  };
  // On 24 and 25 rows the footer scrolls up one to make room; on more it
  // stays.
  for (const end_case& ec :
       {end_case{24, "0,23", 22}, end_case{25, "0,24", 23}, end_case{30, "0,25", 24}}) {
    SCOPED_TRACE(ec.rows);
    write_table(keyword_table_image());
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
  write_table(keyword_table_image(cats(21)));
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
