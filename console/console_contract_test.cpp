// One table of cases run against the test console and against the screen
// console on a pseudo-terminal, whose output a small terminal interpreter
// turns back into cells: both must end with the same screen, the same
// cursor and the same answers, so a program test never checks a screen
// that no user sees.

#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/fake_console.h"
#include "console/key_decoder.h"
#include "console/screen_child.h"
#include "console/vt_painter.h"
#include "console/vt_screen.h"
#include "text/cp437.h"

namespace {

using console_testing::fake_console;
using console_testing::screen_child;
using console_testing::vt_screen;

// What the reads of a case gave, in order: "[line]" or "<code>".
using answers = std::string;

struct contract_case {
  const char* name;
  // Typed at the terminal; then the input ends.
  std::string_view keys;
  // Whether read_line takes the keys; else read_key does.
  bool keys_for_lines;
  void (*body)(console&, answers&);
  std::string_view answered;
};

void line(console& c, answers& said, std::size_t capacity = 12) {
  said += "[" + c.read_line(capacity) + "]";
}

void prompt_and_line(console& c, answers& said) {
  c.cursor_goto(20, 3);
  c.write_text("Key: ");
  line(c, said);
}

void characters_until_the_end(console& c, answers& said) {
  for (int i = 0; i < 9; ++i) said += "<" + std::to_string(c.read_character()) + ">";
}

void keys_until_the_end(console& c, answers& said) {
  c.write_text("keys");
  for (int i = 0; i < 8; ++i) said += "<" + std::to_string(c.read_key()) + ">";
}

const contract_case cases[] = {
    // The key-word line.
    {"capacity, echo and Backspace", "ABCDEFGHIJKLMN\x7f\x7f\r", true, prompt_and_line,
     "[ABCDEFGHIJKL]"},
    {"past the capacity the line is shown whole", "ABCDEFGHIJKLMNOP\r", true,
     prompt_and_line, "[ABCDEFGHIJKL]"},
    {"kept up to the end of the row", "0123456789ABCDEF\r", true,
     [](console& c, answers& said) {
       c.cursor_goto(70, 5);
       line(c, said);
     },
     "[0123456789]"},
    {"a wide character that does not fit is not taken", "\u4E2D\u6587x\r", true,
     [](console& c, answers& said) {
       c.cursor_goto(77, 2);
       line(c, said);
     },
     "[\u4E2Dx]"},
    {"Backspace over wide and marked characters", "a\u4E2Db\x7f\x7f" "e\u0301\x7f\r", true,
     prompt_and_line, "[ae]"},
    {"marks as many as a cell holds, and none without a character",
     "\u0301e\u0301\u0302\u0303\u0304\r", true, prompt_and_line, "[e\u0301\u0302]"},
    {"Ctrl-U erases the line", "abc\x15" "de\r", true, prompt_and_line, "[de]"},
    {"Ctrl-W erases the last word and the blanks after it", "one two  \x17x\r", true,
     prompt_and_line, "[one x]"},
    {"Ctrl-W twice", "one\x17\x17two\r", true, prompt_and_line, "[two]"},
    {"controls, Esc and extended keys do not edit", "a\tb\x01\x1b[Ac\x1b" "d\x7f\u0085\r",
     true, prompt_and_line, "[abc]"},
    {"typed characters are kept as typed", "Gr\u00FC\u00DFe \u20AC\u4E2D\r", true,
     prompt_and_line, "[Gr\u00FC\u00DFe \u20AC\u4E2D]"},
    {"Enter alone, then the end of input inside a line", "\rabc", true,
     [](console& c, answers& said) {
       prompt_and_line(c, said);
       line(c, said);
       line(c, said);
     },
     "[][][]"},
    {"a line longer than the capacity", "abcdefgh\r", true,
     [](console& c, answers& said) { line(c, said, 3); }, "[abc]"},

    // Single keys.
    {"keys, a typed character as its code page 437 byte, and the end of input",
     "a\u00E9\u20AC\x1b[A\r\x1b" "b", false, keys_until_the_end,
     "<97><130><0><72><13><27><98><27>"},
    {"characters as their code points, whatever they are, and the arrows",
     "a\u00E9\u0416\u20AC\x1b[D\x1b[C\r", false, characters_until_the_end,
     "<97><233><1046><8364><0><75><0><77><13>"},

    // Writing.
    {"wrap at column 80 and line ends", "", true,
     [](console& c, answers&) {
       c.cursor_goto(79, 2);
       c.write_text("abc");
       c.write_line_end();
       c.write_char('d');
       c.cursor_goto(1, 5);
       c.write_text(std::string(80, 'x'));
       c.write_line_end();
       c.write_text("y");
     },
     ""},
    {"attributes", "", true,
     [](console& c, answers&) {
       c.set_text_attribute(attribute_inverse);
       c.cursor_goto(5, 3);
       c.write_text("INV");
       c.set_text_attribute(attribute_normal);
       c.write_text("n");
       c.set_text_attribute(attribute_inverse);
       c.write_line_end();
       c.write_text("x");
     },
     ""},
    {"clearing in reverse video", "", true,
     [](console& c, answers&) {
       c.write_text("gone");
       c.set_text_attribute(attribute_inverse);
       c.screen_clear();
       c.set_text_attribute(attribute_normal);
       c.write_text("x");
     },
     ""},
    {"cursor moves, and positions off the screen", "", true,
     [](console& c, answers&) {
       c.cursor_goto(10, 10);
       c.write_text("a");
       for (auto [column, row] : {std::pair{0, 5}, {81, 1}, {1, 26}, {-1, -1}}) {
         c.cursor_goto(column, row);
       }
       c.write_text("b");
       c.cursor_goto(80, 24);
       c.write_integer(7, 0);
     },
     ""},
    {"the last row scrolls", "", true,
     [](console& c, answers&) {
       c.write_text("top");
       c.cursor_goto(1, 2);
       c.write_text("second");
       c.cursor_goto(1, 25);
       c.write_text("last");
       c.write_line_end();
       c.write_text("new");
       c.cursor_goto(80, 25);
       c.write_text("z");
       c.write_text("after");
     },
     ""},
    {"widths count columns", "", true,
     [](console& c, answers&) {
       c.write_text("\u4E2D", 5);
       c.write_integer(-42, 6);
       c.write_text("e\u0301", 3);
       c.write_char('\xCD', 2);
     },
     ""},
    {"wide characters at the row end and half overwritten", "", true,
     [](console& c, answers&) {
       c.cursor_goto(80, 3);
       c.write_text("\u4E2Dx");
       c.cursor_goto(1, 6);
       c.write_text("\u4E2D\u6587");
       c.cursor_goto(2, 6);
       c.write_text("ab");
     },
     ""},
    {"a mark at the start of a row joins the row above", "", true,
     [](console& c, answers&) {
       c.cursor_goto(80, 2);
       c.write_text("e\u0301x");
       c.write_text("\u0301\u0302\u0303");
     },
     ""},
    {"controls and stray bytes as glyphs, unprintables as U+FFFD", "", true,
     [](console& c, answers&) {
       c.write_text(std::string_view("\x00\x01\x1b[2J\x07\x0d\x0a\xCD\x9B", 11));
       c.write_text("\u0085\u202E\u2028");
     },
     ""},
};

// The codes the screen console reads from these bytes.
std::u32string decoded(std::string_view bytes) {
  console_layer::key_decoder decoder;
  for (const char c : bytes) decoder.feed(static_cast<std::uint8_t>(c));
  decoder.quiet(console_layer::key_decoder::escape_wait_ms);
  std::u32string codes;
  while (decoder.has_code()) codes += decoder.take_code();
  return codes;
}

void script(fake_console& c, const contract_case& cc) {
  const std::u32string codes = decoded(cc.keys);
  if (cc.keys_for_lines) {
    if (!codes.empty()) c.type_line_keys(codes);
    return;
  }
  c.type_characters(codes);
}

// The terminal's screen once the program has drawn it: what the console
// writes as it gives the terminal back (from its reset on) is left out.
vt_screen shown(const std::string& output) {
  vt_screen terminal(console::columns, console::rows);
  terminal.feed(output.substr(0, output.rfind(console_layer::terminal_reset)));
  return terminal;
}

void expect_same_screen(const fake_console& fake, const vt_screen& terminal) {
  int differences = 0;
  for (int row = 1; row <= console::rows; ++row) {
    for (int column = 1; column <= console::columns; ++column) {
      const fake_console::cell& expected = fake.at(column, row);
      const vt_screen::cell& got = terminal.at(column, row);
      if (expected.text() == got.text &&
          (expected.attribute == attribute_inverse) == got.inverse) {
        continue;
      }
      if (++differences > 5) continue;
      ADD_FAILURE() << "column " << column << ", row " << row << ": test console \""
                    << expected.text() << "\" attribute " << int{expected.attribute}
                    << ", terminal \"" << got.text << "\"" << (got.inverse ? " inverse" : "");
    }
  }
  EXPECT_EQ(differences, 0);
  EXPECT_EQ(terminal.cursor_column(), fake.cursor_column());
  EXPECT_EQ(terminal.cursor_row(), fake.cursor_row());
  EXPECT_TRUE(terminal.unknown().empty()) << terminal.unknown().front();
}

TEST(ConsoleContract, TestConsoleAndTerminalAgree) {
  for (const contract_case& cc : cases) {
    SCOPED_TRACE(cc.name);
    fake_console fake;
    script(fake, cc);
    answers fake_said;
    cc.body(fake, fake_said);
    EXPECT_EQ(fake_said, cc.answered) << "test console";

    // The keys come from a pipe that ends after them, so the end of input
    // is part of every case.
    screen_child child;
    ASSERT_TRUE(child.ready());
    ASSERT_TRUE(child.start(
        [&](console& c) {
          answers said;
          cc.body(c, said);
          screen_child::report(said);
        },
        [&] {
          int keys[2];
          if (::pipe(keys) != 0) ::_exit(92);
          if (::write(keys[1], cc.keys.data(), cc.keys.size()) !=
              static_cast<ssize_t>(cc.keys.size())) {
            ::_exit(93);
          }
          ::close(keys[1]);
          ::dup2(keys[0], 0);
          ::close(keys[0]);
          // Output as in the raw mode the console sets on a terminal that
          // it reads from: no line end is mended on the way.
          termios modes{};
          ::tcgetattr(1, &modes);
          modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
          ::tcsetattr(1, TCSANOW, &modes);
        }));
    ASSERT_EQ(child.finish(), 0);
    EXPECT_EQ(child.reports(), cc.answered) << "screen console";
    expect_same_screen(fake, shown(child.output()));
  }
}

}  // namespace
