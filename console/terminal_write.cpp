#include "console/terminal_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace console_layer {

bool write_to_terminal(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      static_cast<void>(::poll(&p, 1, -1));  // the write that follows tells
      continue;
    }
    if (n == 0) errno = EIO;  // so that errno never tells a stale tale
    return false;
  }
  return true;
}

}  // namespace console_layer
