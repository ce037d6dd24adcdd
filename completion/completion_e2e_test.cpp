// The bash completions, in a real bash on a terminal with the completion
// files sourced as they are installed: what each program's Tab offers, read
// back from the screen as readline lists it, and what Tab writes into the
// line where there is one candidate.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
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
using test_support::shell_quoted;
using test_support::terminal_session;

namespace {

// The prompt is this and a blank, which the screen's rows drop at their
// ends.
constexpr std::string_view prompt = "completing$";

std::string without_trailing_blanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::set<std::string> words_of(const std::vector<std::string>& lines) {
  return {lines.begin(), lines.end()};
}

// The options a program's --help names.
std::set<std::string> help_options(const std::string& program) {
  const std::string help =
      test_support::shell_output(shell_quoted(test_support::built_program(program).string()) +
                                 " --help 2>&1");
  const std::regex option(R"((?:^|[\s,\[|(])(--?[A-Za-z0-9][A-Za-z0-9-]*))");
  std::set<std::string> options;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
       it != std::sregex_iterator(); ++it) {
    options.insert((*it)[1]);
  }
  return options;
}

class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!terminal_session::available()) GTEST_SKIP() << "tmux is not installed";
    if (test_support::shell_output("command -v bash").empty()) GTEST_SKIP() << "no bash";
    ASSERT_FALSE(work_.path().empty());
    ASSERT_FALSE(rc_dir_.path().empty());
    ASSERT_FALSE(test_support::built_programs().empty()) << "TRAWL_BIN_DIR is not set";

    const tablelib::table_image table = test_support::keyword_table_image({
        {"bread.txt", {"KITCHEN", "BREAD"}},
        {"soup.txt", {"KITCHEN", "SOUP"}},
        {"stew.txt", {"KITCHEN", "SOUP", "STEW"}},
        {"kids.txt", {"KIDS"}},
        {"ny.txt", {"NEW YORK", "CITY"}},
        {"ohare.txt", {"O'HARE"}},
        {"gone.txt", {"GONE"}, '*'},
    });
    ASSERT_TRUE(test_support::write_file(work_.path() / "TRAWL.DBF", table.bytes));
    for (const char* name : {"Notes.DBF", "old.dbf", "readme.txt"}) {
      ASSERT_TRUE(test_support::write_file(work_.path() / name, "x"));
    }
    fs::create_directory(work_.path() / "sub");

    // Every candidate on a line of its own, none asked about or paged.
    std::string rc = "PS1=" + shell_quoted(std::string(prompt) + " ") + "\n";
    rc += "PATH=" + shell_quoted(test_support::built_programs().string()) + ":$PATH\n";
    for (const char* setting : {"completion-display-width 0", "completion-query-items 0",
                                "page-completions off", "bell-style none"}) {
      rc += "bind " + shell_quoted(std::string("set ") + setting) + "\n";
    }
    for (const char* file : {"trawl", "trawlmk", "dbfstru", TRAWL_VIEWER_NAME}) {
      rc += ". " + shell_quoted((fs::path(TRAWL_COMPLETION_DIR) / file).string()) + "\n";
    }
    ASSERT_TRUE(test_support::write_file(rc_dir_.path() / "rc", rc));
    ASSERT_TRUE(session_.start(
        work_.path(),
        "bash --noprofile --rcfile " + shell_quoted((rc_dir_.path() / "rc").string()) + " -i",
        100, 40));
    ASSERT_TRUE(session_.wait_for(prompt)) << session_.screen();
  }

  // A fresh screen with the line typed at the prompt.
  void start_line(const std::string& line) {
    ASSERT_TRUE(session_.keys("C-u"));
    ASSERT_TRUE(session_.keys("C-l"));
    ASSERT_TRUE(session_.type(line));
    ASSERT_TRUE(session_.wait_for(without_trailing_blanks(std::string(prompt) + " " + line)));
  }

  // What readline lists for the word at the end of the line (M-?, which
  // lists without changing the line): the lines between the line typed and
  // the prompt it is shown again at. Empty when nothing is listed.
  std::vector<std::string> candidates(const std::string& line) {
    start_line(line);
    if (::testing::Test::HasFatalFailure()) return {};
    EXPECT_TRUE(session_.keys("M-?"));
    std::vector<std::string> lines;
    const auto until = std::chrono::steady_clock::now() + test_support::default_deadline;
    while (std::chrono::steady_clock::now() < until) {
      std::istringstream screen(session_.screen());
      lines.clear();
      int prompts = 0;
      for (std::string row; std::getline(screen, row) && prompts < 2;) {
        if (row.starts_with(prompt)) {
          ++prompts;
        } else if (prompts == 1) {
          lines.push_back(row);
        }
      }
      if (prompts == 2) return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "nothing listed for: " << line << "\n" << session_.screen();
    return {};
  }

  // The line after one Tab, a # typed after it to show a blank Tab added.
  std::string completed(const std::string& line) {
    start_line(line);
    if (::testing::Test::HasFatalFailure()) return {};
    EXPECT_TRUE(session_.keys("Tab"));
    // The Tab's change is drawn before the # that follows it.
    EXPECT_TRUE(session_.type("#"));
    EXPECT_TRUE(session_.wait_for("#"));
    std::istringstream screen(session_.screen());
    std::string last;
    for (std::string row; std::getline(screen, row);) {
      if (row.starts_with(prompt)) last = row.substr(std::min(row.size(), prompt.size() + 1));
    }
    return last;
  }

  const test_support::scratch_directory work_{"completion_test"};
  const test_support::scratch_directory rc_dir_{"completion_rc"};
  terminal_session session_{"completion"};
};

TEST_F(Completion, OffersEveryOptionOfEachProgram) {
  const struct {
    std::string program;
    std::set<std::string> also;  // options beside those --help names
  } cases[] = {
      {"trawl", {"--list", "--print", "--keys", "--any", "-i", "--ignore-case", "--null", "-0",
                 "--json"}},
      {"trawlmk",
       {"--add", "--filename-width", "--remove", "--rename", "--prune", "--dry-run", "--pack"}},
      {"dbfstru", {"--json", "--check", "--strict"}},
      {TRAWL_VIEWER_NAME, {"--help", "--version"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const std::set<std::string> offered = words_of(candidates(c.program + " -"));
    std::set<std::string> expected = help_options(c.program);
    EXPECT_TRUE(expected.contains("--help")) << "no options read from --help";
    expected.insert(c.also.begin(), c.also.end());
    for (const std::string& option : expected) EXPECT_TRUE(offered.contains(option)) << option;
    for (const std::string& option : offered) EXPECT_TRUE(option.starts_with("-")) << option;
    EXPECT_EQ(words_of(candidates(c.program + " --h")), (std::set<std::string>{"--help"}));
  }
}

// trawl --keys on the keys typed so far gives the words of the next place;
// a deleted record's are none of them. Each is listed as it would be
// written there: escaped, or as it stands inside the quote left open.
TEST_F(Completion, OffersTheKeyWordsOfTheNextPlace) {
  const struct {
    std::string line;
    std::set<std::string> expected;
  } cases[] = {
      {"trawl --list ", {"KIDS", "KITCHEN", "NEW\\ YORK", "O\\'HARE"}},
      {"trawl --list \"", {"KIDS", "KITCHEN", "NEW YORK", "O'HARE"}},
      {"trawl --list KI", {"KIDS", "KITCHEN"}},
      {"trawl --list KITCHEN ", {"BREAD", "SOUP"}},
      {"trawl --json --list KITCHEN SOUP ", {"STEW"}},
      {"trawl --keys KITCHEN ", {"BREAD", "SOUP"}},
      {"trawl --list NEW\\ YORK ", {"CITY"}},
      {"trawl --list 'NEW YORK' ", {"CITY"}},
      {"trawl --list -i ki", {"KIDS", "KITCHEN"}},
      {"trawl --list --any ",
       {"BREAD", "CITY", "KIDS", "KITCHEN", "NEW\\ YORK", "O\\'HARE", "SOUP", "STEW"}},
      {"trawlmk --add readme.txt ", {"KIDS", "KITCHEN", "NEW\\ YORK", "O\\'HARE"}},
      {"trawlmk --add readme.txt KITCHEN ", {"BREAD", "SOUP"}},
      {"trawlmk --remove soup.txt KITCHEN S", {"SOUP"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(words_of(candidates(c.line)), c.expected);
  }
}

TEST_F(Completion, WritesAKeyWordAsTheShellReadsItBack) {
  const struct {
    std::string typed;
    std::string expected;
  } cases[] = {
      {"trawl --list KIT", "trawl --list KITCHEN #"},
      {"trawl --list KITCHEN SO", "trawl --list KITCHEN SOUP #"},
      {"trawl --list NE", "trawl --list NEW\\ YORK #"},
      {"trawl --list \"NE", "trawl --list \"NEW YORK\" #"},
      {"trawl --list 'NEW", "trawl --list 'NEW YORK' #"},
      {"trawl --list O", "trawl --list O\\'HARE #"},
      {"trawl --list 'O", "trawl --list 'O'\\''HARE' #"},
      {"trawl --list -i kit", "trawl --list -i KITCHEN #"},
      {"trawl --list --ig", "trawl --list --ignore-case #"},
      {"trawlmk --add readme.txt NEW", "trawlmk --add readme.txt NEW\\ YORK #"},
      // Four keys fill every place: nothing is added.
      {"trawl --list KITCHEN SOUP STEW X ", "trawl --list KITCHEN SOUP STEW X #"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(completed(c.typed), c.expected);
  }
}

TEST_F(Completion, OffersTheFilesEachProgramTakes) {
  const struct {
    std::string line;
    std::set<std::string> expected;
  } cases[] = {
      {"dbfstru ", {"Notes.DBF", "TRAWL.DBF", "old.dbf", "sub/"}},
      {"dbfstru --check --strict ", {"Notes.DBF", "TRAWL.DBF", "old.dbf", "sub/"}},
      {"dbfstru N", {"Notes.DBF"}},
      {"trawlmk --add ", {"-", "Notes.DBF", "TRAWL.DBF", "old.dbf", "readme.txt", "sub/"}},
      {"trawlmk --rename readme.txt r", {"readme.txt"}},
      {std::string(TRAWL_VIEWER_NAME) + " ", {"Notes.DBF", "TRAWL.DBF", "old.dbf", "readme.txt",
                                              "sub/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(words_of(candidates(c.line)), c.expected);
  }
}

}  // namespace
