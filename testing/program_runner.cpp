#include "testing/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <utility>

namespace test_support {

namespace {

// One standard stream of the child: the descriptor it gets (or -1 for none)
// and the test's end of its pipe (or -1).
struct stream_ends {
  int child = -1;
  int test = -1;
};

// Descriptors are made close-on-exec, so only what dup2 puts on 0, 1 and 2
// reaches the program.
bool make_stream(stream_setup setup, bool is_input, stream_ends& ends) {
  int fds[2] = {-1, -1};
  switch (setup) {
    case stream_setup::closed:
      return true;
    case stream_setup::full_device:
      ends.child = ::open("/dev/full", (is_input ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
      return ends.child >= 0;
    case stream_setup::regular_file:
      ends.child = ::open(std::filesystem::temp_directory_path().c_str(),
                          O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      return ends.child >= 0;
    case stream_setup::piped:
    case stream_setup::reader_gone:
    case stream_setup::held_open:
      if (::pipe2(fds, O_CLOEXEC) != 0) return false;
      ends.child = is_input ? fds[0] : fds[1];
      ends.test = is_input ? fds[1] : fds[0];
      if (setup == stream_setup::reader_gone) {
        ::close(ends.test);
        ends.test = -1;
      }
      return true;
  }
  return false;
}

// In the forked child: only async-signal-safe calls until exec.
[[noreturn]] void become_program(const program_run& run, const stream_ends (&ends)[3],
                                 char* const* argv) {
  for (int fd = 0; fd < 3; ++fd) {
    if (ends[fd].child >= 0 && ::dup2(ends[fd].child, fd) < 0) ::_exit(126);
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (ends[fd].child < 0) ::close(fd);
  }
  // The test runner may ignore or block signals; the program starts as
  // from a shell.
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGKILL && s != SIGSTOP) static_cast<void>(::signal(s, SIG_DFL));
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::chdir(run.dir.c_str()) != 0) ::_exit(126);
  if (run.no_file_growth) {
    const rlimit no_growth{0, 0};
    if (::setrlimit(RLIMIT_FSIZE, &no_growth) != 0) ::_exit(126);
  }
  ::execv(argv[0], argv);
  ::_exit(127);
}

}  // namespace

program_outcome run_program(const program_run& run) {
  program_outcome outcome;
  // Input the program does not read must not kill the test.
  static_cast<void>(::signal(SIGPIPE, SIG_IGN));

  stream_ends ends[3];
  const stream_setup setups[3] = {run.in, run.out, run.err};
  bool made = true;
  for (int fd = 0; fd < 3; ++fd) made = made && make_stream(setups[fd], fd == 0, ends[fd]);

  std::string program = run.program.string();
  std::vector<std::string> words = run.arguments;
  std::vector<char*> argv{program.data()};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t child = made ? ::fork() : -1;
  if (child == 0) become_program(run, ends, argv.data());
  for (stream_ends& e : ends) {
    if (e.child >= 0) ::close(e.child);
  }
  if (child < 0) {
    for (stream_ends& e : ends) {
      if (e.test >= 0) ::close(e.test);
    }
    return outcome;
  }

  // Held open out of the loop below, which ends when the streams it
  // watches do; closed only once the program has ended.
  int held = -1;
  if (run.in == stream_setup::held_open) std::swap(held, ends[0].test);
  int& in = ends[0].test;
  if (in >= 0) static_cast<void>(::fcntl(in, F_SETFL, O_NONBLOCK));
  std::string_view input = run.input;
  if (in >= 0 && input.empty()) {
    ::close(in);
    in = -1;
  }
  bool interrupted = false;
  std::string* texts[3] = {nullptr, &outcome.out, &outcome.err};
  const auto until = std::chrono::steady_clock::now() + run.deadline;
  bool killed = false;
  while (ends[0].test >= 0 || ends[1].test >= 0 || ends[2].test >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(child, SIGKILL);
      killed = true;
      break;
    }
    pollfd fds[3];
    for (int fd = 0; fd < 3; ++fd) {
      fds[fd] = {ends[fd].test, static_cast<short>(fd == 0 ? POLLOUT : POLLIN), 0};
    }
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    if (in >= 0 && fds[0].revents != 0) {
      const ssize_t n = ::write(in, input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || input.empty()) {
        ::close(in);
        in = -1;
      }
    }
    for (int fd = 1; fd < 3; ++fd) {
      if (ends[fd].test < 0 || fds[fd].revents == 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(ends[fd].test, chunk, sizeof chunk);
      if (n > 0) {
        texts[fd]->append(chunk, static_cast<std::size_t>(n));
        if (fd == 1 && run.interrupt && !interrupted &&
            outcome.out.ends_with(run.interrupt->output_ends_with)) {
          ::kill(child, run.interrupt->signal);
          interrupted = true;
        }
      } else if (n == 0 || errno != EINTR) {
        ::close(ends[fd].test);
        ends[fd].test = -1;
      }
    }
  }
  for (stream_ends& e : ends) {
    if (e.test >= 0) ::close(e.test);
  }
  // The streams may end before the program does (one it closed itself).
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, killed ? 0 : WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) break;
    if (done == 0 && std::chrono::steady_clock::now() >= until) {
      ::kill(child, SIGKILL);
      killed = true;
    } else if (done == 0) {
      ::usleep(10000);
    }
  }
  if (held >= 0) ::close(held);
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

}  // namespace test_support
