#include "tablelib/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace tablelib {

namespace {

std::string c_name(std::string_view name) { return std::string(name); }

// ENOENT covers a missing file and a missing directory on its path; DOS
// tells them apart (2 and 3), so look at the directory.
tk_status missing_status(std::string_view name) {
  const auto slash = name.rfind('/');
  if (slash == std::string_view::npos) return tk_status::file_not_found;
  const std::string directory = slash == 0 ? "/" : std::string(name.substr(0, slash));
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return tk_status::path_not_found;
  }
  return tk_status::file_not_found;
}

class posix_file : public byte_file {
 public:
  explicit posix_file(int fd) : fd_(fd) {}
  ~posix_file() override {
    if (fd_ >= 0) ::close(fd_);
  }
  posix_file(const posix_file&) = delete;
  posix_file& operator=(const posix_file&) = delete;

  tk_status seek(std::int64_t position) override {
    if (fd_ < 0) return tk_status::not_open;
    if (position < 0 || position > std::numeric_limits<off_t>::max()) {
      return tk_seek_error;
    }
    // Kept here and used by the next pread or pwrite: one system call a
    // record instead of two.
    position_ = static_cast<off_t>(position);
    return tk_status::ok;
  }

  tk_status read(std::span<std::uint8_t> buffer, std::size_t& got) override {
    got = 0;
    if (fd_ < 0) return tk_status::not_open;
    while (got < buffer.size()) {
      const ssize_t n = ::pread(fd_, buffer.data() + got, buffer.size() - got, position_);
      if (n < 0) {
        if (errno == EINTR) continue;
        return status_from_errno(errno, file_step::read);
      }
      if (n == 0) return tk_status::short_read;
      got += static_cast<std::size_t>(n);
      position_ += n;
    }
    return tk_status::ok;
  }

  tk_status write(std::span<const std::uint8_t> data) override {
    if (fd_ < 0) return tk_status::not_open;
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, position_);
      if (n < 0) {
        if (errno == EINTR) continue;
        return status_from_errno(errno, file_step::write);
      }
      if (n == 0) return tk_status::short_write;
      done += static_cast<std::size_t>(n);
      position_ += n;
    }
    return tk_status::ok;
  }

  tk_status close() override {
    if (fd_ < 0) return tk_status::not_open;
    const int fd = fd_;
    fd_ = -1;  // the descriptor is gone whatever close(2) reports
    if (::close(fd) != 0 && errno != EINTR) return status_from_errno(errno, file_step::close);
    return tk_status::ok;
  }

 private:
  int fd_;
  off_t position_ = 0;
};

bool is_access_refusal(int error_number) {
  return error_number == EACCES || error_number == EPERM || error_number == EROFS;
}

struct directory_closer {
  void operator()(DIR* d) const { ::closedir(d); }
};

class posix_files : public file_system {
 public:
  tk_status open_existing(std::string_view name, std::uint8_t share_mode,
                          std::unique_ptr<byte_file>& file) override {
    if (names_no_file(name)) return tk_status::file_not_found;
    // Linux has no mandatory sharing modes; only the access bits count. O_NONBLOCK
    // keeps a FIFO from blocking the open; fstat then refuses it. Descriptors
    // are never handed to the viewer.
    constexpr int open_flags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    const std::string path = c_name(name);
    const bool read_alone = (share_mode & access_bits) == read_access;
    int fd = read_alone ? -1 : ::open(path.c_str(), O_RDWR | open_flags);
    if (read_alone || (fd < 0 && is_access_refusal(errno))) {
      fd = ::open(path.c_str(), O_RDONLY | open_flags);
    }
    if (fd < 0) {
      return errno == ENOENT ? missing_status(name) : status_from_errno(errno, file_step::open);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return tk_status::access_denied;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) static_cast<void>(::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK));
    file = std::make_unique<posix_file>(fd);
    return tk_status::ok;
  }

  tk_status find(std::string_view name, std::string& found) override {
    if (names_no_file(name)) return tk_status::file_not_found;
    const std::string path = c_name(name);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
      found = path;
      return tk_status::ok;
    }
    if (errno != ENOENT) return status_from_errno(errno, file_step::open);
    const tk_status missing = missing_status(name);

    const auto slash = name.rfind('/');
    const std::string_view entry = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::string directory =
        slash == std::string_view::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (entry.empty() || missing != tk_status::file_not_found) return missing;
    const std::unique_ptr<DIR, directory_closer> listing(::opendir(directory.c_str()));
    if (listing == nullptr) return missing;

    std::string match;
    int matches = 0;
    while (const dirent* e = ::readdir(listing.get())) {
      if (same_ignoring_ascii_case(e->d_name, entry)) {
        match = e->d_name;
        ++matches;
      }
    }
    if (matches != 1) return missing;
    found = slash == std::string_view::npos ? match : path.substr(0, slash + 1) + match;
    return tk_status::ok;
  }

  tk_status create(std::string_view name, std::unique_ptr<byte_file>& file) override {
    if (names_no_file(name)) return tk_status::file_not_found;
    const int fd = ::open(c_name(name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY,
                          0666);
    if (fd < 0) {
      // Creating, only a missing directory gives ENOENT.
      return errno == ENOENT ? tk_status::path_not_found
                             : status_from_errno(errno, file_step::create);
    }
    file = std::make_unique<posix_file>(fd);
    return tk_status::ok;
  }

  // The system gives no "largest free block"; the allocation that follows
  // is made without throwing and checked as well.
  bool has_room(std::size_t /*bytes*/) override { return true; }
};

file_system* current = nullptr;

}  // namespace

file_system& posix_file_system() {
  static posix_files instance;
  return instance;
}

file_system& current_file_system() { return current != nullptr ? *current : posix_file_system(); }

use_file_system::use_file_system(file_system& replacement) : previous_(current) {
  current = &replacement;
}

use_file_system::~use_file_system() { current = previous_; }

}  // namespace tablelib
