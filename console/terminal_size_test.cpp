// The terminal's size read from a pseudo-terminal of the test's own, never
// the real one, and the screen that fills it.

#include "console/terminal_size.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "console/console.h"
#include "console/screen_text.h"
#include "console/text_screen.h"
#include "console/vt_painter.h"

namespace console_layer {
namespace {

// The tests look at sizes and codes, not at what is drawn, so a flush does nothing.
class dropped_output final : public painter_output {
 public:
  void flush(std::string_view /*place*/) override {}
};

// Each test has a pseudo-terminal of its own: set_size() sets the size at the master end, and
// terminal_size reads it at the other. painter_ is built from screen_ and output_, so both are
// declared before it.
class TerminalSize : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master_, &terminal_, nullptr, nullptr, nullptr), 0);
  }
  void TearDown() override {
    // Both start at -1, and TearDown runs even when SetUp failed: what openpty did not open is not
    // closed.
    for (const int fd : {master_, terminal_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  void set_size(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    // A failed ASSERT leaves only this function; the test that called it goes on.
    ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
  }

  int master_ = -1;
  int terminal_ = -1;
  dropped_output output_;
  text_screen screen_;
  vt_painter painter_{screen_, output_encoder(), output_};
};

// For the case of 0x0 the ioctl succeeds, and it is the check for sizes above 0 that leads to
// 80x25.
TEST_F(TerminalSize, IsWhatTheTerminalTellsElse80x25) {
  struct size_case {
    const char* name;
    int columns, rows;  // 0 leaves the size unset
    int read_columns, read_rows;
  };
  const size_case cases[] = {
      {"told", 132, 43, 132, 43},
      {"smaller than the screen", 40, 10, 40, 10},
      {"not told", 0, 0, console::columns, console::rows},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.name);
    set_size(c.columns, c.rows);
    terminal_size size(terminal_, screen_, painter_);
    // No case expects 1x1, so a read() that told the painter nothing could not pass on the size
    // left by the case before.
    painter_.set_terminal_size(1, 1);
    size.read();
    EXPECT_EQ(painter_.terminal_columns(), c.read_columns);
    EXPECT_EQ(painter_.terminal_rows(), c.read_rows);
  }
  // No terminal at all.
  int ends[2] = {-1, -1};
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // A pipe has no window size: here the ioctl itself fails, the other way to 80x25.
  terminal_size size(ends[1], screen_, painter_);
  size.read();
  EXPECT_EQ(painter_.terminal_columns(), console::columns);
  EXPECT_EQ(painter_.terminal_rows(), console::rows);
  for (const int fd : ends) ::close(fd);
}

TEST_F(TerminalSize, AScreenThatFillsTheTerminalStopsAt500x200) {
  struct fill_case {
    int columns, rows;
    int screen_columns, screen_rows;
  };
  const fill_case cases[] = {{120, 40, 120, 40}, {40, 10, 40, 10}, {600, 300, 500, 200}};
  for (const fill_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows);
    // New for each case, since fill_terminal() returns at once when the painter already fills.
    text_screen screen;
    vt_painter painter(screen, output_encoder(), output_);
    terminal_size size(terminal_, screen, painter);
    set_size(c.columns, c.rows);
    size.read();
    size.fill_terminal();
    EXPECT_EQ(screen.columns(), c.screen_columns);
    EXPECT_EQ(screen.rows(), c.screen_rows);
    // And after a resize.
    set_size(c.columns + 1, c.rows + 1);
    // 120x40 becomes 121x41 and 40x10 becomes 41x11, while 601x301 is still cut to 500x200.
    size.show_terminal_view();
    EXPECT_EQ(screen.columns(), std::min(c.columns + 1, 500));
    EXPECT_EQ(screen.rows(), std::min(c.rows + 1, 200));
  }
}

TEST_F(TerminalSize, OnlyAScreenThatFillsTheTerminalIsToldOfAResize) {
  terminal_size size(terminal_, screen_, painter_);
  set_size(100, 30);
  size.read();
  int code = -1;
  // The screen of 80x25 keeps its size and learns of nothing.
  size.show_terminal_view();
  EXPECT_EQ(screen_.columns(), console::columns);
  EXPECT_EQ(screen_.rows(), console::rows);
  EXPECT_FALSE(size.resize_to_tell());
  EXPECT_FALSE(size.take_resize_code(code));

  size.fill_terminal();
  // The screen went from 80x25 to 100x30 here, yet nothing is to tell: fill_terminal() sets no
  // flag, only show_terminal_view() does.
  EXPECT_FALSE(size.resize_to_tell());
  set_size(90, 28);
  size.show_terminal_view();
  EXPECT_EQ(screen_.columns(), 90);
  // Two codes, as an extended key, and then none.
  ASSERT_TRUE(size.resize_to_tell());
  ASSERT_TRUE(size.take_resize_code(code));
  EXPECT_EQ(code, 0);
  // Taking the 0 cleared to_tell_ and set code_next_, so the resize still counts as untold.
  ASSERT_TRUE(size.resize_to_tell());
  ASSERT_TRUE(size.take_resize_code(code));
  EXPECT_EQ(code, extended_key::resized);
  EXPECT_FALSE(size.resize_to_tell());
  EXPECT_FALSE(size.take_resize_code(code));
}

}  // namespace
}  // namespace console_layer
