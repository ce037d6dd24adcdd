// The write of the screen's bytes, on pipes of the test's own.

#include "console/terminal_write.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

namespace console_layer {
namespace {

TEST(TerminalWrite, WaitsWhileANonBlockingTerminalIsFull) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  // Many times what a pipe holds: the writer finds it full.
  std::string bytes;
  for (int i = 0; bytes.size() < 1024 * 1024; ++i) bytes += std::to_string(i) + ' ';
  std::string got;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
      got.append(buffer, static_cast<std::size_t>(n));
    }
  });
  EXPECT_TRUE(write_to_terminal(ends[1], bytes));
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  EXPECT_TRUE(got == bytes) << got.size() << " of " << bytes.size() << " bytes came";
}

TEST(TerminalWrite, FailsWithTheReasonWhenTheTerminalIsGone) {
  // SIGPIPE would end the test; the console ignores it too.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction found = {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &found), 0);
  int ends[2] = {-1, -1};
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  ::close(ends[0]);
  errno = 0;
  EXPECT_FALSE(write_to_terminal(ends[1], "bytes"));
  EXPECT_EQ(errno, EPIPE);
  ::close(ends[1]);
  static_cast<void>(::sigaction(SIGPIPE, &found, nullptr));
}

}  // namespace
}  // namespace console_layer
