// The screen console runs in a forked child on its own pseudo-terminal, as
// the terminal's one session; the test plays the user at the other end and
// watches what reaches the screen. Nothing here touches the real terminal.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace {

using namespace std::chrono_literals;

// The child's end of the report pipe: what the child found out, as bytes.
int child_report_fd = -1;

void report(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(child_report_fd, bytes.data(), bytes.size());
    if (n <= 0) ::_exit(90);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void report_byte(int value) { report(std::string(1, static_cast<char>(value))); }

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class ScreenConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(::tcgetattr(slave_, &start_modes_), 0);
    ASSERT_EQ(::pipe(report_pipe_), 0);
  }

  void TearDown() override {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    for (const int fd : {master_, slave_, report_pipe_[0], report_pipe_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // Runs body on the screen console in a child whose terminal is the pty;
  // before_open runs in the child first, to change its standard streams.
  void start(const std::function<void(console&)>& body,
             const std::function<void()>& before_open = {}) {
    child_ = ::fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      for (const int fd : {0, 1, 2}) ::dup2(slave_, fd);
      ::close(master_);
      ::close(slave_);
      ::close(report_pipe_[0]);
      child_report_fd = report_pipe_[1];
      // The test runner may have been started with signals ignored.
      for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(s, SIG_DFL);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      if (before_open) before_open();
      {
        const std::unique_ptr<console> screen = open_screen_console();
        body(*screen);
      }
      ::_exit(0);
    }
    ::close(report_pipe_[1]);
    report_pipe_[1] = -1;
  }

  // Reads what the child sent for up to timeout; false when nothing came.
  bool pump(std::chrono::milliseconds timeout) {
    pollfd fds[] = {{master_, POLLIN, 0}, {report_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return false;
    bool got = false;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) continue;
      (i == 0 ? output_ : reports_).append(buffer, static_cast<std::size_t>(n));
      got = true;
    }
    return got;
  }

  bool wait_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pump(20ms);
    }
    return true;
  }

  bool wait_for_output(std::string_view text) {
    return wait_until([&] { return output_.find(text) != std::string::npos; });
  }

  bool wait_for_reports(std::size_t count) {
    return wait_until([&] { return reports_.size() >= count; });
  }

  void type(std::string_view bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }

  // Waits for the child to end and collects all it sent: its exit code,
  // 128 + the signal that ended it, or -1 when it had to be killed.
  int finish() {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (::waitpid(child_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, &status, 0);
        child_ = -1;
        return -1;
      }
      pump(20ms);
    }
    child_ = -1;
    while (pump(0ms)) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
  }

  termios slave_modes() const {
    termios modes{};
    ::tcgetattr(slave_, &modes);
    return modes;
  }

  int master_ = -1;
  int slave_ = -1;
  int report_pipe_[2] = {-1, -1};
  pid_t child_ = -1;
  termios start_modes_{};
  std::string output_;
  std::string reports_;
};

// A fresh directory for one test, removed afterwards.
class temp_dir {
 public:
  temp_dir() {
    std::string name = (std::filesystem::temp_directory_path() / "screen_console_XXXXXX").string();
    if (::mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ~temp_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::string_view text,
                mode_t mode) {
  std::ofstream(path) << text;
  ::chmod(path.c_str(), mode);
}

std::string read_file(const std::filesystem::path& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

struct output_case {
  const char* name;
  std::function<void(console&)> draw;
  std::string_view expected;
};

TEST_F(ScreenConsole, DrawsWithControlSequencesAndGlyphs) {
  const output_case cases[] = {
      {"control bytes and 205 in reverse video",
       [](console& c) {
         c.cursor_goto(5, 3);
         c.set_text_attribute(attribute_inverse);
         c.write_text(std::string_view("\x01\x1b\x07\r\xcd", 5));
         c.set_text_attribute(attribute_normal);
         c.write_integer(-42, 5);
       },
       "\x1b[3;5H\x1b[0;7m\u263a\u2190\u2022\u266a\u2550\x1b[0m  -42"},
      {"past column 80 and a line end",
       [](console& c) {
         c.cursor_goto(79, 2);
         c.write_text("abc");
         c.write_line_end();
         c.write_char('d', 2);
       },
       "\x1b[2;79H\x1b[0mab\r\nc\r\n d"},
      {"clear homes the cursor",
       [](console& c) {
         c.screen_clear();
         c.write_char('x');
       },
       "\x1b[0m\x1b[H\x1b[2J\x1b[1;1Hx"},
  };
  for (const output_case& oc : cases) {
    SCOPED_TRACE(oc.name);
    output_.clear();
    start([&](console& c) {
      oc.draw(c);
      c.end_program(0);
    });
    EXPECT_EQ(finish(), 0);
    EXPECT_NE(output_.find(oc.expected), std::string::npos) << output_;
  }
}

TEST_F(ScreenConsole, NoByteOfTextReachesTheTerminalRaw) {
  start([](console& c) {
    c.set_text_attribute(attribute_normal);
    for (int row = 0; row < 4; ++row) {
      c.cursor_goto(1, row + 10);
      for (int byte = row * 64; byte < row * 64 + 64; ++byte) {
        c.write_char(static_cast<char>(byte));
      }
    }
    c.cursor_goto(1, 20);
    c.end_program(0);
  });
  ASSERT_EQ(finish(), 0);
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    const std::string from = "\x1b[" + std::to_string(row + 10) + ";1H";
    const std::string to = "\x1b[" + std::to_string(row + 11 == 14 ? 20 : row + 11) + ";1H";
    const std::size_t begin = output_.find(from);
    const std::size_t end = output_.find(to);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string glyphs = output_.substr(begin + from.size(), end - begin - from.size());
    int characters = 0;
    for (const char c : glyphs) {
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "raw byte " << int{byte};
      if ((byte & 0xC0) != 0x80) ++characters;
    }
    EXPECT_EQ(characters, 64);
  }
}

TEST_F(ScreenConsole, ReadsKeysFromTheTerminal) {
  start([](console& c) {
    c.write_text("READY");
    for (;;) {
      const std::uint8_t code = c.read_key();
      report_byte(code);
      if (code == 'q') c.end_program(0);
    }
  });
  ASSERT_TRUE(wait_for_output("READY"));
  type("\x1b[A\x1bOF\x1b[5~\x1b[2~\rx");
  ASSERT_TRUE(wait_for_reports(8));
  // A typed character as its code page 437 byte (one the code page lacks
  // is no key), and Esc typed ahead of Enter as both keys.
  type("\u00e9\u20ac\x1b\r");
  ASSERT_TRUE(wait_for_reports(11));
  // A lone Esc, and 'q' only once the Esc has been taken as a key.
  type("\x1b");
  ASSERT_TRUE(wait_for_reports(12));
  type("q");
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(reports_, std::string_view("\0\x48\0\x4f\0\x49\rx\x82\x1b\r\x1bq", 13));
}

TEST_F(ScreenConsole, EditsTheWholeLineAndGivesItsFirstCapacityCharacters) {
  start([](console& c) {
    c.cursor_goto(1, 5);
    c.write_text("READY");
    report(c.read_line(3));
    c.end_program(0);
  });
  ASSERT_TRUE(wait_for_output("READY"));
  type("ab\x7f" "cde\x08" "f\r");
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(reports_, "acd");
  // Past the capacity the line is still shown and edited; Backspace blanks
  // the last character's cell.
  EXPECT_NE(output_.find("READYab\x1b[5;7H \x1b[5;7Hcde\x1b[5;9H \x1b[5;9Hf\r\n"),
            std::string::npos)
      << output_;
}

TEST_F(ScreenConsole, EndOfInputGivesTheEmptyLineAndEsc) {
  start(
      [](console& c) {
        report(c.read_line(5));
        report_byte(c.read_key());
        c.end_program(0);
      },
      [] {
        const int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, 0);
        ::close(null_fd);
      });
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(reports_, "\x1b");
}

TEST_F(ScreenConsole, RingsOneBellPerBeep) {
  start([](console& c) {
    for (int beep = 0; beep < 2; ++beep) {
      c.tone_on(554);
      c.delay_ms(25);
      c.tone_off();
      c.delay_ms(25);
      c.tone_on(415);
      c.delay_ms(50);
      c.tone_off();
    }
    c.end_program(0);
  });
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(std::count(output_.begin(), output_.end(), '\a'), 2) << output_;
}

TEST_F(ScreenConsole, RestoresTheTerminalOnEveryWayOut) {
  // Each ends the program by a key or, with no key, by a signal.
  struct ending_case {
    const char* name;
    std::string_view key;
    int signal_number;
    int exit_code;
  };
  static constexpr ending_case cases[] = {
      {"end_program", "e", 0, 3},
      {"console destroyed", "r", 0, 0},
      {"Ctrl-C", "\x03", 0, 255},
      {"SIGTERM", "", SIGTERM, 128 + SIGTERM},
      {"SIGHUP", "", SIGHUP, 128 + SIGHUP},
  };
  for (const ending_case& ec : cases) {
    SCOPED_TRACE(ec.name);
    output_.clear();
    start([](console& c) {
      c.set_text_attribute(attribute_inverse);
      c.write_text("READY");
      if (c.read_key() == 'e') c.end_program(3);
    });
    ASSERT_TRUE(wait_for_output("READY"));
    const termios raw = slave_modes();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    if (ec.key.empty()) {
      ::kill(child_, ec.signal_number);
    } else {
      type(ec.key);
    }
    EXPECT_EQ(finish(), ec.exit_code) << output_;
    EXPECT_TRUE(same_modes(slave_modes(), start_modes_));
    // The reverse video is ended too.
    EXPECT_NE(output_.find("\x18\x1b[0m", output_.find("READY")), std::string::npos);
  }
}

TEST_F(ScreenConsole, RunsTheProgramWithItsTailAsOneLiteralArgument) {
  const temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  write_file(dir.path() / "PAGER.COM",
             "#!/bin/sh\n"
             "{ printf '%s\\n' \"$#\" \"$1\"\n"
             "  sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status\n"
             "  stty -a; } > args.txt\n",
             0755);
  static constexpr std::string_view tail = " two  words;$HOME *'\"\\";
  start([&](console& c) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(91);
    c.swap_vectors();
    c.run_program("PAGER.COM", tail);
    c.swap_vectors();
    report_byte(c.last_run_error());
    termios modes{};
    ::tcgetattr(0, &modes);
    report_byte((modes.c_lflag & ICANON) != 0 ? 'C' : 'R');
    c.end_program(0);
  });
  EXPECT_EQ(finish(), 0) << output_;
  EXPECT_EQ(reports_, std::string_view("\0R", 2));

  std::istringstream args(read_file(dir.path() / "args.txt"));
  std::string count, argument, ignored;
  std::getline(args, count);
  std::getline(args, argument);
  std::getline(args, ignored);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(argument, tail);
  // Ctrl-C and Ctrl-\ are at their defaults in the program.
  ASSERT_FALSE(ignored.empty());
  const unsigned long long ignored_mask = std::strtoull(ignored.c_str(), nullptr, 16);
  EXPECT_EQ(ignored_mask & ((1ull << (SIGINT - 1)) | (1ull << (SIGQUIT - 1))), 0u);
  // It ran with the terminal in its normal modes.
  std::vector<std::string> settings;
  for (std::string word; args >> word;) settings.push_back(word);
  for (const char* setting : {"icanon", "echo", "isig", "opost"}) {
    SCOPED_TRACE(setting);
    EXPECT_NE(std::find(settings.begin(), settings.end(), setting), settings.end());
  }
}

TEST_F(ScreenConsole, GivesTheDosErrorOfAProgramThatCannotStart) {
  const temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  write_file(dir.path() / "PLAIN.TXT", "text\n", 0644);
  write_file(dir.path() / "JUNK.COM", "\x7f\x01junk\n", 0755);
  std::filesystem::create_directory(dir.path() / "SUBDIR");
  struct run_case {
    const char* path;
    int dos_error;
  };
  static constexpr run_case cases[] = {
      {"PAGER.COM", 2}, {"PLAIN.TXT", 5}, {"SUBDIR", 5}, {"JUNK.COM", 11},
      {"PLAIN.TXT/PAGER.COM", 3},
  };
  start([&](console& c) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(91);
    report_byte(c.last_run_error());
    for (const run_case& rc : cases) {
      c.run_program(rc.path, "x");
      report_byte(c.last_run_error());
    }
    c.end_program(0);
  });
  EXPECT_EQ(finish(), 0) << output_;
  ASSERT_EQ(reports_.size(), std::size(cases) + 1);
  EXPECT_EQ(reports_[0], 0) << "before any run";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].path);
    EXPECT_EQ(reports_[i + 1], cases[i].dos_error);
  }
}

TEST_F(ScreenConsole, FailedReadOrWriteEndsWithARunTimeError) {
  struct failure_case {
    const char* name;
    int broken_fd;
    int open_flags;
    int error_number;
    std::string_view message;
  };
  static constexpr failure_case cases[] = {
      // The output goes out, and fails, when the key is read.
      {"write", 1, O_RDONLY, 101, "Runtime error 101 at read_key.\r\n"},
      {"read", 0, O_WRONLY, 100, "Runtime error 100 at read_key.\r\n"},
  };
  for (const failure_case& fc : cases) {
    SCOPED_TRACE(fc.name);
    output_.clear();
    start(
        [](console& c) {
          c.write_text("x");
          static_cast<void>(c.read_key());
          c.end_program(0);
        },
        [&] {
          const int fd = ::open("/dev/null", fc.open_flags);
          ::dup2(fd, fc.broken_fd);
          ::close(fd);
        });
    EXPECT_EQ(finish(), fc.error_number);
    // On the terminal back in its normal modes, so "\n" became "\r\n".
    EXPECT_NE(output_.find(fc.message), std::string::npos) << output_;
    EXPECT_TRUE(same_modes(slave_modes(), start_modes_));
  }
}

}  // namespace
