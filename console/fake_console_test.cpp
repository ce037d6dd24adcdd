/*
 * Exercises the scripted console double by calling the console interface as a program would and
 * then reading back what it kept. A write shows up in two places, the grid of cells and the output
 * stream, so many tests check both, along with the cursor, which counts columns and rows from 1.
 * The reading tests queue lines or keys first and then draw them out, since a read past the end of
 * the script gives a default answer instead of waiting. The record tests check the event log and
 * the scripted results of starting programs. Each test builds its own console, so no script or
 * cursor position carries over.
 */
#include "console/fake_console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using console_testing::fake_console;
using ::testing::ElementsAre;

TEST(FakeConsoleWrite, RightAlignsInTheWidth) {
  struct width_case {
    const char* name;
    void (*write)(fake_console&);
    const char* expected;
  };
  // The lambdas capture nothing, which is what lets them convert to the plain function pointer in
  // width_case. A width is a minimum: 1234 in width 3 keeps its four digits, while -1 in width 3
  // gets one blank in front.
  const width_case cases[] = {
      {"text as is", [](fake_console& c) { c.write_text("abc"); }, "abc"},
      {"text padded", [](fake_console& c) { c.write_text("abc", 5); }, "  abc"},
      {"text wider than width", [](fake_console& c) { c.write_text("abcdef", 3); }, "abcdef"},
      {"negative width as 0", [](fake_console& c) { c.write_text("ab", -4); }, "ab"},
      {"empty text padded", [](fake_console& c) { c.write_text("", 2); }, "  "},
      {"char padded", [](fake_console& c) { c.write_char('x', 3); }, "  x"},
      {"integer as is", [](fake_console& c) { c.write_integer(61); }, "61"},
      {"negative in 3", [](fake_console& c) { c.write_integer(-1, 3); }, " -1"},
      {"4 digits widen 3", [](fake_console& c) { c.write_integer(1234, 3); }, "1234"},
      {"lowest integer",
       [](fake_console& c) { c.write_integer(std::numeric_limits<std::int64_t>::min()); },
       "-9223372036854775808"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // A new console for every case: the checks below count on an empty output and a cursor at
    // column 1, row 1.
    fake_console c;
    test_case.write(c);
    EXPECT_EQ(c.output, test_case.expected);
    const std::string expected = test_case.expected;
    EXPECT_EQ(c.text_at(1, 1, static_cast<int>(expected.size())), expected);
    // Holds because every expected text is ASCII, one byte to a column: "  abc" fills columns 1 to
    // 5 and leaves the cursor at 6.
    EXPECT_EQ(c.cursor_column(), static_cast<int>(expected.size()) + 1);
  }
}

TEST(FakeConsoleWrite, LandsAtTheCursorInTheCurrentAttribute) {
  fake_console c;
  c.cursor_goto(79, 3);
  c.set_text_attribute(attribute_inverse);
  c.write_text("ab");
  c.set_text_attribute(attribute_normal);
  c.write_char('c');

  EXPECT_EQ(c.at(79, 3).character, 'a');
  EXPECT_EQ(c.at(79, 3).attribute, attribute_inverse);
  EXPECT_EQ(c.at(80, 3).character, 'b');
  // Past column 80 the output goes on at the next row.
  EXPECT_EQ(c.at(1, 4).character, 'c');
  EXPECT_EQ(c.at(1, 4).attribute, attribute_normal);
  EXPECT_EQ(c.cursor_column(), 2);
  EXPECT_EQ(c.cursor_row(), 4);
  EXPECT_EQ(c.output, "abc");
}

TEST(FakeConsoleWrite, FullRowThenLineEndSkipsARow) {
  std::string rule;
  // Counts characters, not bytes: each one takes a single column but three bytes in UTF-8, so the
  // rule is 80 columns wide and 240 bytes long.
  for (int i = 0; i < 80; ++i) rule += "\u2550";
  fake_console c;
  c.cursor_goto(1, 4);
  c.write_text(rule);
  // Filling column 80 has already moved the cursor to row 5, so this line end takes it on to row 6
  // and row 5 stays blank.
  c.write_line_end();
  EXPECT_EQ(c.row_text(4), rule);
  EXPECT_EQ(c.cursor_column(), 1);
  EXPECT_EQ(c.cursor_row(), 6);
  EXPECT_EQ(c.output, rule + "\n");
}

TEST(FakeConsoleWrite, CellsHoldCharactersInTheirWidths) {
  struct cells_case {
    const char* name;
    int column;  // where the text is written on row 2
    std::string text;
    int width;
    std::vector<std::string> cells;  // from column 1 of row 2 on
    int cursor_column;
    int cursor_row;
  };
  // In the width case the wide character takes two columns and the e with its mark one, so width 5
  // adds two blanks and the cursor stops at 6. In the mark case the cell keeps two marks and the
  // third is dropped. The column 80 case lists no cells, so only its cursor is checked here.
  const cells_case cases[] = {
      {"stray bytes and controls as code page 437", 1, "\xCD\x01\x1B", 0,
       {"\u2550", "\u263A", "\u2190"}, 4, 2},
      {"a wide character and its right half", 1, "\u4E2Dx", 0, {"\u4E2D", "", "x"}, 4, 2},
      {"a mark joins the character before it", 1, "e\u0301\u0302\u0303z", 0,
       {"e\u0301\u0302", "z"}, 3, 2},
      {"a width counts columns", 1, "\u4E2De\u0301", 5, {" ", " ", "\u4E2D", "", "e\u0301"},
       6, 2},
      {"a wide character at column 80 goes to the next row", 80, "\u4E2D", 0, {}, 3, 3},
      {"unprintable as U+FFFD", 1, "\u0085\u202E", 0, {"\uFFFD", "\uFFFD"}, 3, 2},
  };
  for (const cells_case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_console con;
    con.cursor_goto(c.column, 2);
    con.write_text(c.text, c.width);
    for (std::size_t k = 0; k < c.cells.size(); ++k) {
      // The right half of a wide character reads as an empty text, which is why the lists hold ""
      // after one.
      EXPECT_EQ(con.at(static_cast<int>(k) + 1, 2).text(), c.cells[k]) << "column " << k + 1;
    }
    EXPECT_EQ(con.cursor_column(), c.cursor_column);
    EXPECT_EQ(con.cursor_row(), c.cursor_row);
  }
}

TEST(FakeConsoleWrite, WideCharacterAtTheRowEndLeavesABlank) {
  fake_console c;
  c.cursor_goto(80, 2);
  c.write_text("\u4E2D");
  EXPECT_EQ(c.at(80, 2).text(), " ");
  EXPECT_EQ(c.text_at(1, 3, 2), "\u4E2D");
  EXPECT_TRUE(c.at(2, 3).continuation);
}

TEST(FakeConsoleWrite, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
  fake_console c;
  c.write_text("\u4E2D\u6587");
  c.cursor_goto(2, 1);
  // The two wide characters fill columns 1 to 4, so writing columns 2 and 3 cuts both: the left
  // half of the first and the right half of the second must turn into blanks.
  c.write_text("ab");
  EXPECT_EQ(c.text_at(1, 1, 4), " ab ");
  EXPECT_FALSE(c.at(2, 1).continuation);
  EXPECT_FALSE(c.at(4, 1).continuation);
}

TEST(FakeConsoleWrite, ScrollsUpPastTheLastRow) {
  fake_console c;
  c.cursor_goto(1, 2);
  c.write_text("second");
  c.cursor_goto(1, 25);
  c.write_text("last");
  c.set_text_attribute(attribute_inverse);
  // The inverse attribute is set before the line end because the row that scrolls in at the bottom
  // takes the current attribute.
  c.write_line_end();

  EXPECT_EQ(c.trimmed_row(1), "second");
  EXPECT_EQ(c.trimmed_row(24), "last");
  EXPECT_EQ(c.trimmed_row(25), "");
  EXPECT_EQ(c.at(1, 25).attribute, attribute_inverse);
  EXPECT_EQ(c.cursor_row(), 25);

  // Writing the last cell moves on at once, so it scrolls as well.
  c.cursor_goto(80, 25);
  c.write_char('z');
  EXPECT_EQ(c.at(80, 24).character, 'z');
  EXPECT_EQ(c.cursor_column(), 1);
  EXPECT_EQ(c.cursor_row(), 25);
}

TEST(FakeConsoleScreen, ClearBlanksInTheCurrentAttributeAndHomes) {
  fake_console c;
  c.cursor_goto(10, 10);
  c.write_text("x");
  c.set_text_attribute(attribute_inverse);
  c.screen_clear();
  EXPECT_EQ(c.trimmed_row(10), "");
  EXPECT_EQ(c.at(80, 25).attribute, attribute_inverse);
  EXPECT_EQ(c.cursor_column(), 1);
  EXPECT_EQ(c.cursor_row(), 1);
}

TEST(FakeConsoleScreen, OffScreenPositionsAreHarmless) {
  fake_console c;
  c.cursor_goto(5, 6);
  // Each position lies just outside the 80x25 screen or well off it; the cursor must stay at 5,6
  // and not be clamped to an edge.
  for (auto [column, row] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-3, -3}}) {
    c.cursor_goto(column, row);
  }
  EXPECT_EQ(c.cursor_column(), 5);
  EXPECT_EQ(c.cursor_row(), 6);
  EXPECT_EQ(c.at(0, 0).character, ' ');
  // Five columns are asked for from 79 on, but only 79 and 80 exist, so the text is cut to two
  // blanks.
  EXPECT_EQ(c.text_at(79, 1, 5), "  ");
  EXPECT_EQ(c.row_text(26), "");
}

TEST(FakeConsoleRead, LineIsEchoedAndCutToCapacity) {
  fake_console c;
  c.type_line("KEYWORD-LONGER-THAN-12");
  c.type_line("");
  c.cursor_goto(20, 3);
  c.write_text("> ");

  EXPECT_EQ(c.read_line(12), "KEYWORD-LONG");
  // The echo starts at column 22, after the two columns of the prompt, and shows all 22 characters
  // although read_line gave only 12.
  EXPECT_EQ(c.text_at(22, 3, 22), "KEYWORD-LONGER-THAN-12");
  EXPECT_EQ(c.cursor_column(), 1);
  EXPECT_EQ(c.cursor_row(), 4);
  EXPECT_EQ(c.read_line(12), "");
  EXPECT_EQ(c.cursor_row(), 5);
  // Echoed input is not output.
  EXPECT_EQ(c.output, "> ");
  EXPECT_EQ(c.line_reads, 2);
}

TEST(FakeConsoleRead, KeysAreEditedAsTheScreenConsoleEditsThem) {
  fake_console c;
  // Fourteen letters go in before the two Backspaces, leaving twelve; had the capacity stopped M
  // and N, only ten would be left. In the second line one Ctrl-W takes "z" and the next "xy ",
  // Ctrl-U wipes "new", and the tab and the \x01 are ignored, which leaves "ok".
  c.type_line_keys(U"ABCDEFGHIJKLMN\b\b\rxy z\x17\x17new\x15o\tk\x01\r");
  c.type_line_keys(U"0123456789ABCDEF\r");
  c.type_line_keys(U"cut short");
  c.cursor_goto(20, 3);
  EXPECT_EQ(c.read_line(12), "ABCDEFGHIJKL");
  EXPECT_EQ(c.trimmed_row(3).substr(19), "ABCDEFGHIJKL");
  EXPECT_EQ(c.cursor_row(), 4);
  // The keys after Enter are the next line.
  EXPECT_EQ(c.read_line(12), "ok");
  EXPECT_EQ(c.trimmed_row(4), "ok");
  // Kept up to the end of the row; the cursor never leaves it.
  c.cursor_goto(70, 5);
  // From column 70 ten characters fill columns 70 to 79 and the cursor rests in column 80, so the
  // row's end limits the line before the capacity of 12 does.
  EXPECT_EQ(c.read_line(12), "0123456789");
  EXPECT_EQ(c.text_at(70, 5, 11), "0123456789 ");
  // Without Enter the input has ended: the empty line, the echo stays.
  EXPECT_EQ(c.read_line(12), "");
  EXPECT_EQ(c.trimmed_row(6), "cut short");
  EXPECT_EQ(c.output, "");
}

TEST(FakeConsoleRead, LineAfterTheScriptIsEmptyWithoutEcho) {
  fake_console c;
  EXPECT_EQ(c.read_line(255), "");
  EXPECT_EQ(c.cursor_row(), 1);
  // The read is logged even though no line was scripted.
  EXPECT_EQ(c.events, std::vector<std::string>{"read_line"});
}

TEST(FakeConsoleRead, KeysComeInOrderThenEsc) {
  fake_console c;
  c.type_keys({'a', key_enter});
  // Queues two codes, the 0 and then the key, so the script holds four in all and the fifth read
  // is the one that runs out.
  c.press_extended(extended_key::down);
  EXPECT_EQ(c.read_key(), 'a');
  EXPECT_EQ(c.read_key(), key_enter);
  EXPECT_EQ(c.read_key(), 0);
  EXPECT_EQ(c.read_key(), extended_key::down);
  EXPECT_FALSE(c.keys_ran_out);
  EXPECT_EQ(c.read_key(), key_escape);
  EXPECT_TRUE(c.keys_ran_out);
  EXPECT_EQ(c.key_reads, 5);
}

TEST(FakeConsoleRecords, EventsAndRecordsInOrder) {
  fake_console c;
  // One error for two runs: the first call uses it up and the second succeeds, which shows that
  // last_run_error is set anew by each run.
  c.script_run_errors({2});
  c.set_date({1999, 12, 31});

  EXPECT_EQ(c.last_run_error(), 0);
  c.set_text_attribute(attribute_inverse);
  c.cursor_goto(3, 4);
  c.tone_on(554);
  EXPECT_TRUE(c.tone_sounding());
  c.delay_ms(25);
  c.tone_off();
  EXPECT_FALSE(c.tone_sounding());
  c.swap_vectors();
  c.flush_keyboard_buffer();
  c.run_program("PAGER.COM", "A B.TXT");
  EXPECT_EQ(c.last_run_error(), 2);
  c.run_program("PAGER.COM", "");
  EXPECT_EQ(c.last_run_error(), 0);
  const console_date date = c.get_date();
  c.screen_clear();
  c.end_program(0);

  EXPECT_EQ(date.year, 1999);
  EXPECT_EQ(date.month, 12);
  EXPECT_EQ(date.day, 31);
  // The scripting calls and the queries leave no event, so the list holds just what a program
  // would have asked for.
  EXPECT_THAT(c.events,
              ElementsAre("attribute 112", "goto 3,4", "tone 554", "delay 25", "tone_off",
                          "swap_vectors", "flush", "run PAGER.COM|A B.TXT", "run PAGER.COM|",
                          "date", "clear", "end 0"));
  EXPECT_THAT(c.tones, ElementsAre(554));
  EXPECT_THAT(c.delays, ElementsAre(25));
  // The run that failed with error 2 is recorded as well.
  ASSERT_EQ(c.runs.size(), 2u);
  EXPECT_EQ(c.runs[0].second, "A B.TXT");
  // exit_code is an optional, and an empty one never equals 0, so this also proves that
  // end_program was recorded.
  EXPECT_EQ(c.exit_code, 0);
}

TEST(FakeConsoleRecords, NameHoldingNulStartsNothingAndIsNotFound) {
  fake_console c;
  c.script_run_errors({5});
  // The explicit length keeps the NUL and what follows it in the view; without it the view would
  // end at "A.TXT". The result is 2 and not the scripted 5, so the script was not consulted.
  c.run_program("PAGER.COM", std::string_view("A.TXT\0EVIL", 10));
  EXPECT_EQ(c.last_run_error(), 2);
  c.run_program(std::string_view("PAGER.COM\0X", 11), "A.TXT");
  EXPECT_EQ(c.last_run_error(), 2);
  EXPECT_TRUE(c.runs.empty());
  // The scripted outcome is kept for the first program that does start.
  c.run_program("PAGER.COM", "A.TXT");
  EXPECT_EQ(c.last_run_error(), 5);
  EXPECT_EQ(c.runs.size(), 1u);
}

TEST(FakeConsoleRecords, CommandIsRecordedByItsWordsAndNoneStartsNothing) {
  fake_console c;
  c.script_run_errors({5});
  const std::vector<std::string> none;
  c.run_command(none);
  EXPECT_EQ(c.last_run_error(), 2);
  // Built with a length of 3, as the string would otherwise end at the NUL and hold only "A".
  const std::vector<std::string> with_nul = {"less", std::string("A\0B", 3)};
  c.run_command(with_nul);
  EXPECT_EQ(c.last_run_error(), 2);
  EXPECT_TRUE(c.commands.empty());
  const std::vector<std::string> words = {"less", "-R", "A B.TXT"};
  c.run_command(words);
  EXPECT_EQ(c.last_run_error(), 5);
  c.run_command(words);
  EXPECT_EQ(c.last_run_error(), 0);
  // Both calls are recorded, the one that failed with 5 and the one that ran.
  EXPECT_THAT(c.commands, ElementsAre(words, words));
  EXPECT_TRUE(c.runs.empty());
  EXPECT_EQ(c.events.back(), "command less|-R|A B.TXT");
}

TEST(FakeConsoleRecords, OutputLinesKeepAnUnfinishedLast) {
  fake_console c;
  EXPECT_TRUE(c.output_lines().empty());
  c.write_text("one");
  c.write_line_end();
  c.write_line_end();
  c.write_text("prompt ");
  // The stream is "one\n\nprompt ": the second line end gives an empty line, and the last piece
  // keeps its trailing blank.
  EXPECT_THAT(c.output_lines(), ElementsAre("one", "", "prompt "));
}

}  // namespace
