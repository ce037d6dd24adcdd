// The real PAGER.COM in a tmux window: it fills the terminal it has,
// whatever its size, and follows a resize with the top line kept.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/built_programs.h"
#include "testing/scratch_directory.h"
#include "testing/terminal_session.h"

namespace fs = std::filesystem;

namespace {

using test_support::shell_quoted;
using test_support::terminal_session;

// A blank row inside the screen stays as an empty string, so index k is row k + 1; a final "\n"
// adds no row.
std::vector<std::string> lines_of(const std::string& screen) {
  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Members are destroyed in reverse order, so the terminal goes before the directory its program
// runs in.
class PagerTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!terminal_session::available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(fs::exists(pager_)) << "no PAGER.COM in TRAWL_BIN_DIR: " << pager_;
    ASSERT_FALSE(dir_.path().empty());
    // 100 lines, the 5th longer than any terminal here is wide.
    std::ofstream text(dir_.path() / "N.TXT");
    for (int k = 1; k <= 100; ++k) {
      text << "line " << k << (k == 5 ? std::string(300, '=') : "") << "\n";
    }
  }

  void start(int columns, int rows) {
    ASSERT_TRUE(terminal_.start(dir_.path(), shell_quoted(pager_.string()) + " N.TXT", columns,
                                rows));
    // Waits for the first screen, so that no key is sent before the viewer shows the file.
    ASSERT_TRUE(terminal_.wait_for("Lines 1-")) << terminal_.screen();
  }

  // The screen once its status line shows the text.
  std::vector<std::string> screen_showing(const std::string& status) const {
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(terminal_.wait_for(status)) << terminal_.screen();
    return lines_of(terminal_.screen());
  }

  const fs::path pager_ = test_support::built_program("PAGER.COM");
  const test_support::scratch_directory dir_{"pager_e2e"};
  terminal_session terminal_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(PagerTerminal, FillsTheTerminalAtEverySize) {
  struct size_case {
    int columns;
    int rows;
    std::string status;
  };
  const size_case cases[] = {
      {80, 25, "Lines 1-21 of 100  21%   / ? search   h keys   Esc or Q leaves"},
      {120, 40, "Lines 1-37 of 100  37%   / ? search   h keys   Esc or Q leaves"},
      {60, 20, "Lines 1-14 of 100  14%   h keys   Q leaves"},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    // A failed ASSERT inside start() only returns from start(), so the test has to stop here
    // itself.
    ASSERT_NO_FATAL_FAILURE(start(c.columns, c.rows));
    const std::vector<std::string> rows = screen_showing(c.status);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.rows));
    EXPECT_EQ(rows[0], "line 1");
    // Line 5 wraps at the terminal's width.
    EXPECT_EQ(rows[4], "line 5" + std::string(static_cast<std::size_t>(c.columns) - 6, '='));
    EXPECT_NE(rows.back().find(c.status), std::string::npos) << rows.back();
    EXPECT_EQ(rows.back().substr(0, 7), " N.TXT ");
    ASSERT_TRUE(terminal_.keys("q"));
    EXPECT_EQ(terminal_.exit_code(), 0);
    EXPECT_TRUE(terminal_.modes_restored()) << terminal_.modes();
    // The next size starts the same terminal_ again.
    terminal_.stop();
  }
}

TEST_F(PagerTerminal, ResizeKeepsTheTopLineInView) {
  ASSERT_NO_FATAL_FAILURE(start(80, 25));
  for (int k = 0; k < 8; ++k) ASSERT_TRUE(terminal_.keys("Down"));
  ASSERT_EQ(screen_showing("Lines 6-").front(), "line 6");
  ASSERT_TRUE(terminal_.resize(120, 40));
  std::vector<std::string> rows = screen_showing("Lines 6-44 of 100");
  ASSERT_EQ(rows.size(), 40u);
  EXPECT_EQ(rows.front(), "line 6");
  ASSERT_TRUE(terminal_.resize(60, 20));
  rows = screen_showing("Lines 6-24 of 100");
  EXPECT_EQ(rows.front(), "line 6");
  ASSERT_TRUE(terminal_.resize(20, 5));
  rows = screen_showing("Lines 6-9 of 100");
  EXPECT_EQ(rows.front(), "line 6");
  ASSERT_TRUE(terminal_.keys("Escape"));
  EXPECT_EQ(terminal_.exit_code(), 0);
}

TEST_F(PagerTerminal, SearchShowsTheHitInInverse) {
  ASSERT_NO_FATAL_FAILURE(start(80, 25));
  ASSERT_TRUE(terminal_.type("/line 42"));
  ASSERT_TRUE(terminal_.keys("Enter"));
  ASSERT_TRUE(terminal_.wait_for("Lines 42-")) << terminal_.screen();
  EXPECT_EQ(lines_of(terminal_.screen(true)).front().substr(0, 11), "\x1b[7mline 42");
  ASSERT_TRUE(terminal_.type("/nothing"));
  ASSERT_TRUE(terminal_.keys("Enter"));
  ASSERT_TRUE(terminal_.wait_for("\"nothing\" not found")) << terminal_.screen();
  // After a failed search q is a command again, not text for the prompt.
  ASSERT_TRUE(terminal_.keys("q"));
  EXPECT_EQ(terminal_.exit_code(), 0);
}

}  // namespace
