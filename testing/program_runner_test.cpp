#include "testing/program_runner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

namespace {

using test_support::program_outcome;
using test_support::program_run;
using test_support::run_program;
using test_support::stream_setup;

// A prompt, then a wait for a line: input held open keeps the program
// waiting, as at a terminal, until the signal that follows the prompt.
TEST(ProgramRunner, HeldOpenInputWaitsUntilTheSignalAfterThePrompt) {
  struct runner_case {
    const char* label;
    stream_setup in;
    bool interrupt;
    std::string out;
    int exit_code;
    int signal;
  };
  const runner_case cases[] = {
      {"input at its end", stream_setup::piped, false, "name? read 1\n", 0, 0},
      {"input held open", stream_setup::held_open, true, "name? ", -1, SIGINT},
  };
  for (const runner_case& c : cases) {
    SCOPED_TRACE(c.label);
    program_run run("/bin/sh", "/");
    run.arguments = {"-c", "printf 'name? '; read line; echo \"read $?\""};
    run.in = c.in;
    if (c.interrupt) run.interrupt = test_support::signal_after{"name? ", SIGINT};

    const program_outcome outcome = run_program(run);

    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.signal, c.signal);
  }
}

}  // namespace
