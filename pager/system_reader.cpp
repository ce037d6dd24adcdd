#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

class system_reader final : public text_reader {
 public:
  read_result read_file(std::string_view name, nothrow_array<std::uint8_t>& bytes) override {
    if (name.find('\0') != std::string_view::npos) return read_result::not_found;
    const std::string path(name);
    // Non-blocking, so that naming a pipe with no writer does not hang the
    // open; the type test below then turns it away.
    const file_descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return result_from_errno(errno);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return result_from_errno(errno);
    if (S_ISDIR(status.st_mode)) return read_result::is_directory;
    if (!S_ISREG(status.st_mode)) return read_result::not_regular;
    if (status.st_size > static_cast<off_t>(pager_max_file_size)) return read_result::too_large;

    // Room for the size fstat gave and a little more; the file may have
    // grown since, so it is read until its end, but never past the bound.
    nothrow_array<std::uint8_t> data;
    std::size_t room = std::min(static_cast<std::size_t>(status.st_size) + grow_step,
                                pager_max_file_size + 1);
    if (!data.allocate(room)) return read_result::failed;
    std::size_t got = 0;
    for (;;) {
      if (got == room) {
        if (room > pager_max_file_size) return read_result::too_large;
        nothrow_array<std::uint8_t> larger;
        room = std::min(room * 2, pager_max_file_size + 1);
        if (!larger.allocate(room)) return read_result::failed;
        std::copy_n(data.data(), got, larger.data());
        data = std::move(larger);
      }
      const ssize_t n = ::read(fd.get(), data.data() + got, room - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return result_from_errno(errno);
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got > pager_max_file_size) return read_result::too_large;
    data.keep_first(got);
    bytes = std::move(data);
    return read_result::ok;
  }

 private:
  static constexpr std::size_t grow_step = 65536;
};

}  // namespace

text_reader& system_text_reader() {
  static system_reader reader;
  return reader;
}
