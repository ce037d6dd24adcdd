#include "tablelib/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "tablelib/memory.h"

namespace tablelib {

namespace {

std::string c_name(std::string_view name) { return std::string(name); }

// ENOENT covers a missing file and a missing directory on its path; the
// DOS numbers tell them apart (2 and 3), so look at the directory.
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

  // An open file description's lock, unlike a process's record lock, is
  // not dropped when some other descriptor of the same file is closed, and
  // it keeps two descriptors of one process apart as it keeps processes.
  tk_status lock() override { return set_lock(F_WRLCK, file_step::lock); }
  tk_status unlock() override { return set_lock(F_UNLCK, file_step::unlock); }

  // The system has no waiting lock with a time limit, so the lock is
  // asked for again every few milliseconds until the wait runs out.
  tk_status lock_shared(int wait_ms, bool& held) override {
    held = false;
    if (fd_ < 0) return tk_status::not_open;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
      struct flock request {};
      request.l_type = F_RDLCK;
      request.l_whence = SEEK_SET;
      if (::fcntl(fd_, F_OFD_SETLK, &request) == 0) {
        held = true;
        return tk_status::ok;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EACCES) return status_from_errno(errno, file_step::lock);
      if (std::chrono::steady_clock::now() >= deadline) return tk_status::ok;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  tk_status truncate(std::int64_t length) override {
    if (fd_ < 0) return tk_status::not_open;
    if (length < 0 || length > std::numeric_limits<off_t>::max()) return tk_seek_error;
    while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
      if (errno != EINTR) return status_from_errno(errno, file_step::truncate);
    }
    return tk_status::ok;
  }

  tk_status permissions(std::uint32_t& bits) override {
    if (fd_ < 0) return tk_status::not_open;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return status_from_errno(errno, file_step::identify);
    bits = static_cast<std::uint32_t>(info.st_mode & 07777);
    return tk_status::ok;
  }

  tk_status identity(file_identity& id) override {
    if (fd_ < 0) return tk_status::not_open;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return status_from_errno(errno, file_step::identify);
    id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return tk_status::ok;
  }

  tk_status sync() override {
    if (fd_ < 0) return tk_status::not_open;
    while (::fdatasync(fd_) != 0) {
      if (errno != EINTR) return status_from_errno(errno, file_step::sync);
    }
    return tk_status::ok;
  }

  tk_status size(std::int64_t& bytes) override {
    if (fd_ < 0) return tk_status::not_open;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return status_from_errno(errno, file_step::read);
    bytes = static_cast<std::int64_t>(info.st_size);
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
  tk_status set_lock(short type, file_step step) {
    if (fd_ < 0) return tk_status::not_open;
    struct flock request {};
    request.l_type = type;
    request.l_whence = SEEK_SET;  // from 0, and a length of 0: the whole file
    while (::fcntl(fd_, F_OFD_SETLKW, &request) != 0) {
      if (errno != EINTR) return status_from_errno(errno, step);
    }
    return tk_status::ok;
  }

  int fd_;
  off_t position_ = 0;
};

class read_ahead_file : public byte_file {
 public:
  read_ahead_file(std::unique_ptr<byte_file> file, std::size_t window)
      : file_(std::move(file)), capacity_(window) {}

  tk_status seek(std::int64_t position) override {
    const tk_status status = file_->seek(position);
    if (status == tk_status::ok) {
      position_ = position;
      file_position_ = position;
      file_position_known_ = true;
    }
    return status;
  }

  tk_status read(std::span<std::uint8_t> buffer, std::size_t& got) override {
    const std::int64_t at = position_;
    const std::size_t size = buffer.size();
    const bool forward = has_read_ && at >= previous_end_;
    has_read_ = true;
    previous_end_ = end_of(at, size);
    if (forward && size > 0 && size <= capacity_) {
      if (!window_holds(at, size)) fill(at);
      if (window_holds(at, size)) {
        const auto from = static_cast<std::size_t>(at - window_start_);
        std::copy_n(window_.get() + from, size, buffer.begin());
        got = size;
        position_ = at + static_cast<std::int64_t>(size);
        return tk_status::ok;
      }
    }
    window_size_ = 0;
    return read_as_asked(buffer, got);
  }

  tk_status write(std::span<const std::uint8_t> data) override {
    window_size_ = 0;
    tk_status status = reach(position_);
    if (status == tk_status::ok) status = file_->write(data);
    if (status == tk_status::ok) {
      position_ += static_cast<std::int64_t>(data.size());
      file_position_ = position_;
    } else {
      // How far a failed write got is the file's to know.
      file_position_known_ = false;
    }
    return status;
  }

  tk_status lock() override {
    window_size_ = 0;
    return file_->lock();
  }
  tk_status unlock() override { return file_->unlock(); }
  tk_status lock_shared(int wait_ms, bool& held) override {
    window_size_ = 0;
    return file_->lock_shared(wait_ms, held);
  }
  tk_status truncate(std::int64_t length) override {
    window_size_ = 0;
    return file_->truncate(length);
  }
  tk_status identity(file_identity& id) override { return file_->identity(id); }
  tk_status permissions(std::uint32_t& bits) override { return file_->permissions(bits); }
  tk_status sync() override { return file_->sync(); }

  tk_status size(std::int64_t& bytes) override { return file_->size(bytes); }

  tk_status close() override {
    window_size_ = 0;
    window_.reset();
    return file_->close();
  }

 private:
  // A position a damaged header asks for may lie near the largest one, so
  // nothing is added to a position that could run past it.
  static std::int64_t end_of(std::int64_t at, std::size_t size) {
    const auto room = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - at);
    return size > room ? std::numeric_limits<std::int64_t>::max()
                       : at + static_cast<std::int64_t>(size);
  }

  [[nodiscard]] bool window_holds(std::int64_t at, std::size_t size) const {
    if (window_size_ == 0 || at < window_start_) return false;
    const auto from = static_cast<std::uint64_t>(at - window_start_);
    return from <= window_size_ && size <= window_size_ - from;
  }

  // Puts the file at our position when a window read or a failed step has
  // moved it elsewhere.
  tk_status reach(std::int64_t position) {
    if (file_position_known_ && file_position_ == position) return tk_status::ok;
    const tk_status status = file_->seek(position);
    file_position_known_ = status == tk_status::ok;
    file_position_ = position;
    return status;
  }

  // A window whose read failed holds nothing; one cut short by the end of
  // the file holds what came.
  void fill(std::int64_t at) {
    window_size_ = 0;
    if (!take_window()) return;
    if (reach(at) != tk_status::ok) return;
    std::size_t got = 0;
    const tk_status status = file_->read({window_.get(), capacity_}, got);
    file_position_ = at + static_cast<std::int64_t>(got);
    if (status != tk_status::ok && status != tk_status::short_read) return;
    window_start_ = at;
    window_size_ = got;
  }

  // The window is only a help: without the memory for it, every read goes
  // to the file as asked, and it is not asked for again.
  bool take_window() {
    if (window_ != nullptr) return true;
    if (window_refused_) return false;
    window_refused_ = !take_memory(window_, capacity_);
    return !window_refused_;
  }

  tk_status read_as_asked(std::span<std::uint8_t> buffer, std::size_t& got) {
    got = 0;
    const tk_status status = reach(position_);
    if (status != tk_status::ok) return status;
    const tk_status read = file_->read(buffer, got);
    position_ += static_cast<std::int64_t>(got);
    file_position_ = position_;
    return read;
  }

  std::unique_ptr<byte_file> file_;
  std::size_t capacity_;
  std::unique_ptr<std::uint8_t[]> window_;  // taken at the first window read
  bool window_refused_ = false;
  std::int64_t window_start_ = 0;
  std::size_t window_size_ = 0;  // 0: no window
  std::int64_t position_ = 0;
  // Where the file itself stands: a window read leaves it past our position.
  std::int64_t file_position_ = 0;
  bool file_position_known_ = true;
  bool has_read_ = false;
  std::int64_t previous_end_ = 0;
};

bool is_access_refusal(int error_number) {
  return error_number == EACCES || error_number == EPERM || error_number == EROFS;
}

struct directory_closer {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Linux has no mandatory sharing modes; only the access flags count.
// O_NONBLOCK keeps a FIFO from blocking the open; the regular-file test
// then refuses it. Descriptors are never handed to the viewer.
int open_descriptor(const std::string& path, int access) {
  return ::open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

// The status of an open that gave fd, which is kept only for a regular
// file: anything else is closed and refused.
tk_status regular_file_status(std::string_view name, int fd) {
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
  return tk_status::ok;
}

// A renamed entry reaches the disk with its directory.
tk_status sync_directory_of(std::string_view name) {
  const auto slash = name.rfind('/');
  const std::string directory =
      slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(name.substr(0, slash));
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that may be written but not read cannot be synced: the
  // rename is done all the same.
  if (fd < 0) return tk_status::ok;
  // Some file systems cannot sync a directory at all (EINVAL).
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
  const int error_number = errno;
  ::close(fd);
  return synced ? tk_status::ok : status_from_errno(error_number, file_step::sync);
}

class posix_files : public file_system {
 public:
  tk_status open_existing(std::string_view name, std::uint8_t share_mode,
                          std::unique_ptr<byte_file>& file) override {
    if (names_no_file(name)) return tk_status::file_not_found;
    const std::string path = c_name(name);
    const bool read_alone = (share_mode & access_bits) == read_access;
    int fd = read_alone ? -1 : open_descriptor(path, O_RDWR);
    if (read_alone || (fd < 0 && is_access_refusal(errno))) fd = open_descriptor(path, O_RDONLY);
    const tk_status status = regular_file_status(name, fd);
    if (status == tk_status::ok) file = with_read_ahead(std::make_unique<posix_file>(fd));
    return status;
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

    const auto slash = name.rfind('/');
    const std::string_view entry = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::string directory =
        slash == std::string_view::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (entry.empty()) return missing_status(name);
    // A directory that opens exists, so a name not in it is a missing file;
    // only one that does not open needs a look at why.
    const std::unique_ptr<DIR, directory_closer> listing(::opendir(directory.c_str()));
    if (listing == nullptr) return missing_status(name);

    std::string match;
    int matches = 0;
    while (const dirent* e = ::readdir(listing.get())) {
      if (same_ignoring_ascii_case(e->d_name, entry)) {
        match = e->d_name;
        ++matches;
      }
    }
    if (matches != 1) return tk_status::file_not_found;
    found = slash == std::string_view::npos ? match : path.substr(0, slash + 1) + match;
    return tk_status::ok;
  }

  tk_status find_exact(std::string_view name) override {
    if (names_no_file(name)) return tk_status::file_not_found;
    struct stat info {};
    if (::stat(c_name(name).c_str(), &info) == 0) return tk_status::ok;
    return errno == ENOENT ? missing_status(name) : status_from_errno(errno, file_step::open);
  }

  tk_status list_directory(std::string_view directory, std::vector<std::string>& names) override {
    if (names_no_file(directory)) return tk_status::file_not_found;
    const std::string path = directory.empty() ? "." : c_name(directory);
    const std::unique_ptr<DIR, directory_closer> listing(::opendir(path.c_str()));
    if (listing == nullptr) return status_from_errno(errno, file_step::open);
    names.clear();
    for (;;) {
      // readdir ends with a null pointer on an error too; only errno tells.
      errno = 0;
      const dirent* e = ::readdir(listing.get());
      if (e == nullptr) break;
      names.emplace_back(e->d_name);
    }
    return errno == 0 ? tk_status::ok : status_from_errno(errno, file_step::read);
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

  tk_status open_for_writing(std::string_view name, std::unique_ptr<byte_file>& file) override {
    if (names_no_file(name)) return tk_status::file_not_found;
    const int fd = open_descriptor(c_name(name), O_RDWR);
    const tk_status status = regular_file_status(name, fd);
    if (status == tk_status::ok) file = std::make_unique<posix_file>(fd);
    return status;
  }

  tk_status rename(std::string_view from, std::string_view to) override {
    if (names_no_file(from) || names_no_file(to)) return tk_status::file_not_found;
    const std::string from_path = c_name(from);
    if (::rename(from_path.c_str(), c_name(to).c_str()) != 0) {
      if (errno != ENOENT) return status_from_errno(errno, file_step::rename);
      // Either name may be the one whose directory is missing.
      struct stat info {};
      return missing_status(::lstat(from_path.c_str(), &info) == 0 ? to : from);
    }
    return sync_directory_of(to);
  }

  tk_status set_permissions(std::string_view name, std::uint32_t bits) override {
    if (names_no_file(name)) return tk_status::file_not_found;
    if (::chmod(c_name(name).c_str(), static_cast<mode_t>(bits)) != 0) {
      return errno == ENOENT ? missing_status(name) : status_from_errno(errno, file_step::open);
    }
    return tk_status::ok;
  }

  tk_status remove(std::string_view name) override {
    if (names_no_file(name)) return tk_status::file_not_found;
    if (::unlink(c_name(name).c_str()) != 0) {
      return errno == ENOENT ? missing_status(name) : status_from_errno(errno, file_step::remove);
    }
    return tk_status::ok;
  }

  // The system gives no "largest free block"; the allocation that follows
  // is made without throwing and checked as well.
  bool has_room(std::size_t /*bytes*/) override { return true; }
};

file_system* current = nullptr;

}  // namespace

tk_status file_system::find_exact(std::string_view name) {
  std::string found;
  const tk_status status = find(name, found);
  return status == tk_status::ok && found != name ? tk_status::file_not_found : status;
}

tk_status file_system::list_directory(std::string_view /*directory*/,
                                      std::vector<std::string>& /*names*/) {
  return tk_status::operation_failed;
}

tk_status file_system::set_permissions(std::string_view /*name*/, std::uint32_t /*bits*/) {
  return tk_status::ok;
}

tk_status file_system::is_named(std::string_view name, byte_file& file, bool& same) {
  same = false;
  file_identity mine;
  tk_status status = file.identity(mine);
  if (status != tk_status::ok) return status;
  std::unique_ptr<byte_file> named;
  status = open_existing(name, read_access, named);
  if (status == tk_status::file_not_found || status == tk_status::path_not_found) {
    return tk_status::ok;
  }
  if (status != tk_status::ok) return status;
  file_identity theirs;
  status = named->identity(theirs);
  static_cast<void>(named->close());  // only looked at
  if (status == tk_status::ok) same = mine == theirs;
  return status;
}

std::unique_ptr<byte_file> with_read_ahead(std::unique_ptr<byte_file> file, std::size_t window) {
  return std::make_unique<read_ahead_file>(std::move(file), window);
}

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
