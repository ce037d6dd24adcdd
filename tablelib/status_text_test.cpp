/*
 * Pins down the wording of status codes and how a status is shown. The first group runs tk_message
 * over its table, over the gaps in it and over the whole 16-bit range, comparing texts exactly,
 * blanks included. The second drives tk_status_text with a fake console that records output, line
 * reads and events, so that both the shown text and the wait for Enter can be checked. The last
 * covers the trimmed form with and without the number.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "console/fake_console.h"
#include "tablelib/status_printer.h"
#include "tablelib/tablelib.h"

namespace {

using console_testing::fake_console;

// A code as a bare number and the exact text expected for it, blanks included.
struct message_case {
  std::int16_t code;
  std::string_view text;
};

// Makes a status from any 16-bit number, with or without an enumerator. The enum has a fixed
// underlying type, so each such value is a valid tk_status.
tk_status status(std::int16_t code) { return static_cast<tk_status>(code); }

// The texts are written out again here rather than taken from the table, so a changed letter or a
// row with the wrong code shows up as a failure. Spellings are compared as they stand.
TEST(StatusMessage, GivesEveryCodeItsOwnText) {
  const message_case cases[] = {
      {-1, " Operation Failed "},
      {0, ""},
      {2, " File Not Found "},
      {3, " Path Not Found "},
      {4, " Too Many Open Files "},
      {5, " File Access Denied "},
      {6, " Invalid File Handle "},
      {12, " Invalid File Access Code "},
      {15, " Invalid Drive Number "},
      {16, " Cannot Remove Current Directory "},
      {17, " Cannot Rename Across Drives "},
      {100, " Disk Read Error "},
      {101, " Disk Write Error "},
      {102, " File Not Assigned "},
      {103, " File Not Open "},
      {104, " File Not Open For Input "},
      {105, " File Not Open For Output "},
      {106, " Invalid Numeric Format "},
      {150, " Disk Is Write-Protected "},
      {151, " Unknown Unit "},
      {152, " Drive Not Ready "},
      {153, " Unknown Command "},
      {154, " CRC Error In Data "},
      {155, " Bad Drive Request Structure Length "},
      {156, " Disk Seek Error "},
      {157, " Unknown Media Type "},
      {158, " Sector Not Found "},
      {159, " Printer Out Of Paper "},
      {160, " Device Write Fault "},
      {161, " Device Read Fault "},
      {200, " Division By Zero "},
      {201, " Range Check Error "},
      {202, " Stack Overflow Error "},
      {203, " Heap Overflow Error "},
      {204, " Invalid Pointer Operation "},
      {205, " Floating Point Overflow "},
      {206, " Floating Point Underflow "},
      {207, " Invalid Floating Point Operation "},
      {501, " Invalid Operation "},
      {502, " End of File Reached "},
      {503, " Number of Fields Out of Range for DBF "},
      {504, " Invalid Field Name or Type "},
      {505, " Value of ID for Properly Opened File "},
      {506, " DBF File Not properly Opened "},
      {507, " General Error Condition "},
      {508, " File not in .DBF format "},
      {509, " File not in .NDX format "},
      {510, " Key not found or .NDX file empty "},
      {511, " Key not found, but next was located "},
      {512, " At end of index file "},
      {513, " At top of index file "},
      {514, " Memory Allocation Error "},
      {515, " Not Found "},
      {516, " File not in .DBT format or corrupt "},
      {517, " Error with expression in tk_evaluate "},
      {518, " NDX File Not properly Opened "},
      {519, " DBT File Not properly Opened "},
      {520, " Record meeting condition Reached "},
      {521, " Illegal character in field name "},
      {522, " Field type must be MCNL or D "},
      {523, " DField width out of range "},
      {524, " Number of decimal placs out of range "},
      {525, " No match on join field "},
      {526, " Record number out of range "},
      {540, " File/record locked "},
      {541, " File/record locked by self "},
      {542, " Rec locked by self "},
      {543, " DBF locked by self "},
      {544, " NrRecs bytes locked by self "},
      {545, " File/record never locked by self "},
      {546, " File/record not locked "},
      {547, " Illegal locking action "},
  };
  // The 71 rows of the message table and success, which has no row there and an empty text here.
  static_assert(std::size(cases) == 71 + 1);
  for (const auto& c : cases) {
    // Names the code in a failure report, since the loop reports all rows from the same source
    // line.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(tk_message(status(c.code)).view(), c.text);
  }
}

// A named status is one the library returns or stores, so it must be
// shown in words, never as the composed " DOS error number " text.
TEST(StatusMessage, EveryNamedStatusHasItsOwnText) {
  // Success is left out because its empty text would fail the first check below.
  const tk_status named[] = {
      tk_status::operation_failed, tk_status::file_not_found,
      tk_status::path_not_found, tk_status::too_many_open_files,
      tk_status::access_denied, tk_status::invalid_handle,
      tk_status::invalid_access_code, tk_status::invalid_drive,
      tk_status::short_read, tk_status::short_write,
      tk_status::not_assigned, tk_status::not_open,
      tk_status::range_check, tk_status::invalid_operation,
      tk_status::end_of_file, tk_status::field_count_out_of_range,
      tk_status::invalid_field_name_or_type, tk_status::open_marker,
      tk_status::not_properly_opened, tk_status::general_error,
      tk_status::no_memory, tk_status::not_found,
      tk_status::illegal_name_character, tk_status::bad_field_type,
      tk_status::bad_field_width, tk_status::bad_decimals,
  };
  for (const tk_status code : named) {
    SCOPED_TRACE(tk_code(code));
    const std::string text = tk_message(code).str();
    EXPECT_FALSE(text.empty());
    // The lookup falls back to the composed text without any error, so a missing table row is
    // noticed only by searching for that wording.
    EXPECT_EQ(text.find(" DOS error number "), std::string::npos) << text;
  }
}

// The codes sit around the edges of the table: 1 lies between -1 and 2, 7 follows 6, 13 falls
// between 12 and 15, and 162 and 527 come right after a run of rows. 548 is past the last row,
// where the search ends at the end of the table, and -2 is before the first. The two extremes show
// that sign and all digits are kept.
TEST(StatusMessage, ComposesTextForCodesWithoutOne) {
  const message_case cases[] = {
      {1, " DOS error number 1 "},
      {7, " DOS error number 7 "},
      {13, " DOS error number 13 "},
      {32, " DOS error number 32 "},
      {162, " DOS error number 162 "},
      {527, " DOS error number 527 "},
      {548, " DOS error number 548 "},
      {-2, " DOS error number -2 "},
      {32767, " DOS error number 32767 "},
      {-32768, " DOS error number -32768 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(tk_message(status(c.code)).view(), c.text);
  }
}

TEST(StatusMessage, OnlySuccessIsEmptyAndEveryTextHasOneBlankEachSide) {
  // The counter is an int because a 16-bit one could not pass 32767, and the loop would have no
  // end.
  for (int code = std::numeric_limits<std::int16_t>::min();
       code <= std::numeric_limits<std::int16_t>::max(); ++code) {
    // The message is held in a variable so that it outlives the view taken from it on the next
    // line.
    const auto text = tk_message(status(static_cast<std::int16_t>(code)));
    const std::string_view t = text.view();
    if (code == 0) {
      EXPECT_TRUE(t.empty());
      continue;
    }
    // One blank, at least one character, one blank. The check also keeps the indexes 1 and size -
    // 2 below within the text, and as an ASSERT it stops at the first bad code instead of
    // reporting thousands.
    ASSERT_GE(t.size(), 3u) << code;
    // Looking at the second character from each end rules out a doubled blank, which front and
    // back alone would let through.
    ASSERT_TRUE(t.front() == ' ' && t[1] != ' ' && t[t.size() - 2] != ' ' && t.back() == ' ')
        << code << ": \"" << t << '"';
  }
}

TEST(StatusText, SuccessShowsNothingAndDoesNotWait) {
  fake_console con;
  // A line is waiting in the input, so the zero reads below show that success leaves typed input
  // alone.
  con.type_line("typed ahead");
  EXPECT_TRUE(tk_status_text(tk_status::ok, con).empty());
  EXPECT_EQ(con.output, "");
  EXPECT_EQ(con.line_reads, 0);
  EXPECT_TRUE(con.events.empty());
}

TEST(StatusText, ShowsTheMessageOnItsOwnLineAndWaitsForEnter) {
  fake_console con;
  con.type_line("ignored");
  // The returned text keeps its blanks and has no line end; the line end goes to the console
  // alone.
  EXPECT_EQ(tk_status_text(tk_status::file_not_found, con).view(), " File Not Found ");
  EXPECT_EQ(con.output, " File Not Found \n");
  EXPECT_EQ(con.line_reads, 1);
  // No cursor, no attribute: the text goes where the output stands.
  EXPECT_EQ(con.events, std::vector<std::string>{"read_line"});
}

TEST(StatusText, TwoFailuresInARowShowTwoLinesAndWaitTwice) {
  // Nothing is typed ahead here. The second code has no row in the table, so a composed text is
  // shown to take the same path, with its own line and its own wait.
  fake_console con;
  EXPECT_EQ(tk_status_text(tk_status::file_not_found, con).view(), " File Not Found ");
  EXPECT_EQ(tk_status_text(tk_dos_error(32), con).view(), " DOS error number 32 ");
  const std::vector<std::string> lines = {" File Not Found ", " DOS error number 32 "};
  EXPECT_EQ(con.output_lines(), lines);
  EXPECT_EQ(con.line_reads, 2);
  // One read for each failure: a single Enter does not answer for both messages.
  EXPECT_EQ(con.events, (std::vector<std::string>{"read_line", "read_line"}));
}

// A line of standard error keeps the words and, when asked, the number.
TEST(StatusMessageLine, TrimsTheBlanksAndAddsTheNumberWhenAsked) {
  EXPECT_EQ(tk_message_line(tk_status::file_not_found, false), "File Not Found");
  EXPECT_EQ(tk_message_line(tk_status::file_not_found, true), "File Not Found (error 2)");
  // The composed text already holds the number, and the suffix is added all the same.
  EXPECT_EQ(tk_message_line(tk_dos_error(32), true), "DOS error number 32 (error 32)");
  // No words and no leading blank remain for success.
  EXPECT_EQ(tk_message_line(tk_status::ok, true), "(error 0)");
}

}  // namespace
