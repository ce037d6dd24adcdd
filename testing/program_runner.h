#pragma once

// Built programs run as child processes for end-to-end tests, each standard
// stream given as the case needs: a pipe the test feeds or reads, a closed
// descriptor, a full disk, or a pipe whose reader has gone; and a signal
// sent once the program has written what it writes before it waits.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/terminal_session.h"

namespace test_support {

enum class stream_setup {
  piped,        // input fed from `input`, output captured
  closed,       // not open at all when the program starts
  full_device,  // /dev/full: every write fails with "no space"
  reader_gone,  // a pipe whose reading end is already closed
  regular_file, // output into a new regular file, not read back
  held_open,    // input: a pipe kept open, with nothing written, until the end
};

// A signal for the program once its standard output so far ends with the
// text: sent at most once, as a user would press Ctrl-C at a prompt.
struct signal_after {
  std::string output_ends_with;
  int signal = 0;
};

struct program_run {
  program_run(std::filesystem::path program_path, std::filesystem::path working_dir)
      : program(std::move(program_path)), dir(std::move(working_dir)) {}

  std::filesystem::path program;
  std::vector<std::string> arguments;  // after the program's name
  std::filesystem::path dir;           // the working directory
  std::string input;                   // standard input, then its end
  stream_setup in = stream_setup::piped;
  stream_setup out = stream_setup::piped;
  stream_setup err = stream_setup::piped;
  // As under `ulimit -f 0`: no regular file may grow.
  bool no_file_growth = false;
  std::optional<signal_after> interrupt;
  std::chrono::milliseconds deadline = default_deadline;
};

struct program_outcome {
  std::string out;
  std::string err;
  int exit_code = -1;  // -1 when it did not exit
  int signal = 0;      // the signal that ended it, or 0
};

// Runs the program and waits for it; one that outlives the deadline is
// killed and reported as ended by SIGKILL.
program_outcome run_program(const program_run& run);

}  // namespace test_support
