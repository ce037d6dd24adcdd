/*
 * Runs the non-interactive record search and the command-line parser against an in-memory file
 * system and captured output streams. A search test stores a table image under the name TRAWL.DBF,
 * calls the fixture's list, and compares the exit code, the output and the error lines. The codes
 * seen are 0 for matches, 1 for none and 2 once something had to be reported, even beside matches.
 * Faults are injected by the number of a file step, so they must be set after the table is in
 * place and after any probing open. The parser tests need no table and look at the filled
 * command_line or the refusal message.
 */
#include "trawl/trawl_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "console/fake_standard_streams.h"
#include "tablelib/files.h"
#include "tablelib/memory_files.h"
#include "tablelib/status_printer.h"
#include "tablelib/table_image.h"
#include "tablelib/tablelib.h"
#include "testing/keyword_table_image.h"
#include "trawl/command_line.h"

namespace {

using namespace std::string_literals;
using tablelib::field_def;
using tablelib::file_step;
using tablelib::memory_file_system;
using trawl::detail::command_line;
using trawl::detail::list_format;
using trawl::detail::run_mode;

// Five character fields of 12 bytes and the one-byte deletion flag make records of 61 bytes, the
// figure that the damaged-header messages quote. Tests that need another layout copy it.
const std::vector<field_def> trawl_fields = tablelib::keyword_fields();

// A record as the tests write it: entry("ONE", {"A"}, '*').
using entry = test_support::keyword_entry;
using test_support::keyword_table_image;

// GoogleTest builds a new fixture for each test, so no table or injected fault carries over from
// one test to the next.
class TrawlList : public ::testing::Test {
 protected:
  // Values are laid out in the order of fields, not by name: with KEY_3 left out of fields, a
  // third key value lands in KEY_4.
  void put_table(const std::vector<entry>& records,
                 const std::vector<field_def>& fields = trawl_fields) {
    fs.files["TRAWL.DBF"] = keyword_table_image(records, fields).bytes;
  }

  // Fills the command_line by hand, so the parser's checks play no part, and tests on each call
  // what any run must leave behind. A second call in one test needs a reset of out first.
  int list(std::vector<std::string> words, list_format format = list_format::lines) {
    command_line line;
    line.mode = run_mode::list;
    line.format = format;
    line.key_words = std::move(words);
    const int code = trawl::detail::run_trawl_list(line, out);
    // A run that ends with the error code is excused from flushing; one that ends with 0 or 1 must
    // have flushed its output.
    EXPECT_TRUE(out.flushes > 0 || code == trawl::detail::list_error_exit);
    EXPECT_EQ(out.held, "") << "written after the end";
    // Holds for the failed open too: whichever way the run returns, the table must be closed.
    EXPECT_EQ(fs.open_files(), 0);
    return code;
  }

  memory_file_system fs;
  // Sends the table library's file access to fs. Declared after fs, it is destroyed before it, so
  // the library is not left pointing at a dead file system.
  tablelib::use_file_system guard{fs};
  console_testing::fake_standard_streams out;
};

// The 25 matches go past the 20 that the selection screen keeps. The deleted record and the one
// holding B, K must stay out: words are compared by position, so K, B does not match B, K.
TEST_F(TrawlList, WritesEveryMatchInRecordOrderWithoutALimit) {
  std::vector<entry> records;
  std::string expected;
  for (int n = 1; n <= 25; ++n) {
    const std::string name = "M" + std::to_string(n) + ".TXT";
    records.push_back(entry(name, {"K", "B"}));
    expected += name + "\n";
    if (n == 3) records.push_back(entry("DELETED", {"K", "B"}, '*'));
    if (n == 7) records.push_back(entry("OTHER", {"B", "K"}));
  }
  put_table(records);
  EXPECT_EQ(list({"K", "B"}), 0);
  EXPECT_EQ(out.output, expected);
  EXPECT_TRUE(out.error.empty());
  EXPECT_EQ(fs.count(file_step::write), 0);
}

TEST_F(TrawlList, EndsWithOneWhenNothingMatches) {
  put_table({entry("A.TXT", {"KITCHEN"}), entry("B.TXT", {"kitchen"}, '*')});
  // Each list fails for its own reason: "kitchen" stands only in a deleted record, "BREAD" meets a
  // blank KEY_2, and the typed trailing blank of "KITCHEN " is not trimmed as the field's padding
  // is.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"kitchen"}, {"KITCHEN", "BREAD"}, {"KITCHEN "}}) {
    SCOPED_TRACE(words[0]);
    // Drops the earlier run's flush count as well as its text; a count carried over would satisfy
    // the flush check in list.
    out = {};
    EXPECT_EQ(list(words), 1);
    EXPECT_EQ(out.output, "");
    EXPECT_TRUE(out.error.empty());
  }
}

// The names are what the screen would hand on: the file the stored name
// finds (its bytes, else its text, ignoring case), else its text; JSON
// lines hold the text of every key field as the screen shows it.
TEST_F(TrawlList, WritesEachMatchInEachFormat) {
  std::vector<field_def> fields = trawl_fields;
  // The last name has 20 characters and would be cut by the usual 12.
  fields[0].width = 40;
  // SKIPPED does not match, so the JSON record numbers run 1, 3, 4, 5, 6: they are places in the
  // table, not a count of matches.
  put_table({entry("SAY\"HI\\.TXT", {"K", "CAF\x90"}), entry("SKIPPED", {"X"}),
             entry("A\x01.TXT", {"K"}), entry("\xFF.TXT", {"K", "", "", "LAST"}),
             entry(std::string("N\0.TXT", 6), {"K"}), entry("a very long name.txt", {"K"})},
            fields);
  // Only these two names find a file, the first by ignoring case. The others come out as their
  // text, where the zero byte in N\0.TXT turns into U+FFFD.
  for (const char* file : {"a\x01.txt", "\xFF.TXT"}) fs.files[file] = {};
  struct format_case {
    list_format format;
    std::string out;
  };
  // The nul case needs the s suffix: a std::string made from a plain literal would end at the
  // first zero byte. The 0xFF name is written as its raw byte in the first two formats, but as
  // U+FFFD in JSON.
  const format_case cases[] = {
      {list_format::lines,
       "SAY\"HI\\.TXT\na\x01.txt\n\xFF.TXT\nN\uFFFD.TXT\na very long name.txt\n"},
      {list_format::nul,
       "SAY\"HI\\.TXT\0a\x01.txt\0\xFF.TXT\0N\uFFFD.TXT\0a very long name.txt\0"s},
      {list_format::json,
       "{\"record\": 1, \"file\": \"SAY\\\"HI\\\\.TXT\", \"keys\": [\"K\", \"CAF\u00c9\", \"\", "
       "\"\"]}\n"
       "{\"record\": 3, \"file\": \"a\\u0001.txt\", \"keys\": [\"K\", \"\", \"\", \"\"]}\n"
       "{\"record\": 4, \"file\": \"\uFFFD.TXT\", \"keys\": [\"K\", \"\", \"\", \"LAST\"]}\n"
       "{\"record\": 5, \"file\": \"N\uFFFD.TXT\", \"keys\": [\"K\", \"\", \"\", \"\"]}\n"
       "{\"record\": 6, \"file\": \"a very long name.txt\", \"keys\": [\"K\", \"\", \"\", "
       "\"\"]}\n"},
  };
  for (const format_case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    out = {};
    EXPECT_EQ(list({"K"}, c.format), 0);
    EXPECT_EQ(out.output, c.out);
    EXPECT_TRUE(out.error.empty());
  }
}

// The words and the output are UTF-8 while the record holds single 866 bytes, so comparing bytes
// would find nothing.
TEST_F(TrawlList, ComparesTextInTheTablesCodePage) {
  // Code page 866 by the language driver.
  tablelib::table_image image =
      keyword_table_image({entry("\x8F\x90\x88\x82\x85\x92.TXT", {"\x8F\x90\x88\x82\x85\x92"}),
                           entry("CAF\x90.TXT", {"CAF\x90"})});
  // Must come before the bytes are copied into fs, since the copy does not follow later changes to
  // image.
  image.bytes[tablelib::dbf::language_driver_at] = 0x65;
  fs.files["TRAWL.DBF"] = image.bytes;
  EXPECT_EQ(list({"ПРИВЕТ"}), 0);
  EXPECT_EQ(out.output, "ПРИВЕТ.TXT\n");
  out = {};
  // 0x90 is Р in 866, not the É of 437.
  EXPECT_EQ(list({"CAFÉ"}), 1);
}

TEST_F(TrawlList, TableThatCannotBeOpenedIsAnError) {
  struct open_case {
    tk_status status;  // injected into the open step; ok leaves the file missing
    std::string report;
  };
  const open_case cases[] = {
      {tk_status::ok, "trawl: no TRAWL.DBF in " + std::filesystem::current_path().string() +
                          " (trawlmk makes one)"},
      {tk_status::access_denied, "trawl: TRAWL.DBF: cannot open: Permission denied"},
      {tk_status::invalid_operation, "trawl: TRAWL.DBF: not a dBASE III table"},
  };
  for (const open_case& c : cases) {
    SCOPED_TRACE(c.report);
    // Leaves the first case without a table, and clears away the table of the case before for the
    // others.
    fs.files.clear();
    if (c.status != tk_status::ok) {
      put_table({entry("A.TXT", {"K"})});
      // The step number counts from this call, so 1 is the open that list is about to make. The
      // table must exist, or the report would be of a missing file.
      fs.fail(file_step::open, 1, c.status);
    }
    out = {};
    EXPECT_EQ(list({"K"}), 2);
    EXPECT_EQ(out.output, "");
    EXPECT_EQ(out.error_lines(), std::vector<std::string>{c.report});
  }
}

TEST_F(TrawlList, RecordThatCannotBeReadIsReportedAndTheSearchGoesOn) {
  put_table({entry("ONE", {"A"}), entry("TWO", {"A"}), entry("THREE", {"A"})});
  tk_handle probe;
  const int before = fs.count(file_step::read);
  ASSERT_EQ(tk_open("TRAWL.DBF", 1, probe), tk_status::ok);
  // Counting on from the open, the search reads the block (+1), then record 1 alone (+2), record 2
  // (+3) and record 3 (+4).
  const int reads_to_open = fs.count(file_step::read) - before;
  // The probe must be closed here, because list expects no open file when it returns.
  ASSERT_EQ(tk_close(probe), tk_status::ok);
  // The block of the three records fails, and so does record 2's read of
  // its own after it.
  fs.fail(file_step::read, reads_to_open + 1, tk_device_error(2));
  fs.fail(file_step::read, reads_to_open + 3, tk_device_error(2));
  // The read error decides the exit code although two matches were written.
  EXPECT_EQ(list({"A"}), 2);
  EXPECT_EQ(out.output, "ONE\nTHREE\n");
  EXPECT_EQ(out.error_lines(),
            std::vector<std::string>{"trawl: TRAWL.DBF: cannot read record 2: Input/output error"});
}

// A header that claims what its file cannot hold is said with its figures,
// before the matches among the records the file does hold, each read
// whole where the fields lay it out: never a record cut short, nor bytes
// the file does not have.
TEST_F(TrawlList, DamagedHeaderIsSaidAndTheRecordsHeldAreSearched) {
  using tablelib::table_image;
  // GONE is deleted but still takes up a record, so the file holds 3 while the search lists 2.
  const table_image two = keyword_table_image(
      {entry("ONE", {"A", "B"}), entry("GONE", {"A", "B"}, '*'), entry("TWO", {"A", "B"})});
  // A record length below the 61 bytes of the fields is reported and 61 used in its place; a count
  // too large is reported and cut to the whole records present. With both wrong, the length is
  // reported first.
  const struct {
    const char* what;
    table_image image;
    std::string listed;
    std::vector<std::string> err;
  } cases[] = {
      {"a count of 2^31", table_image(two).set_record_count(0x8000'0000), "ONE\nTWO\n",
       {"trawl: TRAWL.DBF: the header counts 2147483648 records; the file holds 3"}},
      {"a million claimed", table_image(two).set_record_count(1'000'000), "ONE\nTWO\n",
       {"trawl: TRAWL.DBF: the header counts 1000000 records; the file holds 3"}},
      {"the last record cut short",
       [&] {
         // Cuts 30 bytes into the third record of 61. Two whole records remain, and as GONE is
         // deleted only ONE is listed.
         table_image t = two;
         t.bytes.resize(t.record_offset(3) + 30);
         return t;
       }(),
       "ONE\n", {"trawl: TRAWL.DBF: the header counts 3 records; the file holds 2"}},
      {"record length 0", table_image(two).set_record_length(0), "ONE\nTWO\n",
       {"trawl: TRAWL.DBF: the header's record length is 0 bytes; the fields take 61"}},
      {"record length 1", table_image(two).set_record_length(1), "ONE\nTWO\n",
       {"trawl: TRAWL.DBF: the header's record length is 1 byte; the fields take 61"}},
      {"record length 13 and a count past the end",
       table_image(two).set_record_length(13).set_record_count(5), "ONE\nTWO\n",
       {"trawl: TRAWL.DBF: the header's record length is 13 bytes; the fields take 61",
        "trawl: TRAWL.DBF: the header counts 5 records; the file holds 3"}},
      // Longer than the fields is a layout readers take: records lie that
      // far apart, and nothing is said.
      {"record length 70, records of 70",
       [] {
         table_image t = tablelib::make_table(trawl_fields);
         for (const char* name : {"ONE", "TWO"}) {
           std::string record = test_support::keyword_record(entry(name, {"A", "B"}));
           // Nine blanks after the 61 bytes of fields; the header's 70 must agree, or the second
           // record would be looked for in the wrong place.
           record.resize(70, ' ');
           t.bytes.insert(t.bytes.end(), record.begin(), record.end());
         }
         return t.set_record_length(70).set_record_count(2);
       }(),
       "ONE\nTWO\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs.files["TRAWL.DBF"] = c.image.bytes;
    out = {};
    EXPECT_EQ(list({"A", "B"}, list_format::json), c.err.empty() ? 0 : 2);
    std::string names;
    // Collects the names from the JSON lines. The searched key text is 9 characters long, so
    // adding 9 puts at on the name's first character; the name ends at the next quote, which works
    // because no name here contains one.
    for (std::size_t at = 0; (at = out.output.find("\"file\": \"", at)) != std::string::npos;) {
      at += 9;
      names += out.output.substr(at, out.output.find('"', at) - at) + "\n";
    }
    EXPECT_EQ(names, c.listed);
    // A zero byte in the output would mean that a record was filled from beyond the bytes that the
    // file has.
    EXPECT_EQ(out.output.find("\\u0000"), std::string::npos) << out.output;
    EXPECT_EQ(out.error_lines(), c.err);
  }
}

// Two records lack the field but only one line reports it. The JSON array keeps its four places,
// with an empty string for KEY_3.
TEST_F(TrawlList, MissingFieldIsReportedOnce) {
  const std::vector<field_def> without_key_3 = {
      {"FILENAME", 'C', 12}, {"KEY_1", 'C', 12}, {"KEY_2", 'C', 12}, {"KEY_4", 'C', 12}};
  put_table({entry("ONE", {"A"}), entry("TWO", {"A"})}, without_key_3);
  EXPECT_EQ(list({"A"}, list_format::json), 2);
  EXPECT_EQ(out.output,
            "{\"record\": 1, \"file\": \"ONE\", \"keys\": [\"A\", \"\", \"\", \"\"]}\n"
            "{\"record\": 2, \"file\": \"TWO\", \"keys\": [\"A\", \"\", \"\", \"\"]}\n");
  EXPECT_EQ(out.error_lines(), std::vector<std::string>{"trawl: TRAWL.DBF: no field KEY_3"});
}

TEST(TrawlCommandLine, TakesOptionsAnywhereBeforeTheirEnd) {
  struct parse_case {
    std::vector<std::string_view> arguments;
    run_mode mode;
    list_format format;
    std::vector<std::string> key_words;
  };
  // After "--" even "-0" and "--list" are key words, and a lone "-" is one anywhere. The Cyrillic
  // word has 12 characters in 24 bytes, so the length limit counts characters.
  const parse_case cases[] = {
      {{}, run_mode::screen, list_format::lines, {}},
      {{"--"}, run_mode::screen, list_format::lines, {}},
      {{"--print"}, run_mode::print, list_format::lines, {}},
      {{"--list", "KITCHEN", "BREAD"}, run_mode::list, list_format::lines, {"KITCHEN", "BREAD"}},
      {{"KITCHEN", "--list", "-0"}, run_mode::list, list_format::nul, {"KITCHEN"}},
      {{"--null", "--list", "A", "B", "C", "D"}, run_mode::list, list_format::nul,
       {"A", "B", "C", "D"}},
      {{"--list", "--json", "--", "-0", "--list"}, run_mode::list, list_format::json,
       {"-0", "--list"}},
      {{"--list", "-", " LEADING", "ПРИВЕТПРИВЕТ"}, run_mode::list, list_format::lines,
       {"-", " LEADING", "ПРИВЕТПРИВЕТ"}},
      {{"--keys"}, run_mode::keys, list_format::lines, {}},
      {{"--keys", "--json", "A", "B", "C"}, run_mode::keys, list_format::json, {"A", "B", "C"}},
      {{"-0", "--keys", "--keys", "A"}, run_mode::keys, list_format::nul, {"A"}},
  };
  for (const parse_case& c : cases) {
    // The first case has no arguments, so its element 0 must not be touched.
    SCOPED_TRACE(c.arguments.empty() ? "none" : c.arguments[0]);
    command_line line;
    std::string message;
    ASSERT_TRUE(trawl::detail::parse_command_line(c.arguments, line, message)) << message;
    EXPECT_EQ(line.mode, c.mode);
    EXPECT_EQ(line.format, c.format);
    EXPECT_EQ(line.key_words, c.key_words);
  }
}

TEST(TrawlCommandLine, TakesTheWaysOfComparingWithEitherSearch) {
  struct flags_case {
    std::vector<std::string_view> arguments;
    bool any_place;
    bool ignore_case;
  };
  // In the last case both option texts follow "--", so they are key words and the flags stay
  // false.
  const flags_case cases[] = {
      {{"--list", "A"}, false, false},
      {{"--any", "--list", "A"}, true, false},
      {{"--keys", "-i"}, false, true},
      {{"--ignore-case", "--keys", "--any", "A"}, true, true},
      {{"--list", "--", "--any", "-i"}, false, false},
  };
  for (const flags_case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    command_line line;
    std::string message;
    ASSERT_TRUE(trawl::detail::parse_command_line(c.arguments, line, message)) << message;
    EXPECT_EQ(line.any_place, c.any_place);
    EXPECT_EQ(line.ignore_case, c.ignore_case);
  }
}

TEST(TrawlCommandLine, RefusesWithAMessageNamingTheArgument) {
  struct refusal {
    std::vector<std::string_view> arguments;
    std::string message;
  };
  // The short forms -0 and -i are reported by their long names, and two options that exclude each
  // other are named in the order given. In "--json A" both the option and the word lack a search,
  // and the option is the one reported.
  const refusal cases[] = {
      {{"KITCHEN"}, "key word \"KITCHEN\" needs --list or --keys"},
      {{"--print", "KITCHEN"}, "key word \"KITCHEN\" needs --list or --keys"},
      {{"--list"}, "--list needs 1 to 4 key words"},
      {{"--list", "A", ""}, "key word 2 is empty"},
      {{"--list", "A", "B", "C", "D", "E"}, "more than 4 key words: \"E\""},
      {{"--list", "ABCDEFGHIJKLM"}, "key word \"ABCDEFGHIJKLM\" is longer than 12 characters"},
      {{"--list", "ПРИВЕТПРИВЕТ!"}, "key word \"ПРИВЕТПРИВЕТ!\" is longer than 12 characters"},
      {{"--list", "CAF\xC9"}, "key word \"CAF\\xC9\" is not UTF-8 text"},
      // Named with its controls escaped, so that the message cannot act on a terminal.
      {{"--list", "\x1b[2JABCDEFGHIJ"},
       "key word \"\\x1B[2JABCDEFGHIJ\" is longer than 12 characters"},
      {{"--list", "-x", "A"}, "unknown option \"-x\""},
      {{"--list", "--help"}, "unknown option \"--help\""},
      {{"--json", "A"}, "--json needs --list or --keys"},
      {{"-0", "--print"}, "--null needs --list or --keys"},
      {{"--any"}, "--any needs --list or --keys"},
      {{"-i", "--print"}, "--ignore-case needs --list or --keys"},
      {{"--keys", "A", "B", "C", "D"}, "more than 3 key words for --keys: \"D\""},
      {{"--keys", "--any", "A", "B", "C", "D"}, "more than 3 key words for --keys: \"D\""},
      {{"--keys", "A", ""}, "key word 2 is empty"},
      {{"--keys", "--list", "A"}, "--keys and --list cannot be given together"},
      {{"--print", "--keys"}, "--print and --keys cannot be given together"},
      {{"--list", "-0", "--json", "A"}, "--null and --json cannot be given together"},
      {{"--list", "--print", "A"}, "--list and --print cannot be given together"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.message);
    command_line line;
    std::string message;
    EXPECT_FALSE(trawl::detail::parse_command_line(c.arguments, line, message));
    EXPECT_EQ(message, c.message);
  }
}

}  // namespace
