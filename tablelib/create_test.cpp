/*
 * Tests the field check and the creation of an empty table. Most tests run tk_create on an
 * in-memory file system that logs each step, with a console whose date is set by hand, so the log,
 * the bytes left behind and the date requests can all be compared exactly. Fields are either
 * passed through tk_check_field or put straight into the list, which lets a test hand tk_create
 * entries the check would refuse. Both the returned status and the global tk_last_status are
 * examined, since they differ when a step fails and the close after it succeeds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "console/fake_console.h"
#include "tablelib/dbf_format.h"
#include "tablelib/field_directory_testing.h"
#include "tablelib/files.h"
#include "tablelib/keyword_table.h"
#include "tablelib/memory_files.h"
#include "tablelib/status_printer.h"
#include "tablelib/table.h"
#include "tablelib/tablelib.h"
#include "tablelib/write.h"

using tablelib::file_step;
namespace dbf = tablelib::dbf;
using tablelib::memory_file_system;

namespace {

using console_testing::fake_console;

// The checks run in the order name, type, width, decimals, and the first to fail gives the status.
// The rows with two faults pin that order: "name" with type X reports the name, and type X with
// width 0 reports the type.
TEST(CheckField, AppliesNameTypeWidthAndDecimalRules) {
  struct check_case {
    std::string_view name;
    char type;
    std::uint8_t width;
    std::uint8_t decimals;
    tk_status expected;
    std::string_view stored_name;  // when it passes
  };
  constexpr auto ok = tk_status::ok;
  constexpr auto bad_name = tk_status::illegal_name_character;
  constexpr auto bad_type = tk_status::bad_field_type;
  constexpr auto bad_width = tk_status::bad_field_width;
  constexpr auto bad_decimals = tk_status::bad_decimals;
  // Limits are tried from both sides where they have two. For N the decimals may be at most width
  // - 2 and at most 15: width 10 takes 8 and refuses 9, while width 18 with 16 passes the first
  // rule and fails only the second. Width 1 refuses even 0 decimals, because 0 is greater than 1 -
  // 2 = -1 in signed arithmetic.
  const check_case cases[] = {
      {"", 'C', 12, 0, ok, ""},
      {"KEY_1", 'C', 12, 0, ok, "KEY_1"},
      {"K9", 'C', 12, 0, ok, "K9"},
      {"Key_1", 'C', 12, 0, bad_name, ""},
      {"9KEY", 'C', 12, 0, bad_name, ""},
      {"_KEY", 'C', 12, 0, bad_name, ""},
      {"KEY 1", 'C', 12, 0, bad_name, ""},
      {"KEY-1", 'C', 12, 0, bad_name, ""},
      // Cut to ten before the test: the lower-case tail is never seen.
      {"ABCDEFGHIJkl", 'C', 12, 0, ok, "ABCDEFGHIJ"},
      {"ABCDEFGHI_K9", 'C', 12, 0, ok, "ABCDEFGHI_"},
      {"NAME", 'c', 12, 0, bad_type, ""},
      {"NAME", 'X', 0, 0, bad_type, ""},
      {"name", 'X', 12, 0, bad_name, ""},
      {"NAME", 'C', 1, 0, ok, "NAME"},
      {"NAME", 'C', 254, 0, ok, "NAME"},
      {"NAME", 'C', 255, 0, bad_width, ""},
      {"NAME", 'C', 0, 0, bad_width, ""},
      {"NAME", 'D', 0, 0, bad_width, ""},
      {"NAME", 'L', 0, 0, bad_width, ""},
      {"NAME", 'M', 0, 0, bad_width, ""},
      {"NAME", 'N', 0, 0, bad_width, ""},
      {"NAME", 'N', 19, 15, ok, "NAME"},
      {"NAME", 'N', 20, 0, bad_width, ""},
      {"NAME", 'N', 255, 0, bad_width, ""},
      {"NAME", 'N', 18, 16, bad_decimals, ""},
      {"NAME", 'N', 19, 16, bad_decimals, ""},
      {"NAME", 'N', 10, 8, ok, "NAME"},
      {"NAME", 'N', 10, 9, bad_decimals, ""},
      {"NAME", 'N', 1, 0, bad_decimals, ""},
      {"NAME", 'N', 2, 0, ok, "NAME"},
      {"NAME", 'N', 2, 1, bad_decimals, ""},
      {"NAME", 'D', 8, 0, ok, "NAME"},
      {"NAME", 'D', 7, 0, bad_width, ""},
      {"NAME", 'D', 9, 0, bad_width, ""},
      {"NAME", 'L', 1, 0, ok, "NAME"},
      {"NAME", 'L', 2, 0, bad_width, ""},
      {"NAME", 'M', 10, 0, ok, "NAME"},
      {"NAME", 'M', 9, 0, bad_width, ""},
      {"NAME", 'M', 11, 0, bad_width, ""},
      // Decimals are tested for N only and kept as given for the rest.
      {"NAME", 'C', 12, 5, ok, "NAME"},
      {"NAME", 'D', 8, 200, ok, "NAME"},
  };
  for (const auto& c : cases) {
    // The widths and decimals are turned to int because a stream would print a uint8_t as a
    // character.
    SCOPED_TRACE(testing::Message() << '"' << c.name << "\" " << c.type << ' ' << int{c.width}
                                    << '/' << int{c.decimals});
    // Filled with values that no case passes in, so a refusal that had already stored part of the
    // field would show. tk_check_field must write the entry only after every check has passed.
    tk_field entry;
    entry.name = "UNTOUCHED";
    entry.type = 'Q';
    entry.width = 77;
    entry.decimals = 66;
    ASSERT_EQ(tk_check_field(c.name, c.type, c.width, c.decimals, entry), c.expected);
    if (c.expected == tk_status::ok) {
      EXPECT_EQ(entry.name.view(), c.stored_name);
      EXPECT_EQ(entry.type, c.type);
      EXPECT_EQ(entry.width, c.width);
      EXPECT_EQ(entry.decimals, c.decimals);
    } else {
      EXPECT_EQ(entry.name.view(), "UNTOUCHED");
      EXPECT_EQ(entry.type, 'Q');
      EXPECT_EQ(entry.width, 77);
      EXPECT_EQ(entry.decimals, 66);
    }
  }
}

using bytes = memory_file_system::bytes;

// The golden table was written by testdata/make_trawl_empty.py from the file
// layout alone, dated 14 July 1995; rerun the script to regenerate it.
constexpr console_date golden_date{1995, 7, 14};

// A file that cannot be opened gives an empty result rather than an error, so a caller should
// check the size before it trusts the comparison.
bytes read_golden(const std::string& name) {
  std::ifstream in(std::filesystem::path(TRAWL_TESTDATA_DIR) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The members' order matters: use refers to files, so it must be built after it and destroyed
// before it.
class Create : public ::testing::Test {
 protected:
  void SetUp() override {
    con.set_date(golden_date);
    // The status is a global that outlives each test, so it is reset here lest a value from an
    // earlier test be taken for this one's.
    tk_last_status = tk_status::ok;
  }

  // Sets the entry directly, without tk_check_field, so that tests can also store a type or width
  // the check refuses. Entries are numbered from 1, as create_table reads them.
  void define(std::size_t k, std::string_view name, char type, std::uint8_t width,
              std::uint8_t decimals = 0) {
    fields[k].name = name;
    fields[k].type = type;
    fields[k].width = width;
    fields[k].decimals = decimals;
  }
  void define_trawl_fields() {
    namespace keyword_table = tablelib::keyword_table;
    // The list counts from 1 and the array of names from 0, hence k - 1.
    for (std::size_t k = 1; k <= keyword_table::field_count; ++k) {
      define(k, keyword_table::field_names[k - 1], keyword_table::field_type,
             keyword_table::field_width);
    }
  }
  // Throws if the table was never created, so call it only after a create that made the file.
  const bytes& file() const { return files.files.at("TRAWL.DBF"); }

  memory_file_system files;
  tablelib::use_file_system use{files};
  fake_console con;
  tk_field_list fields;
};

// The six writes of 32 are the provisional header and five descriptors; the write of 6 is the
// terminator with its five end-of-file marks. The last header goes over the first after the seek,
// once the record length and version are known. No sync appears, because tk_create asks for none.
TEST_F(Create, WritesHeaderDescriptorsTrailerThenFinalHeader) {
  define_trawl_fields();
  ASSERT_EQ(tk_create("TRAWL.DBF", 5, fields, con), tk_status::ok);
  const std::vector<std::string> expected = {
      "create TRAWL.DBF", "write 32", "write 32", "write 32", "write 32", "write 32",
      "write 32",         "write 6",  "seek 0",   "write 32", "close"};
  EXPECT_EQ(files.log, expected);
  EXPECT_EQ(con.events, std::vector<std::string>{"date"});
  EXPECT_EQ(files.open_files(), 0);
  EXPECT_EQ(tk_last_status, tk_status::ok);
}

TEST_F(Create, WritesTheEmptyTrawlTableByteForByte) {
  const bytes golden = read_golden("trawl_empty.dbf");
  // 32 for the header, 5 x 32 for the descriptors, 1 for the terminator and 5 end-of-file marks
  // make 198. Checked first, so that a missing golden file is reported as such.
  ASSERT_EQ(golden.size(), 198u);
  define_trawl_fields();
  ASSERT_EQ(tk_create("TRAWL.DBF", 5, fields, con), tk_status::ok);
  EXPECT_EQ(file(), golden);
}

TEST_F(Create, CreatedTableOpensWithItsFieldsAndNoRecords) {
  define_trawl_fields();
  ASSERT_EQ(tk_create("TRAWL.DBF", 5, fields, con), tk_status::ok);
  tk_handle table;
  ASSERT_EQ(tk_open("TRAWL.DBF", 1, table), tk_status::ok);
  EXPECT_EQ(table->record_count, 0);
  const auto [status, record_length, day, month, year, count, read] =
      tablelib::read_field_directory(table);
  ASSERT_EQ(status, tk_status::ok);
  // Five fields of 12 bytes and the deletion flag: 5 x 12 + 1.
  EXPECT_EQ(record_length, 61);
  ASSERT_EQ(count, 5);
  for (std::size_t k = 1; k <= 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(read[k].name, fields[k].name);
    EXPECT_EQ(read[k].type, 'C');
    EXPECT_EQ(read[k].width, 12);
  }
  EXPECT_EQ(tk_close(table), tk_status::ok);
}

TEST_F(Create, ReplacesAnExistingFile) {
  // Longer than the 198 bytes of the new table, so any old tail that was not cut off would break
  // the comparison.
  files.files["TRAWL.DBF"] = bytes(1000, 'x');
  define_trawl_fields();
  ASSERT_EQ(tk_create("TRAWL.DBF", 5, fields, con), tk_status::ok);
  EXPECT_EQ(file(), read_golden("trawl_empty.dbf"));
}

TEST_F(Create, StampsTheYearSince1900InEightBits) {
  struct date_case {
    console_date date;
    std::uint8_t year_byte;
  };
  // 2155 is the last year that fits, at 255. 2200 is 300 years on and wraps to 300 - 256 = 44.
  const date_case cases[] = {{{1900, 1, 1}, 0}, {{1999, 12, 31}, 99}, {{2026, 2, 28}, 126},
                             {{2155, 6, 15}, 255}, {{2200, 3, 9}, 44}};
  define(1, "A", 'C', 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date.year);
    con.set_date(c.date);
    ASSERT_EQ(tk_create("TRAWL.DBF", 1, fields, con), tk_status::ok);
    EXPECT_EQ(file()[dbf::year_at], c.year_byte);
    EXPECT_EQ(file()[dbf::month_at], c.date.month);
    EXPECT_EQ(file()[dbf::day_at], c.date.day);
  }
}

// The memo field stands between two others, so the version it sets must survive the field after
// it. The record length is 10 + 10 + 8 and the flag, 29.
TEST_F(Create, MemoFieldAnywhereMakesVersion131) {
  define(1, "NAME", 'C', 10);
  define(2, "NOTES", 'M', 10);
  define(3, "PRICE", 'N', 8, 2);
  ASSERT_EQ(tk_create("TRAWL.DBF", 3, fields, con), tk_status::ok);
  EXPECT_EQ(file()[dbf::version_at], 131);
  EXPECT_EQ(dbf::load_u16le(file(), dbf::record_length_at), 29);
}

TEST_F(Create, StoresDecimalsAsGivenForEveryType) {
  ASSERT_EQ(tk_check_field("NAME", 'C', 12, 5, fields[1]), tk_status::ok);
  ASSERT_EQ(tk_check_field("PRICE", 'N', 8, 2, fields[2]), tk_status::ok);
  ASSERT_EQ(tk_create("TRAWL.DBF", 2, fields, con), tk_status::ok);
  EXPECT_EQ(file()[dbf::descriptor_offset(1) + dbf::decimals_at], 5);
  EXPECT_EQ(file()[dbf::descriptor_offset(2) + dbf::decimals_at], 2);
}

TEST_F(Create, RefusesFieldCountsOutsideOneTo128) {
  for (const std::int16_t n : {std::int16_t{0}, std::int16_t{129}, std::int16_t{-1}}) {
    SCOPED_TRACE(n);
    // Reset in each round, or the status left by the round before would satisfy the check below.
    tk_last_status = tk_status::ok;
    EXPECT_EQ(tk_create("TRAWL.DBF", n, fields, con), tk_status::field_count_out_of_range);
    EXPECT_EQ(tk_last_status, tk_status::field_count_out_of_range);
  }
  // The count is tested before anything else: no file is created or replaced, and the console is
  // not asked for the date.
  EXPECT_TRUE(files.log.empty());
  EXPECT_TRUE(files.files.empty());
  EXPECT_TRUE(con.events.empty());
}

TEST_F(Create, AcceptsTheMost128Fields) {
  // Width 255 is one tk_check_field refuses but create_table does not test. It gives the widest
  // record possible, 128 x 255 + 1 = 32641, which still fits the header's 16 bits.
  for (std::size_t k = 1; k <= 128; ++k) define(k, "F" + std::to_string(k), 'C', 255);
  ASSERT_EQ(tk_create("TRAWL.DBF", 128, fields, con), tk_status::ok);
  ASSERT_EQ(file().size(), 32u * 128 + 38);
  EXPECT_EQ(dbf::load_u16le(file(), dbf::header_length_at), 32 * 128 + 33);
  EXPECT_EQ(dbf::load_u16le(file(), dbf::record_length_at), 128 * 255 + 1);
  // Offset 32 x 129 = 4128 is where a 129th descriptor would begin, and so where the terminator
  // must stand.
  EXPECT_EQ(file()[dbf::descriptor_offset(129)], dbf::header_terminator);
}

TEST_F(Create, BadTypeLetterStopsBeforeItsDescriptor) {
  define(1, "FILENAME", 'C', 12);
  define(2, "KEY_1", 'C', 12);
  define(3, "KEY_2", 'X', 12);
  define(4, "KEY_3", 'C', 12);
  EXPECT_EQ(tk_create("TRAWL.DBF", 4, fields, con), tk_status::invalid_field_name_or_type);
  // The header and the two good descriptors, 3 x 32. The type is tested before the descriptor is
  // written, so nothing of the third field reaches the file.
  ASSERT_EQ(file().size(), 96u);
  EXPECT_EQ(file()[dbf::version_at], 0);  // still the provisional header: not a table
  EXPECT_EQ(file()[dbf::descriptor_offset(2) + dbf::name_at], 'K');
  EXPECT_EQ(files.log.back(), "close");
  EXPECT_EQ(files.open_files(), 0);
  EXPECT_EQ(tk_last_status, tk_status::ok);  // the close's status
}

// Writes are counted from 1: the first is the provisional header, 2 to 6 are the descriptors, 7 is
// the trailer and 8 the final header. The result is the status of the step that failed first,
// while tk_last_status ends with that of the close, so the two differ unless the close fails too
// or no file was made.
TEST_F(Create, FailedStepClosesTheFileAndReportsItsStatus) {
  struct fault {
    file_step step;
    int nth;
    tk_status status;
    std::size_t moved;
  };
  struct failure_case {
    std::string_view what;
    std::vector<fault> faults;
    tk_status result;
    tk_status last_status;
    int writes;   // steps the call made before it gave up
    int closes;
    int first_byte;  // -1: no file was made
  };
  const auto full = tk_status::short_write;
  const auto device = tk_device_error(10);
  const auto seek_error = tk_dos_error(25);
  // The first byte stays 0 until the final header is written, so a failure before then leaves a
  // file that does not open as a table. In the last case that header is already in place, hence 3,
  // and only the returned status tells the caller that the creation failed.
  const failure_case cases[] = {
      {"create refused",
       {{file_step::create, 1, tk_status::access_denied, 0}},
       tk_status::access_denied, tk_status::access_denied, 0, 0, -1},
      {"provisional header short",
       {{file_step::write, 1, full, 10}}, full, tk_status::ok, 1, 1, 0},
      {"second descriptor short",
       {{file_step::write, 3, full, 20}}, full, tk_status::ok, 3, 1, 0},
      {"trailer refused", {{file_step::write, 7, device, 0}}, device, tk_status::ok, 7, 1, 0},
      {"seek refused", {{file_step::seek, 1, seek_error, 0}}, seek_error, tk_status::ok, 7, 1, 0},
      {"final header short", {{file_step::write, 8, full, 0}}, full, tk_status::ok, 8, 1, 0},
      {"descriptor and its close fail",
       {{file_step::write, 2, full, 0}, {file_step::close, 1, device, 0}},
       full, device, 2, 1, 0},
      {"final header and the close fail",
       {{file_step::write, 8, full, 0}, {file_step::close, 1, device, 0}},
       full, device, 8, 1, 0},
      // The close is where a full disk may first show: no table then.
      {"close fails after every write", {{file_step::close, 1, device, 0}}, device, device, 8, 1,
       3},
  };
  define_trawl_fields();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new file system for each case, so that step counts start again and neither faults nor
    // files carry over from the case before.
    memory_file_system fresh;
    tablelib::use_file_system use_fresh(fresh);
    for (const auto& f : c.faults) fresh.fail(f.step, f.nth, f.status, f.moved);
    tk_last_status = tk_status::ok;
    EXPECT_EQ(tk_create("TRAWL.DBF", 5, fields, con), c.result);
    EXPECT_EQ(tk_last_status, c.last_status);
    EXPECT_EQ(fresh.count(file_step::write), c.writes);
    EXPECT_EQ(fresh.count(file_step::close), c.closes);
    // Holds after a failed close as well: the file must not be left open whichever step went
    // wrong.
    EXPECT_EQ(fresh.open_files(), 0);
    if (c.first_byte < 0) {
      EXPECT_TRUE(fresh.files.empty());
    } else {
      ASSERT_EQ(fresh.files.count("TRAWL.DBF"), 1u);
      EXPECT_EQ(fresh.files.at("TRAWL.DBF").at(0), c.first_byte);
    }
  }
}

// On Linux /dev/full opens normally and refuses every write for lack of space, so this takes the
// real file system through the failure that the cases above only simulate.
TEST(CreateOnDisk, FullDeviceGivesShortWrite) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  tablelib::use_file_system use(tablelib::posix_file_system());
  fake_console con;
  tk_field_list fields;
  ASSERT_EQ(tk_check_field("FILENAME", 'C', 12, 0, fields[1]), tk_status::ok);
  EXPECT_EQ(tk_create("/dev/full", 1, fields, con), tk_status::short_write);
  EXPECT_EQ(tk_last_status, tk_status::ok);  // the close went through
}

}  // namespace
