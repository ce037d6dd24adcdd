// Preloaded into a built program under test, it makes one chosen system
// call of the program's writing steps (the nth pwrite, fdatasync, fsync,
// ftruncate or rename) pause until the test lets it go, kill the program
// there as kill -9 would, or meet a disk that fills up. It also puts a
// file-size limit in place, as ulimit -f does. Set by the environment:
//   TRAWL_HOOK_CALL=pwrite  TRAWL_HOOK_NTH=2  TRAWL_HOOK_ACTION=pause|kill|full
//   TRAWL_HOOK_DIR=DIR      (pause: DIR/paused is made, DIR/go awaited)
//   TRAWL_HOOK_FSIZE=BYTES  (the largest file the program may write)
// Built without the sanitizers: it runs inside their programs.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

bool disk_full = false;
off_t disk_room = 0;  // how far a file may reach once the disk is full
int calls = 0;

// Whether this call is the chosen one.
bool chosen(const char* call) {
  if (std::strcmp(setting("TRAWL_HOOK_CALL"), call) != 0) return false;
  return ++calls == std::atoi(setting("TRAWL_HOOK_NTH"));
}

void pause_here() {
  const std::string dir = setting("TRAWL_HOOK_DIR");
  const int marker = ::open((dir + "/paused").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  if (marker >= 0) ::close(marker);
  const std::string go = dir + "/go";
  // A test that never says go is a failed test, not a hung one.
  for (int waited = 0; waited < 60000; waited += 2) {
    if (::access(go.c_str(), F_OK) == 0) return;
    const timespec two_ms{0, 2000000};
    ::nanosleep(&two_ms, nullptr);
  }
}

// Acts at the chosen call; true when the call must then fail as on a
// full disk.
bool act(const char* call) {
  if (!chosen(call)) return false;
  const char* action = setting("TRAWL_HOOK_ACTION");
  if (std::strcmp(action, "pause") == 0) pause_here();
  if (std::strcmp(action, "kill") == 0) ::kill(::getpid(), SIGKILL);
  return std::strcmp(action, "full") == 0;
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void limit_file_size() {
  const char* bytes = setting("TRAWL_HOOK_FSIZE");
  if (*bytes == '\0') return;
  const rlim_t most = std::strtoull(bytes, nullptr, 10);
  const rlimit limit{most, most};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* data, size_t n, off_t at) {
  static const auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  const bool filling = act("pwrite");
  if (filling) disk_full = true;
  if (disk_full) {
    // A full disk takes half of the chosen write, and never more than
    // the file then reached: what a cut frees may be written again.
    if (filling) disk_room = at + static_cast<off_t>(n / 2);
    const off_t room = disk_room;
    if (at >= room) {
      errno = ENOSPC;
      return -1;
    }
    n = static_cast<size_t>(room - at) < n ? static_cast<size_t>(room - at) : n;
  }
  return next(fd, data, n, at);
}

extern "C" int fdatasync(int fd) {
  static const auto next = real<int (*)(int)>("fdatasync");
  if (act("fdatasync")) {
    errno = ENOSPC;
    return -1;
  }
  return next(fd);
}

extern "C" int fsync(int fd) {
  static const auto next = real<int (*)(int)>("fsync");
  if (act("fsync")) {
    errno = ENOSPC;
    return -1;
  }
  return next(fd);
}

extern "C" int ftruncate(int fd, off_t length) {
  static const auto next = real<int (*)(int, off_t)>("ftruncate");
  act("ftruncate");
  return next(fd, length);
}

extern "C" int rename(const char* from, const char* to) {
  static const auto next = real<int (*)(const char*, const char*)>("rename");
  act("rename");
  return next(from, to);
}
