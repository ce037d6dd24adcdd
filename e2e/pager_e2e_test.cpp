// The real PAGER.COM in a tmux window: it fills the terminal it has,
// whatever its size, and follows a resize with the top line kept.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/built_programs.h"
#include "testing/scratch_directory.h"
#include "testing/terminal_session.h"

namespace fs = std::filesystem;

namespace {

using test_support::shell_quoted;
using test_support::terminal_session;

// getline adds no empty entry for a final newline but keeps blank rows in between, so the size of
// the result can be compared with the terminal's number of rows.
std::vector<std::string> lines_of(const std::string& screen) {
  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// GoogleTest builds a new fixture for each test, so each one gets its own N.TXT in its own
// directory and a session named after the running test. A test calls start, sends keys or resizes,
// and waits for text on the status line before it looks at rows, since the pager draws in its own
// time.
class PagerTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!terminal_session::available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(fs::exists(pager_)) << "no PAGER.COM in TRAWL_BIN_DIR: " << pager_;
    ASSERT_FALSE(dir_.path().empty());
    // 100 lines, the 5th longer than any terminal here is wide, and one
    // in Cyrillic.
    std::ofstream text(dir_.path() / "N.TXT");
    for (int k = 1; k <= 100; ++k) {
      text << "line " << k << (k == 5 ? std::string(300, '=') : "") << "\n";
    }
    text << "\u0416\u0443\u043a\n";
  }

  // A failed ASSERT here returns from this helper only, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test too. Waiting for the first status line keeps keys
  // from being sent before the pager has drawn.
  void start(int columns, int rows) {
    ASSERT_TRUE(terminal_.start(dir_.path(), shell_quoted(pager_.string()) + " N.TXT", columns,
                                rows));
    ASSERT_TRUE(terminal_.wait_for("Lines 1-")) << terminal_.screen();
  }

  // The screen once its status line shows the text.
  std::vector<std::string> screen_showing(const std::string& status) const {
    // EXPECT, because ASSERT cannot be used in a function that returns a value. After a timeout
    // the rows come back as they are, so callers still check them.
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
      {80, 25, "Lines 1-21 of 101  20%   / ? search   h keys   Esc or Q leaves"},
      {120, 40, "Lines 1-37 of 101  36%   / ? search   h keys   Esc or Q leaves"},
      {60, 20, "Lines 1-14 of 101  13%   h keys   Q leaves"},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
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
    terminal_.stop();
  }
}

TEST_F(PagerTerminal, ResizeKeepsTheTopLineInView) {
  ASSERT_NO_FATAL_FAILURE(start(80, 25));
  for (int k = 0; k < 8; ++k) ASSERT_TRUE(terminal_.keys("Down"));
  ASSERT_EQ(screen_showing("Lines 6-").front(), "line 6");
  ASSERT_TRUE(terminal_.resize(120, 40));
  std::vector<std::string> rows = screen_showing("Lines 6-44 of 101");
  ASSERT_EQ(rows.size(), 40u);
  EXPECT_EQ(rows.front(), "line 6");
  ASSERT_TRUE(terminal_.resize(60, 20));
  rows = screen_showing("Lines 6-24 of 101");
  EXPECT_EQ(rows.front(), "line 6");
  ASSERT_TRUE(terminal_.resize(20, 5));
  rows = screen_showing("Lines 6-9 of 101");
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
  ASSERT_TRUE(terminal_.keys("q"));
  EXPECT_EQ(terminal_.exit_code(), 0);
}

TEST_F(PagerTerminal, EachEndingSignalEndsItAtOnceWithTheTerminalRestored) {
  for (const int signal_number : {SIGPIPE, SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal_number);
    const fs::path pid_file = dir_.path() / "pid";
    // The session runs once per signal in the same directory, so a number left by the last run
    // must not be read as this one's.
    fs::remove(pid_file);
    // A shell of its own becomes the viewer, so its number is the viewer's.
    ASSERT_TRUE(terminal_.start(dir_.path(), "sh -c 'echo $$ >pid; exec \"$0\" N.TXT' " +
                                                 shell_quoted(pager_.string())));
    ASSERT_TRUE(terminal_.wait_for("Lines 1-")) << terminal_.screen();
    int pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(pid, signal_number), 0);
    // The shell's convention for death by a signal: SIGTERM, 15, gives 143.
    EXPECT_EQ(terminal_.exit_code(), 128 + signal_number);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
    EXPECT_TRUE(terminal_.modes_restored()) << terminal_.modes();
    terminal_.stop();
  }
}

TEST_F(PagerTerminal, NarrowingAndWideningLeaveNothingBehind) {
  ASSERT_NO_FATAL_FAILURE(start(80, 25));
  for (const int columns : {66, 65, 64, 63, 40, 20, 200, 120, 21, 80}) {
    SCOPED_TRACE(columns);
    ASSERT_TRUE(terminal_.resize(columns, 25));
    // The screen once it stays as it is: tmux holds back a resize that
    // follows another closely, for up to a quarter of a second.
    std::string screen = terminal_.screen();
    // Two equal captures 400 ms apart, longer than tmux's delay, count as settled, provided the
    // status line is there. After 50 tries, about 20 seconds, the checks run on the last capture.
    for (int k = 0; k < 50; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      const std::string again = terminal_.screen();
      if (again == screen && again.find("of 101") != std::string::npos) break;
      screen = again;
    }
    const std::vector<std::string> rows = lines_of(screen);
    ASSERT_EQ(rows.size(), 25u) << screen;
    EXPECT_EQ(rows[0], "line 1") << screen;
    // Every row is part of a line, and the status line ends with its own
    // last character: nothing stays after it.
    for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
      EXPECT_TRUE(rows[k].starts_with("line ") || rows[k].find_first_not_of('=') == std::string::npos)
          << rows[k];
      EXPECT_LE(rows[k].size(), static_cast<std::size_t>(columns));
    }
    const std::string& status = rows.back();
    ASSERT_FALSE(status.empty());
    // What the status line ends with depends on the width: "leaves", a percentage or "of 101".
    EXPECT_NE(std::string_view("s%1").find(status.back()), std::string_view::npos) << status;
    EXPECT_LT(status.size(), static_cast<std::size_t>(columns));
    if (columns >= 40) {
      EXPECT_EQ(status.substr(0, 7), " N.TXT ") << status;
    }
  }
  ASSERT_TRUE(terminal_.keys("q"));
  EXPECT_EQ(terminal_.exit_code(), 0);
}

TEST_F(PagerTerminal, PromptTakesUtf8AndFollowShowsNewLines) {
  ASSERT_NO_FATAL_FAILURE(start(80, 25));
  // Typed in small letters, while the file has a capital, so the hit also shows that case is
  // ignored beyond ASCII.
  ASSERT_TRUE(terminal_.type("/\u0436\u0443\u043a"));
  ASSERT_TRUE(terminal_.keys("Enter"));
  ASSERT_TRUE(terminal_.wait_for("-101 of 101")) << terminal_.screen();
  ASSERT_TRUE(terminal_.keys("F"));
  ASSERT_TRUE(terminal_.wait_for("Following")) << terminal_.screen();
  {
    // The block closes the stream, which puts both lines in the file before the wait begins.
    std::ofstream more(dir_.path() / "N.TXT", std::ios::app);
    more << "grown 1\ngrown 2\n";
  }
  ASSERT_TRUE(terminal_.wait_for("grown 2")) << terminal_.screen();
  // A key ends the following, and the usual status line returns with the two new lines counted:
  // 101 + 2 = 103.
  ASSERT_TRUE(terminal_.keys("x"));
  ASSERT_TRUE(terminal_.wait_for("of 103")) << terminal_.screen();
  ASSERT_TRUE(terminal_.keys("q"));
  EXPECT_EQ(terminal_.exit_code(), 0);
}

}  // namespace
