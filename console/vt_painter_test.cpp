// The painter in-process: a text screen drawn through it, and its bytes fed
// to the test terminal, which must then show what the screen holds. No
// pseudo-terminal, no child process.

#include "console/vt_painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/key_decoder.h"
#include "console/line_editor.h"
#include "console/text_screen.h"
#include "console/vt_screen.h"

namespace {

using console_layer::vt_painter;
using console_testing::vt_screen;

// Takes the painter's bytes whenever it asks for them to be written.
class collected_output final : public console_layer::painter_output {
 public:
  void attach(vt_painter& painter) { painter_ = &painter; }
  void flush(std::string_view /*place*/) override {
    written += painter_->pending();
    largest = std::max(largest, painter_->pending().size());
    painter_->pending().clear();
    ++flushes;
  }

  std::string written;
  int flushes = 0;
  std::size_t largest = 0;  // bytes of one write

 private:
  vt_painter* painter_ = nullptr;
};

// A screen of 80x25, its painter, and the terminal that gets the bytes, as
// the screen console has them once it has taken the terminal.
class painted_screen {
 public:
  explicit painted_screen(int terminal_columns = console::columns,
                          int terminal_rows = console::rows)
      : terminal(terminal_columns, terminal_rows) {
    output.attach(painter);
    painter.set_terminal_size(terminal_columns, terminal_rows);
    painter.terminal_taken();
  }

  // The drawing calls of a console.
  void go(int column, int row) { screen.move_to(column, row, &painter); }
  void attribute(std::uint8_t a) { screen.set_attribute(a, &painter); }
  void write(std::string_view text, int width = 0) { screen.write(text, width, &painter); }
  void line_end() { screen.line_end(&painter); }
  void clear() { screen.clear(&painter); }
  // The line typed as these bytes, edited as read_line edits it.
  void edit_line(std::string_view keys, std::size_t capacity = 12) {
    console_layer::key_decoder decoder;
    for (const char c : keys) decoder.feed(static_cast<std::uint8_t>(c));
    decoder.quiet(console_layer::key_decoder::escape_wait_ms);
    console_layer::line_editor editor(screen, &painter, capacity);
    while (decoder.has_code()) {
      if (editor.take(decoder.take_code())) return;
    }
  }

  // The terminal takes a new size and the painter is told, as after a
  // SIGWINCH.
  void resize_terminal(int columns, int rows) {
    terminal.resize(columns, rows);
    painter.set_terminal_size(columns, rows);
    painter.show_terminal_view();
  }

  // The bytes since the last call; the terminal gets them.
  std::string bytes() {
    output.flush("test");
    std::string written = std::exchange(output.written, {});
    terminal.feed(written);
    return written;
  }

  console_layer::text_screen screen;
  const console_layer::text_encoder encoder{true};
  collected_output output;
  vt_painter painter{screen, encoder, output};
  vt_screen terminal;
};

// The screen's row that a terminal row shows: on 24 rows, the screen
// without the row left out (0 for none).
int screen_row_of(int terminal_row, int left_out_row) {
  return left_out_row != 0 && terminal_row >= left_out_row ? terminal_row + 1 : terminal_row;
}

// Every cell of the terminal is the screen's cell it shows, or a blank
// past the screen; the cursor is where the screen's is.
void expect_terminal_shows_screen(painted_screen& s, int left_out_row = 0) {
  s.bytes();
  int differences = 0;
  for (int row = 1; row <= s.terminal.rows(); ++row) {
    const int screen_row = screen_row_of(row, left_out_row);
    for (int column = 1; column <= s.terminal.columns(); ++column) {
      const console_layer::text_screen::cell& expected = s.screen.at(column, screen_row);
      const vt_screen::cell& got = s.terminal.at(column, row);
      if (expected.text() == got.text &&
          (expected.attribute == attribute_inverse) == got.inverse) {
        continue;
      }
      if (++differences > 5) continue;
      ADD_FAILURE() << "terminal column " << column << ", row " << row << ": screen \""
                    << expected.text() << "\" attribute " << int{expected.attribute}
                    << ", terminal \"" << got.text << "\"" << (got.inverse ? " inverse" : "");
    }
  }
  EXPECT_EQ(differences, 0);
  EXPECT_EQ(s.terminal.cursor_column(), s.screen.cursor_column());
  EXPECT_EQ(s.terminal.cursor_row(), left_out_row != 0 && s.screen.cursor_row() > left_out_row
                                         ? s.screen.cursor_row() - 1
                                         : s.screen.cursor_row());
  EXPECT_TRUE(s.terminal.unknown().empty()) << s.terminal.unknown().front();
}

struct drawing_case {
  const char* name;
  void (*draw)(painted_screen&);
};

void prompt_and_line(painted_screen& s, std::string_view keys) {
  s.go(20, 3);
  s.write("Key: ");
  s.edit_line(keys);
}

// What the console contract's cases draw.
const drawing_case drawing_cases[] = {
    {"capacity, echo and Backspace",
     [](painted_screen& s) { prompt_and_line(s, "ABCDEFGHIJKLMN\x7f\x7f\r"); }},
    {"kept up to the end of the row",
     [](painted_screen& s) {
       s.go(70, 5);
       s.edit_line("0123456789ABCDEF\r");
     }},
    {"a wide character that does not fit is not taken",
     [](painted_screen& s) {
       s.go(77, 2);
       s.edit_line("\u4E2D\u6587x\r");
     }},
    {"Backspace over wide and marked characters",
     [](painted_screen& s) { prompt_and_line(s, "a\u4E2Db\x7f\x7f" "e\u0301\x7f\r"); }},
    {"marks as many as a cell holds",
     [](painted_screen& s) { prompt_and_line(s, "\u0301e\u0301\u0302\u0303\u0304\r"); }},
    {"Ctrl-U and Ctrl-W", [](painted_screen& s) { prompt_and_line(s, "abc\x15one two  \x17x\r"); }},
    {"wrap at column 80 and line ends",
     [](painted_screen& s) {
       s.go(79, 2);
       s.write("abc");
       s.line_end();
       s.write("d");
       s.go(1, 5);
       s.write(std::string(80, 'x'));
       s.line_end();
       s.write("y");
     }},
    {"attributes",
     [](painted_screen& s) {
       s.attribute(attribute_inverse);
       s.go(5, 3);
       s.write("INV");
       s.attribute(attribute_normal);
       s.write("n");
       s.attribute(attribute_inverse);
       s.line_end();
       s.write("x");
     }},
    {"clearing in reverse video",
     [](painted_screen& s) {
       s.write("gone");
       s.attribute(attribute_inverse);
       s.clear();
       s.attribute(attribute_normal);
       s.write("x");
     }},
    {"cursor moves, and positions off the screen",
     [](painted_screen& s) {
       s.go(10, 10);
       s.write("a");
       for (auto [column, row] : {std::pair{0, 5}, {81, 1}, {1, 26}, {-1, -1}}) s.go(column, row);
       s.write("b");
       s.go(80, 24);
       s.write("7");
     }},
    {"the last row scrolls",
     [](painted_screen& s) {
       s.write("top");
       s.go(1, 2);
       s.write("second");
       s.go(1, 25);
       s.write("last");
       s.line_end();
       s.write("new");
       s.go(80, 25);
       s.write("z");
       s.write("after");
     }},
    {"the last row scrolls in reverse video",
     [](painted_screen& s) {
       s.go(1, 25);
       s.attribute(attribute_inverse);
       s.write("last");
       s.line_end();
       s.write("new");
     }},
    {"widths count columns",
     [](painted_screen& s) {
       s.write("\u4E2D", 5);
       s.write("-42", 6);
       s.write("e\u0301", 3);
       s.write("\xCD", 2);
     }},
    {"wide characters at the row end and half overwritten",
     [](painted_screen& s) {
       s.go(80, 3);
       s.write("\u4E2Dx");
       s.go(1, 6);
       s.write("\u4E2D\u6587");
       s.go(2, 6);
       s.write("ab");
     }},
    {"a mark at the start of a row joins the row above",
     [](painted_screen& s) {
       s.go(80, 2);
       s.write("e\u0301x");
       s.write("\u0301\u0302\u0303");
     }},
    {"a mark joins a character the cursor has left",
     [](painted_screen& s) {
       s.go(5, 4);
       s.attribute(attribute_inverse);
       s.write("\u4E2D");
       s.attribute(attribute_normal);
       s.go(5, 4);
       s.write("\u0301");
       s.go(20, 9);
     }},
    {"controls and stray bytes as glyphs, unprintables as U+FFFD",
     [](painted_screen& s) {
       s.write(std::string_view("\x00\x01\x1b[2J\x07\x0d\x0a\xCD\x9B", 11));
       s.write("\u0085\u202E\u2028");
     }},
};

TEST(VtPainter, TerminalShowsWhatTheScreenHolds) {
  // A taller and wider terminal shows the screen in its top-left corner.
  for (const auto& [columns, rows] : {std::pair{80, 25}, {100, 30}}) {
    for (const drawing_case& dc : drawing_cases) {
      SCOPED_TRACE(std::string(dc.name) + " on " + std::to_string(columns) + "x" +
                   std::to_string(rows));
      painted_screen s(columns, rows);
      dc.draw(s);
      expect_terminal_shows_screen(s);
    }
  }
}

TEST(VtPainter, WritesEachChangeAsItsBytes) {
  struct bytes_case {
    const char* name;
    void (*draw)(painted_screen&);
    std::string_view expected;
  };
  static const bytes_case cases[] = {
      {"control bytes and 205 in reverse video",
       [](painted_screen& s) {
         s.go(5, 3);
         s.attribute(attribute_inverse);
         s.write(std::string_view("\x01\x1b\x07\r\xcd", 5));
         s.attribute(attribute_normal);
         s.write("-42", 5);
       },
       "\x1b[3;5H\x1b[0;7m\u263a\u2190\u2022\u266a\u2550\x1b[0m  -42"},
      {"past column 80 and a line end",
       [](painted_screen& s) {
         s.go(79, 2);
         s.write("abc");
         s.line_end();
         s.write("d", 2);
       },
       "\x1b[2;79H\x1b[0mab\r\nc\r\n d"},
      {"clear homes the cursor",
       [](painted_screen& s) {
         s.clear();
         s.write("x");
       },
       "\x1b[0m\x1b[H\x1b[2J\x1b[1;1Hx"},
      {"an edited line past its capacity",
       [](painted_screen& s) {
         s.go(1, 5);
         s.write("READY");
         s.edit_line("ab\x7f" "cde\x08" "f\r", 3);
       },
       "\x1b[5;1H\x1b[0mREADYab\x1b[5;7H \x1b[5;7Hcde\x1b[5;9H \x1b[5;9Hf\r\n"},
  };
  for (const bytes_case& bc : cases) {
    SCOPED_TRACE(bc.name);
    painted_screen s;
    bc.draw(s);
    EXPECT_EQ(s.bytes(), bc.expected);
  }
}

TEST(VtPainter, TooSmallTerminalShowsTheNoticeInItsMiddle) {
  struct notice_case {
    int columns;
    int rows;
    // Terminal rows from the notice's first, with the blanks before them.
    int top;
    std::vector<std::string> lines;
  };
  const notice_case cases[] = {
      {60, 20, 10,
       {" The screen needs a terminal of at least 80x24; this one is",
        std::string(27, ' ') + "60x20."}},
      {79, 25, 13,
       {std::string(7, ' ') + "The screen needs a terminal of at least 80x24; this one is 79x25."}},
      {80, 23, 12,
       {std::string(7, ' ') + "The screen needs a terminal of at least 80x24; this one is 80x23."}},
      // A word longer than a line is cut, and lines past the last row go.
      {5, 3, 1, {" The", "scree", "  n"}},
      {1, 1, 1, {"T"}},
  };
  for (const notice_case& nc : cases) {
    SCOPED_TRACE(std::to_string(nc.columns) + "x" + std::to_string(nc.rows));
    painted_screen s(nc.columns, nc.rows);
    s.go(1, 1);
    s.write("hidden");
    s.bytes();
    for (int row = 1; row <= nc.rows; ++row) {
      const int line = row - nc.top;
      const bool in_notice = line >= 0 && line < static_cast<int>(nc.lines.size());
      EXPECT_EQ(s.terminal.trimmed_row(row),
                in_notice ? nc.lines[static_cast<std::size_t>(line)] : "")
          << "row " << row;
    }
    // The cursor waits below it; what the program draws meanwhile stays
    // on the screen alone.
    EXPECT_EQ(s.terminal.cursor_column(), 1);
    EXPECT_EQ(s.terminal.cursor_row(),
              std::min(nc.top + static_cast<int>(nc.lines.size()), nc.rows));
    EXPECT_EQ(s.screen.trimmed_row(1), "hidden");
    EXPECT_EQ(s.bytes(), "");
  }
}

TEST(VtPainter, On24RowsLeavesOutARowThatHoldsNothing) {
  painted_screen s(80, 24);
  s.go(5, 1);
  s.attribute(attribute_inverse);
  s.write("BANNER");
  s.attribute(attribute_normal);
  s.line_end();
  s.write("   ");  // blanks on row 2 change nothing
  s.line_end();    // rows 2 and 3 share a terminal row
  s.write("THREE");
  s.go(3, 5);
  s.write("FIVE");
  s.go(1, 25);
  s.write("FOOTER");
  s.go(7, 5);
  ASSERT_NO_FATAL_FAILURE(expect_terminal_shows_screen(s, 2));
  EXPECT_EQ(s.terminal.trimmed_row(2), "THREE");
  EXPECT_EQ(s.terminal.trimmed_row(24), "FOOTER");

  // Drawn on row 2: the lowest empty row is left out in its place, and the
  // text goes on after the glyph that changed the view.
  s.go(1, 2);
  s.write("TWO");
  ASSERT_NO_FATAL_FAILURE(expect_terminal_shows_screen(s, 24));
  EXPECT_EQ(s.terminal.trimmed_row(2), "TWO");
  EXPECT_EQ(s.terminal.trimmed_row(24), "FOOTER");
  // The same view on 24 rows of any width, and the whole screen on 25.
  for (const auto& [columns, rows] : {std::pair{81, 24}, {80, 25}, {80, 24}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    s.resize_terminal(columns, rows);
    ASSERT_NO_FATAL_FAILURE(expect_terminal_shows_screen(s, rows == 24 ? 24 : 0));
  }

  // Only a screen with no empty row needs the notice, and a clear ends it.
  for (int row = 1; row <= 25; ++row) {
    s.go(10, row);
    s.write("x");
  }
  const std::string notice =
      std::string(7, ' ') + "The screen needs a terminal of at least 80x24; this one is 80x24.";
  s.bytes();
  EXPECT_EQ(s.terminal.trimmed_row(12), notice);
  s.clear();
  s.go(1, 3);
  s.write("again");
  ASSERT_NO_FATAL_FAILURE(expect_terminal_shows_screen(s, 2));
}

TEST(VtPainter, On24RowsALineEndOntoTheRowLeftOutScrollsNothing) {
  // Two lines from the top, as a report that names what failed: the last
  // row is left out, and a line end onto it stays on the terminal's last.
  painted_screen s(80, 24);
  s.clear();
  s.write("first");
  s.line_end();
  s.write("second");
  s.line_end();
  s.line_end();
  ASSERT_NO_FATAL_FAILURE(expect_terminal_shows_screen(s, 25));
  s.go(1, 24);
  s.write("row 24");
  s.line_end();
  s.go(3, 3);
  ASSERT_NO_FATAL_FAILURE(expect_terminal_shows_screen(s, 25));
  s.go(1, 25);
  s.line_end();  // from the row left out: the screen scrolls, the top row goes
  s.go(3, 3);
  ASSERT_NO_FATAL_FAILURE(expect_terminal_shows_screen(s, 2));
  EXPECT_EQ(s.terminal.trimmed_row(1), "second");
  EXPECT_EQ(s.terminal.trimmed_row(22), "row 24");
}

TEST(VtPainter, RepaintsTheWholeScreenAfterAResize) {
  painted_screen s(60, 20);
  s.go(3, 10);
  s.attribute(attribute_inverse);
  s.write("TEXT");
  s.attribute(attribute_normal);
  s.go(1, 25);
  s.write("FOOTER");
  s.go(7, 10);
  s.resize_terminal(100, 30);
  ASSERT_NO_FATAL_FAILURE(expect_terminal_shows_screen(s));
  // The writes go on where they were.
  s.write("more");
  ASSERT_NO_FATAL_FAILURE(expect_terminal_shows_screen(s));
  EXPECT_EQ(s.terminal.trimmed_row(10), "  TEXTmore");

  // A screen that fills the terminal, at the terminal's every size.
  s.painter.fill_terminal();
  for (const auto& [columns, rows] : {std::pair{100, 30}, {50, 10}, {1, 1}, {120, 40}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    s.screen.resize(columns, rows);
    s.resize_terminal(columns, rows);
    ASSERT_NO_FATAL_FAILURE(expect_terminal_shows_screen(s));
    s.go(columns, rows);
    s.write("\u4E2Dz");
    ASSERT_NO_FATAL_FAILURE(expect_terminal_shows_screen(s));
  }
}

TEST(VtPainter, AChangeTooLargeForOneWriteGoesOutInParts) {
  painted_screen s;
  const std::string page(80 * 24, '\xB0');  // three bytes each in UTF-8
  for (int i = 0; i < 20; ++i) {
    s.go(1, 1);
    s.write(page);
  }
  EXPECT_GT(s.output.flushes, 0) << "written while the change was made";
  ASSERT_NO_FATAL_FAILURE(expect_terminal_shows_screen(s));
  // No write larger than 64 KiB and a glyph.
  EXPECT_LE(s.output.largest, std::size_t{(1 << 16) + 4});
}

}  // namespace
