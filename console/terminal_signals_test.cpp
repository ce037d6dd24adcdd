// The handlers of a resize and a continue, raised in the test's own
// process: neither stops it. The terminal is a pseudo-terminal of the
// test's own, never the real one.

#include "console/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "console/screen_child.h"
#include "console/terminal_modes.h"

namespace console_layer {
namespace {

using console_testing::same_modes;

class TerminalSignals : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe2(wake_, O_CLOEXEC | O_NONBLOCK), 0); }
  void TearDown() override {
    set_wake_fd(-1);
    for (const int fd : wake_) ::close(fd);
  }

  // Whether a handler woke the wait, taking its bytes.
  bool woken() const {
    char bytes[16];
    return ::read(wake_[0], bytes, sizeof bytes) > 0;
  }

  int wake_[2] = {-1, -1};
};

TEST_F(TerminalSignals, AResizeIsFlaggedAndWakesTheWaitUntilGivenBack) {
  set_wake_fd(wake_[1]);
  take_resize_signal();
  ASSERT_EQ(::raise(SIGWINCH), 0);
  EXPECT_TRUE(was_resized());
  EXPECT_FALSE(was_resized()) << "seen once";
  EXPECT_TRUE(woken());

  give_back_resize_signal();
  ASSERT_EQ(::raise(SIGWINCH), 0);
  EXPECT_FALSE(was_resized());
  EXPECT_FALSE(woken());
}

TEST_F(TerminalSignals, AContinueTakesTheTerminalAgainUntilJobControlIsGivenBack) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  termios start{};
  ASSERT_EQ(::tcgetattr(terminal, &start), 0);
  ASSERT_TRUE(keep_terminal_modes(terminal, terminal));

  // As after a stop that the shell's terminal modes followed.
  set_wake_fd(wake_[1]);
  take_job_control(terminal);
  EXPECT_FALSE(continued());
  ASSERT_EQ(::raise(SIGCONT), 0);
  EXPECT_TRUE(continued());
  EXPECT_TRUE(in_raw_mode());
  termios now{};
  ASSERT_EQ(::tcgetattr(terminal, &now), 0);
  EXPECT_EQ(now.c_lflag & ICANON, 0u);
  EXPECT_TRUE(woken());
  forget_continued();
  EXPECT_FALSE(continued());

  restore_terminal(false);
  give_back_job_control();
  ASSERT_EQ(::raise(SIGCONT), 0);
  EXPECT_FALSE(continued());
  EXPECT_FALSE(in_raw_mode());
  ASSERT_EQ(::tcgetattr(terminal, &now), 0);
  EXPECT_TRUE(same_modes(now, start));
  ::close(terminal);
  ::close(master);
}

}  // namespace
}  // namespace console_layer
