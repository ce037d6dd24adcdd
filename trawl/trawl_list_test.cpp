#include "trawl/trawl_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

const std::vector<field_def> trawl_fields = tablelib::keyword_fields();

// A record as the tests write it: entry("ONE", {"A"}, '*').
using entry = test_support::keyword_entry;
using test_support::keyword_table_image;

class string_output : public trawl::detail::list_output {
 public:
  std::string out;
  std::vector<std::string> err;
  bool flushed = false;

  void write(std::string_view bytes) override {
    EXPECT_FALSE(flushed) << "written after the end";
    out += bytes;
  }
  void flush() override { flushed = true; }
  void report(std::string_view line) override { err.emplace_back(line); }
};

class TrawlList : public ::testing::Test {
 protected:
  void put_table(const std::vector<entry>& records,
                 const std::vector<field_def>& fields = trawl_fields) {
    fs.files["TRAWL.DBF"] = keyword_table_image(records, fields).bytes;
  }

  int list(std::vector<std::string> words, list_format format = list_format::lines) {
    command_line line;
    line.mode = run_mode::list;
    line.format = format;
    line.key_words = std::move(words);
    const int code = trawl::detail::run_trawl_list(line, out);
    EXPECT_TRUE(out.flushed || code == trawl::detail::list_error_exit);
    EXPECT_EQ(fs.open_files(), 0);
    return code;
  }

  memory_file_system fs;
  tablelib::use_file_system guard{fs};
  string_output out;
};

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
  EXPECT_EQ(out.out, expected);
  EXPECT_TRUE(out.err.empty());
  EXPECT_EQ(fs.count(file_step::write), 0);
}

TEST_F(TrawlList, EndsWithOneWhenNothingMatches) {
  put_table({entry("A.TXT", {"KITCHEN"}), entry("B.TXT", {"kitchen"}, '*')});
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"kitchen"}, {"KITCHEN", "BREAD"}, {"KITCHEN "}}) {
    SCOPED_TRACE(words[0]);
    out = {};
    EXPECT_EQ(list(words), 1);
    EXPECT_EQ(out.out, "");
    EXPECT_TRUE(out.err.empty());
  }
}

// The names are what the screen would hand on: the file the stored name
// finds (its bytes, else its text, ignoring case), else its text; JSON
// lines hold the text of every key field as the screen shows it.
TEST_F(TrawlList, WritesEachMatchInEachFormat) {
  std::vector<field_def> fields = trawl_fields;
  fields[0].width = 40;
  put_table({entry("SAY\"HI\\.TXT", {"K", "CAF\x90"}), entry("SKIPPED", {"X"}),
             entry("A\x01.TXT", {"K"}), entry("\xFF.TXT", {"K", "", "", "LAST"}),
             entry(std::string("N\0.TXT", 6), {"K"}), entry("a very long name.txt", {"K"})},
            fields);
  for (const char* file : {"a\x01.txt", "\xFF.TXT"}) fs.files[file] = {};
  struct format_case {
    list_format format;
    std::string out;
  };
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
    EXPECT_EQ(out.out, c.out);
    EXPECT_TRUE(out.err.empty());
  }
}

TEST_F(TrawlList, ComparesTextInTheTablesCodePage) {
  // Code page 866 by the language driver.
  tablelib::table_image image =
      keyword_table_image({entry("\x8F\x90\x88\x82\x85\x92.TXT", {"\x8F\x90\x88\x82\x85\x92"}),
                           entry("CAF\x90.TXT", {"CAF\x90"})});
  image.bytes[tablelib::dbf::language_driver_at] = 0x65;
  fs.files["TRAWL.DBF"] = image.bytes;
  EXPECT_EQ(list({"ПРИВЕТ"}), 0);
  EXPECT_EQ(out.out, "ПРИВЕТ.TXT\n");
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
      {tk_status::ok, "trawl: TRAWL.DBF: File Not Found (error 2)"},
      {tk_status::access_denied, "trawl: TRAWL.DBF: File Access Denied (error 5)"},
      {tk_status::invalid_operation, "trawl: TRAWL.DBF: Invalid Operation (error 501)"},
  };
  for (const open_case& c : cases) {
    SCOPED_TRACE(c.report);
    fs.files.clear();
    if (c.status != tk_status::ok) {
      put_table({entry("A.TXT", {"K"})});
      fs.fail(file_step::open, 1, c.status);
    }
    out = {};
    EXPECT_EQ(list({"K"}), 2);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, std::vector<std::string>{c.report});
  }
}

TEST_F(TrawlList, RecordThatCannotBeReadIsReportedAndTheSearchGoesOn) {
  put_table({entry("ONE", {"A"}), entry("TWO", {"A"}), entry("THREE", {"A"})});
  tk_handle probe;
  const int before = fs.count(file_step::read);
  ASSERT_EQ(tk_open("TRAWL.DBF", 1, probe), tk_status::ok);
  const int reads_to_open = fs.count(file_step::read) - before;
  ASSERT_EQ(tk_close(probe), tk_status::ok);
  // The block of the three records fails, and so does record 2's read of
  // its own after it.
  fs.fail(file_step::read, reads_to_open + 1, tk_device_error(2));
  fs.fail(file_step::read, reads_to_open + 3, tk_device_error(2));
  EXPECT_EQ(list({"A"}), 2);
  EXPECT_EQ(out.out, "ONE\nTHREE\n");
  EXPECT_EQ(out.err,
            std::vector<std::string>{"trawl: TRAWL.DBF: record 2: Drive Not Ready (error 152)"});
}

// However many records a damaged header claims, those past the end of the
// file cost one report.
TEST_F(TrawlList, RecordsPastTheEndOfTheFileAreReportedOnce) {
  tablelib::table_image image =
      keyword_table_image({entry("ONE", {"A"}), entry("TWO", {"A"})});
  image.set_record_count(1'000'000);
  fs.files["TRAWL.DBF"] = image.bytes;
  EXPECT_EQ(list({"A"}), 2);
  EXPECT_EQ(out.out, "ONE\nTWO\n");
  EXPECT_EQ(out.err, std::vector<std::string>{
                         "trawl: TRAWL.DBF: record 3: Disk Read Error (error 100)"});
}

// A header's record length that does not fit the fields: the records lie
// that far apart, and a field reaching past a record's end reads as zero
// bytes, never as the bytes of the record after it.
TEST_F(TrawlList, FieldsAreReadWithinTheHeadersRecordLength) {
  struct misfit {
    const char* what;
    std::uint16_t record_length;
    std::vector<std::string> words;
    int exit_code;
    std::string listed;
  };
  // FILENAME and KEY_1 lie within 25 bytes; KEY_2 of record 1 would be
  // record 2's flag and name.
  const misfit cases[] = {
      {"shorter: the key fields within it", 25, {"ALPHA"}, 0, "ONE.TXT\nTWO.TXT\n"},
      {"shorter: a key field past it", 25, {"ALPHA", " TWO.TXT"}, 1, ""},
      {"longer than the fields", 70, {"ALPHA", "BETA"}, 0, "ONE.TXT\nTWO.TXT\n"},
  };
  for (const misfit& c : cases) {
    SCOPED_TRACE(c.what);
    tablelib::table_image image = tablelib::make_table(trawl_fields);
    for (const char* record : {" ONE.TXT     ALPHA       BETA", " TWO.TXT     ALPHA       BETA",
                               "*GONE.TXT    ALPHA       BETA"}) {
      std::string bytes(record);
      bytes.resize(c.record_length, ' ');
      image.bytes.insert(image.bytes.end(), bytes.begin(), bytes.end());
    }
    image.set_record_length(c.record_length).set_record_count(3);
    fs.files["TRAWL.DBF"] = image.bytes;
    out = {};
    EXPECT_EQ(list(c.words), c.exit_code);
    EXPECT_EQ(out.out, c.listed);
    EXPECT_EQ(out.err, std::vector<std::string>{});
  }
}

TEST_F(TrawlList, MissingFieldIsReportedOnce) {
  const std::vector<field_def> without_key_3 = {
      {"FILENAME", 'C', 12}, {"KEY_1", 'C', 12}, {"KEY_2", 'C', 12}, {"KEY_4", 'C', 12}};
  put_table({entry("ONE", {"A"}), entry("TWO", {"A"})}, without_key_3);
  EXPECT_EQ(list({"A"}, list_format::json), 2);
  EXPECT_EQ(out.out,
            "{\"record\": 1, \"file\": \"ONE\", \"keys\": [\"A\", \"\", \"\", \"\"]}\n"
            "{\"record\": 2, \"file\": \"TWO\", \"keys\": [\"A\", \"\", \"\", \"\"]}\n");
  EXPECT_EQ(out.err,
            std::vector<std::string>{"trawl: TRAWL.DBF: field KEY_3: Not Found (error 515)"});
}

TEST(TrawlCommandLine, TakesOptionsAnywhereBeforeTheirEnd) {
  struct parse_case {
    std::vector<std::string_view> arguments;
    run_mode mode;
    list_format format;
    std::vector<std::string> key_words;
  };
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
