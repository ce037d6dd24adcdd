#include "console/input_source.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <span>

namespace console_layer {

namespace {

// The milliseconds left until `until`, rounded up; 0 once it is past.
int milliseconds_until(std::chrono::steady_clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now())
                        .count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

}  // namespace

bool input_source::start(int fd) {
  stop();
  fd_ = fd;
  ended_ = false;
  quiet_due_set_ = false;
  return ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) == 0;
}

void input_source::stop() {
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void input_source::clear() {
  keys_.clear();
  quiet_due_set_ = false;
}

void input_source::drain_wake_pipe() {
  char drained[64];
  while (::read(wake_[0], drained, sizeof drained) > 0) {
  }
}

input_source::wait_result input_source::wait(int milliseconds, bool for_input) {
  pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
  const int n = ::poll(fds, for_input ? 2 : 1, milliseconds);
  // A failed poll: a read tells what is wrong with the input, and a pause
  // is over.
  if (n < 0 && errno != EINTR) return for_input ? wait_result::ready : wait_result::timed_out;
  if (n == 0) return wait_result::timed_out;
  if (n < 0) return wait_result::woken;
  if (for_input && fds[1].revents != 0) return wait_result::ready;
  drain_wake_pipe();
  return wait_result::woken;
}

input_source::event input_source::next(char32_t& code) {
  for (;;) {
    if (keys_.has_code()) {
      quiet_due_set_ = false;
      code = keys_.take_code();
      return event::key;
    }
    if (ended_) {
      // Nothing more comes: what was held is complete as it stands.
      keys_.quiet(key_decoder::escape_wait_ms);
      if (keys_.has_code()) continue;
      return event::ended;
    }
    int timeout = -1;
    if (keys_.waiting()) {
      if (!quiet_due_set_) {
        quiet_due_ = clock::now() + std::chrono::milliseconds(key_decoder::escape_wait_ms);
        quiet_due_set_ = true;
      }
      timeout = milliseconds_until(quiet_due_);
      if (timeout == 0) {
        keys_.quiet(key_decoder::escape_wait_ms);
        quiet_due_set_ = false;
        continue;
      }
    }
    const wait_result waited = wait(timeout, true);
    if (waited == wait_result::woken) return event::woken;
    if (waited == wait_result::timed_out) continue;  // the quiet is due
    std::uint8_t buffer[64];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      keys_.feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
      quiet_due_set_ = false;
      continue;
    }
    if (n == 0 || errno == EIO) {
      // The end of input, or the terminal hung up.
      ended_ = true;
      continue;
    }
    if (errno == EINTR) continue;
    // Input that does not block said it was ready and was not: the owner
    // looks at what changed, as after a wake, and asks again.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return event::woken;
    return event::failed;
  }
}

bool input_source::wait_for_input(int milliseconds) {
  if (at_hand()) return true;
  if (wait(milliseconds, true) != wait_result::ready) return false;
  std::uint8_t buffer[64];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n > 0) {
    keys_.feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
    quiet_due_set_ = false;
  } else if (n == 0 || errno == EIO) {
    ended_ = true;
  }
  // A failed read is met again, and said, by the next().
  return true;
}

bool input_source::pause_until(clock::time_point until) {
  for (;;) {
    const int timeout = milliseconds_until(until);
    if (timeout == 0) return true;
    const wait_result waited = wait(timeout, false);
    if (waited == wait_result::woken) return false;
    if (waited == wait_result::timed_out) return true;
  }
}

}  // namespace console_layer
