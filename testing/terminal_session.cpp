/*
 * Drives a program in a detached tmux session through shell commands: it is started, sent keys or
 * resized, and its screen is captured again and again until a text comes or goes. The program's
 * end is learned from two files that the session's script writes into the working directory, not
 * from tmux. The socket name and the start counter together pick the server, so a session must be
 * started before it is used.
 */
#include "testing/terminal_session.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "testing/files.h"

namespace test_support {

namespace {

constexpr std::chrono::milliseconds poll_interval{50};

bool succeeds(const std::string& command) { return std::system(command.c_str()) == 0; }

// Polls until done() holds or the deadline passes.
template <class Done>
bool poll_until(std::chrono::milliseconds deadline, Done done) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // Tested before the clock, so the condition is tried at least once, even with a deadline of
    // zero, and again after the last sleep.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(poll_interval);
  }
}

}  // namespace

std::string shell_quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // A single quote cannot stand inside single quotes, so it closes the string, adds an escaped
      // quote and opens the string again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string shell_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  static_cast<void>(::pclose(pipe));  // the output is what the callers look at
  return out;
}

bool terminal_session::available() { return !shell_output("command -v tmux").empty(); }

terminal_session::terminal_session(std::string name)
    : socket_("trawl-test-" + std::to_string(::getpid()) + "-" + std::move(name)) {}

terminal_session::~terminal_session() { stop(); }

std::string terminal_session::tmux() const {
  return "tmux -L " + shell_quoted(socket_ + "-" + std::to_string(starts_)) + " -f /dev/null";
}

bool terminal_session::start(const std::filesystem::path& dir, const std::string& command,
                             int columns, int rows) {
  // Must come before the counter moves: tmux() builds the socket name from it and would no longer
  // reach the old server.
  stop();
  // A server of its own for every start: one just killed may still be
  // going away under the old socket.
  ++starts_;
  dir_ = dir;
  // A file left by an earlier run would make exit_code() return the old code at once.
  std::filesystem::remove(dir_ / "exit_code");
  std::filesystem::remove(dir_ / "modes");
  // The modes first, so that exit_code appearing means both are there.
  const std::string script = "export LC_ALL=C.UTF-8; cd " + shell_quoted(dir.string()) + " && " +
                             command + "; code=$?; stty -a > modes; echo $code > exit_code;" +
                             " sleep 600";
  // The script is quoted once more to reach tmux as one word. Its closing sleep keeps the last
  // screen there to capture after the program has ended.
  started_ = succeeds(tmux() + " new-session -d -x " + std::to_string(columns) + " -y " +
                      std::to_string(rows) + " " + shell_quoted(script));
  return started_;
}

void terminal_session::stop() {
  if (!started_) return;
  static_cast<void>(shell_output(tmux() + " kill-server 2>/dev/null"));
  started_ = false;
}

bool terminal_session::keys(const std::string& tmux_keys) const {
  return succeeds(tmux() + " send-keys -t 0 " + tmux_keys);
}

bool terminal_session::type(const std::string& literal) const {
  // With -l the text is sent as characters, so "Enter" types five letters instead of pressing the
  // key.
  return succeeds(tmux() + " send-keys -t 0 -l " + shell_quoted(literal));
}

bool terminal_session::resize(int columns, int rows) const {
  return succeeds(tmux() + " resize-window -t 0 -x " + std::to_string(columns) + " -y " +
                  std::to_string(rows));
}

std::string terminal_session::screen(bool with_attributes) const {
  return shell_output(tmux() + " capture-pane -p -t 0" + (with_attributes ? " -e" : ""));
}

std::string terminal_session::cursor() const {
  std::string position = shell_output(tmux() + " display-message -p -t 0 '#{cursor_x},#{cursor_y}'");
  if (!position.empty() && position.back() == '\n') position.pop_back();
  return position;
}

bool terminal_session::wait_for(std::string_view text, bool with_attributes,
                                std::chrono::milliseconds deadline) const {
  return poll_until(deadline, [&] {
    return screen(with_attributes).find(text) != std::string::npos;
  });
}

bool terminal_session::wait_until_gone(std::string_view text,
                                       std::chrono::milliseconds deadline) const {
  return poll_until(deadline, [&] { return screen().find(text) == std::string::npos; });
}

int terminal_session::exit_code(std::chrono::milliseconds deadline) const {
  std::string text;
  if (!poll_until(deadline, [&] {
        // The shell creates the file before echo fills it, so an empty text still means waiting.
        text = read_file(dir_ / "exit_code");
        return !text.empty();
      })) {
    return -1;
  }
  return std::atoi(text.c_str());
}

std::string terminal_session::modes() const { return read_file(dir_ / "modes"); }

bool terminal_session::modes_restored() const {
  const std::string m = modes();
  // stty marks a mode that is off with a minus, so the leading space keeps "-icanon" from
  // matching; the space after echo keeps out longer names such as echoe.
  return m.find(" icanon") != std::string::npos && m.find(" echo ") != std::string::npos;
}

}  // namespace test_support
