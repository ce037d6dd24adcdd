// The screen console runs in a forked child on its own pseudo-terminal, as
// the terminal's one session; the test plays the user at the other end and
// watches what reaches the screen. Nothing here touches the real terminal.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/screen_child.h"
#include "console/vt_painter.h"
#include "console/vt_screen.h"
#include "testing/files.h"
#include "testing/scratch_directory.h"

namespace {

using namespace std::chrono_literals;
using console_testing::same_modes;
using console_testing::screen_child;
using console_testing::vt_screen;
using test_support::read_file;
using test_support::write_file;

// The 80x25 terminal after all of output.
vt_screen shown(std::string_view output) {
  // Starts from a blank model on every call, so output has to be the child's whole output: bytes
  // taken from the middle would miss the cursor moves and the rendition set before them.
  vt_screen terminal(console::columns, console::rows);
  terminal.feed(output);
  return terminal;
}

// Output up to where the console gives the terminal back, which may scroll
// the screen to put the cursor below it.
std::string_view before_the_end(std::string_view output) {
  // The last reset is the one that counts. With no reset in output, rfind gives npos and substr
  // returns the whole of it.
  return output.substr(0, output.rfind(console_layer::terminal_reset));
}

// These two are for the bodies run in the child. What they send arrives in the test process as
// reports(), apart from the terminal's output().
void report(std::string_view bytes) { screen_child::report(bytes); }
void report_byte(int value) { screen_child::report_byte(value); }

// One screen child per test; a test of several cases starts a fresh one
// for each.
class ScreenConsole : public ::testing::Test {
 protected:
  void SetUp() override { restart(); }

  // The new child is made before the assignment destroys the old one. A failed ASSERT in this
  // helper returns from the helper and not from the test that called it.
  void restart() {
    child_ = std::make_unique<screen_child>();
    ASSERT_TRUE(child_->ready());
  }

  // body and before_open run after the fork, on the child's copy of memory. They can read what
  // they capture by reference, but a change they make to it is not seen by the test; results have
  // to come back through report, the terminal or a file.
  void start(const std::function<void(console&)>& body,
             const std::function<void()>& before_open = {}) {
    ASSERT_TRUE(child_->start(body, before_open));
  }
  // The waits return bool instead of asserting, so that the test body can put ASSERT_TRUE around
  // them and stop there when the child stays silent.
  bool wait_for_output(std::string_view text) { return child_->wait_for_output(text); }
  bool wait_for_reports(std::size_t count) { return child_->wait_for_reports(count); }
  void type(std::string_view bytes) { ASSERT_TRUE(child_->type(bytes)); }
  int finish() { return child_->finish(); }
  termios slave_modes() const { return child_->modes(); }
  const std::string& output() const { return child_->output(); }
  const std::string& reports() const { return child_->reports(); }

  // Held by pointer so that a test can replace the default 80x25 child with one of another size
  // before it calls start.
  std::unique_ptr<screen_child> child_;
};


struct output_case {
  const char* name;
  std::function<void(console&)> draw;
  // A stretch that must occur somewhere in the output. The bytes of the console's opening and end
  // stand around it and are not compared.
  std::string_view expected;
};

TEST_F(ScreenConsole, DrawsWithControlSequencesAndGlyphs) {
  const output_case cases[] = {
      {"control bytes and 205 in reverse video",
       [](console& c) {
         // Column first here, but row first in the control sequence: (5, 3) becomes "\x1b[3;5H".
         c.cursor_goto(5, 3);
         c.set_text_attribute(attribute_inverse);
         // Esc, BEL and CR inside text are drawn as their code page 437 glyphs, an arrow, a bullet
         // and a note, and do not act as controls.
         c.write_text(std::string_view("\x01\x1b\x07\r\xcd", 5));
         c.set_text_attribute(attribute_normal);
         c.write_integer(-42, 5);
       },
       "\x1b[3;5H\x1b[0;7m\u263a\u2190\u2022\u266a\u2550\x1b[0m  -42"},
      {"past column 80 and a line end",
       [](console& c) {
         c.cursor_goto(79, 2);
         // 'a' and 'b' fill columns 79 and 80, and 'c' wraps to the start of row 3, hence the
         // first "\r\n" in the expected bytes. The second one is the line end, and 'd' in a width
         // of 2 gets one blank before it.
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
    restart();
    start([&](console& c) {
      oc.draw(c);
      // Drawing stays in the painter's pending bytes until something flushes them; here the end of
      // the program does.
      c.end_program(0);
    });
    EXPECT_EQ(finish(), 0);
    EXPECT_NE(output().find(oc.expected), std::string::npos) << output();
  }
}

TEST_F(ScreenConsole, NoByteOfTextReachesTheTerminalRaw) {
  start([](console& c) {
    // Set before the first cursor move, so that the rendition sequence does not land between the
    // row markers, where its Esc would count as a raw byte.
    c.set_text_attribute(attribute_normal);
    for (int row = 0; row < 4; ++row) {
      c.cursor_goto(1, row + 10);
      // The 256 byte values go out as four rows of 64, which stay clear of the wrap at column 80:
      // row 0 holds 0 to 63 on screen row 10, row 3 holds 192 to 255 on screen row 13.
      for (int byte = row * 64; byte < row * 64 + 64; ++byte) {
        c.write_char(static_cast<char>(byte));
      }
    }
    // This move puts a closing marker after the last row of glyphs, as the next row's move does
    // for the first three.
    c.cursor_goto(1, 20);
    c.end_program(0);
  });
  ASSERT_EQ(finish(), 0);
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    const std::string from = "\x1b[" + std::to_string(row + 10) + ";1H";
    // Rows 10 to 12 end at the move to the next row. Row 13 ends at the move to row 20: for row 3,
    // row + 11 is 14, so 20 is taken.
    const std::string to = "\x1b[" + std::to_string(row + 11 == 14 ? 20 : row + 11) + ";1H";
    const std::size_t begin = output().find(from);
    const std::size_t end = output().find(to);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string glyphs = output().substr(begin + from.size(), end - begin - from.size());
    int characters = 0;
    for (const char c : glyphs) {
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "raw byte " << int{byte};
      // Counts UTF-8 characters by leaving out continuation bytes, which have the form 10xxxxxx:
      // the three bytes of U+263A add one.
      if ((byte & 0xC0) != 0x80) ++characters;
    }
    EXPECT_EQ(characters, 64);
  }
}

TEST_F(ScreenConsole, UnderANonUtf8LocaleWritesOnlyAscii) {
  start(
      [](console& c) {
        c.cursor_goto(1, 2);
        // From the start of row 2 the 256 characters fill rows 2, 3 and 4 with 80 each and leave
        // 16 for row 5.
        for (int byte = 0; byte < 256; ++byte) c.write_char(static_cast<char>(byte));
        c.cursor_goto(1, 10);
        c.write_text("\u4E2Dx e\u0301 \u00E9\u0085");
        c.end_program(0);
      },
      [] { ::setenv("LC_ALL", "C", 1); });
  ASSERT_EQ(finish(), 0);
  for (const char c : output()) {
    const auto byte = static_cast<unsigned char>(c);
    ASSERT_LT(byte, 0x80) << output();
  }
  const vt_screen terminal = shown(output());
  // Printable ASCII as itself, the frame characters (0xB3 to 0xDA) as their
  // nearest; a wide character is a '?' for each column.
  EXPECT_EQ(terminal.trimmed_row(10), "??x e ??");
  // Built in byte order: 0 as a blank, 1 to 31 as '?', 95 printable characters, 52 '?' for 0x7F to
  // 0xB2, 40 frame characters and 37 '?' for 0xDB to 0xFF, 256 in all.
  std::string expected = " " + std::string(31, '?');
  for (char c = ' '; c < 0x7F; ++c) expected += c;
  expected += std::string(0xB3 - 0x7F, '?');
  expected += "|++++++|+++++++++-++++++++=+++++++++++++";
  expected += std::string(0x100 - 0xDB, '?');
  std::string rows;
  for (int row = 2; row <= 5; ++row) rows += terminal.row_text(row);
  // Row 5 has 64 unused columns after its 16 characters; the cut at 256 drops them.
  EXPECT_EQ(rows.substr(0, 256), expected);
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
  // READY is flushed by the first read_key, after the console has taken the terminal, so the keys
  // typed next meet raw mode.
  ASSERT_TRUE(wait_for_output("READY"));
  type("\x1b[A\x1bOF\x1b[5~\x1b[2~\rx");
  // Up, End and Page Up give two bytes each, a 0 and a scan code. Insert gives nothing, and Enter
  // and 'x' give one each: 3 * 2 + 2 = 8.
  ASSERT_TRUE(wait_for_reports(8));
  // A typed character as its code page 437 byte (one the code page lacks
  // is no key), and Esc typed ahead of Enter as both keys.
  type("\u00e9\u20ac\x1b\r");
  // Three more: 0x82 for the e with acute, then Esc and Enter. The euro sign is skipped inside
  // read_key and adds no report.
  ASSERT_TRUE(wait_for_reports(11));
  // A lone Esc, and 'q' only once the Esc has been taken as a key.
  type("\x1b");
  ASSERT_TRUE(wait_for_reports(12));
  type("q");
  EXPECT_EQ(finish(), 0);
  // The length is given because the expected bytes hold zeros, at which a plain literal would end.
  EXPECT_EQ(reports(), std::string_view("\0\x48\0\x4f\0\x49\rx\x82\x1b\r\x1bq", 13));
}

TEST_F(ScreenConsole, EditsTheWholeLineAndGivesItsFirstCapacityCharacters) {
  start([](console& c) {
    c.cursor_goto(1, 5);
    c.write_text("READY");
    report(c.read_line(3));
    c.end_program(0);
  });
  ASSERT_TRUE(wait_for_output("READY"));
  // The line goes from "ab" to "a", "acde", "acd" and "acdf". Enter then gives its first three
  // characters, "acd", so the 'f' is shown but not returned.
  type("ab\x7f" "cde\x08" "f\r");
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(reports(), "acd");
  // Past the capacity the line is still shown and edited; Backspace blanks
  // the last character's cell.
  EXPECT_NE(output().find("READYab\x1b[5;7H \x1b[5;7Hcde\x1b[5;9H \x1b[5;9Hf\r\n"),
            std::string::npos)
      << output();
}

TEST_F(ScreenConsole, EndOfInputGivesTheEmptyLineAndEsc) {
  start(
      [](console& c) {
        // At the end of input read_line returns an empty string, which adds nothing to the
        // reports; the single Esc expected below comes from read_key.
        report(c.read_line(5));
        report_byte(c.read_key());
        c.end_program(0);
      },
      [] {
        // Reading /dev/null gives the end of input at once, so this test types nothing. The swap
        // is made before the console opens and looks at its standard input.
        const int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, 0);
        ::close(null_fd);
      });
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(reports(), "\x1b");
}

TEST_F(ScreenConsole, RingsOneBellPerBeep) {
  start([](console& c) {
    // Each beep is two tones, so tone_on is called four times in all, yet two bells are expected:
    // the second tone of a beep adds none.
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
  EXPECT_EQ(std::count(output().begin(), output().end(), '\a'), 2) << output();
}

TEST_F(ScreenConsole, RestoresTheTerminalOnEveryWayOut) {
  // Each ends the program by a key or, with no key, by a signal.
  struct ending_case {
    const char* name;
    std::string_view key;
    int signal_number;
    // What finish() must return. The two signal cases expect 128 plus the signal number, which for
    // SIGTERM is 128 + 15 = 143.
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
    restart();
    start([](console& c) {
      c.cursor_goto(30, 16);
      c.set_text_attribute(attribute_inverse);
      c.write_text("READY");
      // The cursor goes back up to row 2, so the end has to find the lowest drawn row, 16, from
      // the screen and not from the cursor.
      c.cursor_goto(1, 2);
      // With 'r' the body simply returns: the console's destructor restores the terminal, and the
      // child ends with 0.
      if (c.read_key() == 'e') c.end_program(3);
    });
    ASSERT_TRUE(wait_for_output("READY"));
    const termios raw = slave_modes();
    // The console must really have changed the modes, or the comparison with the start modes below
    // would hold without any restoring.
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    if (ec.key.empty()) {
      child_->send(ec.signal_number);
    } else {
      type(ec.key);
    }
    EXPECT_EQ(finish(), ec.exit_code) << output();
    EXPECT_TRUE(same_modes(slave_modes(), child_->start_modes()));
    // The reverse video is ended too.
    EXPECT_NE(output().find(console_layer::terminal_reset, output().find("READY")),
              std::string::npos);
    // The cursor waits at the start of the row below what is shown.
    const vt_screen terminal = shown(output());
    EXPECT_EQ(terminal.trimmed_row(16), std::string(29, ' ') + "READY");
    EXPECT_EQ(terminal.cursor_column(), 1);
    EXPECT_EQ(terminal.cursor_row(), 17);
  }
}

// Each call takes a page of stack that the compiler cannot fold away; the
// limit is never met before the stack ends.
volatile int stack_depth_limit = 1 << 30;
// The addition after the recursive call keeps it from being a tail call, so frames pile up instead
// of being reused. With an 8 MiB stack some two thousand calls are enough.
int overflow_the_stack(int depth) {
  volatile char page[4096];
  page[0] = static_cast<char>(depth);
  if (depth >= stack_depth_limit) return page[0];
  return overflow_the_stack(depth + 1) + page[0];
}

// A signal handler cannot run on the stack that has just run out, so restoring the terminal from
// one needs an alternate signal stack.
TEST_F(ScreenConsole, StackOverflowStillRestoresTheTerminal) {
  start([](console& c) {
    c.write_text("READY");
    // Reporting the result uses it, so the compiler has no ground to drop the call. The report
    // itself is not reached, as the stack ends first.
    if (c.read_key() == 'o') report_byte(overflow_the_stack(0));
  });
  ASSERT_TRUE(wait_for_output("READY"));
  type("o");
  EXPECT_EQ(finish(), 128 + SIGSEGV) << output();
  EXPECT_TRUE(same_modes(slave_modes(), child_->start_modes()));
  EXPECT_NE(output().find(console_layer::terminal_reset, output().find("READY")),
            std::string::npos);
}

// The end puts the cursor one row below the lowest drawn row that fits the terminal, and scrolls
// when there is no such row. Each case gives the terminal's size, what is drawn and where the
// cursor must stop.
TEST_F(ScreenConsole, EndsWithTheCursorOnAFreshLineBelowWhatIsShown) {
  struct ending_case {
    const char* name;
    int columns;
    int rows;
    void (*body)(console&);
    std::string last_row_text;  // of the row above the cursor
    int cursor_row;
  };
  static const ending_case cases[] = {
      {"a blank screen keeps the cursor at the top", 80, 25,
       [](console& c) {
         c.write_text("gone");
         // The clear leaves nothing to stay below, so the cursor ends on row 1 and no row above it
         // is compared.
         c.screen_clear();
       },
       "", 1},
      {"a drawn last row scrolls up one", 80, 25,
       [](console& c) {
         // Row 25 is the terminal's last, so the end scrolls by one: the footer moves to row 24
         // and the cursor waits on row 25.
         c.cursor_goto(1, 25);
         c.write_text("footer");
         c.cursor_goto(1, 3);
       },
       "footer", 25},
      {"below the screen on a taller terminal", 90, 30,
       [](console& c) {
         c.cursor_goto(1, 25);
         c.write_text("footer");
       },
       "footer", 26},
      {"a small terminal shows what fits of the screen", 70, 20,
       [](console& c) {
         c.cursor_goto(30, 16);
         // Row 16 fits on the 20 rows and row 22 does not, so the cursor goes to row 17, below the
         // last drawn row that can be seen.
         c.write_text(" Program terminating.");
         c.cursor_goto(1, 22);
         c.write_text("below the terminal");
       },
       std::string(29, ' ') + " Program terminating.", 17},
  };
  for (const ending_case& ec : cases) {
    SCOPED_TRACE(ec.name);
    child_ = std::make_unique<screen_child>(ec.columns, ec.rows);
    start([&](console& c) {
      ec.body(c);
      c.end_program(0);
    });
    EXPECT_EQ(finish(), 0);
    vt_screen terminal(ec.columns, ec.rows);
    terminal.feed(output());
    EXPECT_EQ(terminal.cursor_column(), 1);
    EXPECT_EQ(terminal.cursor_row(), ec.cursor_row);
    if (ec.cursor_row > 1) {
      EXPECT_EQ(terminal.trimmed_row(ec.cursor_row - 1), ec.last_row_text);
    }
    for (int row = ec.cursor_row; row <= ec.rows; ++row) EXPECT_EQ(terminal.trimmed_row(row), "");
  }
}

TEST_F(ScreenConsole, KeepsTheScreenWhileTheTerminalIsTooSmall) {
  child_ = std::make_unique<screen_child>(60, 20);
  start([](console& c) {
    c.set_text_attribute(attribute_inverse);
    c.cursor_goto(5, 1);
    c.write_text(" BANNER ");
    c.set_text_attribute(attribute_normal);
    c.cursor_goto(1, 25);
    c.write_text("FOOTER");
    c.cursor_goto(20, 3);
    c.write_text("Key: ");
    report(c.read_line(12));
    c.end_program(0);
  });
  // The notice that takes the screen's place names the terminal's present size; 80x24, looked for
  // below, is the other size in it.
  ASSERT_TRUE(wait_for_output("60x20"));
  vt_screen terminal(60, 20);
  terminal.feed(output());
  std::string notice;
  for (int row = 1; row <= 20; ++row) notice += terminal.trimmed_row(row) + "\n";
  EXPECT_NE(notice.find("80x24"), std::string::npos) << notice;
  EXPECT_EQ(notice.find("BANNER"), std::string::npos) << notice;
  EXPECT_EQ(notice.find("FOOTER"), std::string::npos) << notice;
  // Keys typed meanwhile still count; the echo waits with the screen.
  type("abc");
  // The model has been fed all output up to here, since typing and resizing collect none. What
  // comes after this mark is drawn for the new size.
  const std::size_t before_resize = output().size();
  ASSERT_TRUE(child_->resize(80, 25));
  ASSERT_TRUE(wait_for_output("FOOTER"));
  // Enter waits until the screen is back, because it ends read_line and with it the program.
  type("\r");
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(reports(), "abc");
  terminal.resize(80, 25);
  // The end is cut off because it would scroll the full 25 rows up by one and shift every row
  // compared below.
  terminal.feed(before_the_end(output()).substr(before_resize));
  EXPECT_EQ(terminal.trimmed_row(1), "     BANNER");
  // Column 5 is the blank in front of BANNER: blanks keep their reverse video through the redraw
  // too.
  EXPECT_TRUE(terminal.at(5, 1).inverse);
  EXPECT_EQ(terminal.trimmed_row(3), std::string(19, ' ') + "Key: abc");
  EXPECT_EQ(terminal.trimmed_row(25), "FOOTER");
}

// The 25 rows of the screen fit on 24 by leaving out one that is empty. Without row 2, the rows
// below it move up by one: 5 is shown on 4 and 25 on 24, and the cursor moves with them.
TEST_F(ScreenConsole, On24RowsLeavesOutAnEmptyRowRow2First) {
  child_ = std::make_unique<screen_child>(80, 24);
  start([](console& c) {
    c.cursor_goto(5, 1);
    c.set_text_attribute(attribute_inverse);
    c.write_text("BANNER");
    c.set_text_attribute(attribute_normal);
    c.write_line_end();
    c.write_text("   ");  // blanks on row 2 change nothing
    c.cursor_goto(3, 5);
    c.write_text("FIVE");
    c.cursor_goto(1, 25);
    c.write_text("FOOTER");
    c.cursor_goto(7, 5);
    static_cast<void>(c.read_key());
    // Row 2 can no longer be left out. The empty row taken in its place lies below row 5, since
    // FIVE returns to terminal row 5 while FOOTER stays on 24.
    c.cursor_goto(1, 2);
    c.write_text("TWO");
    static_cast<void>(c.read_key());
    c.end_program(0);
  });
  ASSERT_TRUE(wait_for_output("FOOTER"));
  vt_screen terminal(80, 24);
  terminal.feed(output());
  EXPECT_EQ(terminal.trimmed_row(1), "    BANNER");
  EXPECT_TRUE(terminal.at(5, 1).inverse);
  EXPECT_EQ(terminal.trimmed_row(2), "");
  EXPECT_EQ(terminal.trimmed_row(4), "  FIVE");
  EXPECT_EQ(terminal.trimmed_row(24), "FOOTER");
  EXPECT_EQ(terminal.cursor_column(), 7);
  EXPECT_EQ(terminal.cursor_row(), 4);

  // Row 2 drawn on: an empty row below is left out instead, and no notice.
  type("k");
  vt_screen shown(80, 24);
  // Each round feeds the whole output to a new model, so a control sequence that has arrived only
  // in part does no harm: the next round reads it complete.
  ASSERT_TRUE(child_->wait_until([&] {
    shown = vt_screen(80, 24);
    shown.feed(output());
    return shown.trimmed_row(2) == "TWO";
  })) << output();
  type("k");
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(output().find("80x24"), std::string::npos) << output();
  // The model still shows the last round of the wait, before the second key, so the scroll at the
  // program's end is not in it.
  EXPECT_EQ(shown.trimmed_row(1), "    BANNER");
  EXPECT_EQ(shown.trimmed_row(2), "TWO");
  EXPECT_EQ(shown.trimmed_row(5), "  FIVE");
  EXPECT_EQ(shown.trimmed_row(24), "FOOTER");
}

TEST_F(ScreenConsole, ResizeDuringAPauseShowsAtOnceAndThePauseGoesOn) {
  start([](console& c) {
    c.write_text("GO");
    const auto begin = std::chrono::steady_clock::now();
    c.delay_ms(1500);
    report(std::chrono::steady_clock::now() - begin >= 1500ms ? "slept" : "cut short");
    c.end_program(0);
  });
  ASSERT_TRUE(wait_for_output("GO"));
  ASSERT_TRUE(child_->resize(60, 20));
  ASSERT_TRUE(wait_for_output("60x20"));
  // The child reports after delay_ms returns, so an empty report at this point shows that the
  // pause was still running when the notice appeared.
  EXPECT_EQ(reports(), "") << "the notice came only after the pause";
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(reports(), "slept");
}

TEST_F(ScreenConsole, RepaintsTheWholeScreenAfterAResize) {
  start([](console& c) {
    c.cursor_goto(3, 10);
    c.set_text_attribute(attribute_inverse);
    c.write_text("TEXT");
    c.set_text_attribute(attribute_normal);
    static_cast<void>(c.read_key());
    c.write_text("more");
    c.end_program(0);
  });
  ASSERT_TRUE(wait_for_output("TEXT"));
  const std::size_t before_resize = output().size();
  ASSERT_TRUE(child_->resize(100, 30));
  // The search begins at the mark, because TEXT is already in the output once from before the
  // resize.
  ASSERT_TRUE(child_->wait_until(
      [&] { return output().find("TEXT", before_resize) != std::string::npos; }));
  type("q");
  EXPECT_EQ(finish(), 0);
  // A terminal that lost what it showed gets it back, and the writes go on
  // where they were.
  vt_screen terminal(100, 30);
  // A blank model given just the later bytes shows the right screen only if the redraw is complete
  // and does not rely on what was there.
  terminal.feed(output().substr(before_resize));
  EXPECT_EQ(terminal.trimmed_row(10), "  TEXTmore");
  EXPECT_TRUE(terminal.at(3, 10).inverse);
  // "more" starts at column 7 in normal video: the redraw of the reverse TEXT must not leave its
  // rendition on for later writes.
  EXPECT_FALSE(terminal.at(7, 10).inverse);
}

TEST_F(ScreenConsole, RunsTheProgramWithItsTailAsOneLiteralArgument) {
  const test_support::scratch_directory dir("screen_console");
  ASSERT_FALSE(dir.path().empty());
  const std::filesystem::path viewer = dir.path() / "PAGER.COM";
  // The script records its argument count, its first argument, the mask of signals it ignores and
  // its terminal settings, in this order, in args.txt.
  ASSERT_TRUE(write_file(viewer,
                         "#!/bin/sh\n"
                         "{ printf '%s\\n' \"$#\" \"$1\"\n"
                         "  sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status\n"
                         "  stty -a; } > args.txt\n"));
  ASSERT_EQ(::chmod(viewer.c_str(), 0755), 0);
  // Blanks, a semicolon, a variable, a star, quotes and a backslash: a shell on the way would
  // split or expand them.
  static constexpr std::string_view tail = " two  words;$HOME *'\"\\";
  start([&](console& c) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(91);
    // The first swap_vectors lends the terminal to the program and the second takes it back, so
    // the modes read after it must be raw again, reported as 'R'.
    c.swap_vectors();
    c.run_program("PAGER.COM", tail);
    c.swap_vectors();
    report_byte(c.last_run_error());
    termios modes{};
    ::tcgetattr(0, &modes);
    report_byte((modes.c_lflag & ICANON) != 0 ? 'C' : 'R');
    c.end_program(0);
  });
  EXPECT_EQ(finish(), 0) << output();
  EXPECT_EQ(reports(), std::string_view("\0R", 2));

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
  // Bit n - 1 of the mask stands for signal n. SIGINT is 2 and SIGQUIT is 3, so the bits tested
  // are 0x2 and 0x4.
  EXPECT_EQ(ignored_mask & ((1ull << (SIGINT - 1)) | (1ull << (SIGQUIT - 1))), 0u);
  // It ran with the terminal in its normal modes.
  std::vector<std::string> settings;
  for (std::string word; args >> word;) settings.push_back(word);
  for (const char* setting : {"icanon", "echo", "isig", "opost"}) {
    SCOPED_TRACE(setting);
    // stty writes a setting that is off with a dash in front, as in "-echo", so the match has to
    // be on the whole word.
    EXPECT_NE(std::find(settings.begin(), settings.end(), setting), settings.end());
  }
}

TEST_F(ScreenConsole, RunsACommandFoundOnTheSearchPathWithItsWords) {
  const test_support::scratch_directory dir("screen_console");
  ASSERT_FALSE(dir.path().empty());
  std::filesystem::create_directory(dir.path() / "bin");
  const std::filesystem::path viewer = dir.path() / "bin" / "view";
  ASSERT_TRUE(write_file(viewer, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> ran.txt\n"));
  ASSERT_EQ(::chmod(viewer.c_str(), 0755), 0);
  start([&](console& c) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(91);
    ::setenv("PATH", (dir.path() / "bin").c_str(), 1);
    const std::vector<std::vector<std::string>> commands = {
        {"view", "-R", " two  words;$HOME", "A.TXT"},
        {"bin/view", "x"},        // a slash: no search
        {"PAGER.COM", "x"},       // not on the path
        {},                       // no program
        {"view", std::string("A\0B", 3)},
    };
    for (const std::vector<std::string>& words : commands) {
      c.run_command(words);
      report_byte(c.last_run_error());
    }
    c.end_program(0);
  });
  EXPECT_EQ(finish(), 0) << output();
  EXPECT_EQ(reports(), std::string_view("\0\0\x02\x02\x02", 5));
  // printf repeats its format for each argument, giving the count and then the words, each with a
  // bar after it. Two runs are recorded, so the three commands that gave error 2 started nothing.
  EXPECT_EQ(read_file(dir.path() / "ran.txt"), "3|-R| two  words;$HOME|A.TXT|1|x|");
}

TEST_F(ScreenConsole, GivesTheDosErrorOfAProgramThatCannotStart) {
  const test_support::scratch_directory dir("screen_console");
  ASSERT_FALSE(dir.path().empty());
  ASSERT_TRUE(write_file(dir.path() / "PLAIN.TXT", "text\n"));
  ASSERT_EQ(::chmod((dir.path() / "PLAIN.TXT").c_str(), 0644), 0);
  // Executable by its mode, but neither a program image nor a script with a "#!" line, so it fails
  // later than PLAIN.TXT, which lacks the execute permission.
  ASSERT_TRUE(write_file(dir.path() / "JUNK.COM", "\x7f\x01junk\n"));
  ASSERT_EQ(::chmod((dir.path() / "JUNK.COM").c_str(), 0755), 0);
  std::filesystem::create_directory(dir.path() / "SUBDIR");
  struct run_case {
    const char* path;
    int dos_error;
  };
  // A missing file gives 2, a file without execute permission or a directory 5, a file in no known
  // format 11, and a path that leads through a plain file 3.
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
  EXPECT_EQ(finish(), 0) << output();
  ASSERT_EQ(reports().size(), std::size(cases) + 1);
  EXPECT_EQ(reports()[0], 0) << "before any run";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].path);
    // Shifted by one because the first report was made before any run.
    EXPECT_EQ(reports()[i + 1], cases[i].dos_error);
  }
}

// The child gets /dev/null opened the wrong way round as one of its standard streams, so that the
// write or the read fails at once. Standard error stays on the terminal, where the message is
// looked for.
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
    restart();
    start(
        [](console& c) {
          // This only adds to the pending bytes. The flush at the start of read_key writes them,
          // which is why the failed write is reported at read_key too.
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
    EXPECT_NE(output().find(fc.message), std::string::npos) << output();
    EXPECT_TRUE(same_modes(slave_modes(), child_->start_modes()));
  }
}

}  // namespace
