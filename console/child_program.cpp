#include "console/child_program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_layer.h"
#include "console/dos_errors.h"
// Header-only: the one table of DOS numbers for system errors.

extern char** environ;

namespace console_layer {
namespace {

// Ctrl-C and Ctrl-\ reach the whole foreground job; they are the child's.
constexpr int keyboard_signals[] = {SIGINT, SIGQUIT};
// Stop signals sent to the waiting program alone stop the child with it.
constexpr int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// How long a child told to end may take before it is killed.
constexpr time_t ending_wait_seconds = 5;
// How long a child told to stop may take to give the terminal back.
constexpr long child_stop_wait_ns = 2'000'000'000;

// Faults that the waiting program itself may raise, rather than be sent.
bool is_fault(int signal_number) {
  for (const int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS}) {
    if (s == signal_number) return true;
  }
  return false;
}

// Every other signal that would end the waiting program: the child must
// hear of it too, or it runs on, an orphan holding the terminal.
bool is_passed_on(int signal_number) {
  if (signal_number == SIGQUIT) return false;
  return signal_number == SIGPIPE || ends_by_default(signal_number);
}

// What the handlers need; one child runs at a time.
volatile sig_atomic_t running_child = 0;
volatile sig_atomic_t passed_on = 0;

void pass_on(int signal_number, siginfo_t* info, void*) {
  const pid_t child = running_child;
  if (is_fault(signal_number) && info != nullptr && info->si_code > 0) {
    // A fault of our own: returning would meet it again. The child is told
    // to end, and so do we.
    if (child > 0) static_cast<void>(::kill(child, SIGTERM));
    end_by_signal(signal_number);
  }
  if (passed_on == 0) passed_on = signal_number;
  if (child > 0) {
    static_cast<void>(::kill(child, signal_number));
    // A stopped child would not act on it.
    static_cast<void>(::kill(child, SIGCONT));
  }
}

// Whether the child has stopped or ended within the time; WNOWAIT leaves
// the report for wait_for.
bool child_stops_within(pid_t child, long wait_ns) {
  const timespec pause{0, 1'000'000};
  for (long waited_ns = 0; waited_ns < wait_ns; waited_ns += pause.tv_nsec) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child), &info,
                 WEXITED | WSTOPPED | WNOWAIT | WNOHANG) != 0) {
      if (errno == EINTR) continue;
      return true;  // no such child to wait for
    }
    if (info.si_pid != 0) return true;
    static_cast<void>(::nanosleep(&pause, nullptr));
  }
  return false;
}

// Waits until the child has stopped or ended. It must give the terminal
// back while its job is still in the foreground: once we stop, the shell
// takes the terminal, and a child that restores it only when it is in the
// foreground leaves it raw. One that will not stop is stopped.
void await_child_stop(pid_t child) {
  if (child_stops_within(child, child_stop_wait_ns)) return;
  static_cast<void>(::kill(child, SIGSTOP));
  static_cast<void>(child_stops_within(child, child_stop_wait_ns));
}

// The child stops first, then we stop with it; both are continued with us.
void stop_with_child(int signal_number) {
  const int saved_errno = errno;
  const pid_t child = running_child;
  if (child > 0) {
    static_cast<void>(::kill(child, signal_number));
    await_child_stop(child);
  }
  console_layer::stop_by_default(signal_number);
  if (child > 0) static_cast<void>(::kill(child, SIGCONT));
  errno = saved_errno;
}

// Whether the running program ignores the signal, as the kernel tells it;
// false when that cannot be read.
bool ignores(pid_t child, int signal_number) {
  std::ifstream status("/proc/" + std::to_string(child) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("SigIgn:")) continue;
    const std::size_t at = line.find_first_not_of(" \t", 7);
    if (at == std::string::npos) return false;
    const std::string_view digits = std::string_view(line).substr(at);
    std::uint64_t mask = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), mask, 16).ec != std::errc{}) {
      return false;
    }
    return signal_number <= 64 && ((mask >> (signal_number - 1)) & 1U) != 0;
  }
  return false;
}

timespec monotonic_now() {
  timespec now{};
  static_cast<void>(::clock_gettime(CLOCK_MONOTONIC, &now));
  return now;
}

// Waits until the child has ended, continuing it whenever it stops; once a
// signal was passed on, for ending_wait_seconds at most, then it is killed.
// WNOWAIT leaves an ended child a zombie until running_child is cleared, so
// the handler never signals a process that has taken over its number.
void wait_for(pid_t child) {
  timespec kill_at{};
  bool kill_at_set = false;
  bool killed = false;
  for (;;) {
    const bool ending = passed_on != 0 && !killed;
    if (ending && !kill_at_set) {
      kill_at = monotonic_now();
      kill_at.tv_sec += ending_wait_seconds;
      kill_at_set = true;
      // A program may ignore a signal that ends us, as one that writes
      // ignores SIGPIPE to see a failed write: it is asked to end as every
      // program is.
      if (passed_on != SIGTERM && ignores(child, passed_on)) {
        static_cast<void>(::kill(child, SIGTERM));
      }
    }
    siginfo_t info{};
    const int options = WEXITED | WSTOPPED | WNOWAIT | (ending ? WNOHANG : 0);
    if (::waitid(P_PID, static_cast<id_t>(child), &info, options) != 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (info.si_pid == 0) {
      // Told to end and not yet ended.
      const timespec now = monotonic_now();
      if (now.tv_sec > kill_at.tv_sec ||
          (now.tv_sec == kill_at.tv_sec && now.tv_nsec >= kill_at.tv_nsec)) {
        static_cast<void>(::kill(child, SIGKILL));
        killed = true;
      } else {
        const timespec pause{0, 10'000'000};
        static_cast<void>(::nanosleep(&pause, nullptr));
      }
      continue;
    }
    if (info.si_code != CLD_STOPPED && info.si_code != CLD_TRAPPED) break;
    // Take the stop report, so the next wait does not see it again. A stop
    // of ours in between would wait for a stop already taken.
    sigset_t stops;
    sigset_t mask;
    sigemptyset(&stops);
    for (const int s : stop_signals) sigaddset(&stops, s);
    static_cast<void>(::sigprocmask(SIG_BLOCK, &stops, &mask));
    static_cast<void>(::waitid(P_PID, static_cast<id_t>(child), &info, WSTOPPED | WNOHANG));
    if (passed_on != 0) static_cast<void>(::kill(child, passed_on));
    static_cast<void>(::kill(child, SIGCONT));
    static_cast<void>(::sigprocmask(SIG_SETMASK, &mask, nullptr));
  }
  running_child = 0;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// Starts the words as a program and its arguments, and waits for it; on
// the search path when search_path is set.
child_run run_words(std::vector<std::string> words, bool search_path) {
  if (words.empty()) return {dos_file_not_found, 0};
  for (const std::string& word : words) {
    if (word.find('\0') != std::string::npos) return {dos_file_not_found, 0};
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // Held around the start, so that none comes before its handling is in
  // place; the child gets the mask as it was.
  sigset_t held;
  sigset_t old_mask;
  sigemptyset(&held);
  for (const int s : keyboard_signals) sigaddset(&held, s);
  for (const int s : stop_signals) sigaddset(&held, s);
  for (int s = 1; s < NSIG; ++s) {
    if (is_passed_on(s)) sigaddset(&held, s);
  }
  static_cast<void>(::sigprocmask(SIG_BLOCK, &held, &old_mask));

  posix_spawnattr_t attributes;
  static_cast<void>(::posix_spawnattr_init(&attributes));
  static_cast<void>(::posix_spawnattr_setsigmask(&attributes, &old_mask));
  static_cast<void>(::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK));
  pid_t child = 0;
  const int spawn_error =
      search_path
          ? ::posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ)
          : ::posix_spawn(&child, argv[0], nullptr, &attributes, argv.data(), environ);
  static_cast<void>(::posix_spawnattr_destroy(&attributes));
  if (spawn_error != 0) {
    static_cast<void>(::sigprocmask(SIG_SETMASK, &old_mask, nullptr));
    return {dos_error_number(spawn_error), 0};
  }

  running_child = child;
  passed_on = 0;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // On the alternate stack: a fault may come on a broken one.
  use_handler_stack();
  struct sigaction forward = {};
  forward.sa_sigaction = pass_on;
  forward.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigfillset(&forward.sa_mask);
  struct sigaction stop = {};
  stop.sa_handler = stop_with_child;
  sigfillset(&stop.sa_mask);
  struct sigaction keyboard_found[std::size(keyboard_signals)];
  for (std::size_t i = 0; i < std::size(keyboard_signals); ++i) {
    static_cast<void>(::sigaction(keyboard_signals[i], &ignore, &keyboard_found[i]));
  }
  // One ignored (as under nohup) stays ignored, by both programs.
  static struct sigaction found[NSIG];
  static bool changed[NSIG];
  for (int s = 1; s < NSIG; ++s) {
    const bool stops = std::find(std::begin(stop_signals), std::end(stop_signals), s) !=
                       std::end(stop_signals);
    changed[s] = (stops || is_passed_on(s)) && ::sigaction(s, nullptr, &found[s]) == 0 &&
                 found[s].sa_handler != SIG_IGN &&
                 ::sigaction(s, stops ? &stop : &forward, nullptr) == 0;
  }
  static_cast<void>(::sigprocmask(SIG_SETMASK, &old_mask, nullptr));

  wait_for(child);

  for (int s = 1; s < NSIG; ++s) {
    if (changed[s]) static_cast<void>(::sigaction(s, &found[s], nullptr));
  }
  for (std::size_t i = 0; i < std::size(keyboard_signals); ++i) {
    static_cast<void>(::sigaction(keyboard_signals[i], &keyboard_found[i], nullptr));
  }
  return {0, passed_on};
}

}  // namespace

child_run run_child_program(std::string_view path, std::string_view argument) {
  // posix_spawn, unlike posix_spawnp, tries no search path, even for a bare
  // name: the file is the path itself, from the current directory.
  return run_words({std::string(path), std::string(argument)}, false);
}

child_run run_child_command(std::span<const std::string> words) {
  return run_words({words.begin(), words.end()}, true);
}

}  // namespace console_layer
