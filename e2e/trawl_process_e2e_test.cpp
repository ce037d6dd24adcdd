// The real trawl binary as a process: how it starts without a terminal or
// with a standard stream closed, how signals end it, and how it waits for
// the viewer. Terminal cases run in a tmux window of their own.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/built_programs.h"
#include "testing/files.h"
#include "testing/keyword_table_image.h"
#include "testing/program_runner.h"
#include "testing/scratch_directory.h"
#include "testing/terminal_session.h"

namespace fs = std::filesystem;

namespace {

using test_support::read_file;
using test_support::stream_setup;
using test_support::shell_quoted;
using test_support::terminal_session;
using namespace std::chrono_literals;

// The fixture gives each test a scratch directory whose TRAWL.DBF holds one record, A.TXT with the
// key CATS, and drives trawl there in one of two ways. Tests of pipes and closed streams hand a
// program_run to run_program and compare exit code and output. Terminal tests go through start,
// then wait_for and keys in turn, then exit_code, and read the files left in the directory after
// that. A fatal failure inside a helper returns from that helper alone, so tests wrap such calls
// in ASSERT_NO_FATAL_FAILURE to stop as well.
class TrawlProcess : public ::testing::Test {
 protected:
  // tmux is not asked for here but in start, because the tests that use run_program need no
  // terminal.
  void SetUp() override {
    trawl_ = test_support::built_programs() / "trawl";
    ASSERT_TRUE(fs::exists(trawl_)) << "TRAWL_BIN_DIR does not hold trawl";
    ASSERT_FALSE(dir_.path().empty());
    // The bytes are kept in table_ as well as written, so that expect_table_kept can compare the
    // file with them later.
    table_ = test_support::text_of(test_support::keyword_table_image({{"A.TXT", {"CATS"}}}).bytes);
    ASSERT_TRUE(test_support::write_file(dir_.path() / "TRAWL.DBF", table_));
  }

  // Runs the shell command in the window; "TRAWL" in it stands for the
  // binary, started by a shell that first notes its process number.
  void start(const std::string& command) {
    if (!terminal_session::available()) GTEST_SKIP() << "tmux is not installed";
    std::string line = command;
    // The first "TRAWL" gives way to an inner sh whose $0 is the binary and whose "$@" is what
    // follows in the command. "TERM=dumb TRAWL --print" thus runs sh with TERM=dumb, which notes
    // its number and becomes trawl --print. The exec keeps the process number, so trawl.pid names
    // trawl itself, and redirections such as 2>&- pass through to it. The command must contain
    // "TRAWL": with npos, replace throws std::out_of_range.
    line.replace(line.find("TRAWL"), 5,
                 "sh -c 'echo $$ >trawl.pid; exec \"$0\" \"$@\"' " + shell_quoted(trawl_.string()));
    // A crash signal must not leave a core file behind.
    ASSERT_TRUE(terminal_.start(dir_.path(), "ulimit -c 0; " + line));
  }

  // The process number of trawl, once it has written it.
  pid_t pid_of(const std::string& name) const {
    // The shell creates the file before echo fills it, so the loop waits for text and not for the
    // file's existence. A file left by an earlier run would satisfy it at once, so a test that
    // starts trawl again must remove the file first.
    const auto until = std::chrono::steady_clock::now() + test_support::default_deadline;
    std::string text;
    while ((text = read_file(dir_.path() / name)).empty() &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(20ms);
    }
    // At the deadline the text is still empty and atoi gives 0. Callers must check for more than 0
    // before they call kill, since kill(0, s) signals the test's own process group.
    return static_cast<pid_t>(std::atoi(text.c_str()));
  }

  void wait_for(const std::string& text) const {
    ASSERT_TRUE(terminal_.wait_for(text)) << terminal_.screen();
  }
  void keys(const std::string& tmux_keys) const { ASSERT_TRUE(terminal_.keys(tmux_keys)); }

  // Searches for CATS and views the one match.
  void view_the_match() const {
    // Each prompt is awaited before its keys are sent, so that no key lands on the wrong prompt.
    // Enter at the empty second prompt starts the search.
    ASSERT_NO_FATAL_FAILURE(wait_for("1st key word:"));
    ASSERT_TRUE(terminal_.type("CATS"));
    keys("Enter");
    ASSERT_NO_FATAL_FAILURE(wait_for("2nd key word"));
    keys("Enter");
    ASSERT_NO_FATAL_FAILURE(wait_for("Total Matches found were 1."));
    // This Enter picks the match and so starts the viewer. The method does not wait for the viewer
    // to come up; a test that needs it running waits for its pid file or its text.
    keys("Enter");
  }

  // A stand-in for the viewer, run from the table's directory.
  void install_viewer(const std::string& script) const {
    const fs::path viewer = dir_.path() / "PAGER.COM";
    // The temporary stream is flushed and closed at the end of this statement, before the script
    // can be run. Opening it truncates the file, so a loop may install a new script over the old
    // one.
    std::ofstream(viewer) << "#!/bin/sh\n" << script;
    fs::permissions(viewer, fs::perms::owner_all);
  }

  void expect_table_kept() const { EXPECT_EQ(read_file(dir_.path() / "TRAWL.DBF"), table_); }

  fs::path trawl_;
  const test_support::scratch_directory dir_;
  std::string table_;
  // Members are destroyed in reverse order, so the terminal, declared after dir_, goes before the
  // directory it was started in.
  terminal_session terminal_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(TrawlProcess, WithoutATerminalSaysSoAndTouchesNoFile) {
  const test_support::program_outcome outcome =
      test_support::run_program(test_support::program_run(trawl_, dir_.path()));
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, "trawl: needs a terminal on standard input and output\n");
  EXPECT_EQ(outcome.out, "");
  expect_table_kept();
}

// --list reads no terminal and writes none: its streams may be pipes,
// files or nothing at all.
TEST_F(TrawlProcess, ListSearchesWithoutATerminal) {
  struct list_case {
    std::vector<std::string> arguments;
    stream_setup in;
    int exit_code;
    std::string out;
    std::string err;
  };
  // The codes follow grep: 0 for a match, 1 for none, 2 for an error. With -0 the name ends in a
  // NUL, so the expected string is built with its length, 5 letters and the NUL making 6; without
  // it the string would stop at "A.TXT". The last key word has 13 letters, one more than the 12
  // allowed.
  const list_case cases[] = {
      {{"--list", "CATS"}, stream_setup::piped, 0, "A.TXT\n", ""},
      {{"--list", "CATS"}, stream_setup::closed, 0, "A.TXT\n", ""},
      {{"-0", "--list", "CATS"}, stream_setup::piped, 0, std::string("A.TXT\0", 6), ""},
      {{"--list", "--json", "CATS"},
       stream_setup::piped,
       0,
       "{\"record\": 1, \"file\": \"A.TXT\", \"keys\": [\"CATS\", \"\", \"\", \"\"]}\n",
       ""},
      {{"--list", "DOGS"}, stream_setup::piped, 1, "", ""},
      {{"--list", "CATS", "ABCDEFGHIJKLM"},
       stream_setup::piped,
       2,
       "",
       "trawl: key word \"ABCDEFGHIJKLM\" is longer than 12 characters\nUsage: trawl [--print]\n"
       "       trawl --list [--any] [-i] [--null | --json] KEY [KEY [KEY [KEY]]]\n"
       "       trawl --keys [--any] [-i] [--null | --json] [KEY [KEY [KEY]]]\n"
       "       trawl --help | --version\n"},
  };
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    test_support::program_run run(trawl_, dir_.path());
    run.arguments = c.arguments;
    run.in = c.in;
    const test_support::program_outcome outcome = test_support::run_program(run);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    expect_table_kept();
  }
}

TEST_F(TrawlProcess, ListOfATableThatCannotBeOpenedIsAnError) {
  // SetUp wrote the table, so it has to go first. The error must give 2, because 1 would read as a
  // search without matches.
  fs::remove(dir_.path() / "TRAWL.DBF");
  test_support::program_run run(trawl_, dir_.path());
  run.arguments = {"--list", "CATS"};
  const test_support::program_outcome outcome = test_support::run_program(run);
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_EQ(outcome.out, "");
  // Where it looked, as the system names that directory.
  EXPECT_EQ(outcome.err, "trawl: no TRAWL.DBF in " + fs::canonical(dir_.path()).string() +
                             " (trawlmk makes one)\n");
}

// As the standard tools do: a reader that has gone ends it quietly, by
// SIGPIPE or, where that was ignored, with 141; any other failed write is
// said, and an error.
TEST_F(TrawlProcess, ListEndsQuietlyWhenItsReaderHasGone) {
  // A program ended by a signal has exit_code -1 and the signal's number; one that exits by itself
  // has its code and signal 0.
  struct output_case {
    const char* what;
    std::string command;
    stream_setup out;
    int exit_code;
    int signal;
    std::string err;
  };
  // With exec, trawl takes the place of sh, so run_program sees trawl's own end and not a shell's
  // account of it. An ignored signal stays ignored across exec, which is how the second case hands
  // trawl an ignored SIGPIPE; 128 + 13 is then the 141 expected.
  const output_case cases[] = {
      {"reader gone", "exec \"$0\" --list CATS", stream_setup::reader_gone, -1, SIGPIPE, ""},
      {"reader gone, SIGPIPE ignored", "trap '' PIPE; exec \"$0\" --list CATS",
       stream_setup::reader_gone, 128 + SIGPIPE, 0, ""},
      {"disk full", "exec \"$0\" --list CATS", stream_setup::full_device, 2, 0,
       "trawl: cannot write the list: No space left on device\n"},
  };
  for (const output_case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::program_run run("/bin/sh", dir_.path());
    run.arguments = {"-c", c.command, trawl_.string()};
    run.out = c.out;
    const test_support::program_outcome outcome = test_support::run_program(run);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.signal, c.signal);
    EXPECT_EQ(outcome.err, c.err);
  }
}

// --print draws on the controlling terminal whatever its standard streams
// are, and writes the name picked on standard output once the terminal is
// itself again.
TEST_F(TrawlProcess, PrintHandsThePickedNameToAPipe) {
  struct print_case {
    const char* what;
    bool search;       // CATS is searched for, and its list shown
    const char* keys;  // then these; "SIGINT" sends Ctrl-C's signal to trawl alone
    std::string status;
    std::string picked;
  };
  const print_case cases[] = {
      {"Enter on the match", true, "Enter", "0\n", "A.TXT\n"},
      {"Enter alone at the first key word", false, "Enter", "1\n", ""},
      {"Esc from the list, then Enter alone", true, "Escape", "1\n", ""},
      {"Ctrl-C", true, "SIGINT", "255\n", ""},
  };
  for (const print_case& c : cases) {
    SCOPED_TRACE(c.what);
    // A pipeline reports the status of its last command, here cat, so trawl's own status is noted
    // in a file from inside the braces. Standard input is /dev/null and standard output a pipe,
    // which leaves trawl only the controlling terminal to draw on and read keys from.
    ASSERT_NO_FATAL_FAILURE(
        start("{ TRAWL --print </dev/null; echo $? >status; } | cat >picked"));
    ASSERT_NO_FATAL_FAILURE(wait_for("1st key word:"));
    if (c.search) {
      ASSERT_TRUE(terminal_.type("CATS"));
      keys("Enter");
      ASSERT_NO_FATAL_FAILURE(wait_for("2nd key word"));
      keys("Enter");
      ASSERT_NO_FATAL_FAILURE(wait_for("Total Matches found were 1."));
    }
    if (std::string(c.keys) == "SIGINT") {
      // Ctrl-C itself would end the whole pipeline, the shell that notes
      // the exit code included.
      const pid_t trawl = pid_of("trawl.pid");
      ASSERT_GT(trawl, 0);
      ASSERT_EQ(::kill(trawl, SIGINT), 0);
    } else {
      keys(c.keys);
    }
    // Esc leads from the list back to the first prompt, where trawl still runs; Enter alone then
    // ends it with status 1 and nothing picked.
    if (std::string(c.keys) == "Escape") {
      ASSERT_NO_FATAL_FAILURE(wait_for("1st key word:"));
      keys("Enter");
    }
    // This is cat's status, so it is 0 even where trawl ended with 255. Waiting for it also means
    // that both files are complete when they are read below.
    EXPECT_EQ(terminal_.exit_code(), 0);
    EXPECT_EQ(read_file(dir_.path() / "status"), c.status);
    EXPECT_EQ(read_file(dir_.path() / "picked"), c.picked);
    EXPECT_TRUE(terminal_.modes_restored()) << terminal_.modes();
    expect_table_kept();
    // The next case must not find these: pid_of would take the old trawl.pid at once and give the
    // number of a process that has ended.
    for (const char* name : {"status", "picked", "trawl.pid"}) fs::remove(dir_.path() / name);
  }
}

TEST_F(TrawlProcess, PrintWithoutAControllingTerminalSaysSo) {
  if (test_support::shell_output("command -v setsid").empty()) {
    GTEST_SKIP() << "setsid is not installed";
  }
  test_support::program_run run("/bin/sh", dir_.path());
  // A new session has no controlling terminal, even when the tests are run from one. setsid may
  // have to fork to make the session, and -w has it wait and pass on the program's exit code.
  run.arguments = {"-c", "exec setsid -w \"$0\" --print", trawl_.string()};
  const test_support::program_outcome outcome = test_support::run_program(run);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "trawl: --print needs a controlling terminal\n");
  expect_table_kept();
}

TEST_F(TrawlProcess, ClosedStandardStreamOrADumbTerminalEndsIt) {
  struct start_case {
    const char* command;
    const char* shown;  // on the terminal, or "" when standard error is gone
  };
  static constexpr start_case cases[] = {
      {"TRAWL 0<&-", "trawl: needs a terminal on standard input and output"},
      {"TRAWL 1>&-", ""},
      {"TERM=dumb TRAWL", "trawl: needs a terminal that can place the cursor, not TERM=dumb"},
      {"TERM= TRAWL", "trawl: needs a terminal that can place the cursor, and TERM is not set"},
      {"unset TERM; TRAWL",
       "trawl: needs a terminal that can place the cursor, and TERM is not set"},
      {"TERM=dumb TRAWL --print",
       "trawl: needs a terminal that can place the cursor, not TERM=dumb"},
  };
  for (const start_case& sc : cases) {
    SCOPED_TRACE(sc.command);
    ASSERT_NO_FATAL_FAILURE(start(sc.command));
    EXPECT_EQ(terminal_.exit_code(), 1);
    // An empty text is found at position 0 of whatever the screen holds, so the case with "" rests
    // on the exit code and the table.
    EXPECT_NE(terminal_.screen().find(sc.shown), std::string::npos) << terminal_.screen();
    expect_table_kept();
  }
}

TEST_F(TrawlProcess, ViewerNeedsATerminalAsTrawlDoes) {
  const fs::path pager = test_support::built_programs() / "PAGER.COM";
  ASSERT_TRUE(fs::exists(pager));
  test_support::program_run run(pager, dir_.path());
  run.arguments = {"TRAWL.DBF"};
  const test_support::program_outcome outcome = test_support::run_program(run);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, "PAGER.COM: needs a terminal on standard input and output\n");
  EXPECT_EQ(outcome.out, "");

  // The check comes this late because the part above runs without tmux.
  if (!terminal_session::available()) GTEST_SKIP() << "tmux is not installed";
  // The first two are assignments in front of the command and hold for it alone; unset is a
  // command of its own and needs the semicolon.
  for (const char* term : {"TERM=dumb", "TERM=", "unset TERM;"}) {
    SCOPED_TRACE(term);
    ASSERT_TRUE(terminal_.start(dir_.path(), std::string(term) + " " +
                                                 shell_quoted(pager.string()) + " TRAWL.DBF"));
    EXPECT_EQ(terminal_.exit_code(), 1);
    EXPECT_NE(terminal_.screen().find("PAGER.COM: needs a terminal that can place the cursor"),
              std::string::npos)
        << terminal_.screen();
  }
}

TEST_F(TrawlProcess, ClosedStandardErrorNeverBecomesTheTable) {
  ASSERT_NO_FATAL_FAILURE(start("TRAWL 2>&-"));
  ASSERT_NO_FATAL_FAILURE(wait_for("1st key word:"));
  const pid_t trawl = pid_of("trawl.pid");
  ASSERT_GT(trawl, 0);
  // A newly opened file gets the lowest free descriptor. Were 2 left free, the table could be
  // opened there, and a message for standard error would be written into it. With /dev/null at 2
  // by the time the prompt shows, that cannot happen.
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(trawl) + "/fd/2"), "/dev/null");
  keys("Enter");
  EXPECT_EQ(terminal_.exit_code(), 0);
  expect_table_kept();
}

TEST_F(TrawlProcess, SignalThatEndsItRestoresTheTerminalFirst) {
  struct signal_case {
    int signal_number;
    int shell_status;
  };
  // A shell reports a death by signal as 128 plus its number, so SIGTERM, 15, gives 143. SIGINT
  // differs: trawl answers it by exiting with 255 itself.
  static constexpr signal_case cases[] = {
      {SIGTERM, 128 + SIGTERM}, {SIGHUP, 128 + SIGHUP},   {SIGQUIT, 128 + SIGQUIT},
      {SIGUSR1, 128 + SIGUSR1}, {SIGALRM, 128 + SIGALRM}, {SIGABRT, 128 + SIGABRT},
      {SIGSEGV, 128 + SIGSEGV}, {SIGINT, 255},
  };
  for (const signal_case& sc : cases) {
    SCOPED_TRACE(sc.signal_number);
    ASSERT_NO_FATAL_FAILURE(start("TRAWL"));
    ASSERT_NO_FATAL_FAILURE(wait_for("1st key word:"));
    const pid_t trawl = pid_of("trawl.pid");
    ASSERT_GT(trawl, 0);
    ASSERT_EQ(::kill(trawl, sc.signal_number), 0);
    EXPECT_EQ(terminal_.exit_code(), sc.shell_status);
    EXPECT_TRUE(terminal_.modes_restored()) << terminal_.modes();
    // Otherwise the next round would read this round's number and signal a process that is gone.
    fs::remove(dir_.path() / "trawl.pid");
  }
}

TEST_F(TrawlProcess, SignalIgnoredAtStartStaysIgnored) {
  // The empty trap makes the outer shell ignore these signals, and an ignored signal stays so
  // through fork and exec, down to trawl. Handlers that trawl installs without looking would undo
  // that.
  ASSERT_NO_FATAL_FAILURE(start("trap '' TERM USR1 INT; TRAWL"));
  ASSERT_NO_FATAL_FAILURE(wait_for("1st key word:"));
  const pid_t trawl = pid_of("trawl.pid");
  ASSERT_GT(trawl, 0);
  // Any of these would end a trawl that did not ignore it, so the full search that follows and the
  // exit code 0 are the proof.
  for (const int s : {SIGTERM, SIGUSR1, SIGINT}) ASSERT_EQ(::kill(trawl, s), 0);
  // Still there, and still taking key words.
  ASSERT_TRUE(terminal_.type("CATS"));
  keys("Enter");
  ASSERT_NO_FATAL_FAILURE(wait_for("2nd key word"));
  keys("Enter");
  ASSERT_NO_FATAL_FAILURE(wait_for("Total Matches found were 1."));
  keys("Escape");
  ASSERT_NO_FATAL_FAILURE(wait_for("1st key word:"));
  keys("Enter");
  EXPECT_EQ(terminal_.exit_code(), 0);
}

TEST_F(TrawlProcess, TermWhileTheViewerRunsIsPassedOnAndWaitedFor) {
  // The viewer takes its time to end after SIGTERM; trawl ends only after.
  install_viewer(
      "echo $$ >viewer.pid\n"
      "trap 'echo TERM >>viewer.log; sleep 1; echo done >>viewer.log; exit 0' TERM\n"
      "echo started >>viewer.log\n"
      "while :; do sleep 0.1; done\n");
  ASSERT_NO_FATAL_FAILURE(start("TRAWL"));
  ASSERT_NO_FATAL_FAILURE(view_the_match());
  ASSERT_GT(pid_of("viewer.pid"), 0);
  const pid_t trawl = pid_of("trawl.pid");
  ASSERT_GT(trawl, 0);
  ASSERT_EQ(::kill(trawl, SIGTERM), 0);
  EXPECT_EQ(terminal_.exit_code(), 128 + SIGTERM);
  // The viewer writes "done" a second after "TERM". Had trawl ended without waiting, the log read
  // here would stop at "TERM".
  EXPECT_EQ(read_file(dir_.path() / "viewer.log"), "started\nTERM\ndone\n");
  EXPECT_TRUE(terminal_.modes_restored()) << terminal_.modes();
}

TEST_F(TrawlProcess, EverySignalThatWouldEndItIsPassedOnToTheViewer) {
  struct signal_case {
    int signal_number;
    const char* name;  // for the viewer's trap
  };
  static constexpr signal_case cases[] = {
      {SIGUSR1, "USR1"}, {SIGALRM, "ALRM"}, {SIGPIPE, "PIPE"}, {SIGXCPU, "XCPU"}};
  for (const signal_case& sc : cases) {
    SCOPED_TRACE(sc.name);
    // The script appends to viewer.log, so an old log would add its line to the new one, and old
    // pid files would end the waits below too early.
    fs::remove(dir_.path() / "viewer.log");
    fs::remove(dir_.path() / "viewer.pid");
    fs::remove(dir_.path() / "trawl.pid");
    // The trap is set before viewer.pid is written, so once pid_of returns a number the viewer is
    // ready for the signal. The shell runs a trap only after the current command ends, hence the
    // short sleeps.
    install_viewer("trap 'echo " + std::string(sc.name) + " >>viewer.log; exit 0' " + sc.name +
                   "\necho $$ >viewer.pid\nwhile :; do sleep 0.1; done\n");
    ASSERT_NO_FATAL_FAILURE(start("TRAWL"));
    ASSERT_NO_FATAL_FAILURE(view_the_match());
    ASSERT_GT(pid_of("viewer.pid"), 0);
    const pid_t trawl = pid_of("trawl.pid");
    ASSERT_GT(trawl, 0);
    ASSERT_EQ(::kill(trawl, sc.signal_number), 0);
    // The viewer exits with 0, but trawl still ends by the signal it was sent: SIGALRM, 14, gives
    // 142.
    EXPECT_EQ(terminal_.exit_code(), 128 + sc.signal_number);
    EXPECT_EQ(read_file(dir_.path() / "viewer.log"), std::string(sc.name) + "\n");
    EXPECT_TRUE(terminal_.modes_restored()) << terminal_.modes();
  }
}

// A child process of the parent, found by the parent number in its stat
// line; 0 when there is none.
pid_t child_of(pid_t parent) {
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Processes are the entries of /proc whose names are all digits; the others, such as
    // "meminfo", are passed over.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path() / "stat");
    // The program name stands in parentheses and may itself contain blanks or ")", so the last ")"
    // is the one to count from. In "57 (PAGER.COM) S 41 ..." it is at 13, and the parent number
    // starts 4 further on, at 17. The min keeps a line that is cut short from being read past its
    // end.
    const std::size_t close = stat.rfind(')');
    // A process can end between the listing and the read, which leaves no line to look at.
    if (close == std::string::npos) continue;
    // ") S PPID ..."
    if (std::atoi(stat.c_str() + std::min(close + 4, stat.size())) == parent) {
      return static_cast<pid_t>(std::atoi(name.c_str()));
    }
  }
  return 0;
}

// With the viewer installed beside trawl: both end within a moment, the
// viewer first, and trawl by the signal it was sent, SIGPIPE included
// (which a program that writes may ignore).
TEST_F(TrawlProcess, SignalThatEndsItWhileThePagerShowsEndsBothAtOnce) {
  const fs::path pager = test_support::built_programs() / "PAGER.COM";
  ASSERT_TRUE(fs::exists(pager)) << pager;
  // This is done once, before the loop, because copy_file throws when the target exists.
  fs::copy_file(pager, dir_.path() / "PAGER.COM");
  std::ofstream(dir_.path() / "A.TXT") << "the text of A\n";
  for (const int signal_number : {SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGALRM}) {
    SCOPED_TRACE(signal_number);
    fs::remove(dir_.path() / "trawl.pid");
    ASSERT_NO_FATAL_FAILURE(start("TRAWL"));
    ASSERT_NO_FATAL_FAILURE(view_the_match());
    // The file's text on the screen shows that the viewer is up and drawing, so the signal meets
    // it at work and child_of can find it.
    ASSERT_NO_FATAL_FAILURE(wait_for("the text of A"));
    const pid_t trawl = pid_of("trawl.pid");
    ASSERT_GT(trawl, 0);
    const pid_t viewer = child_of(trawl);
    ASSERT_GT(viewer, 0);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(trawl, signal_number), 0);
    EXPECT_EQ(terminal_.exit_code(), 128 + signal_number);
    // The limit lies below the five seconds after which trawl kills a viewer that ignores the
    // signal, so passing means that the viewer ended without that.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 3s) << "not at once";
    // Signal 0 sends nothing and only asks whether the process exists. An ended child that nobody
    // has waited for would still count as existing.
    EXPECT_NE(::kill(viewer, 0), 0) << "the viewer still runs";
    EXPECT_TRUE(terminal_.modes_restored()) << terminal_.modes();
  }
}

TEST_F(TrawlProcess, ViewerThatIgnoresTheSignalIsKilledAfterFiveSeconds) {
  // The viewer leaves the terminal raw, as a killed one would.
  install_viewer("trap '' TERM\nstty raw -echo\necho $$ >viewer.pid\n"
                 "while :; do sleep 0.1; done\n");
  ASSERT_NO_FATAL_FAILURE(start("TRAWL"));
  ASSERT_NO_FATAL_FAILURE(view_the_match());
  const pid_t viewer = pid_of("viewer.pid");
  ASSERT_GT(viewer, 0);
  const pid_t trawl = pid_of("trawl.pid");
  ASSERT_GT(trawl, 0);
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(trawl, SIGTERM), 0);
  // The wait is given 20 seconds, to leave ample room for the five that trawl grants the viewer.
  EXPECT_EQ(terminal_.exit_code(20s), 128 + SIGTERM);
  // The bound is half a second under five, which allows for some slack in the timing but still
  // fails if trawl kills the viewer early.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 4500ms);
  EXPECT_NE(::kill(viewer, 0), 0) << "the viewer still runs";
  // A killed viewer cannot undo its stty, so trawl has to restore the modes itself.
  EXPECT_TRUE(terminal_.modes_restored()) << terminal_.modes();
}

TEST_F(TrawlProcess, ViewerThatStopsItselfIsContinued) {
  // The script stops itself at its first line and reaches the second only after a SIGCONT. If none
  // came, the prompt awaited below would not return.
  install_viewer("kill -STOP $$\necho continued >viewer.log\n");
  ASSERT_NO_FATAL_FAILURE(start("TRAWL"));
  ASSERT_NO_FATAL_FAILURE(view_the_match());
  // After the one match the selection ends and the key words come back.
  ASSERT_NO_FATAL_FAILURE(wait_for("1st key word:"));
  EXPECT_EQ(read_file(dir_.path() / "viewer.log"), "continued\n");
  keys("Enter");
  EXPECT_EQ(terminal_.exit_code(), 0);
}

}  // namespace
