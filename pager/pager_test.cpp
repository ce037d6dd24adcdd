/*
 * Runs the pager on a scripted console with files held in memory, and the system's file reader on
 * real files in a scratch directory. A test queues its keys and resizes first, since run_pager()
 * returns only after the viewer has ended. On the way the console copies its screen at each key
 * read, and the tests check the last copy, because leaving blanks the screen itself. The layout
 * and search tests go through view(), which turns one list of numbers into keys and resizes; the
 * tests of failures and of the command line set up the reader and the keys themselves.
 */
#include "pager/pager.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "console/fake_console.h"
#include "testing/files.h"
#include "testing/scratch_directory.h"
#include "text/cp437.h"

namespace {

using console_testing::fake_console;
using test_support::bytes_of;

// "line 1\n" to "line n\n".
std::string numbered_lines(int n) {
  std::string text;
  for (int k = 1; k <= n; ++k) text += "line " + std::to_string(k) + "\n";
  return text;
}

// Answers the pager from two maps instead of the disk. A name in failures gives that result even
// if files holds it too, and a name in neither is not_found. It sets no limit on size, so the
// pager's own check can be tested with it.
class memory_reader final : public text_reader {
 public:
  // std::less<> lets find() take the string_view as it is, without building a string for the
  // lookup.
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> files;
  std::map<std::string, read_result, std::less<>> failures;
  // What has_room grants, in bytes.
  std::size_t room = static_cast<std::size_t>(-1);

  read_result read_file(std::string_view name, nothrow_array<std::uint8_t>& bytes) override {
    if (const auto f = failures.find(name); f != failures.end()) return f->second;
    const auto it = files.find(name);
    if (it == files.end()) return read_result::not_found;
    // The pager's arrays report a failed allocation by their return value, which becomes a read
    // failure here.
    if (!bytes.allocate(it->second.size())) return read_result::failed;
    std::copy(it->second.begin(), it->second.end(), bytes.data());
    return read_result::ok;
  }
  // With the default room, the largest size_t, every request is granted; with room 0 any request
  // of one byte or more is refused.
  bool has_room(std::size_t bytes) override { return bytes <= room; }
};

// Keeps the screen as it stood each time the viewer waited for a key: the
// viewer clears it when it ends.
class watched_console final : public fake_console {
 public:
  using fake_console::fake_console;
  // The copy is made before the key is taken, so it shows the effect of all earlier keys and none
  // of this one. With the keys down, down the last copy is made at the read that gets the closing
  // Esc, and shows both steps.
  std::uint8_t read_key() override {
    seen = *this;  // the fake_console part only
    return fake_console::read_key();
  }
  // Of the base type, as a class cannot hold a member of its own type.
  fake_console seen;
};

// A key as the tests script it: an extended key is 0x100 + its code.
constexpr int ext(std::uint8_t code) { return 0x100 + code; }

// Views the one file name holding text, with the scripted keys; the fake
// console answers Esc once they run out.
// A resize of the terminal as the tests script it: 0x10000 * columns + rows.
constexpr int resize_to(int columns, int rows) { return 0x10000 * columns + rows; }

int view(watched_console& con, std::string_view name, std::string_view text,
         const std::vector<int>& keys = {}) {
  // The three ranges do not overlap: plain keys lie below 0x100, extended keys from 0x100 to 0x1FF
  // and resizes from 0x10000 up. resize_to(40, 10) is 0x28000A, which divides into 40 columns and
  // a remainder of 10 rows.
  for (const int key : keys) {
    if (key >= 0x10000) {
      con.resize_terminal(key / 0x10000, key % 0x10000);
    } else if (key >= 0x100) {
      con.press_extended(static_cast<std::uint8_t>(key - 0x100));
    } else {
      // typed() makes its numbers from char, so where char is signed the byte 0x82 arrives as
      // -126. It then falls through to this branch, and the cast turns it back into 0x82.
      con.type_keys({static_cast<std::uint8_t>(key)});
    }
  }
  memory_reader files;
  files.files[std::string(name)] = bytes_of(text);
  return run_pager(con, name, files);
}

// The status line is the last row of whatever size the screen had at the last key read, so this
// also works after a resize.
std::string status(const watched_console& con) {
  return con.seen.row_text(con.seen.screen().rows());
}

bool has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(Pager, ShowsFirstScreenWithStatusLine) {
  watched_console con;
  EXPECT_EQ(view(con, "NOTES.TXT", numbered_lines(30)), 0);

  for (int row = 1; row <= 24; ++row) {
    EXPECT_EQ(con.seen.trimmed_row(row), "line " + std::to_string(row));
    EXPECT_EQ(con.seen.at(1, row).attribute, attribute_normal);
  }
  EXPECT_EQ(status(con).substr(0, 11), " NOTES.TXT ");
  EXPECT_TRUE(has(status(con), "Lines 1-24 of 30")) << status(con);
  EXPECT_TRUE(has(status(con), "Esc or Q leaves")) << status(con);
  // Inverse from column 1 to 79; the last cell of the screen is never written,
  // as writing it would scroll.
  for (int column = 1; column < console::columns; ++column) {
    EXPECT_EQ(con.seen.at(column, 25).attribute, attribute_inverse) << column;
  }
  EXPECT_EQ(con.seen.at(80, 25).attribute, attribute_normal);
  // The attribute the console would write with next, not that of a cell: drawing the inverse
  // status line must not leave inverse switched on.
  EXPECT_EQ(con.seen.attribute(), attribute_normal);

  // Leaving blanks the screen and ends the program with 0.
  for (int row = 1; row <= console::rows; ++row) EXPECT_EQ(con.trimmed_row(row), "") << row;
  EXPECT_EQ(con.attribute(), attribute_normal);
  EXPECT_EQ(con.exit_code, 0);
  // The index below is size() - 2, which would wrap round to a huge number with fewer than two
  // events.
  ASSERT_GE(con.events.size(), 2u);
  EXPECT_EQ(con.events[con.events.size() - 2], "clear");
  EXPECT_EQ(con.events.back(), "end 0");
}

TEST(Pager, KeysMoveAndClampThePage) {
  // 100 lines: the last full page starts at line 77.
  struct key_case {
    const char* name;
    std::vector<int> keys;
    int first_line;
  };
  const int down = ext(extended_key::down);
  const int up = ext(extended_key::up);
  const int page_down = ext(extended_key::page_down);
  const int page_up = ext(extended_key::page_up);
  const int home = ext(extended_key::home);
  const int end = ext(extended_key::end);
  // A page is 24 rows. Four spaces go from 1 to 25, 49 and 73, and the fourth stops at 77 instead
  // of 97; Page Up from there gives 53. In the cases that leave, the down after the leaving key
  // must have no effect. ext(59) arrives as two codes, and neither may be taken for a key of its
  // own.
  const key_case cases[] = {
      {"down", {down}, 2},
      {"down down up", {down, down, up}, 2},
      {"up at the top", {up}, 1},
      {"page down", {page_down}, 25},
      {"space", {' '}, 25},
      {"page down, up", {page_down, up}, 24},
      {"page down, page up", {page_down, page_up}, 1},
      {"page up at the top", {page_up}, 1},
      {"page up near the top", {down, down, page_up}, 1},
      {"paging past the end", {' ', ' ', ' ', ' '}, 77},
      {"end", {end}, 77},
      {"down at the end", {end, down}, 77},
      {"space at the end", {end, ' '}, 77},
      {"end, page up", {end, page_up}, 53},
      {"end, home", {end, home}, 1},
      {"other keys do nothing", {'x', key_enter, 0x01, ext(59), down}, 2},
      {"q leaves", {'q', down}, 1},
      {"Q leaves", {'Q', down}, 1},
      {"Esc leaves", {key_escape, down}, 1},
  };
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new console for each case, so that no key, screen or exit code is carried over from the
    // one before.
    watched_console con;
    EXPECT_EQ(view(con, "LONG.TXT", numbered_lines(100), c.keys), 0);
    EXPECT_EQ(con.seen.trimmed_row(1), "line " + std::to_string(c.first_line));
    EXPECT_EQ(con.seen.trimmed_row(24), "line " + std::to_string(c.first_line + 23));
    const std::string position = "Lines " + std::to_string(c.first_line) + "-" +
                                 std::to_string(c.first_line + 23) + " of 100";
    EXPECT_TRUE(has(status(con), position)) << status(con);
    EXPECT_EQ(con.exit_code, 0);
  }
}

TEST(Pager, ShortFileStaysOnItsOnePage) {
  const std::vector<int> keys = {ext(extended_key::end), ext(extended_key::page_down), ' ',
                                 ext(extended_key::down)};
  watched_console con;
  EXPECT_EQ(view(con, "SHORT.TXT", "one\ntwo\nthree\n", keys), 0);
  EXPECT_EQ(con.seen.trimmed_row(1), "one");
  EXPECT_EQ(con.seen.trimmed_row(3), "three");
  for (int row = 4; row <= 24; ++row) EXPECT_EQ(con.seen.trimmed_row(row), "") << row;
  EXPECT_TRUE(has(status(con), "Lines 1-3 of 3")) << status(con);
}

TEST(Pager, LaysOutLines) {
  struct layout_case {
    const char* name;
    std::string text;
    std::vector<std::string> rows;  // trimmed; the row after them is blank
    const char* position;
  };
  const std::string cols80(80, 'a');
  // A tab goes to the next multiple of 8: after one character it fills 7 cells, after eight it
  // fills 8. In the wide character case 39 letters and the tab make 40 columns, the wide character
  // 42 and the 37 letters 79, so the second wide character, needing two, moves down whole. One
  // byte that is not UTF-8 decides for the whole file, so C3 A9 is then shown as two characters.
  // The literal is split after \xE1 because the e that follows would be read as another hex digit.
  const layout_case cases[] = {
      {"last line without a line end", "one\ntwo", {"one", "two"}, "Lines 1-2 of 2"},
      {"empty lines count", "\n\nx\n", {"", "", "x"}, "Lines 1-3 of 3"},
      {"tab stops every 8 columns", "a\tb\nabcdefgh\tX\n\t\tZ",
       {"a       b", "abcdefgh        X", "                Z"}, "Lines 1-3 of 3"},
      {"\\r dropped before \\n only", "ab\r\ncd\rx\r\n",
       {"ab", "cd\u266Ax"}, "Lines 1-2 of 2"},
      {"long line wraps", cols80 + "bcd\nnext",
       {cols80, "bcd", "next"}, "Lines 1-2 of 2"},
      {"80 columns exactly do not wrap", cols80 + "\n" + cols80 + "\r\nx",
       {cols80, cols80, "x"}, "Lines 1-3 of 3"},
      {"tab that reaches column 80 wraps what follows",
       std::string(76, 'a') + "\tY", {std::string(76, 'a'), "Y"}, "Lines 1-1 of 1"},
      {"empty file", "", {}, "empty file"},
      // A file of valid UTF-8 is shown as UTF-8, any other as code page 437.
      {"UTF-8", "Gr\u00FC\u00DFe: Caf\u00E9\n\u4E2D\u6587 e\u0301\u0007!",
       {"Gr\u00FC\u00DFe: Caf\u00E9", "\u4E2D\u6587 e\u0301\u2022!"}, "Lines 1-2 of 2"},
      {"wide characters take two columns, and wrap whole",
       std::string(39, 'a') + "\t\u4E2D" + std::string(37, 'b') + "\u6587z",
       {std::string(39, 'a') + " \u4E2D" + std::string(37, 'b'), "\u6587z"}, "Lines 1-1 of 1"},
      {"a mark stays with its character at the wrap", cols80 + "\u0301b",
       {cols80 + "\u0301", "b"}, "Lines 1-1 of 1"},
      {"a byte order mark is not shown", "\xEF\xBB\xBFtext", {"text"}, "Lines 1-1 of 1"},
      {"not UTF-8: every byte in code page 437", "Gr\x81\xE1" "e \xC3\xA9\xCD",
       {"Gr\u00FC\u00DFe \u251C\u2310\u2550"}, "Lines 1-1 of 1"},
      // As the table library reads values: a character cut at the end is
      // dropped, and C1 controls are no text a writer stores.
      {"UTF-8 cut in its last character", "Caf\u00E9\n\u4E2D\xE6\x96",
       {"Caf\u00E9", "\u4E2D"}, "Lines 1-2 of 2"},
      {"a C1 control: code page 437", "Caf\u00E9\xC2\x85", {"Caf\u251C\u2310\u252C\u00E0"},
       "Lines 1-1 of 1"},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.name);
    watched_console con;
    EXPECT_EQ(view(con, "T.TXT", c.text), 0);
    for (std::size_t k = 0; k < c.rows.size(); ++k) {
      EXPECT_EQ(con.seen.trimmed_row(static_cast<int>(k) + 1), c.rows[k]) << "row " << k + 1;
    }
    // The row after the expected ones must be blank, or a layout that adds a row would pass. For
    // the empty file this is row 1.
    EXPECT_EQ(con.seen.trimmed_row(static_cast<int>(c.rows.size()) + 1), "");
    EXPECT_TRUE(has(status(con), c.position)) << status(con);
  }
}

// 253 bytes remain, which fill three rows of 80 and 13 cells of a fourth. Bytes from 0x80 up in
// plain order are not valid UTF-8, so the file is shown in code page 437 with one cell for each
// byte.
TEST(Pager, PassesControlAndHighBytesThrough) {
  // Every byte but tab, line feed and carriage return, on one wrapped line.
  std::string text;
  for (int b = 0; b < 256; ++b) {
    if (b != '\t' && b != '\n' && b != '\r') text.push_back(static_cast<char>(b));
  }
  watched_console con;
  EXPECT_EQ(view(con, "BYTES.BIN", text), 0);
  for (std::size_t k = 0; k < text.size(); ++k) {
    // Byte 79 is in column 80 of row 1 and byte 80 in column 1 of row 2.
    const int column = static_cast<int>(k % 80) + 1;
    const int row = static_cast<int>(k / 80) + 1;
    EXPECT_EQ(con.seen.at(column, row).character,
              text::cp437_to_unicode(static_cast<std::uint8_t>(text[k])))
        << "byte " << k;
  }
  EXPECT_TRUE(has(status(con), "Lines 1-1 of 1")) << status(con);
}

TEST(Pager, WrappedRowsScrollOneByOne) {
  watched_console con;
  const std::string text = std::string(200, 'w') + "\n" + numbered_lines(40);
  EXPECT_EQ(view(con, "WIDE.TXT", text, {ext(extended_key::down), ext(extended_key::down)}), 0);
  EXPECT_EQ(con.seen.trimmed_row(1), std::string(40, 'w'));
  EXPECT_EQ(con.seen.trimmed_row(2), "line 1");
  // The top row belongs to file line 1; rows 2 to 24 show lines 2 to 24.
  EXPECT_TRUE(has(status(con), "Lines 1-24 of 41")) << status(con);
}

TEST(Pager, StatusLineCutsALongNameAndKeepsThePosition) {
  // Longer than the whole row, so the name has to give way to the position and the hint.
  const std::string name(120, 'N');
  watched_console con;
  EXPECT_EQ(view(con, name, "x\n"), 0);
  const std::string line = status(con);
  EXPECT_EQ(line.substr(0, 2), " N");
  EXPECT_TRUE(has(line, "Lines 1-1 of 1  100%   / ? search   Esc or Q leaves")) << line;
  EXPECT_EQ(con.seen.at(80, 25).character, ' ');
}

// Typed characters as script keys.
std::vector<int> typed(std::string_view text) { return {text.begin(), text.end()}; }

// The left script is taken by value and extended, so both operands stay as they were and several
// scripts can be joined in one expression.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Pager, FillsTheTerminalItHas) {
  struct size_case {
    int columns;
    int rows;
    const char* position;  // on the status line
  };
  const size_case cases[] = {
      {80, 25, "Lines 1-24 of 100  24%   / ? search   Esc or Q leaves"},
      {120, 40, "Lines 1-39 of 100  39%   / ? search   Esc or Q leaves"},
      {60, 20, "Lines 1-19 of 100  19%   / ? search   Q leaves"},
      {30, 8, "Lines 1-7 of 100 7%"},
      {20, 5, "Lines 1-4 of 100"},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    watched_console con(c.columns, c.rows);
    EXPECT_EQ(view(con, "N.TXT", numbered_lines(100)), 0);
    ASSERT_EQ(con.seen.screen().columns(), c.columns);
    ASSERT_EQ(con.seen.screen().rows(), c.rows);
    for (int row = 1; row < c.rows; ++row) {
      EXPECT_EQ(con.seen.trimmed_row(row), "line " + std::to_string(row));
    }
    EXPECT_TRUE(has(status(con), c.position)) << status(con);
    // Inverse up to the column before the last, whose cell is never written.
    for (int column = 1; column < c.columns; ++column) {
      EXPECT_EQ(con.seen.at(column, c.rows).attribute, attribute_inverse) << column;
    }
    EXPECT_EQ(con.seen.at(c.columns, c.rows).attribute, attribute_normal);
  }
}

TEST(Pager, WrapsAtTheTerminalsWidthWithTabsEvery8Columns) {
  watched_console con(60, 20);
  // At 60 columns the 130 letters take rows of 60, 60 and 10. In the third line the first wide
  // character and the 57 letters take 59 columns, which leaves one column where the last character
  // needs two.
  const std::string text = std::string(130, 'a') + "\n" + std::string(53, 'b') + "\tc\td\n" +
                           "\u4E2D" + std::string(57, 'e') + "\u6587\r\nend";
  EXPECT_EQ(view(con, "W.TXT", text), 0);
  EXPECT_EQ(con.seen.trimmed_row(1), std::string(60, 'a'));
  EXPECT_EQ(con.seen.trimmed_row(2), std::string(60, 'a'));
  EXPECT_EQ(con.seen.trimmed_row(3), std::string(10, 'a'));
  // The tab at column 54 stops at 56; the one at 58 fills the row, as a
  // terminal's last tab stop does.
  EXPECT_EQ(con.seen.trimmed_row(4), std::string(53, 'b') + "   c");
  EXPECT_EQ(con.seen.trimmed_row(5), "d");
  // A wide character that does not fit goes to the next row whole.
  EXPECT_EQ(con.seen.trimmed_row(6), "\u4E2D" + std::string(57, 'e'));
  EXPECT_EQ(con.seen.trimmed_row(7), "\u6587");
  EXPECT_EQ(con.seen.trimmed_row(8), "end");
  EXPECT_TRUE(has(status(con), "Lines 1-4 of 4")) << status(con);
}

TEST(Pager, ResizeLaysTheTextOutAgainKeepingTheTopLine) {
  const std::string text = std::string(200, 'w') + "\n" + numbered_lines(99);
  const int down = ext(extended_key::down);
  struct resize_case {
    const char* name;
    std::vector<int> keys;
    int columns;
    int rows;
    std::string first_row;
    const char* position;
  };
  const resize_case cases[] = {
      {"to 40x10, then back to 80x25", {down, down, down, down, resize_to(40, 10), resize_to(80, 25)},
       80, 25, "line 2", "Lines 3-26 of 100"},
      {"smaller", {down, down, down, down, resize_to(40, 10)}, 40, 10, "line 2", "Lines 3-11"},
      // The top row was the second of the long line: its row at the new
      // width, the row holding its first byte.
      {"in a wrapped line", {down, resize_to(50, 10)}, 50, 10, std::string(50, 'w'),
       "Lines 1-"},
      {"larger than the file", {ext(extended_key::end), resize_to(120, 200)}, 120, 200,
       std::string(120, 'w'), "Lines 1-100 of 100"},
      {"down to 20x5", {down, down, down, down, down, resize_to(20, 5)}, 20, 5, "line 3",
       "Lines 4-7"},
  };
  for (const resize_case& c : cases) {
    SCOPED_TRACE(c.name);
    watched_console con;
    EXPECT_EQ(view(con, "R.TXT", text, c.keys), 0);
    EXPECT_EQ(con.seen.screen().columns(), c.columns);
    EXPECT_EQ(con.seen.screen().rows(), c.rows);
    EXPECT_EQ(con.seen.trimmed_row(1), c.first_row);
    EXPECT_TRUE(has(status(con), c.position)) << status(con);
  }
}

TEST(Pager, KeepsWorkingOnTheSmallestTerminals) {
  // The text holds what is hardest to place in one column: a line that wraps many times, a
  // character two columns wide and a tab.
  const std::string text = std::string(30, 'w') + "\n\u4E2D\tx\n" + numbered_lines(20);
  // Moves, searches in both directions and resizes down to one column or one row. Only getting
  // through the script counts here, not what the screen shows.
  const std::vector<int> keys = std::vector<int>{ext(extended_key::down), ext(extended_key::end),
                                                 ' ', ext(extended_key::page_up)} +
                                typed("/line\rnnN?w\r") +
                                std::vector<int>{resize_to(1, 1), ext(extended_key::end),
                                                 resize_to(3, 2), 'G', resize_to(2, 1), 'g'};
  for (const auto& [columns, rows] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{10, 1}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    watched_console con(columns, rows);
    EXPECT_EQ(view(con, "T.TXT", text, keys + std::vector<int>{'q'}), 0);
    // The console answers Esc when the script is used up, so the pager would end with 0 even if it
    // had missed the q. This flag tells the two endings apart.
    EXPECT_FALSE(con.keys_ran_out);
  }
}

TEST(Pager, GoesToTheStartAndTheEnd) {
  struct key_case {
    std::vector<int> keys;
    int first_line;
  };
  const key_case cases[] = {
      {{'G'}, 77},
      {{'G', 'g'}, 1},
      {{ext(extended_key::end), ext(extended_key::home)}, 1},
  };
  for (const key_case& c : cases) {
    watched_console con;
    EXPECT_EQ(view(con, "L.TXT", numbered_lines(100), c.keys), 0);
    EXPECT_EQ(con.seen.trimmed_row(1), "line " + std::to_string(c.first_line));
  }
}

// The columns of a row shown in inverse, as a text of '#' (inverse) and '.'.
std::string inverse_cells(const watched_console& con, int row, int columns) {
  std::string cells;
  // Screen columns count from 1, so column c is character c - 1 of the result.
  for (int column = 1; column <= columns; ++column) {
    cells += con.seen.at(column, row).attribute == attribute_inverse ? '#' : '.';
  }
  return cells;
}

TEST(Pager, SearchesForwardAndBackwardAndShowsTheHits) {
  // "cat" on lines 10, 40 and 70 of 100.
  std::string text;
  for (int k = 1; k <= 100; ++k) {
    text += k == 10 || k == 40 || k == 70 ? "a cat " + std::to_string(k) + "\n"
                                          : "line " + std::to_string(k) + "\n";
  }
  struct search_case {
    const char* name;
    std::vector<int> keys;
    int first_line;
  };
  const search_case cases[] = {
      {"forward", typed("/cat\r"), 10},
      {"on with n", typed("/cat\rn"), 40},
      {"n, n, N", typed("/cat\rnnN"), 40},
      {"backward from the end", std::vector<int>{'G'} + typed("?cat\r"), 70},
      {"n goes on backward", std::vector<int>{'G'} + typed("?cat\rn"), 40},
      {"N turns forward", std::vector<int>{'G'} + typed("?cat\rnN"), 70},
      {"an empty line searches again", typed("/cat\r/\r"), 40},
      {"Esc leaves the prompt", typed("/cat") + std::vector<int>{key_escape, ext(extended_key::down)},
       2},
      {"Backspace edits", typed("/cab\bt\r"), 10},
  };
  for (const search_case& c : cases) {
    SCOPED_TRACE(c.name);
    watched_console con;
    EXPECT_EQ(view(con, "CATS.TXT", text, c.keys), 0);
    const std::string first = c.first_line == 2 ? "line 2" : "a cat " + std::to_string(c.first_line);
    EXPECT_EQ(con.seen.trimmed_row(1), first);
    EXPECT_FALSE(has(status(con), "not found")) << status(con);
  }
  watched_console con;
  EXPECT_EQ(view(con, "CATS.TXT", text, typed("/cat\r")), 0);
  EXPECT_EQ(inverse_cells(con, 1, 10), "..###.....");
  EXPECT_EQ(inverse_cells(con, 2, 10), "..........");
}

TEST(Pager, SearchThatFindsNothingSaysSoOnTheStatusLine) {
  struct miss_case {
    const char* name;
    std::vector<int> keys;
    const char* said;
  };
  const miss_case cases[] = {
      {"no such text", typed("/dog\r"), "\"dog\" not found"},
      {"none after the last", typed("/line 99\rn"), "\"line 99\" not found"},
      {"none before the top", typed("?line 5\r"), "\"line 5\" not found"},
  };
  for (const miss_case& c : cases) {
    SCOPED_TRACE(c.name);
    watched_console con;
    EXPECT_EQ(view(con, "L.TXT", numbered_lines(100), c.keys), 0);
    EXPECT_TRUE(has(status(con), c.said)) << status(con);
  }
  // The next key gives the status line back.
  watched_console con;
  // x moves nothing, yet it has to bring the position back in place of the message.
  EXPECT_EQ(view(con, "L.TXT", numbered_lines(100), typed("/dog\r") + std::vector<int>{'x'}), 0);
  EXPECT_TRUE(has(status(con), "Lines 1-24 of 100")) << status(con);
}

TEST(Pager, SearchIgnoresCaseUnlessTheTextHoldsACapital) {
  const std::string text = "Apple apple APPLE\n\u00C9t\u00E9 \u00E9T\u00C9\n";
  struct case_case {
    std::vector<int> keys;
    int row;
    std::string inverse;
  };
  const case_case cases[] = {
      {typed("/apple\r"), 1, "#####.#####.#####..."},
      {typed("/Apple\r"), 1, "#####..............."},
      {typed("/APPLE\r"), 1, "............#####..."},
      // Typed in code page 437: 0x82 is e with acute, 0x90 the capital.
      {typed("/\x82t\x82\r"), 2, "###.###............."},
      {typed("/\x90t\r"), 2, "##.................."},
  };
  for (const case_case& c : cases) {
    watched_console con;
    EXPECT_EQ(view(con, "CASE.TXT", text, c.keys), 0);
    EXPECT_EQ(inverse_cells(con, c.row, 20), c.inverse);
  }
}

TEST(Pager, HitAcrossAWrapIsShownOnBothRows) {
  watched_console con(40, 10);
  // 37 letters leave columns 38 to 40 for "nee", and "dle" starts the next row. The search
  // therefore has to match across the row boundary, and each row marks its own part.
  EXPECT_EQ(view(con, "WRAP.TXT", std::string(37, 'x') + "needle\n", typed("/needle\r")), 0);
  // Starts at column 35, so three cells before the hit are checked as well.
  EXPECT_EQ(inverse_cells(con, 1, 40).substr(34), "...###");
  EXPECT_EQ(inverse_cells(con, 2, 40).substr(0, 5), "###..");
}

TEST(Pager, FileWhoseRowsFindNoMemoryCannotBeShown) {
  watched_console con;
  memory_reader files;
  files.files["T.TXT"] = bytes_of(numbered_lines(10));
  // The read itself succeeds; only the room for the table of rows is refused. The user gets the
  // same message as for a failed read.
  files.room = 0;
  con.type_keys({'x'});
  EXPECT_EQ(run_pager(con, "T.TXT", files), 1);
  EXPECT_EQ(con.seen.trimmed_row(1), "Cannot show T.TXT: it could not be read.");
  EXPECT_EQ(con.exit_code, 1);
}

TEST(Pager, ReportsFileThatCannotBeShown) {
  struct failure_case {
    read_result result;
    const char* message;
  };
  const failure_case cases[] = {
      {read_result::not_found, "Cannot show GONE.TXT: there is no such file."},
      {read_result::is_directory, "Cannot show GONE.TXT: it is a directory."},
      {read_result::not_permitted, "Cannot show GONE.TXT: permission denied."},
      {read_result::not_regular, "Cannot show GONE.TXT: it is not a regular file."},
      {read_result::too_large, "Cannot show GONE.TXT: it is larger than 8 MB."},
      {read_result::failed, "Cannot show GONE.TXT: it could not be read."},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.message);
    watched_console con;
    memory_reader files;
    files.failures["GONE.TXT"] = c.result;
    // The message screen waits for a key before the program ends, and this one answers it.
    con.type_keys({'x'});
    EXPECT_EQ(run_pager(con, "GONE.TXT", files), 1);
    EXPECT_EQ(con.seen.trimmed_row(1), c.message);
    EXPECT_EQ(con.seen.trimmed_row(3), "Press any key to return.");
    // Exactly one read: the message must wait, but not ask for a second key after a plain one.
    EXPECT_EQ(con.key_reads, 1);
    EXPECT_FALSE(con.keys_ran_out);
    EXPECT_EQ(con.exit_code, 1);
  }
}

// An extended key is delivered as two codes in two reads. If the pager took only the first, the
// second would be left over for whatever reads the console next.
TEST(Pager, MessageWaitTakesBothCodesOfAnExtendedKey) {
  watched_console con;
  memory_reader files;
  con.press_extended(extended_key::home);
  EXPECT_EQ(run_pager(con, "GONE.TXT", files), 1);
  EXPECT_EQ(con.key_reads, 2);
  EXPECT_FALSE(con.keys_ran_out);
}

TEST(Pager, RefusesOversizedBytesFromAnyReader) {
  watched_console con;
  memory_reader files;
  // One byte over the limit. The reader returns this as ok, so the refusal has to come from
  // run_pager() itself.
  files.files["BIG.TXT"].assign(pager_max_file_size + 1, 'x');
  EXPECT_EQ(run_pager(con, "BIG.TXT", files), 1);
  EXPECT_EQ(con.seen.trimmed_row(1), "Cannot show BIG.TXT: it is larger than 8 MB.");
}

TEST(PagerCommand, TakesExactlyOneFileName) {
  struct command_case {
    const char* name;
    std::vector<std::string_view> arguments;
    const char* first_row;
    int exit_code;
  };
  // Exit code 2 stands for wrong usage, apart from the 1 of a file that cannot be shown.
  const command_case cases[] = {
      {"no argument", {}, "Usage: PAGER.COM FILE", 2},
      {"two arguments", {"A.TXT", "B.TXT"}, "Usage: PAGER.COM FILE", 2},
      {"one argument", {"A.TXT"}, "alpha", 0},
  };
  for (const command_case& c : cases) {
    SCOPED_TRACE(c.name);
    watched_console con;
    memory_reader files;
    files.files["A.TXT"] = bytes_of("alpha\n");
    // On the usage screen this key ends the wait. In the viewer it does nothing, and the Esc the
    // console gives afterwards ends the program with 0.
    con.type_keys({'x'});
    EXPECT_EQ(run_pager_command(con, c.arguments, files), c.exit_code);
    EXPECT_EQ(con.seen.trimmed_row(1), c.first_row);
    EXPECT_EQ(con.exit_code, c.exit_code);
  }
}

TEST(PagerCommand, UsageWaitsForAKey) {
  watched_console con;
  memory_reader files;
  con.type_keys({'x'});
  EXPECT_EQ(run_pager_command(con, {}, files), 2);
  EXPECT_EQ(con.seen.trimmed_row(2), "Shows one text file, named as the only argument.");
  EXPECT_EQ(con.seen.trimmed_row(4), "Press any key to return.");
  EXPECT_EQ(con.key_reads, 1);
  EXPECT_FALSE(con.keys_ran_out);
}

// Each test gets a scratch directory of its own and calls system_text_reader() through read(),
// with names relative to that directory.
class SystemReader : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.empty()); }
  // A file it may not read would stay behind in the directory.
  void TearDown() override {
    // Most tests here have no LOCKED.TXT; the error_code form of permissions() reports that
    // without throwing.
    std::error_code ignored;
    std::filesystem::permissions(dir / "LOCKED.TXT", std::filesystem::perms::owner_all, ignored);
  }
  std::string path(std::string_view name) const { return (dir / name).string(); }
  void write_file(std::string_view name, std::string_view text) const {
    ASSERT_TRUE(test_support::write_file(dir / name, text));
  }
  // Copies the result into a vector for comparing, and only after ok, so on failure the caller's
  // bytes keep their value.
  read_result read(std::string_view name, std::vector<std::uint8_t>& bytes) const {
    nothrow_array<std::uint8_t> read_bytes;
    const read_result result = system_text_reader().read_file(path(name), read_bytes);
    if (result == read_result::ok) bytes.assign(read_bytes.span().begin(), read_bytes.span().end());
    return result;
  }

  const test_support::scratch_directory scratch_{"pager_test"};
  // Set from scratch_, which must stay declared before it, as members are initialized in the order
  // of their declaration.
  const std::filesystem::path& dir = scratch_.path();
};

TEST_F(SystemReader, ReadsEveryByte) {
  // The length is given because the text has a zero byte in second place, where a string made from
  // the bare literal would end.
  const std::string text("a\0\r\n\xcd\xff\x1a", 7);
  write_file("NOTES.TXT", text);
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(read("NOTES.TXT", bytes), read_result::ok);
  EXPECT_EQ(bytes, bytes_of(text));
}

TEST_F(SystemReader, ReportsWhyAFileCannotBeRead) {
  write_file("PLAIN.TXT", "x");
  std::filesystem::create_directory(dir / "NOTES");
  // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
  // reader that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo(path("PIPE").c_str(), 0600), 0);
  write_file("BIG.TXT", "");
  // Growing the empty file gives it the size without the test having to write all those bytes.
  std::filesystem::resize_file(dir / "BIG.TXT", pager_max_file_size + 1);

  struct reader_case {
    const char* name;
    read_result result;
  };
  // PLAIN.TXT/X leads through a regular file, for which the system reports a different error than
  // for a missing name; both must come out as not_found.
  const reader_case cases[] = {
      {"GONE.TXT", read_result::not_found},
      {"PLAIN.TXT/X", read_result::not_found},
      {"NOTES", read_result::is_directory},
      {"PIPE", read_result::not_regular},
      {"BIG.TXT", read_result::too_large},
  };
  for (const reader_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = {7};
    EXPECT_EQ(read(c.name, bytes), c.result);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{7});  // untouched on failure
  }
}

TEST_F(SystemReader, ReportsUnreadableFile) {
  write_file("LOCKED.TXT", "x");
  std::filesystem::permissions(dir / "LOCKED.TXT", std::filesystem::perms::none);
  if (::geteuid() != 0) {
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(read("LOCKED.TXT", bytes), read_result::not_permitted);
    return;
  }
  // Root reads whatever the mode: try it as an unprivileged user in a child.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all |
                                        std::filesystem::perms::others_exec);
  // The directory now lets other users pass through, so that its own mode is not what refuses the
  // child. The switch of user is made in a child process because it cannot be undone, and the
  // parent still has to clean up.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<std::uint8_t> bytes;
    // The group is changed first, since without root's user id the process may no longer change
    // it. If either call fails the child exits with 1, so a read still made as root cannot count
    // as a pass. _exit() ends the child without the rest of the test, its cleanup or the exit
    // handlers copied from the parent.
    const bool as_nobody = ::setgid(65534) == 0 && ::setuid(65534) == 0;
    ::_exit(as_nobody && read("LOCKED.TXT", bytes) == read_result::not_permitted ? 0 : 1);
  }
  int wait_status = 0;
  ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
  // The exit status has a meaning only if the child ended normally, so that is checked first; a
  // child killed by a signal fails the test.
  EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
}

}  // namespace
