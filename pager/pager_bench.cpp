// The viewer on a generated file of 2 GiB, each program in a terminal of
// its own (a pty of 80x25), beside less on the same file in the same run:
// the time from the start to the first screen, from G to the last line on
// the screen, and from a search typed at the top to its match near the end
// (as bytes a second); then the memory the program holds that is not the
// file's pages (RssAnon). Only in the full run: --short leaves it out, as
// writing the file alone takes seconds.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/release.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t file_size = std::uint64_t{2} << 30;
// The match sits this far before the end, so the last screen does not
// show it.
constexpr std::uint64_t needle_before_end = std::uint64_t{1} << 20;
constexpr std::string_view needle = "NEEDLE in the haystack\n";
// Typed as a class, so that its echo on the prompt is not the text found.
constexpr std::string_view needle_pattern = "NEE[D]LE";

std::string numbered_line(std::uint64_t k) {
  char text[80];
  const int n = std::snprintf(text, sizeof text, "%010llu the quick brown fox jumps over the lazy dog\n",
                              static_cast<unsigned long long>(k));
  return std::string(text, static_cast<std::size_t>(n));
}

// The lines up to the size, the needle among the last ones; gives the
// number of the last line and the needle's offset.
bool write_file(const fs::path& path, std::uint64_t& last_line, std::uint64_t& needle_at) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  std::vector<char> buffer;
  buffer.reserve(1 << 20);
  std::uint64_t written = 0;
  std::uint64_t k = 0;
  std::uint64_t last = 0;
  bool placed = false;
  bool ok = true;
  while (ok && written < file_size) {
    std::string line = numbered_line(++k);
    if (!placed && written + line.size() >= file_size - needle_before_end) {
      needle_at = written;
      line = std::string(needle);
      placed = true;
    }
    if (written + line.size() > file_size) break;
    last = k;
    buffer.insert(buffer.end(), line.begin(), line.end());
    written += line.size();
    if (buffer.size() >= (1 << 20) - 80) {
      ok = std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
      buffer.clear();
    }
  }
  ok = ok && std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
  last_line = last;
  return std::fclose(out) == 0 && ok;
}

// A program in a pty of 80x25, its output read as it comes.
class terminal_program {
 public:
  explicit terminal_program(const std::vector<std::string>& command) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    pid_ = ::forkpty(&fd_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      ::setenv("TERM", "xterm", 1);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      ::setenv("LESS", "", 1);
      ::setenv("LESSHISTFILE", "-", 1);
      std::vector<char*> argv;
      for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~terminal_program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  void send(std::string_view keys) {
    seen_.clear();
    static_cast<void>(::write(fd_, keys.data(), keys.size()));
  }
  // Seconds until the output shows the text, or nothing after a minute.
  std::optional<double> wait_for(std::string_view text, clock_type::time_point from) {
    const clock_type::time_point deadline = from + std::chrono::seconds(60);
    for (;;) {
      if (seen_.find(text) != std::string::npos) {
        return std::chrono::duration<double>(clock_type::now() - from).count();
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      seen_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // The program's memory that is none of a file's pages, in KiB.
  std::optional<long> anonymous_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("RssAnon:")) return std::atol(line.c_str() + 8);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string seen_;
};

struct figures {
  std::optional<double> first_screen;
  std::optional<double> to_end;
  std::optional<double> search;
  std::optional<long> anonymous_kib;
};

figures measure(const std::vector<std::string>& command, std::uint64_t last_line) {
  figures f;
  const clock_type::time_point start = clock_type::now();
  terminal_program p(command);
  if (!p.started()) return f;
  f.first_screen = p.wait_for(numbered_line(24).substr(0, 14), start);
  if (!f.first_screen) return f;
  p.send("G");
  f.to_end = p.wait_for(numbered_line(last_line).substr(0, 14), clock_type::now());
  p.send("g");
  if (!p.wait_for(numbered_line(24).substr(0, 14), clock_type::now())) return f;
  p.send("/" + std::string(needle_pattern) + "\r");
  f.search = p.wait_for(needle.substr(0, 6), clock_type::now());
  f.anonymous_kib = p.anonymous_kib();
  p.send("q");
  return f;
}

std::string shown(const std::optional<double>& seconds) {
  if (!seconds) return "-";
  char text[32];
  std::snprintf(text, sizeof text, *seconds < 1 ? "%.0f ms" : "%.2f s",
                *seconds < 1 ? *seconds * 1000 : *seconds);
  return text;
}

std::string speed(const std::optional<double>& seconds, std::uint64_t bytes) {
  if (!seconds || *seconds <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f GB/s", static_cast<double>(bytes) / *seconds / 1e9);
  return text;
}

std::string memory(const std::optional<long>& kib) {
  if (!kib) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(*kib) / 1024);
  return text;
}

bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const fs::path candidate = fs::path(rest.substr(0, colon)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--short") {
    std::puts("pager_bench: the 2 GiB file is left out of the short run");
    return 0;
  }
  const fs::path viewer = fs::path(running_program_directory()) / ".." / "bin" / trawl_viewer_name;
  if (::access(viewer.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "pager_bench: no viewer at %s\n", viewer.c_str());
    return 1;
  }
  std::error_code error;
  const fs::path dir = fs::temp_directory_path(error) / ("pager_bench." + std::to_string(::getpid()));
  fs::create_directories(dir, error);
  const fs::path file = dir / "HUGE.LOG";
  std::uint64_t last_line = 0;
  std::uint64_t needle_at = 0;
  std::printf("pager_bench: writing a file of %llu bytes\n",
              static_cast<unsigned long long>(file_size));
  if (!write_file(file, last_line, needle_at)) {
    std::fprintf(stderr, "pager_bench: cannot write %s\n", file.c_str());
    fs::remove_all(dir, error);
    return 1;
  }
  // Once through, so both programs find the file's pages in memory.
  {
    std::ifstream warm(file, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (warm.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
    }
  }
  const figures ours = measure({viewer.string(), file.string()}, last_line);
  const bool has_less = on_path("less");
  figures theirs;
  if (has_less) theirs = measure({"less", file.string()}, last_line);
  fs::remove_all(dir, error);

  std::printf("\nThe viewer on a file of 2 GiB (%llu lines), in a terminal of 80x25\n",
              static_cast<unsigned long long>(last_line));
  std::printf("%-34s %-14s %s\n", "", std::string(trawl_viewer_name).c_str(),
              has_less ? "less" : "(no less)");
  std::printf("%-34s %-14s %s\n", "open to the first screen", shown(ours.first_screen).c_str(),
              shown(theirs.first_screen).c_str());
  std::printf("%-34s %-14s %s\n", "G to the last line", shown(ours.to_end).c_str(),
              shown(theirs.to_end).c_str());
  std::printf("%-34s %-14s %s\n", "search from the top to the end", shown(ours.search).c_str(),
              shown(theirs.search).c_str());
  std::printf("%-34s %-14s %s\n", "  as bytes a second", speed(ours.search, needle_at).c_str(),
              speed(theirs.search, needle_at).c_str());
  std::printf("%-34s %-14s %s\n", "memory not of the file (RssAnon)",
              memory(ours.anonymous_kib).c_str(), memory(theirs.anonymous_kib).c_str());
  return ours.first_screen && ours.to_end && ours.search ? 0 : 1;
}
