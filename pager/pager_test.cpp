/*
 * Runs the text viewer from its first screen to its exit code and compares what it drew. Most
 * tests queue keys and resizes on a fake console, put file bytes in an in-memory reader, and call
 * run_pager, which returns only once the viewer has ended. Because the viewer blanks the screen on
 * leaving, the checks look at a copy of the screen taken as each key was awaited, so the input
 * must be queued before the run. Made-up byte sources stand in for huge and shrinking files, and a
 * last group reads real files in a scratch directory.
 */
#include "pager/pager.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

// Serves opens from maps. A name in failures gets that result even if files holds it too, and a
// name in neither is not_found, so a test that only needs a missing file can leave the reader
// empty.
class memory_reader final : public text_reader {
 public:
  // The transparent std::less<> lets find take the string_view of open_file without building a
  // std::string key first.
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> files;
  std::map<std::string, read_result, std::less<>> failures;
  // What a later open of the file finds, in turn: the file replaced.
  std::map<std::string, std::vector<std::string>, std::less<>> later;
  // Appended to the file at each look while it is followed.
  std::vector<std::string> growth;

  read_result open_file(std::string_view name,
                        std::unique_ptr<pager::byte_source>& source) override {
    // A failing open returns before source is set, so the caller's pointer keeps its earlier
    // value.
    if (const auto f = failures.find(name); f != failures.end()) return f->second;
    const auto it = files.find(name);
    if (it == files.end()) return read_result::not_found;
    auto memory = std::make_unique<pager::memory_source>(it->second);
    // Each source gets the full growth list, so a file opened again starts from the first entry
    // once more.
    memory->grow = growth;
    source = std::move(memory);
    // The swap follows the making of the source: with files holding A and later holding {B}, the
    // first open gets A and the second B. Once the list is empty, further opens keep finding the
    // last content.
    if (const auto next = later.find(name); next != later.end() && !next->second.empty()) {
      // The bytes are taken from the front entry before the erase below destroys it.
      it->second = bytes_of(next->second.front());
      next->second.erase(next->second.begin());
    }
    return read_result::ok;
  }
};

// Keeps the screen as it stood each time the viewer waited for a key: the
// viewer clears it when it ends.
class watched_console final : public fake_console {
 public:
  using fake_console::fake_console;
  // The look comes before the base class takes the key, so the copy shows what the viewer had
  // drawn before it knew the answer. After a run, seen is therefore the screen at the last wait
  // that was kept.
  std::uint8_t read_key() override {
    look();
    return fake_console::read_key();
  }
  char32_t read_character() override {
    look();
    return fake_console::read_character();
  }
  // Being a whole fake_console, the copy offers the same row, cell and attribute queries as the
  // live one. Checks on seen concern the viewer at work, checks on the console itself concern the
  // state it left behind.
  fake_console seen;
  // The read after which the screen is kept no longer; none: every one.
  int last_seen_read = 0;
  // The screen at every read, when asked for.
  bool keeps_history = false;
  std::vector<console_layer::text_screen> history;

 private:
  void look() {
    // key_reads counts the reads already finished. With last_seen_read at 3 the copy is renewed at
    // counts 0, 1 and 2, that is before reads 1 to 3, and stays as it was from the fourth read on.
    if (last_seen_read == 0 || key_reads < last_seen_read) seen = *this;  // the fake_console part only
    if (keeps_history) history.push_back(screen());
  }
};

// A key as the tests script it: an extended key is 0x100 + its code.
constexpr int ext(std::uint8_t code) { return 0x100 + code; }

// Views the one file name holding text, with the scripted keys; the fake
// console answers Esc once they run out.
// A resize of the terminal as the tests script it: 0x10000 * columns + rows.
constexpr int resize_to(int columns, int rows) { return 0x10000 * columns + rows; }

// Queues the whole script, then runs the viewer to its end and returns its exit code. A test may
// have typed input into con beforehand; the keys given here come after it.
int view(watched_console& con, std::string_view name, std::string_view text,
         const std::vector<int>& keys = {}) {
  for (const int key : keys) {
    // The ranges are told apart from the largest down. resize_to(40, 10) is 0x28000A, giving 40 by
    // division and 10 as remainder, while ext(59) is 0x13B and becomes the extended code 0x3B. A
    // resize to 0 columns would fall below 0x10000 and be taken for a key.
    if (key >= 0x10000) {
      con.resize_terminal(key / 0x10000, key % 0x10000);
    } else if (key >= 0x100) {
      con.press_extended(static_cast<std::uint8_t>(key - 0x100));
    } else {
      // Where char is signed, a typed byte such as 0x82 arrives here as -126. It fails both tests
      // above, and the cast turns it back into 0x82.
      con.type_keys({static_cast<std::uint8_t>(key)});
    }
  }
  memory_reader files;
  files.files[std::string(name)] = bytes_of(text);
  return run_pager(con, name, files);
}

// The row number comes from the kept screen itself, so this finds the status line after a resize
// as well.
std::string status(const watched_console& con) {
  return con.seen.row_text(con.seen.screen().rows());
}

bool has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(Pager, ShowsFirstScreenWithStatusLine) {
  watched_console con;
  // 30 lines are more than the 24 text rows of the default 80 by 25 screen; row 25 is the status
  // line.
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
  // The attribute must be back to normal once the inverse status line is drawn, or later output
  // would come out inverse.
  EXPECT_EQ(con.seen.attribute(), attribute_normal);

  // Leaving blanks the screen and ends the program with 0.
  for (int row = 1; row <= console::rows; ++row) EXPECT_EQ(con.trimmed_row(row), "") << row;
  EXPECT_EQ(con.attribute(), attribute_normal);
  EXPECT_EQ(con.exit_code, 0);
  // Without at least two events, size() - 2 below would wrap around to a huge index.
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
      {"other keys do nothing", {'x', 0x01, ext(59), down}, 2},
      {"q leaves", {'q', down}, 1},
      {"Q leaves", {'Q', down}, 1},
      {"Esc leaves", {key_escape, down}, 1},
  };
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.name);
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
  // The position counts file lines and not screen rows, so a wrapped line of two rows plus one
  // more still reads 1-2 of 2. In the wide character case, 39 letters and a tab reach 40 columns,
  // the first wide one makes 42 and 37 letters make 79; the next needs two columns where one is
  // left, so it moves down whole.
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
    // The row below must be blank. A line of exactly 80 columns that wrapped anyway would add an
    // empty row and push the later text into it.
    EXPECT_EQ(con.seen.trimmed_row(static_cast<int>(c.rows.size()) + 1), "");
    EXPECT_TRUE(has(status(con), c.position)) << status(con);
  }
}

TEST(Pager, PassesControlAndHighBytesThrough) {
  // Every byte but tab, line feed and carriage return, on one wrapped line.
  std::string text;
  // The remaining 253 bytes fill three rows of 80 and 13 columns of a fourth.
  for (int b = 0; b < 256; ++b) {
    if (b != '\t' && b != '\n' && b != '\r') text.push_back(static_cast<char>(b));
  }
  watched_console con;
  // It looks binary: shown once asked for.
  EXPECT_EQ(view(con, "BYTES.BIN", text, {'y'}), 0);
  for (std::size_t k = 0; k < text.size(); ++k) {
    // Byte k sits at zero-based place k % 80 of its row, while screen columns and rows count from
    // 1: byte 80 is column 1 of row 2.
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
  // The 200 letters take rows of 80, 80 and 40. Two downs scroll off the first two, so the short
  // third row is on top; moving by file lines would have skipped it.
  EXPECT_EQ(view(con, "WIDE.TXT", text, {ext(extended_key::down), ext(extended_key::down)}), 0);
  EXPECT_EQ(con.seen.trimmed_row(1), std::string(40, 'w'));
  EXPECT_EQ(con.seen.trimmed_row(2), "line 1");
  // The top row belongs to file line 1; rows 2 to 24 show lines 2 to 24.
  EXPECT_TRUE(has(status(con), "Lines 1-24 of 41")) << status(con);
}

TEST(Pager, StatusLineCutsALongNameAndKeepsThePosition) {
  // At 120 characters the name alone is wider than the screen, so it must give way for the
  // position and the key hints to stay whole.
  const std::string name(120, 'N');
  watched_console con;
  EXPECT_EQ(view(con, name, "x\n"), 0);
  const std::string line = status(con);
  EXPECT_EQ(line.substr(0, 2), " N");
  EXPECT_TRUE(has(line, "Lines 1-1 of 1  100%   / ? search   h keys   Esc or Q leaves")) << line;
  // The corner cell stays a blank even when the status line is as full as it can be.
  EXPECT_EQ(con.seen.at(80, 25).character, ' ');
}

// Typed characters as script keys.
std::vector<int> typed(std::string_view text) { return {text.begin(), text.end()}; }

// Joins key scripts. At least one side must be a real std::vector<int>, since a bare braced list
// cannot be an operand; that is why the cases spell the type out.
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
  // The percent here is the last line shown out of all lines, so 39 of 100 is 39%. As the terminal
  // narrows, the hints shorten first, then go, then the percent goes, while the position stays to
  // the last.
  const size_case cases[] = {
      {80, 25, "Lines 1-24 of 100  24%   / ? search   h keys   Esc or Q leaves"},
      {120, 40, "Lines 1-39 of 100  39%   / ? search   h keys   Esc or Q leaves"},
      {60, 20, "Lines 1-19 of 100  19%   h keys   Q leaves"},
      {30, 8, "Lines 1-7 of 100  7%"},
      {20, 5, "Lines 1-4 of 100"},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    watched_console con(c.columns, c.rows);
    EXPECT_EQ(view(con, "N.TXT", numbered_lines(100)), 0);
    // A wrong size stops the test here, before cells are looked up by the expected columns and
    // rows.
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
  // The four file lines make eight rows: 130 letters give rows of 60, 60 and 10, and each of the
  // next two lines spills onto a second row. The carriage return before the line feed takes no
  // column.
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
  const std::string text = std::string(30, 'w') + "\n\u4E2D\tx\n" + numbered_lines(20);
  // Moves, searches and further resizes are mixed so that each meets a screen with hardly any
  // room, down to one of a single cell.
  const std::vector<int> keys = std::vector<int>{ext(extended_key::down), ext(extended_key::end),
                                                 ' ', ext(extended_key::page_up)} +
                                typed("/line\rnnN?w\r") +
                                std::vector<int>{resize_to(1, 1), ext(extended_key::end),
                                                 resize_to(3, 2), 'G', resize_to(2, 1), 'g'};
  for (const auto& [columns, rows] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{10, 1}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    watched_console con(columns, rows);
    EXPECT_EQ(view(con, "T.TXT", text, keys + std::vector<int>{'q'}), 0);
    // The scripted q ended the run; had the viewer asked for more keys, the fake console would
    // have had to answer with Esc.
    EXPECT_FALSE(con.keys_ran_out);
  }
}

TEST(Pager, GoesToTheStartAndTheEnd) {
  struct key_case {
    std::vector<int> keys;
    int first_line;
  };
  // Without a count, G shows the last full page, whose top is 77 and not 100, and g the first.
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
  // Place i of the result stands for column i + 1, so a substr(34) of it begins at column 35.
  std::string cells;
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
  // A hit is brought to the top row. After "/cat" at 10, n goes to 40 and 70 and N back to 40.
  // From the end the top is 77, so "?cat" finds 70 first, and there n means backward and N
  // forward.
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
    // Only the case that leaves the prompt ends on a line without "cat"; 2 tells it apart from the
    // hits at 10, 40 and 70.
    const std::string first = c.first_line == 2 ? "line 2" : "a cat " + std::to_string(c.first_line);
    EXPECT_EQ(con.seen.trimmed_row(1), first);
    EXPECT_FALSE(has(status(con), "not found")) << status(con);
  }
  watched_console con;
  EXPECT_EQ(view(con, "CATS.TXT", text, typed("/cat\r")), 0);
  // In "a cat 10" the hit covers columns 3 to 5. The row below has none and must show no inverse
  // cell.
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
  // The x is a key without a meaning of its own, so the message goes even when nothing else on the
  // screen changes.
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
  // All small letters match in either case; one capital makes the whole search exact, so "Apple"
  // finds the first word only. The second row shows the same for accented letters: the small form
  // hits both words, the capital one just the start of the first.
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
  // 37 letters leave columns 38 to 40 for "nee", and "dle" starts the next row.
  EXPECT_EQ(view(con, "WRAP.TXT", std::string(37, 'x') + "needle\n", typed("/needle\r")), 0);
  EXPECT_EQ(inverse_cells(con, 1, 40).substr(34), "...###");
  EXPECT_EQ(inverse_cells(con, 2, 40).substr(0, 5), "###..");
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
      {read_result::failed, "Cannot show GONE.TXT: it could not be read."},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.message);
    watched_console con;
    memory_reader files;
    files.failures["GONE.TXT"] = c.result;
    // One key is queued for the wait under the message. The counts below show that this key ended
    // it and that no second one was asked for.
    con.type_keys({'x'});
    EXPECT_EQ(run_pager(con, "GONE.TXT", files), 1);
    // The message names the file and the reason on row 1, and the exit code 1 tells this end from
    // a file that was shown.
    EXPECT_EQ(con.seen.trimmed_row(1), c.message);
    EXPECT_EQ(con.seen.trimmed_row(3), "Press any key to return.");
    EXPECT_EQ(con.key_reads, 1);
    EXPECT_FALSE(con.keys_ran_out);
    EXPECT_EQ(con.exit_code, 1);
  }
}

TEST(Pager, MessageWaitTakesBothCodesOfAnExtendedKey) {
  watched_console con;
  memory_reader files;
  // An extended key arrives as two codes. If the wait took only the first, the second would be
  // left in the input for whoever reads next.
  con.press_extended(extended_key::home);
  EXPECT_EQ(run_pager(con, "GONE.TXT", files), 1);
  EXPECT_EQ(con.key_reads, 2);
  EXPECT_FALSE(con.keys_ran_out);
}

TEST(Pager, KeysOfTheCommonPagersWithCounts) {
  // 100 lines: the last full page starts at line 77; half a page is 12.
  struct key_case {
    const char* name;
    std::vector<int> keys;
    int first_line;
  };
  // Turns a capital letter into its control code: 'N' is 78, and 78 - 64 gives 14.
  const int ctrl = -'A' + 1;
  const key_case cases[] = {
      {"j e Enter Ctrl-N Ctrl-E", {'j', 'e', key_enter, 'N' + ctrl, 'E' + ctrl}, 6},
      {"k y Ctrl-P Ctrl-Y back", {'9', 'j', 'k', 'y', 'P' + ctrl, 'Y' + ctrl}, 6},
      {"f Ctrl-F Ctrl-V", {'f', 'F' + ctrl, 'V' + ctrl}, 73},
      {"b Ctrl-B", {'G', 'b', 'B' + ctrl}, 29},
      {"d Ctrl-D u", {'d', 'D' + ctrl, 'u'}, 13},
      {"Ctrl-U at the top", {'U' + ctrl}, 1},
      {"< and >", {'>', '<', 'j'}, 2},
      {"a count repeats a motion", {'1', '0', 'j', '3', 'k'}, 8},
      {"a count before space", {'2', ' '}, 49},
      {"a count names the line for g", {'5', '0', 'g'}, 50},
      {"and for G", {'4', '2', 'G'}, 42},
      {"a line past the end", {'2', '0', '0', 'g'}, 77},
      {"a percent", {'5', '0', 'p'}, 51},
      {"% too", {'2', '5', '%'}, 26},
      {"0 percent is the top", {'j', '0', 'p'}, 1},
      {"a key that is none drops the count", {'5', 'x', 'j'}, 2},
      {"ZZ leaves", {'Z', 'Z', 'j'}, 1},
      {"Z and another key does not", {'Z', 'x', 'j'}, 2},
  };
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.name);
    watched_console con;
    EXPECT_EQ(view(con, "LONG.TXT", numbered_lines(100), c.keys), 0);
    EXPECT_EQ(con.seen.trimmed_row(1), "line " + std::to_string(c.first_line));
    EXPECT_EQ(con.exit_code, 0);
  }
}

TEST(Pager, EqualsSaysWhereTheScreenIs) {
  // Lines of 7 bytes, then of 8: line 24 ends at byte 9 * 7 + 15 * 8.
  watched_console con;
  EXPECT_EQ(view(con, "LONG.TXT", numbered_lines(100), {'='}), 0);
  EXPECT_TRUE(has(status(con), " LONG.TXT  lines 1-24 of 100  byte 183 of 792  24%"))
      << status(con);
}

TEST(Pager, HelpListsTheKeysAndQGoesBackToTheFile) {
  watched_console con;
  // Reads 1 and 2 take j and h. Read 3 is made with the help on the screen, and the Esc answers
  // that close it must not replace that copy.
  con.last_seen_read = 3;  // the help's first
  EXPECT_EQ(view(con, "LONG.TXT", numbered_lines(100), {'j', 'h'}), 0);
  EXPECT_EQ(con.seen.trimmed_row(1).substr(0, 18), "Keys of the viewer");
  bool lists_j = false;
  // Looks through all text rows, so the test does not depend on where in the help the entry
  // stands.
  for (int row = 1; row <= 24; ++row) lists_j = lists_j || has(con.seen.row_text(row), "j  e  Enter");
  EXPECT_TRUE(lists_j);
  EXPECT_TRUE(has(status(con), "Keys of the viewer")) << status(con);

  watched_console back;
  EXPECT_EQ(view(back, "LONG.TXT", numbered_lines(100), {'j', 'h', 'q', 'j'}), 0);
  EXPECT_EQ(back.seen.trimmed_row(1), "line 3");
  EXPECT_TRUE(has(status(back), "LONG.TXT")) << status(back);
}

TEST(Pager, DashSChopsLongLinesAndTheArrowsMoveSideways) {
  const std::string text = "0123456789" + std::string(100, 'a') + std::string(40, 'b') + "\nnext\n";
  const int right = ext(extended_key::right);
  const int left = ext(extended_key::left);
  struct chop_case {
    const char* name;
    std::vector<int> keys;
    std::string row1;
    std::string row2;
  };
  // The first line has 150 columns. Half a screen is 40, so one step right shows columns 41 to
  // 120, 70 a's and 10 b's, and "next" is out of view on the left. While lines wrap, the arrow has
  // no effect, and turning wrapping on again returns to the line's start.
  const chop_case cases[] = {
      {"wrapped", {right}, "0123456789" + std::string(70, 'a'), std::string(30, 'a') + std::string(40, 'b')},
      {"chopped", {'-', 'S'}, "0123456789" + std::string(70, 'a'), "next"},
      {"half a screen right", {'-', 'S', right}, std::string(70, 'a') + std::string(10, 'b'), ""},
      {"and back", {'-', 'S', right, right, left}, std::string(70, 'a') + std::string(10, 'b'), ""},
      {"never left of the start", {'-', 'S', left}, "0123456789" + std::string(70, 'a'), "next"},
      {"-S again wraps", {'-', 'S', right, '-', 'S'}, "0123456789" + std::string(70, 'a'),
       std::string(30, 'a') + std::string(40, 'b')},
  };
  for (const chop_case& c : cases) {
    SCOPED_TRACE(c.name);
    watched_console con;
    EXPECT_EQ(view(con, "WIDE.TXT", text, c.keys), 0);
    EXPECT_EQ(con.seen.trimmed_row(1), c.row1);
    EXPECT_EQ(con.seen.trimmed_row(2), c.row2);
  }
}

// Keys and typed characters in turn, as the console gives them.
void type_text(fake_console& con, std::u32string_view text) { con.type_characters(text); }

TEST(Pager, PromptTakesAnyCharacterAndMatchesTheTextAsShown) {
  struct typed_case {
    const char* name;
    std::string text;
    std::u32string typed;
    int row;
    std::string inverse;
  };
  // The prompt gets whole characters here and not code page bytes, so it can take ones that code
  // page 437 lacks. Hits are marked in columns: the second of three wide characters covers columns
  // 3 and 4.
  const typed_case cases[] = {
      {"Cyrillic in UTF-8", "x\n\u0416\u0443\u043A \u0436\u0443\u043A\n", U"/\u0416\u0443\u043A\r", 2,
       "###......."},
      {"small letters match capitals", "x\n\u0416\u0443\u043A \u0436\u0443\u043A\n",
       U"/\u0436\u0443\u043A\r", 2, "###.###..."},
      {"wide characters", "x\n\u65E5\u672C\u8A9E\n", U"/\u672C\r", 2, "..##......"},
      {"the euro sign", "x\nprice 5\u20AC\n", U"/5\u20AC\r", 2, "......##.."},
      // Code page 437 bytes: 0x81 is u with diaeresis, 0xE1 sharp s.
      {"a code page 437 file as shown", "x\nGr\x81\xE1" "e\n", U"/gr\u00FC\u00DF\r", 2,
       "####......"},
  };
  for (const typed_case& c : cases) {
    SCOPED_TRACE(c.name);
    watched_console con;
    // The input goes in before view, which adds no keys here and so starts the run with exactly
    // this script.
    type_text(con, c.typed);
    EXPECT_EQ(view(con, "T.TXT", c.text), 0);
    EXPECT_EQ(inverse_cells(con, c.row, 10), c.inverse);
    EXPECT_FALSE(has(status(con), "not found")) << status(con);
  }
}

TEST(Pager, PatternsAreRegularExpressionsOrWithCtrlRLiteral) {
  const std::string text = "x\nc.t cat cot\n(a|b)\n";
  struct pattern_case {
    const char* name;
    std::u32string typed;
    int row;
    std::string inverse;
  };
  // The three words stand in columns 1 to 3, 5 to 7 and 9 to 11. "^c[ao]t" fails on "c.t" at the
  // line start, so of that pattern only "cot$" hits. Ctrl-R is typed first in the prompt and is
  // the byte 0x12. The literal is split after it where a c follows, because c would be read as
  // another hex digit.
  const pattern_case cases[] = {
      {"any character", U"/c.t\r", 2, "###.###.###."},
      {"a class and an anchor", U"/^c[ao]t|cot$\r", 2, "........###."},
      {"alternatives", U"/cat|cot\r", 2, "....###.###."},
      {"Ctrl-R: the text itself", U"/\x12" "c.t\r", 2, "###........."},
      {"Ctrl-R: no groups either", U"/\x12(a|b)\r", 3, "#####......."},
      {"\\S is no capital", U"/\\Sat\r", 2, "....###....."},
      {"a capital makes case count", U"/C.T\r", 2, "............"},
  };
  for (const pattern_case& c : cases) {
    SCOPED_TRACE(c.name);
    watched_console con;
    con.type_characters(c.typed);
    EXPECT_EQ(view(con, "P.TXT", text), 0);
    EXPECT_EQ(inverse_cells(con, c.row, 12), c.inverse);
  }
  watched_console bad;
  // The error is reported at 5, one past the four characters of the pattern, counted from 1: the
  // group is still open when the pattern ends.
  bad.type_characters(U"/ca(t\r");
  EXPECT_EQ(view(bad, "P.TXT", text), 0);
  EXPECT_TRUE(has(status(bad), "Invalid pattern: missing closing parenthesis at 5"))
      << status(bad);
}

TEST(Pager, NextMatchWhereTheScreenCannotMoveSaysNotFoundAtOnce) {
  // Lines 17 to 40 fill the last screen; "line 3" matches 3 and 30 to 39.
  watched_console con;
  EXPECT_EQ(view(con, "L.TXT", numbered_lines(40), std::vector<int>{'G'} + typed("/line 3\rn")), 0);
  EXPECT_EQ(con.seen.trimmed_row(1), "line 17");
  EXPECT_TRUE(has(status(con), "\"line 3\" not found")) << status(con);
  // Before the end, n moves on a screen's top to each match.
  watched_console on;
  EXPECT_EQ(view(on, "L.TXT", numbered_lines(40), typed("/line 3\rn")), 0);
  EXPECT_EQ(on.seen.trimmed_row(1), "line 17");
  EXPECT_FALSE(has(status(on), "not found")) << status(on);
}

TEST(Pager, StatusLineKeepsTheNameWholeAtEveryWidthAndNothingStays) {
  // From 20 columns to 200 and back, one resize at a time.
  std::vector<int> widths;
  // Going up and then down tests both directions: a growing line could leave old text behind, a
  // shrinking one could run over.
  for (int w = 21; w <= 200; ++w) widths.push_back(w);
  for (int w = 199; w >= 20; --w) widths.push_back(w);
  std::vector<int> keys;
  for (const int w : widths) keys.push_back(resize_to(w, 10));
  const std::string name = "NOTES-OF-MARCH.TXT";
  watched_console con(20, 10);
  con.keeps_history = true;
  EXPECT_EQ(view(con, name, numbered_lines(100), keys), 0);
  // A resize is read as two codes, and the screen is drawn after them.
  ASSERT_EQ(con.history.size(), 2 * widths.size() + 1);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    const int w = widths[i];
    SCOPED_TRACE(w);
    const console_layer::text_screen& screen = con.history[2 * i + 2];
    ASSERT_EQ(screen.columns(), w);
    const std::string line = screen.row_text(10);
    const std::string position = "Lines 1-9 of 100";
    // The name has 18 characters and the position 16. With 4 more columns and the last one kept
    // free, the name must be whole from width 39 on; below that it may be cut.
    EXPECT_TRUE(has(line, position)) << line;
    // The name whole whenever it fits beside the position.
    if (name.size() + position.size() + 4 <= static_cast<std::size_t>(w - 1)) {
      EXPECT_EQ(line.substr(0, name.size() + 2), " " + name + " ") << line;
    }
    EXPECT_EQ(screen.at(w, 10).character, U' ');
    EXPECT_EQ(screen.at(w, 10).attribute, attribute_normal);
    // The text rows are checked at each width too, so remains of an earlier layout on them would
    // show.
    for (int row = 1; row <= 9; ++row) {
      EXPECT_EQ(screen.trimmed_row(row), "line " + std::to_string(row));
    }
  }
}

TEST(Pager, AsksBeforeShowingAFileThatLooksBinary) {
  struct binary_case {
    const char* name;
    std::string bytes;
    const char* asked;  // empty: shown at once
  };
  using namespace std::string_literals;
  // The s suffix keeps the full length of each literal; built from a plain pointer, the text would
  // end at its first NUL byte. Literals are split where the next letter would be taken as part of
  // a hex escape.
  const binary_case cases[] = {
      {"gzip", "\x1F\x8B\x08\x00rest"s, "D.GZ is gzip data; show it anyway? (y/n)"},
      {"bzip2", "BZh91AY&SYrest"s, "D.GZ is bzip2 data; show it anyway? (y/n)"},
      {"xz", "\xFD" "7zXZ\0rest"s, "D.GZ is xz data; show it anyway? (y/n)"},
      {"zstd", "\x28\xB5\x2F\xFDrest"s, "D.GZ is zstd data; show it anyway? (y/n)"},
      {"a NUL byte", "text\0more"s, "D.GZ looks like a binary file; show it anyway? (y/n)"},
      {"mostly control bytes", "\x01\x02\x03\x04\x05" "ab"s,
       "D.GZ looks like a binary file; show it anyway? (y/n)"},
      {"BZh alone is text", "BZh is a word\n"s, ""},
      {"code page 437 text", "Gr\x81\xE1" "e \xCD\xCD\xCD\n"s, ""},
      {"tabs, form feeds and Esc are text", "a\tb\f\x1b[1mc\r\n"s, ""},
  };
  for (const binary_case& c : cases) {
    SCOPED_TRACE(c.name);
    watched_console con;
    // For a file held back, n answers the question and ends the viewer with 0. For one shown at
    // once, the same n is an ordinary key, and the file must still be on the screen after it.
    EXPECT_EQ(view(con, "D.GZ", c.bytes, {'n'}), 0);
    if (*c.asked == '\0') {
      EXPECT_TRUE(has(status(con), "Lines 1-1 of 1")) << status(con);
      continue;
    }
    EXPECT_EQ(con.seen.trimmed_row(1), c.asked);
    // The n is the only key read, so no page was shown after the refusal.
    EXPECT_EQ(con.key_reads, 1);
    // A fresh console is needed for the other answer, since the first run has ended.
    watched_console shown;
    EXPECT_EQ(view(shown, "D.GZ", c.bytes, {'y'}), 0);
    EXPECT_TRUE(has(status(shown), "D.GZ")) << status(shown);
  }
}

TEST(Pager, FollowShowsNewLinesAsTheyComeAndAnyKeyStops) {
  watched_console con;
  memory_reader files;
  files.files["LOG.TXT"] = bytes_of(numbered_lines(30));
  // One entry is added per look, and the empty one is a look that finds nothing new; following
  // must go on past it.
  files.growth = {"line 31\n", "", "line 32\nline 33\n"};
  con.type_keys({'F'});
  // Three waits without a key, one for each entry of growth, come before the x that stops the
  // following.
  con.script_quiet(3);
  con.type_keys({'x', 'k'});
  EXPECT_EQ(run_pager(con, "LOG.TXT", files), 0);
  // Stopped at the end as it then was; k then went one back.
  EXPECT_EQ(con.seen.trimmed_row(1), "line 9");
  EXPECT_EQ(con.seen.trimmed_row(24), "line 32");
  EXPECT_TRUE(has(status(con), "Lines 9-32 of 33")) << status(con);
}

TEST(Pager, ReadsAgainAFileThatShrankOrWasReplaced) {
  struct again_case {
    const char* name;
    std::string later;
    std::string first_row;
    const char* position;
  };
  const again_case cases[] = {
      {"shrank below the top", numbered_lines(10), "line 1", "Lines 1-10 of 10"},
      {"replaced by a longer one", numbered_lines(200), "line 77", "Lines 77-100 of 200"},
      {"emptied", "", "", "empty file"},
  };
  for (const again_case& c : cases) {
    SCOPED_TRACE(c.name);
    watched_console con;
    memory_reader files;
    files.files["F.TXT"] = bytes_of(numbered_lines(100));
    // The first open still finds the 100 lines; this text is what the open made for R gets.
    files.later["F.TXT"] = {c.later};
    con.type_keys({'G', 'R'});
    EXPECT_EQ(run_pager(con, "F.TXT", files), 0);
    EXPECT_EQ(con.seen.trimmed_row(1), c.first_row);
    EXPECT_TRUE(has(status(con), c.position)) << status(con);
  }
  // A file gone since says so and keeps what was shown.
  watched_console con;
  memory_reader files;
  files.files["F.TXT"] = bytes_of(numbered_lines(100));
  con.type_keys({'R'});
  // Opens the file once and reports it missing afterwards. An entry in failures could not do this,
  // as it would fail the first open as well.
  struct gone_reader final : text_reader {
    memory_reader& inner;
    int opens = 0;
    explicit gone_reader(memory_reader& r) : inner(r) {}
    read_result open_file(std::string_view name,
                          std::unique_ptr<pager::byte_source>& source) override {
      return ++opens == 1 ? inner.open_file(name, source) : read_result::not_found;
    }
  } gone(files);
  EXPECT_EQ(run_pager(con, "F.TXT", gone), 0);
  EXPECT_EQ(con.seen.trimmed_row(1), "line 1");
  EXPECT_TRUE(has(status(con), "F.TXT cannot be read again: there is no such file."))
      << status(con);
}

TEST(Pager, FileThatShrinksUnderItNeverCrashesIt) {
  // It still claims 100 lines, but its reads stop after 10: cut to a
  // size the viewer has not asked for since.
  struct shrunk_source final : pager::byte_source {
    pager::memory_source inner{numbered_lines(100)};
    std::uint64_t size() const override { return inner.size(); }
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override {
      // Both values are unsigned, so an offset past the cut must give 0 here instead of wrapping
      // to a huge count.
      const std::uint64_t left = offset < cut ? cut - offset : 0;
      // first() requires a count no larger than the span. The smaller value is taken in 64 bits,
      // before the narrowing to size_t.
      return inner.read(offset, out.first(static_cast<std::size_t>(std::min<std::uint64_t>(left, out.size()))));
    }
    // Does nothing, so asking for the file's state again never reveals the shorter length.
    void refresh() override {}
    std::uint64_t cut = 200;
  };
  struct shrunk_reader final : text_reader {
    read_result open_file(std::string_view, std::unique_ptr<pager::byte_source>& s) override {
      s = std::make_unique<shrunk_source>();
      return read_result::ok;
    }
  } reader;
  // The keys reach for the end, a percent, following, searches both ways, chopping and a new read,
  // which all rely on bytes the size promised. What is shown is not checked, only that the run
  // ends with 0 at the last q.
  const std::vector<int> keys = std::vector<int>{'G', 'k', 'g', ' ', '5', '0', 'p', 'F', 'x'} +
                                typed("/line\rnN?9\r") + std::vector<int>{'-', 'S', 'R', 'G', 'q'};
  watched_console con;
  for (const int key : keys) con.type_keys({static_cast<std::uint8_t>(key)});
  EXPECT_EQ(run_pager(con, "CUT.TXT", reader), 0);
  EXPECT_FALSE(con.keys_ran_out);
}

TEST(Pager, AnyBytesAndAnyKeysNeverCrashIt) {
  // Seeded, so a failure comes back: bytes of every kind (line ends, tabs,
  // marks, wide and cut characters) and keys of every kind, resizes too.
  std::uint32_t seed = 12345;
  // A linear congruential generator; the unsigned product wraps at 32 bits, which is well defined.
  // The low bits of such a generator repeat after short periods, so 8 are dropped before the
  // remainder is taken. The result lies in 0 to below - 1, and below must not be 0.
  auto next = [&seed](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  // Some pieces are broken on purpose: the first two bytes of a three-byte character, and bytes
  // that are not valid UTF-8 alone. Depending on the draw, a text is shown as UTF-8, as code page
  // 437 or only after the binary question.
  const std::vector<std::string> pieces = {"\n", "\r\n", "\t", "a", "Z", "\u0301", "\u4E2D",
                                           "\xE2\x82", "\xFF", "\x82", "\x01", " ", "line",
                                           std::string(90, 'w')};
  // Besides motions the list holds two-key commands, a broken pattern and patterns that can match
  // nothing at all, such as "x*", "^" and "$", where a search must still come to an end.
  const std::vector<std::u32string> typed_keys = {
      U"j", U"k", U" ", U"b", U"d", U"u", U"g", U"G", U"5", U"0", U"p", U"-S", U"ZX", U"n",
      U"N", U"F", U"R", U"r", U"h", U"/a\r", U"?\u4E2D\r", U"/(\r", U"/\x12.\r", U"/x*\r",
      U"/^\r", U"/$\r", U"/\\b\r"};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::string text;
    const std::uint32_t count = next(400);
    for (std::uint32_t k = 0; k < count; ++k) text += pieces[next(static_cast<std::uint32_t>(pieces.size()))];
    // The start size is 20 to 119 columns by 2 to 31 rows; the resizes below go down to a single
    // cell.
    watched_console con(20 + static_cast<int>(next(100)), 2 + static_cast<int>(next(30)));
    for (int k = 0; k < 30; ++k) {
      if (next(8) == 0) {
        con.resize_terminal(1 + static_cast<int>(next(120)), 1 + static_cast<int>(next(40)));
      } else if (next(6) == 0) {
        con.press_extended(static_cast<std::uint8_t>(
            std::vector<int>{71, 72, 73, 75, 77, 79, 80, 81}[next(8)]));
      } else {
        con.type_characters(typed_keys[next(static_cast<std::uint32_t>(typed_keys.size()))]);
      }
    }
    // These keys close what the random ones may have left open, such as the help, before the file
    // itself is left. Whatever is still open after them gets Esc from the fake console.
    con.type_keys({'y', 'q', 'q', 'q'});
    memory_reader files;
    files.files["R.TXT"] = bytes_of(text);
    // The second and third entries are one three-byte character cut in two, so while following,
    // the viewer sees its first byte at one look and the rest at a later one.
    files.growth = {"more\n", "\xE2", "\x82\xAC\n"};
    // A new read finds the text cut in half, possibly in the middle of a character.
    files.later["R.TXT"] = {text.substr(0, text.size() / 2)};
    EXPECT_EQ(run_pager(con, "R.TXT", files), 0);
  }
}

// A file made up as it is read: line k is k in nine digits and a line
// end, so it can be as large as a test likes without memory. Counts the
// bytes read.
class numbered_source final : public pager::byte_source {
 public:
  numbered_source(std::uint64_t lines, std::uint64_t& bytes_read)
      : lines_(lines), bytes_read_(bytes_read) {}
  // Nine digits and a line end make 10 bytes per line. The number fits as long as there are fewer
  // than a billion lines.
  std::uint64_t size() const override { return lines_ * 10; }
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    std::size_t n = 0;
    while (n < out.size() && offset + n < size()) {
      const std::uint64_t at = offset + n;
      char line[10];
      line[9] = '\n';
      // Fills the digits from the right, places 8 to 0. The test comes before the decrement, so
      // the unsigned k stops after place 0 without a further round.
      for (std::uint64_t k = 9, v = at / 10 + 1; k-- > 0; v /= 10) line[k] = static_cast<char>('0' + v % 10);
      const std::size_t from = static_cast<std::size_t>(at % 10);
      // Stops at the end of the line or of the buffer, whichever comes first, so the copy never
      // passes the caller's span.
      const std::size_t take = std::min<std::size_t>(10 - from, out.size() - n);
      std::memcpy(out.data() + n, line + from, take);
      n += take;
    }
    bytes_read_ += n;
    return n;
  }
  void refresh() override {}

 private:
  std::uint64_t lines_;
  // Refers to a counter of the test, which must outlive the source. Every source made by one
  // reader adds to the same sum.
  std::uint64_t& bytes_read_;
};

TEST(Pager, OpensAFileOfAnySizeReadingOnlyWhatItShows) {
  // 24 MB: past any size read whole at the open.
  static constexpr std::uint64_t lines = 2'400'000;
  std::uint64_t bytes_read = 0;
  struct generated_reader final : text_reader {
    std::uint64_t& read;
    explicit generated_reader(std::uint64_t& r) : read(r) {}
    read_result open_file(std::string_view, std::unique_ptr<pager::byte_source>& s) override {
      s = std::make_unique<numbered_source>(lines, read);
      return read_result::ok;
    }
  } reader(bytes_read);

  watched_console first;
  EXPECT_EQ(run_pager(first, "HUGE.LOG", reader), 0);
  EXPECT_EQ(first.seen.trimmed_row(1), "000000001");
  // The line count is not known yet, and the percent is of the bytes.
  EXPECT_TRUE(has(status(first), "Lines 1-24  0%")) << status(first);
  // 16 MiB is well below the 24 million bytes of the file, so this open did not read it whole. The
  // check belongs here, as the later runs add to the same counter.
  EXPECT_LT(bytes_read, std::uint64_t{16} << 20);

  watched_console end;
  end.type_keys({'G'});
  EXPECT_EQ(run_pager(end, "HUGE.LOG", reader), 0);
  // Now the last line is known, and with it the total. The screen holds its last 24 lines, 2399977
  // to 2400000.
  EXPECT_EQ(end.seen.trimmed_row(24), "002400000");
  EXPECT_TRUE(has(status(end), "Lines 2399977-2400000 of 2400000  100%")) << status(end);

  watched_console found;
  found.type_characters(U"/^0023999\r");
  EXPECT_EQ(run_pager(found, "HUGE.LOG", reader), 0);
  EXPECT_EQ(found.seen.trimmed_row(1), "002399900");
  EXPECT_TRUE(has(status(found), "Lines 2399900-")) << status(found);

  watched_console back;
  back.type_keys({'G'});
  // Nine digits fit exactly one line, number 29, so the backward search from the end has to go
  // almost to the start.
  back.type_characters(U"?^000000029\r");
  EXPECT_EQ(run_pager(back, "HUGE.LOG", reader), 0);
  EXPECT_EQ(back.seen.trimmed_row(1), "000000029");
}

TEST(Pager, LineOfManyMegabytesScrollsBothWays) {
  // 3 MB without a line end, then a short line.
  const std::string text = std::string(3 << 20, 'x') + "\nend\n";
  watched_console con;
  EXPECT_EQ(view(con, "ONE.TXT", text, {'G', 'k', 'j', 'g'}), 0);
  EXPECT_EQ(con.seen.trimmed_row(1), std::string(80, 'x'));
  EXPECT_TRUE(has(status(con), "Lines 1-1 of 2")) << status(con);
  watched_console end;
  EXPECT_EQ(view(end, "ONE.TXT", text, {'G', 'k', 'j'}), 0);
  EXPECT_EQ(end.seen.trimmed_row(24), "end");
  EXPECT_TRUE(has(status(end), "Lines 1-2 of 2")) << status(end);
}

TEST(PagerCommand, TakesExactlyOneFileName) {
  struct command_case {
    const char* name;
    // The arguments without the program's name: an empty list stands for a call with no file.
    std::vector<std::string_view> arguments;
    const char* first_row;
    int exit_code;
  };
  // The exit code 2 marks wrong usage and differs from the 1 of a file that cannot be shown.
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
    // The key ends the wait under the usage text. In the case that shows the file it does nothing,
    // and the Esc that follows leaves.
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
  // One read shows that the usage text really waits, and for no more than a single key.
  EXPECT_EQ(con.key_reads, 1);
  EXPECT_FALSE(con.keys_ran_out);
}

class SystemReader : public ::testing::Test {
 protected:
  // With an empty path, dir / name would be a name in the current directory, and the tests would
  // write there.
  void SetUp() override { ASSERT_FALSE(dir.empty()); }
  // A file it may not read would stay behind in the directory.
  void TearDown() override {
    // The error_code form does not throw, which matters because only one of the tests makes this
    // file.
    std::error_code ignored;
    std::filesystem::permissions(dir / "LOCKED.TXT", std::filesystem::perms::owner_all, ignored);
  }
  std::string path(std::string_view name) const { return (dir / name).string(); }
  void write_file(std::string_view name, std::string_view text) const {
    ASSERT_TRUE(test_support::write_file(dir / name, text));
  }
  // The whole file through the source it opens as.
  read_result read(std::string_view name, std::vector<std::uint8_t>& bytes) const {
    std::unique_ptr<pager::byte_source> source;
    const read_result result = system_text_reader().open_file(path(name), source);
    if (result != read_result::ok) return result;
    // The buffer gets the size the source reports and is then cut to what was read, so a short
    // read shows as missing bytes and not as zeros. On failure the function has returned above and
    // bytes keeps its content.
    bytes.assign(static_cast<std::size_t>(source->size()), 0);
    bytes.resize(source->read(0, bytes));
    return result;
  }

  // Declared before dir, which refers to its path: members are initialised in the order of their
  // declaration.
  const test_support::scratch_directory scratch_{"pager_test"};
  const std::filesystem::path& dir = scratch_.path();
};

TEST_F(SystemReader, ReadsEveryByte) {
  // The length is given because the text holds a NUL, at which the constructor would otherwise
  // stop. No byte may be changed or end the file early, the carriage return and 0x1A included.
  const std::string text("a\0\r\n\xcd\xff\x1a", 7);
  write_file("NOTES.TXT", text);
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(read("NOTES.TXT", bytes), read_result::ok);
  EXPECT_EQ(bytes, bytes_of(text));
}

TEST_F(SystemReader, ReportsWhyAFileCannotBeRead) {
  write_file("PLAIN.TXT", "x");
  std::filesystem::create_directory(dir / "NOTES");
  ASSERT_EQ(::mkfifo(path("PIPE").c_str(), 0600), 0);

  struct reader_case {
    const char* name;
    read_result result;
  };
  // A path that leads through a plain file counts as not found too. The pipe has no writer, and an
  // ordinary blocking open for reading would wait for one, so the test also shows that the reader
  // returns.
  const reader_case cases[] = {
      {"GONE.TXT", read_result::not_found},
      {"PLAIN.TXT/X", read_result::not_found},
      {"NOTES", read_result::is_directory},
      {"PIPE", read_result::not_regular},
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
  // Permission bits do not hold root back, so the plain check works only for other users.
  if (::geteuid() != 0) {
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(read("LOCKED.TXT", bytes), read_result::not_permitted);
    return;
  }
  // Root reads whatever the mode: try it as an unprivileged user in a child.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all |
                                        std::filesystem::perms::others_exec);
  // The user is changed in a child, as a process that gave up root could not take it back for the
  // tests that follow. The directory was opened for passing through just above, so that a refusal
  // comes from the file and not from the path.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<std::uint8_t> bytes;
    // The group is changed first: once the user is no longer root, setgid would be refused. If
    // either call fails, the child reports failure instead of testing with the wrong rights.
    const bool as_nobody = ::setgid(65534) == 0 && ::setuid(65534) == 0;
    ::_exit(as_nobody && read("LOCKED.TXT", bytes) == read_result::not_permitted ? 0 : 1);
  }
  // The child leaves through _exit, which runs no destructors or exit handlers, so the scratch
  // directory stays for the parent to remove.
  int wait_status = 0;
  ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
  // The exit status means something only after a normal exit, so that is tested first; a child
  // killed by a signal fails the test too.
  EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
}

}  // namespace
