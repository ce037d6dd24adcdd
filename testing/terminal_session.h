#pragma once

// A real terminal for end-to-end tests: a tmux server of the test's own
// with one window of a chosen size. The test types into it with send-keys
// and reads the screen back with capture-pane, attributes included.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// The text in single quotes for sh, quotes inside it escaped.
std::string shell_quoted(std::string_view text);
// What a shell command writes on its standard output.
std::string shell_output(const std::string& command);
// How long a wait may take before the test gives up: long enough for a
// loaded machine, so only a program that never gets there fails.
inline constexpr std::chrono::milliseconds default_deadline{15000};

class terminal_session {
 public:
  // Whether tmux is installed; tests skip without it.
  static bool available();

  // name makes the server's socket unique to the test.
  explicit terminal_session(std::string name);
  ~terminal_session();
  terminal_session(const terminal_session&) = delete;
  terminal_session& operator=(const terminal_session&) = delete;

  // Runs the shell command in dir, in a window of columns x rows, with a
  // UTF-8 locale. When the command ends, its exit code goes to
  // dir/exit_code and the terminal's modes (stty -a) to dir/modes, and the
  // window stays open so its last screen can still be read.
  [[nodiscard]] bool start(const std::filesystem::path& dir, const std::string& command,
                           int columns = 80, int rows = 25);
  // Ends the server; start may then be called again (it also ends a
  // server still running).
  void stop();

  // tmux key names ("Enter", "C-c", "Down"), or literal text.
  [[nodiscard]] bool keys(const std::string& tmux_keys) const;
  [[nodiscard]] bool type(const std::string& literal) const;
  [[nodiscard]] bool resize(int columns, int rows) const;

  // The visible screen; capture-pane drops the blanks at the ends of rows.
  std::string screen(bool with_attributes = false) const;
  // Where the cursor is, column and row from 0, as "x,y".
  std::string cursor() const;
  // Waits until the screen shows the text; false when the deadline passes.
  [[nodiscard]] bool wait_for(std::string_view text, bool with_attributes = false,
                              std::chrono::milliseconds deadline = default_deadline) const;
  // Waits until the screen no longer shows the text.
  [[nodiscard]] bool wait_until_gone(std::string_view text,
                                     std::chrono::milliseconds deadline = default_deadline) const;
  // Waits for the command to end and gives its exit code, or -1.
  int exit_code(std::chrono::milliseconds deadline = default_deadline) const;
  // The terminal's modes after the command ended (stty -a).
  std::string modes() const;
  // Whether those modes are the normal ones (canonical input, echo).
  bool modes_restored() const;

 private:
  std::string tmux() const;

  std::string socket_;
  std::filesystem::path dir_;
  int starts_ = 0;
  bool started_ = false;
};

}  // namespace test_support
