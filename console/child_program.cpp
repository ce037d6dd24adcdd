#include "console/child_program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <string>

#include "console/console_layer.h"
// Header-only: the one table of DOS numbers for system errors.
#include "tablelib/status.h"

extern char** environ;

namespace console_layer {
namespace {

// Ctrl-C and Ctrl-\ reach the whole foreground job; they are the child's.
constexpr int keyboard_signals[] = {SIGINT, SIGQUIT};
// Sent to the waiting program alone, by a shutdown or a hangup: the child
// must hear of them too, or it runs on, an orphan holding the terminal.
constexpr int passed_on_signals[] = {SIGTERM, SIGHUP};

// What the handler needs; one child runs at a time.
volatile sig_atomic_t running_child = 0;
volatile sig_atomic_t passed_on = 0;

void pass_on(int signal_number) {
  passed_on = signal_number;
  const pid_t child = running_child;
  if (child > 0) {
    static_cast<void>(::kill(child, signal_number));
    // A stopped child would not act on it.
    static_cast<void>(::kill(child, SIGCONT));
  }
}

// Waits until the child has ended, continuing it whenever it stops.
// WNOWAIT leaves an ended child a zombie until running_child is cleared, so
// the handler never signals a process that has taken over its number.
void wait_for(pid_t child) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WSTOPPED | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (info.si_code != CLD_STOPPED && info.si_code != CLD_TRAPPED) break;
    // Take the stop report, so the next wait does not see it again.
    static_cast<void>(::waitid(P_PID, static_cast<id_t>(child), &info, WSTOPPED | WNOHANG));
    if (passed_on != 0) static_cast<void>(::kill(child, passed_on));
    static_cast<void>(::kill(child, SIGCONT));
  }
  running_child = 0;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

child_run run_child_program(std::string_view path, std::string_view argument) {
  if (path.find('\0') != std::string_view::npos ||
      argument.find('\0') != std::string_view::npos) {
    return {dos_error_file_not_found, 0};
  }
  // posix_spawn, unlike posix_spawnp, tries no search path, even for a bare
  // name: the file is the path itself, from the current directory.
  std::string name(path);
  std::string word(argument);
  char* argv[] = {name.data(), word.data(), nullptr};

  // Held around the start, so that none comes before its handling is in
  // place; the child gets the mask as it was.
  sigset_t held;
  sigset_t old_mask;
  sigemptyset(&held);
  for (const int s : keyboard_signals) sigaddset(&held, s);
  for (const int s : passed_on_signals) sigaddset(&held, s);
  static_cast<void>(::sigprocmask(SIG_BLOCK, &held, &old_mask));

  posix_spawnattr_t attributes;
  static_cast<void>(::posix_spawnattr_init(&attributes));
  static_cast<void>(::posix_spawnattr_setsigmask(&attributes, &old_mask));
  static_cast<void>(::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK));
  pid_t child = 0;
  const int spawn_error =
      ::posix_spawn(&child, name.c_str(), nullptr, &attributes, argv, environ);
  static_cast<void>(::posix_spawnattr_destroy(&attributes));
  if (spawn_error != 0) {
    static_cast<void>(::sigprocmask(SIG_SETMASK, &old_mask, nullptr));
    return {tablelib::dos_error_number(spawn_error), 0};
  }

  running_child = child;
  passed_on = 0;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction forward = {};
  forward.sa_handler = pass_on;
  sigemptyset(&forward.sa_mask);
  for (const int s : passed_on_signals) sigaddset(&forward.sa_mask, s);
  struct sigaction keyboard_found[std::size(keyboard_signals)];
  struct sigaction passed_on_found[std::size(passed_on_signals)];
  for (std::size_t i = 0; i < std::size(keyboard_signals); ++i) {
    static_cast<void>(::sigaction(keyboard_signals[i], &ignore, &keyboard_found[i]));
  }
  for (std::size_t i = 0; i < std::size(passed_on_signals); ++i) {
    static_cast<void>(::sigaction(passed_on_signals[i], nullptr, &passed_on_found[i]));
    // One ignored (as under nohup) stays ignored, by both programs.
    if (passed_on_found[i].sa_handler != SIG_IGN) {
      static_cast<void>(::sigaction(passed_on_signals[i], &forward, nullptr));
    }
  }
  static_cast<void>(::sigprocmask(SIG_SETMASK, &old_mask, nullptr));

  wait_for(child);

  for (std::size_t i = 0; i < std::size(passed_on_signals); ++i) {
    static_cast<void>(::sigaction(passed_on_signals[i], &passed_on_found[i], nullptr));
  }
  for (std::size_t i = 0; i < std::size(keyboard_signals); ++i) {
    static_cast<void>(::sigaction(keyboard_signals[i], &keyboard_found[i], nullptr));
  }
  return {0, passed_on};
}

}  // namespace console_layer
