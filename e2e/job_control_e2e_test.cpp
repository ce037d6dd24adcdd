// The real trawl and PAGER.COM under a shell with job control, in a tmux
// window: Ctrl-Z and the other stop signals give the terminal back as it
// was, and after fg the screen is whole again and the program goes on
// where it was.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/built_programs.h"
#include "testing/files.h"
#include "testing/keyword_table_image.h"
#include "testing/scratch_directory.h"
#include "testing/terminal_session.h"

namespace fs = std::filesystem;

namespace {

using test_support::read_file;
using test_support::shell_quoted;
using test_support::terminal_session;
using namespace std::chrono_literals;

constexpr const char* banner = "TEXT FILE 'TRAWL' ( text file trawl and display program ) ver 1.10";
constexpr const char* exit_footer = "TO EXIT THE PROGRAM, JUST PRESS <RTN> ONLY!";
constexpr const char* select_footer = "PRESS HOME, END, UP/DOWN ARROW TO SELECT";

std::vector<std::string> lines_of(const std::string& screen) {
  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class JobControl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!terminal_session::available()) GTEST_SKIP() << "tmux is not installed";
    if (test_support::shell_output("command -v dash").empty()) {
      GTEST_SKIP() << "dash is not installed";
    }
    ASSERT_TRUE(fs::exists(trawl_)) << "no trawl in TRAWL_BIN_DIR: " << trawl_;
    ASSERT_TRUE(fs::exists(pager_)) << "no PAGER.COM in TRAWL_BIN_DIR: " << pager_;
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(test_support::write_file(
        dir_.path() / "TRAWL.DBF",
        test_support::keyword_table_image({{"ONE.TXT", {"CATS"}}, {"TWO.TXT", {"CATS"}}}).bytes));
    std::ofstream(dir_.path() / "ONE.TXT") << "the first file\n";
    std::string long_text;
    for (int k = 1; k <= 60; ++k) long_text += "two, line " + std::to_string(k) + "\n";
    std::ofstream(dir_.path() / "TWO.TXT") << long_text;
    fs::copy_file(pager_, dir_.path() / "PAGER.COM");
  }

  // dash keeps the terminal's modes as a stopped job leaves them, so what
  // stty shows after a stop is what the program restored.
  void start_shell() {
    ASSERT_TRUE(terminal_.start(dir_.path(), "ENV= PS1='shell>' dash -i"));
    ASSERT_TRUE(terminal_.wait_for("shell>")) << terminal_.screen();
    ASSERT_NO_FATAL_FAILURE(save_modes("before"));
  }

  // Runs a command line at the shell's prompt.
  void command(const std::string& line) const {
    ASSERT_TRUE(terminal_.type(line));
    ASSERT_TRUE(terminal_.keys("Enter"));
  }

  // stty -a into the file, once the shell has the terminal.
  void save_modes(const std::string& name) const {
    ASSERT_NO_FATAL_FAILURE(command("stty -a >" + name + ".tmp && mv " + name + ".tmp " + name));
    const auto until = std::chrono::steady_clock::now() + test_support::default_deadline;
    while (read_file(dir_.path() / name).empty()) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << terminal_.screen();
      std::this_thread::sleep_for(20ms);
    }
  }

  // The job has stopped, the shell has its prompt back, and the terminal
  // has the modes it had before the program started.
  void expect_stopped_with_modes_restored(const std::string& name) const {
    ASSERT_TRUE(wait_for("Stopped"));
    ASSERT_NO_FATAL_FAILURE(save_modes(name));
    EXPECT_EQ(read_file(dir_.path() / name), read_file(dir_.path() / "before"));
  }

  // fg, and the whole screen is drawn again: nothing of the shell is left.
  void resume_and_wait_for(const std::string& text) const {
    ASSERT_NO_FATAL_FAILURE(command("fg"));
    ASSERT_TRUE(terminal_.wait_until_gone("Stopped")) << terminal_.screen();
    ASSERT_TRUE(wait_for(text));
    EXPECT_EQ(terminal_.screen().find("shell>"), std::string::npos) << terminal_.screen();
  }

  pid_t trawl_pid() const {
    return static_cast<pid_t>(std::atoi(read_file(dir_.path() / "trawl.pid").c_str()));
  }

  bool wait_for(const std::string& text, bool with_attributes = false) const {
    return terminal_.wait_for(text, with_attributes);
  }
  std::string screen(bool with_attributes = false) const {
    return terminal_.screen(with_attributes);
  }
  void keys(const std::string& tmux_keys) const { ASSERT_TRUE(terminal_.keys(tmux_keys)); }
  void type(const std::string& literal) const { ASSERT_TRUE(terminal_.type(literal)); }

  const fs::path trawl_ = test_support::built_program("trawl");
  const fs::path pager_ = test_support::built_program("PAGER.COM");
  const test_support::scratch_directory dir_{"trawl_job_e2e"};
  terminal_session terminal_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(JobControl, CtrlZAndFgAtEveryPlaceOfTrawl) {
  ASSERT_NO_FATAL_FAILURE(start_shell());
  ASSERT_NO_FATAL_FAILURE(
      command("sh -c 'echo $$ >trawl.pid; exec \"$0\"' " + shell_quoted(trawl_.string())));
  ASSERT_TRUE(wait_for("1st key word:")) << screen();

  // Mid key-word line: the characters typed stay, and typing goes on.
  type("CA");
  keys("C-z");
  ASSERT_NO_FATAL_FAILURE(expect_stopped_with_modes_restored("in_line"));
  ASSERT_NO_FATAL_FAILURE(resume_and_wait_for("1st key word: CA"));
  {
    const std::vector<std::string> rows = lines_of(screen());
    ASSERT_GE(rows.size(), 25u);
    EXPECT_NE(rows[0].find(banner), std::string::npos) << screen();
    EXPECT_NE(rows[24].find(exit_footer), std::string::npos) << screen();
  }
  type("TS");
  keys("Enter");
  ASSERT_TRUE(wait_for("2nd key word")) << screen();
  keys("Enter");
  ASSERT_TRUE(wait_for("Total Matches found were 2.")) << screen();

  // In the list: the bar stays on the line it was on.
  keys("Down");
  const std::string bar_on_two = "\x1b[7mMatch: 2=> TWO.TXT";
  ASSERT_TRUE(wait_for(bar_on_two, true)) << screen(true);
  keys("C-z");
  ASSERT_NO_FATAL_FAILURE(expect_stopped_with_modes_restored("in_list"));
  ASSERT_NO_FATAL_FAILURE(resume_and_wait_for(select_footer));
  EXPECT_NE(screen(true).find(bar_on_two), std::string::npos) << screen(true);
  EXPECT_NE(screen().find("Match: 1=> ONE.TXT"), std::string::npos) << screen();

  // A stop sent from outside is the same as Ctrl-Z.
  ASSERT_GT(trawl_pid(), 0);
  ASSERT_EQ(::kill(trawl_pid(), SIGTSTP), 0);
  ASSERT_NO_FATAL_FAILURE(expect_stopped_with_modes_restored("sent"));
  ASSERT_NO_FATAL_FAILURE(resume_and_wait_for(select_footer));
  EXPECT_NE(screen(true).find(bar_on_two), std::string::npos) << screen(true);

  // In the viewer, on its second page: both stop, and the viewer comes
  // back on the same page while trawl draws nothing.
  keys("Enter");
  ASSERT_TRUE(wait_for("two, line 1")) << screen();
  keys("PageDown");
  ASSERT_TRUE(wait_for("two, line 25")) << screen();
  keys("C-z");
  ASSERT_NO_FATAL_FAILURE(expect_stopped_with_modes_restored("in_viewer"));
  ASSERT_NO_FATAL_FAILURE(resume_and_wait_for("two, line 25"));
  EXPECT_EQ(lines_of(screen()).front(), "two, line 25") << screen();
  EXPECT_EQ(screen().find("Match:"), std::string::npos) << screen();

  // Leaving the viewer ends the selection (it was the last line).
  keys("q");
  ASSERT_TRUE(wait_for("1st key word:")) << screen();
  keys("Enter");
  ASSERT_TRUE(wait_for("shell>")) << screen();
  ASSERT_NO_FATAL_FAILURE(save_modes("after"));
  EXPECT_EQ(read_file(dir_.path() / "after"), read_file(dir_.path() / "before"));
}

// The state letter of /proc/PID/stat: T for a stopped process.
char process_state(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

TEST_F(JobControl, ViewerThatWillNotStopIsStoppedAndGoesOnWithTrawl) {
  std::ofstream(dir_.path() / "PAGER.COM") << "#!/bin/sh\ntrap '' TSTP\necho $$ >viewer.pid\n"
                                              "read line\necho \"$line\" >viewer.log\n";
  fs::permissions(dir_.path() / "PAGER.COM", fs::perms::owner_all);
  ASSERT_NO_FATAL_FAILURE(start_shell());
  ASSERT_NO_FATAL_FAILURE(
      command("sh -c 'echo $$ >trawl.pid; exec \"$0\"' " + shell_quoted(trawl_.string())));
  ASSERT_TRUE(wait_for("1st key word:")) << screen();
  type("CATS");
  keys("Enter");
  ASSERT_TRUE(wait_for("2nd key word")) << screen();
  keys("Enter");
  ASSERT_TRUE(wait_for("Total Matches found were 2.")) << screen();
  keys("Enter");
  const auto until = std::chrono::steady_clock::now() + test_support::default_deadline;
  while (read_file(dir_.path() / "viewer.pid").empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), until);
    std::this_thread::sleep_for(20ms);
  }
  const pid_t viewer = std::atoi(read_file(dir_.path() / "viewer.pid").c_str());
  ASSERT_GT(viewer, 0);
  ASSERT_GT(trawl_pid(), 0);
  ASSERT_EQ(::kill(trawl_pid(), SIGTSTP), 0);
  ASSERT_TRUE(wait_for("Stopped")) << screen();
  EXPECT_EQ(process_state(viewer), 'T');
  ASSERT_NO_FATAL_FAILURE(command("fg"));
  const auto resumed_by = std::chrono::steady_clock::now() + test_support::default_deadline;
  while (process_state(viewer) == 'T') {
    ASSERT_LT(std::chrono::steady_clock::now(), resumed_by) << screen();
    std::this_thread::sleep_for(20ms);
  }
  // The viewer reads on where it was: the line goes to it, and trawl takes
  // the list back once it has ended.
  type("typed on");
  keys("Enter");
  ASSERT_TRUE(wait_for(select_footer)) << screen();
  EXPECT_EQ(read_file(dir_.path() / "viewer.log"), "typed on\n");
  keys("Escape");
  ASSERT_TRUE(wait_for("1st key word:")) << screen();
  keys("Enter");
  ASSERT_TRUE(wait_for("shell>")) << screen();
}

TEST_F(JobControl, CtrlZAndFgInTheViewerAlone) {
  ASSERT_NO_FATAL_FAILURE(start_shell());
  ASSERT_NO_FATAL_FAILURE(command("./PAGER.COM TWO.TXT"));
  ASSERT_TRUE(wait_for("two, line 1")) << screen();
  keys("Down");
  ASSERT_TRUE(wait_for("Lines 2-")) << screen();
  keys("C-z");
  ASSERT_NO_FATAL_FAILURE(expect_stopped_with_modes_restored("stopped"));
  ASSERT_NO_FATAL_FAILURE(resume_and_wait_for("Lines 2-"));
  EXPECT_EQ(lines_of(screen()).front(), "two, line 2") << screen();
  keys("q");
  ASSERT_TRUE(wait_for("shell>")) << screen();
  ASSERT_NO_FATAL_FAILURE(save_modes("after"));
  EXPECT_EQ(read_file(dir_.path() / "after"), read_file(dir_.path() / "before"));
}

// Without job control the program stays in the foreground: SIGSTOP, which
// nothing can catch, and SIGCONT; what was written on the terminal
// meanwhile is gone after the repaint.
TEST_F(JobControl, SigstopAndSigcontRepaintTheScreen) {
  ASSERT_TRUE(terminal_.start(
      dir_.path(), "sh -c 'echo $$ >trawl.pid; exec \"$0\"' " + shell_quoted(trawl_.string())));
  ASSERT_TRUE(wait_for("1st key word:")) << screen();
  type("CA");
  ASSERT_TRUE(wait_for("1st key word: CA")) << screen();
  const pid_t trawl = trawl_pid();
  ASSERT_GT(trawl, 0);
  ASSERT_EQ(::kill(trawl, SIGSTOP), 0);
  const std::string tty = "/proc/" + std::to_string(trawl) + "/fd/1";
  std::ofstream(tty) << "\x1b[2J\x1b[HSCRIBBLE" << std::flush;
  ASSERT_TRUE(wait_for("SCRIBBLE")) << screen();
  ASSERT_EQ(::kill(trawl, SIGCONT), 0);
  ASSERT_TRUE(wait_for(exit_footer)) << screen();
  EXPECT_EQ(screen().find("SCRIBBLE"), std::string::npos) << screen();
  EXPECT_NE(screen().find("1st key word: CA"), std::string::npos) << screen();
  type("TS");
  keys("Enter");
  ASSERT_TRUE(wait_for("2nd key word")) << screen();
  keys("Enter");
  ASSERT_TRUE(wait_for("Total Matches found were 2.")) << screen();
  keys("Escape");
  ASSERT_TRUE(wait_for("1st key word:")) << screen();
  keys("Enter");
  EXPECT_EQ(terminal_.exit_code(), 0);
  EXPECT_TRUE(terminal_.modes_restored()) << terminal_.modes();
}

}  // namespace
