#pragma once

// The screen console in a forked child on a pseudo-terminal of its own, as
// the terminal's one session: the test plays the user at the other end and
// watches what reaches the screen. Nothing here touches the real terminal.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

class console;

namespace console_testing {

class screen_child {
 public:
  // A terminal of this size; 0 columns leave the size unset, as a terminal
  // that does not know it.
  explicit screen_child(int columns = 80, int rows = 25);
  ~screen_child();
  screen_child(const screen_child&) = delete;
  screen_child& operator=(const screen_child&) = delete;

  // Whether the pseudo-terminal and the report pipe were made.
  bool ready() const { return master_ >= 0; }

  // Runs body on the screen console in the child, under a UTF-8 locale;
  // before_open runs in the child first, to change its standard streams or
  // its environment. The child ends with 0 when body returns.
  [[nodiscard]] bool start(const std::function<void(console&)>& body,
                           const std::function<void()>& before_open = {});

  // In the child: sends bytes to the test, for what the child found out.
  static void report(std::string_view bytes);
  static void report_byte(int value);

  // Reads what the child sent for up to timeout; false when nothing came.
  bool pump(std::chrono::milliseconds timeout);
  // Pumps until done() holds; false after the deadline.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds deadline = std::chrono::seconds(15));
  bool wait_for_output(std::string_view text);
  bool wait_for_reports(std::size_t count);

  // Types bytes at the terminal.
  [[nodiscard]] bool type(std::string_view bytes) const;
  // Gives the terminal a new size; the child gets its SIGWINCH.
  [[nodiscard]] bool resize(int columns, int rows) const;
  void send(int signal_number) const;

  // Waits for the child to end and collects all it sent: its exit code,
  // 128 + the signal that ended it, or -1 when it had to be killed.
  int finish();

  termios modes() const;
  const termios& start_modes() const { return start_modes_; }
  // All the child wrote to the terminal, and all it reported.
  const std::string& output() const { return output_; }
  const std::string& reports() const { return reports_; }
  void clear_output() { output_.clear(); }

 private:
  int master_ = -1;
  int slave_ = -1;
  int report_pipe_[2] = {-1, -1};
  pid_t child_ = -1;
  termios start_modes_{};
  std::string output_;
  std::string reports_;
};

// Whether two sets of terminal modes are the same.
bool same_modes(const termios& a, const termios& b);

}  // namespace console_testing
