#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "console/file_descriptor.h"
#include "pager/pager.h"

namespace {

using console_layer::file_descriptor;

read_result result_from_errno(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return read_result::not_found;
    case EACCES:
    case EPERM:
      return read_result::not_permitted;
    case EISDIR:
      return read_result::is_directory;
    default:
      return read_result::failed;
  }
}

// The open file, read where asked with pread: no mapping, so a file that
// shrinks under the viewer gives short reads, never a fault.
class file_source final : public pager::byte_source {
 public:
  explicit file_source(int fd) : fd_(fd) {}

  std::uint64_t size() const override { return size_; }

  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    for (;;) {
      const ssize_t n = ::pread(fd_.get(), out.data(), out.size(), static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      // A failed read ends the bytes there, as the end of the file would.
      return n < 0 ? 0 : static_cast<std::size_t>(n);
    }
  }

  void refresh() override {
    struct stat status {};
    if (::fstat(fd_.get(), &status) == 0) size_ = static_cast<std::uint64_t>(status.st_size);
  }

 private:
  file_descriptor fd_;
  std::uint64_t size_ = 0;
};

class system_reader final : public text_reader {
 public:
  read_result open_file(std::string_view name,
                        std::unique_ptr<pager::byte_source>& source) override {
    if (name.find('\0') != std::string_view::npos) return read_result::not_found;
    const std::string path(name);
    // Non-blocking, so that naming a pipe with no writer does not hang the
    // open; the type test below then turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return result_from_errno(errno);
    auto file = std::make_unique<file_source>(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) return result_from_errno(errno);
    if (S_ISDIR(status.st_mode)) return read_result::is_directory;
    if (!S_ISREG(status.st_mode)) return read_result::not_regular;
    // A file that cannot be read fails at its first byte.
    char probe = 0;
    if (::pread(fd, &probe, 1, 0) < 0) return result_from_errno(errno);
    file->refresh();
    source = std::move(file);
    return read_result::ok;
  }
};

}  // namespace

text_reader& system_text_reader() {
  static system_reader reader;
  return reader;
}
