// The terminal's modes on a pseudo-terminal of the test's own, never the
// real one; what is written on leaving goes to a pipe.

#include "console/terminal_modes.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/screen_child.h"
#include "console/vt_painter.h"

namespace console_layer {
namespace {

using console_testing::same_modes;

class TerminalModes : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    terminal_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal_, 0);
    ASSERT_EQ(::tcgetattr(terminal_, &start_), 0);
    ASSERT_EQ(::pipe2(written_, O_CLOEXEC | O_NONBLOCK), 0);
  }
  void TearDown() override {
    for (const int fd : {master_, terminal_, written_[0], written_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }

  termios modes() const {
    termios now{};
    static_cast<void>(::tcgetattr(terminal_, &now));
    return now;
  }
  std::string written() const {
    std::string bytes;
    char buffer[256];
    for (ssize_t n; (n = ::read(written_[0], buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  int master_ = -1;
  int terminal_ = -1;
  int written_[2] = {-1, -1};
  termios start_{};
};

TEST_F(TerminalModes, GivesTheTerminalBackOnceAndSaysFarewellOnlyOnEnding) {
  const std::string farewell = "\r\n";
  for (const bool ending : {false, true}) {
    SCOPED_TRACE(ending ? "ending" : "lent");
    ASSERT_TRUE(keep_terminal_modes(terminal_, written_[1]));
    claim_screen();
    enter_raw_mode();
    ASSERT_TRUE(in_raw_mode());
    const termios raw = modes();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    // Ctrl-C still interrupts; the quit character is off.
    EXPECT_NE(raw.c_lflag & ISIG, 0u);
    EXPECT_EQ(raw.c_cc[VQUIT], _POSIX_VDISABLE);
    set_farewell(farewell);

    restore_terminal(ending);
    EXPECT_FALSE(in_raw_mode());
    EXPECT_TRUE(same_modes(modes(), start_));
    EXPECT_EQ(written(), std::string(terminal_reset) + (ending ? farewell : ""));
    // Nothing is left to give back a second time, as when an exit hook
    // runs after the end gave the terminal back.
    ASSERT_EQ(::tcsetattr(terminal_, TCSANOW, &raw), 0);
    restore_terminal(true);
    EXPECT_EQ(written(), "");
    EXPECT_TRUE(same_modes(modes(), raw));
    ASSERT_EQ(::tcsetattr(terminal_, TCSANOW, &start_), 0);
  }
}

TEST_F(TerminalModes, OnInputThatIsNoTerminalOnlyTheScreenIsReset) {
  ASSERT_FALSE(keep_terminal_modes(written_[0], written_[1]));
  claim_screen();
  enter_raw_mode();
  EXPECT_FALSE(in_raw_mode());
  restore_terminal(false);
  EXPECT_EQ(written(), terminal_reset);
}

}  // namespace
}  // namespace console_layer
