// The input source read from a pipe: the test writes what a terminal would
// send, and the bytes a signal handler would write to wake a wait.

#include "console/input_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace console_layer {
namespace {

using namespace std::chrono_literals;
using event = input_source::event;
using clock = std::chrono::steady_clock;

class InputSource : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(pipe_, O_CLOEXEC), 0);
    ASSERT_TRUE(input_.start(pipe_[0]));
  }
  void TearDown() override {
    input_.stop();
    for (const int fd : pipe_) {
      if (fd >= 0) ::close(fd);
    }
  }

  void type(std::string_view bytes) {
    ASSERT_EQ(::write(pipe_[1], bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  void end_input() {
    ::close(pipe_[1]);
    pipe_[1] = -1;
  }
  void wake() { ASSERT_EQ(::write(input_.wake_fd(), "w", 1), 1); }

  // The codes up to the first event that is no key, which lands in `last`.
  std::vector<int> codes_until_no_key(event& last) {
    std::vector<int> codes;
    char32_t code = 0;
    while ((last = input_.next(code)) == event::key) codes.push_back(static_cast<int>(code));
    return codes;
  }

  int pipe_[2] = {-1, -1};
  input_source input_;
};

TEST_F(InputSource, YieldsTheKeysOfWhatIsTypedThenTheEnd) {
  // A cursor key, typed UTF-8, CR LF as one Enter, and an Esc the end
  // completes without waiting.
  type("\x1b[A\xc3\xa9\r\nx\x1b");
  end_input();
  event last = event::key;
  EXPECT_EQ(codes_until_no_key(last),
            (std::vector<int>{0, extended_key::up, 0xE9, key_enter, 'x', key_escape}));
  EXPECT_EQ(last, event::ended);
  char32_t code = 0;
  EXPECT_EQ(input_.next(code), event::ended) << "the end stays";
}

TEST_F(InputSource, ALoneEscIsAKeyOnceInputStaysQuiet) {
  type("\x1b");
  const clock::time_point begin = clock::now();
  char32_t code = 0;
  ASSERT_EQ(input_.next(code), event::key);
  EXPECT_EQ(code, key_escape);
  EXPECT_GE(clock::now() - begin, std::chrono::milliseconds(key_decoder::escape_wait_ms));
}

TEST_F(InputSource, AWakeEndsTheWaitAndKeysTypedMeanwhileStillCome) {
  wake();
  char32_t code = 0;
  EXPECT_EQ(input_.next(code), event::woken);
  // The wake was taken: the next wait is for the key.
  type("k");
  ASSERT_EQ(input_.next(code), event::key);
  EXPECT_EQ(code, 'k');

  // A wake in the middle of an Esc's quiet: the wait for it goes on.
  type("\x1b");
  wake();
  EXPECT_EQ(input_.next(code), event::woken);
  ASSERT_EQ(input_.next(code), event::key);
  EXPECT_EQ(code, key_escape);
}

TEST_F(InputSource, APauseEndsWithItsTimeOrAWakeButNotWithAKey) {
  type("k");
  const clock::time_point begin = clock::now();
  EXPECT_TRUE(input_.pause_until(begin + 30ms));
  EXPECT_GE(clock::now() - begin, 30ms);
  wake();
  EXPECT_FALSE(input_.pause_until(clock::now() + 60s));
  char32_t code = 0;
  ASSERT_EQ(input_.next(code), event::key);
  EXPECT_EQ(code, 'k');
}

TEST_F(InputSource, ClearForgetsTheKeysHeld) {
  type("ab\x1b[");
  char32_t code = 0;
  ASSERT_EQ(input_.next(code), event::key);
  EXPECT_EQ(code, 'a');
  input_.clear();
  type("c");
  ASSERT_EQ(input_.next(code), event::key);
  EXPECT_EQ(code, 'c');
}

TEST_F(InputSource, AReadThatFailsIsTold) {
  input_source broken;
  const int write_only = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(write_only, 0);
  ASSERT_TRUE(broken.start(write_only));
  char32_t code = 0;
  EXPECT_EQ(broken.next(code), event::failed);
  broken.stop();
  ::close(write_only);
}

// The viewer's look for a key while it follows a growing file.
TEST_F(InputSource, AWaitForInputEndsAtInputAndNotBeforeItsTime) {
  EXPECT_FALSE(input_.wait_for_input(10));
  wake();
  EXPECT_FALSE(input_.wait_for_input(1000)) << "a wake ends the wait without input";
  type("q");
  EXPECT_TRUE(input_.wait_for_input(1000));
  char32_t code = 0;
  EXPECT_EQ(input_.next(code), event::key);
  EXPECT_EQ(code, U'q');
  end_input();
  EXPECT_TRUE(input_.wait_for_input(1000));
  EXPECT_EQ(input_.next(code), event::ended);
}

}  // namespace
}  // namespace console_layer
