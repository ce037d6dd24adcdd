/*
 * Runs a console body in a forked child on a pseudo-terminal, so that the parent can drive and
 * watch it. The parent types and resizes through the master end; pump gathers what the child shows
 * into output_ and what it reports over a separate pipe into reports_. The waits and finish read
 * through pump, so start comes first and finish last.
 */
#include "console/screen_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "console/console.h"

namespace console_testing {
namespace {

// The child's end of the report pipe.
int child_report_fd = -1;

}  // namespace

// Without a positive column count the terminal's size is left unset. After a failure both ends
// hold -1, so the destructor does not close them again.
screen_child::screen_child(int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  if (::openpty(&master_, &slave_, nullptr, nullptr, columns > 0 ? &size : nullptr) != 0 ||
      ::tcgetattr(slave_, &start_modes_) != 0 || ::pipe(report_pipe_) != 0) {
    for (int* fd : {&master_, &slave_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }
}

// finish sets child_ to -1, so only a child not yet collected is killed and reaped here.
screen_child::~screen_child() {
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  for (const int fd : {master_, slave_, report_pipe_[0], report_pipe_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

bool screen_child::start(const std::function<void(console&)>& body,
                         const std::function<void()>& before_open) {
  if (!ready()) return false;
  child_ = ::fork();
  if (child_ < 0) return false;
  // setsid comes before TIOCSCTTY, since only a session leader without a controlling terminal can
  // take one.
  if (child_ == 0) {
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    for (const int fd : {0, 1, 2}) ::dup2(slave_, fd);
    ::close(master_);
    ::close(slave_);
    ::close(report_pipe_[0]);
    child_report_fd = report_pipe_[1];
    // The test runner may have been started with signals ignored.
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH}) ::signal(s, SIG_DFL);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    if (before_open) before_open();
    {
      // The inner block destroys the console before _exit, which runs no destructors.
      const std::unique_ptr<console> screen = open_screen_console();
      body(*screen);
    }
    ::_exit(0);
  }
  ::close(report_pipe_[1]);
  // While the parent held this write end, the report pipe could not reach its end when the child
  // goes.
  report_pipe_[1] = -1;
  return true;
}

void screen_child::report(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(child_report_fd, bytes.data(), bytes.size());
    if (n <= 0) ::_exit(90);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void screen_child::report_byte(int value) { report(std::string(1, static_cast<char>(value))); }

bool screen_child::pump(std::chrono::milliseconds timeout) {
  pollfd fds[] = {{master_, POLLIN, 0}, {report_pipe_[0], POLLIN, 0}};
  if (::poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return false;
  bool got = false;
  char buffer[4096];
  for (int i = 0; i < 2; ++i) {
    // A hang-up can still have bytes waiting, so it is read too. A read that brings none is not
    // counted, which lets the drain in finish end.
    if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
    const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
    if (n <= 0) continue;
    (i == 0 ? output_ : reports_).append(buffer, static_cast<std::size_t>(n));
    got = true;
  }
  return got;
}

bool screen_child::wait_until(const std::function<bool()>& done,
                              std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    pump(std::chrono::milliseconds(20));
  }
  return true;
}

bool screen_child::wait_for_output(std::string_view text) {
  return wait_until([&] { return output_.find(text) != std::string::npos; });
}

bool screen_child::wait_for_reports(std::size_t count) {
  return wait_until([&] { return reports_.size() >= count; });
}

bool screen_child::type(std::string_view bytes) const {
  return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

bool screen_child::resize(int columns, int rows) const {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  return ::ioctl(master_, TIOCSWINSZ, &size) == 0;
}

void screen_child::send(int signal_number) const {
  if (child_ > 0) ::kill(child_, signal_number);
}

int screen_child::finish() {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // Pumping during the wait keeps the child from blocking on a full terminal or pipe and never
  // exiting.
  while (::waitpid(child_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, &status, 0);
      child_ = -1;
      return -1;
    }
    pump(std::chrono::milliseconds(20));
  }
  child_ = -1;
  while (pump(std::chrono::milliseconds(0))) {
  }
  // A child ended by a signal gives 128 plus its number, so SIGKILL, 9, gives 137.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

// The parent keeps its slave end open, so the modes can still be read after the child has ended.
termios screen_child::modes() const {
  termios modes{};
  ::tcgetattr(slave_, &modes);
  return modes;
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace console_testing
