#pragma once

// An open descriptor that is closed when its owner goes out of scope.

#include <unistd.h>

namespace console_layer {

class file_descriptor {
 public:
  explicit file_descriptor(int fd) : fd_(fd) {}
  ~file_descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  file_descriptor(const file_descriptor&) = delete;
  file_descriptor& operator=(const file_descriptor&) = delete;

  // Negative when the open failed.
  int get() const { return fd_; }
  // Closes now, reporting: a write to a network or a full disk may fail
  // only here.
  [[nodiscard]] bool close() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace console_layer
