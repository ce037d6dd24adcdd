// The real trawl binary in a real terminal: an 80x25 tmux window that the
// test types into and reads back, attributes included.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tablelib/dbf_format.h"
#include "tablelib/table_image.h"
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

// The keyword table of the records as a tool that writes tables leaves it:
// dated, and ended by the end-of-file mark.
std::string trawl_table(const std::vector<test_support::keyword_entry>& entries) {
  tablelib::table_image image = test_support::keyword_table_image(entries).set_date(126, 12, 22);
  image.bytes.push_back(tablelib::dbf::end_of_file_mark);
  return test_support::text_of(image.bytes);
}

class TrawlTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!terminal_session::available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_FALSE(trawl_.empty()) << "TRAWL_BIN_DIR is not set";
    ASSERT_TRUE(fs::exists(trawl_)) << trawl_;
    ASSERT_FALSE(dir_.empty());
  }

  // The terminal goes before its directory does.
  void TearDown() override { terminal_.stop(); }

  // A viewer stand-in that records its arguments, one per line.
  void install_recording_viewer() const {
    const fs::path viewer = dir_ / "PAGER.COM";
    std::ofstream(viewer) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> "
                          << shell_quoted((dir_ / "viewed").string()) << "\n";
    fs::permissions(viewer, fs::perms::owner_all);
  }

  void write_table(const std::string& image) const {
    std::ofstream(dir_ / "TRAWL.DBF", std::ios::binary) << image;
  }

  // Starts trawl in an 80x25 window.
  void start() { ASSERT_TRUE(terminal_.start(dir_, shell_quoted(trawl_.string()))); }

  void keys(const std::string& tmux_keys) const { ASSERT_TRUE(terminal_.keys(tmux_keys)); }
  void type(const std::string& literal) const { ASSERT_TRUE(terminal_.type(literal)); }

  // Types one key word and starts the search with Enter at the second prompt.
  void search_for(const std::string& word) const {
    type(word);
    keys("Enter");
    ASSERT_TRUE(wait_for("2nd key word"));
    keys("Enter");
  }

  std::string screen(bool with_attributes = false) const {
    return terminal_.screen(with_attributes);
  }
  bool wait_for(const std::string& text, bool with_attributes = false) const {
    return terminal_.wait_for(text, with_attributes);
  }
  int exit_code() const { return terminal_.exit_code(); }

  // The terminal is back in its normal modes once trawl has ended.
  void expect_modes_restored() const {
    EXPECT_TRUE(terminal_.modes_restored()) << terminal_.modes();
  }

  const fs::path trawl_ = test_support::built_program("trawl");
  const test_support::scratch_directory scratch_{"trawl_e2e"};
  const fs::path& dir_ = scratch_.path();
  terminal_session terminal_{
      ::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(TrawlTerminal, StartsWithBannerPromptAndFooterAndEndsOnEnter) {
  write_table(trawl_table({}));
  start();
  ASSERT_TRUE(wait_for("Please enter the 1st key word:")) << screen();
  const std::string text = screen();
  // capture-pane drops the blanks at the ends of rows.
  EXPECT_NE(text.find(" TEXT FILE 'TRAWL' ( text file trawl and display program ) ver 1.10"),
            std::string::npos);
  EXPECT_NE(text.find("TO EXIT THE PROGRAM, JUST PRESS <RTN> ONLY!"), std::string::npos);
  // The banner is in reverse video.
  EXPECT_NE(screen(true).find("\x1b[7m TEXT FILE"), std::string::npos) << screen(true);
  keys("Enter");
  EXPECT_EQ(exit_code(), 0);
  expect_modes_restored();
}

TEST_F(TrawlTerminal, SearchSelectsAndRunsTheViewerWithTheLiteralName) {
  write_table(trawl_table({{"A.TXT", {"cats"}},
                           {"$(touch x)", {"cats"}},
                           {"GONE.TXT", {"cats"}, '*'},
                           {"C.TXT", {"dogs"}}}));
  install_recording_viewer();
  start();
  ASSERT_TRUE(wait_for("1st key word:"));
  ASSERT_NO_FATAL_FAILURE(search_for("cats"));
  ASSERT_TRUE(wait_for("Total Matches found were 2.")) << screen();
  EXPECT_NE(screen().find("Match: 1=> A.TXT, cats, , ,\n"), std::string::npos) << screen();
  EXPECT_NE(screen().find("Match: 2=> $(touch x), cats, , ,\n"), std::string::npos);
  EXPECT_EQ(screen().find("GONE.TXT"), std::string::npos);
  keys("Down");
  keys("Enter");
  // After the last line the selection ends and the key words are asked for.
  ASSERT_TRUE(wait_for("1st key word:"));
  EXPECT_EQ(read_file(dir_ / "viewed"), "$(touch x)\n");
  EXPECT_FALSE(fs::exists(dir_ / "x"));
  keys("Enter");
  EXPECT_EQ(exit_code(), 0);
  expect_modes_restored();
}

// TRAWL_VIEWER names a command found on PATH, split into words with no
// shell; the file's name comes last. PAGER, the viewer of other programs,
// is never read.
TEST_F(TrawlTerminal, RunsTheViewerNamedInTrawlViewer) {
  write_table(trawl_table({{"A.TXT", {"cats"}}}));
  fs::create_directory(dir_ / "bin");
  const fs::path viewer = dir_ / "bin" / "my viewer";
  std::ofstream(viewer) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> "
                        << shell_quoted((dir_ / "viewed").string()) << "\n";
  fs::permissions(viewer, fs::perms::owner_all);
  const std::string trawl_viewer = "'my viewer' -R \"two words\" $(touch x) ~ *";
  ASSERT_TRUE(terminal_.start(dir_, "PATH=\"$PWD/bin:$PATH\" PAGER=false TRAWL_VIEWER=" +
                                        shell_quoted(trawl_viewer) + " " +
                                        shell_quoted(trawl_.string())));
  ASSERT_TRUE(wait_for("1st key word:"));
  ASSERT_NO_FATAL_FAILURE(search_for("cats"));
  ASSERT_TRUE(wait_for("Total Matches found were 1.")) << screen();
  keys("Enter");
  ASSERT_TRUE(wait_for("1st key word:"));
  EXPECT_EQ(read_file(dir_ / "viewed"), "-R\ntwo words\n$(touch\nx)\n~\n*\nA.TXT\n");
  EXPECT_FALSE(fs::exists(dir_ / "x"));
  keys("Enter");
  EXPECT_EQ(exit_code(), 0);
  expect_modes_restored();
}

TEST_F(TrawlTerminal, MissingTableLeavesTheReportOnTheScreen) {
  start();
  EXPECT_EQ(exit_code(), 1);
  const std::string text = screen();
  EXPECT_NE(text.find(" ERROR WITH FILE TRAWL.DBF."), std::string::npos) << text;
  EXPECT_NE(text.find(" Error #  2."), std::string::npos) << text;
  EXPECT_NE(text.find(" Program terminating."), std::string::npos) << text;
  expect_modes_restored();
}

TEST_F(TrawlTerminal, EscapeSequencesInTheTableDoNotReachTheTerminal) {
  // ESC [ 2 J would clear the screen; ESC ] 0 ; retitles the window; the
  // others would move the cursor, and 0x9B starts a sequence on terminals
  // that take 8-bit controls.
  write_table(trawl_table({{"\x1b[2J\x1b]0;X\x07", {"k"}},
                           {std::string("\r\n\b\t\x7f\x9b\x00Z", 8), {"k"}}}));
  install_recording_viewer();
  start();
  ASSERT_TRUE(wait_for("1st key word:"));
  ASSERT_NO_FATAL_FAILURE(search_for("k"));
  ASSERT_TRUE(wait_for("Total Matches found were 2.")) << screen();
  // The bytes are shown as their code page 437 symbols: ← for ESC, • for BEL.
  EXPECT_NE(screen().find("Match: 1=> \u2190[2J\u2190]0;X\u2022, k, , ,\n"), std::string::npos)
      << screen();
  // CR, LF, BS, TAB, DEL and 0x9B; NUL is a blank.
  EXPECT_NE(screen().find("Match: 2=> \u266A\u25D9\u25D8\u25CB\u2302\u00A2 Z, k, , ,\n"),
            std::string::npos)
      << screen();
  EXPECT_NE(screen().find("TEXT FILE 'TRAWL'"), std::string::npos);
  keys("Escape");
  ASSERT_TRUE(wait_for("1st key word:"));
  keys("Enter");
  EXPECT_EQ(exit_code(), 0);
}

TEST_F(TrawlTerminal, HeaderClaimingAMillionRecordsCostsOneReport) {
  std::string image = trawl_table({{"A.TXT", {"cats"}}});
  image.replace(4, 4, std::string("\x40\x42\x0F\x00", 4));  // 1,000,000
  // Without the end-of-file byte, which would read as a second record cut
  // short and cost a second pause.
  image.pop_back();
  write_table(image);
  start();
  ASSERT_TRUE(wait_for("1st key word:"));
  ASSERT_NO_FATAL_FAILURE(search_for("cats"));
  ASSERT_TRUE(wait_for(" - Can`t Get Record!")) << screen();
  EXPECT_NE(screen().find(" Error #100."), std::string::npos) << screen();
  // After the one pause of 3 seconds, the results.
  ASSERT_TRUE(wait_for("Total Records scanned were 1000000.   Total Matches found were 1."))
      << screen();
  keys("Escape");
  ASSERT_TRUE(wait_for("1st key word:"));
  keys("Enter");
  EXPECT_EQ(exit_code(), 0);
}

TEST_F(TrawlTerminal, TableThatIsNoRegularFileIsRefused) {
  for (const std::string what : {"directory", "fifo"}) {
    SCOPED_TRACE(what);
    const fs::path table = dir_ / "TRAWL.DBF";
    if (what == "directory") {
      fs::create_directory(table);
    } else {
      ASSERT_EQ(::mkfifo(table.c_str(), 0600), 0);
    }
    start();
    EXPECT_EQ(exit_code(), 1);
    const std::string text = screen();
    EXPECT_NE(text.find(" ERROR WITH FILE TRAWL.DBF."), std::string::npos) << text;
    EXPECT_NE(text.find(" Error #  5."), std::string::npos) << text;
    EXPECT_NE(text.find(" Program terminating."), std::string::npos) << text;
    terminal_.stop();  // ready for the next case
    fs::remove(table);
    fs::remove(dir_ / "exit_code");
  }
}

TEST_F(TrawlTerminal, RecordAppendedWhileTheTableIsOpenStaysCounted) {
  const std::string before = trawl_table({{"A.TXT", {"cats"}}, {"B.TXT", {"dogs"}}});
  const std::string after =
      trawl_table({{"A.TXT", {"cats"}}, {"B.TXT", {"dogs"}}, {"NEW.TXT", {"cats"}}});
  write_table(before);
  start();
  ASSERT_TRUE(wait_for("1st key word:"));
  {
    // Another program appends a record, then writes the header's new count.
    constexpr std::size_t appended_at = 193 + 2 * 61;
    std::fstream file(dir_ / "TRAWL.DBF", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(appended_at);
    file << after.substr(appended_at);
    file.seekp(0);
    file << after.substr(0, 32);
    ASSERT_TRUE(file.good());
  }
  ASSERT_NO_FATAL_FAILURE(search_for("cats"));
  // The scan keeps to the count read at the open.
  ASSERT_TRUE(wait_for("Total Records scanned were 2.   Total Matches found were 1.")) << screen();
  keys("Escape");
  ASSERT_TRUE(wait_for("1st key word:"));
  keys("Enter");
  EXPECT_EQ(exit_code(), 0);
  EXPECT_EQ(read_file(dir_ / "TRAWL.DBF"), after);
}

// Every search reads the table afresh, so what another program changed
// between two searches shows in the second.
TEST_F(TrawlTerminal, RecordChangedBetweenTwoSearchesIsSeenByTheSecond) {
  const std::string before =
      trawl_table({{"A.TXT", {"cats"}}, {"B.TXT", {"dogs"}}, {"C.TXT", {"dogs"}}});
  const std::string after =
      trawl_table({{"A.TXT", {"cats"}}, {"B.TXT", {"dogs"}}, {"C.TXT", {"cats"}}});
  write_table(before);
  start();
  ASSERT_TRUE(wait_for("1st key word:"));
  ASSERT_NO_FATAL_FAILURE(search_for("cats"));
  ASSERT_TRUE(wait_for("Total Matches found were 1.")) << screen();
  keys("Escape");
  ASSERT_TRUE(wait_for("1st key word:"));
  {
    std::fstream file(dir_ / "TRAWL.DBF", std::ios::in | std::ios::out | std::ios::binary);
    file << after;
    ASSERT_TRUE(file.good());
  }
  ASSERT_NO_FATAL_FAILURE(search_for("cats"));
  ASSERT_TRUE(wait_for("Total Matches found were 2.")) << screen();
  EXPECT_NE(screen().find("C.TXT, cats"), std::string::npos) << screen();
  keys("Escape");
  ASSERT_TRUE(wait_for("1st key word:"));
  keys("Enter");
  EXPECT_EQ(exit_code(), 0);
}

TEST_F(TrawlTerminal, CtrlCEndsWithExitCode255AndRestoresTheTerminal) {
  write_table(trawl_table({}));
  start();
  ASSERT_TRUE(wait_for("1st key word:"));
  keys("C-c");
  EXPECT_EQ(exit_code(), 255);
  expect_modes_restored();
}

}  // namespace
