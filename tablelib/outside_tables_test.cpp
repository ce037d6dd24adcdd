// Tables written by other dBASE writers (see testdata/README.md), read
// through the real file layer.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/field_directory_testing.h"
#include "tablelib/status_printer.h"
#include "tablelib/table.h"
#include "tablelib/tablelib.h"
#include "testing/files.h"
#include "testing/scratch_directory.h"

namespace fs = std::filesystem;
using test_support::read_file;

namespace {

// Checks the table library against small .dbf files made by other programs. A static list gives,
// for each file, the header date, record length, fields and stored record text that the tests
// expect. Each test copies a file into its own scratch directory and opens the copy, then compares
// the directory, the records or the bytes left after closing. The expected data is shared and
// constant, so a new file is covered by all three tests once it has an entry in the list.
struct field_case {
  std::string_view name;
  char type;
  std::uint8_t width;
  std::uint8_t decimals;
};

// The flag is 0 for a live record and 1 for a deleted one. There must be one value per field of
// the table, since the read test indexes values by field number.
struct record_case {
  std::int16_t deletion_flag;
  std::vector<std::string_view> values;  // in field order, as stored
};

struct table_case {
  std::string_view file;
  std::uint8_t year;  // since 1900
  std::uint8_t month;
  std::uint8_t day;
  // Counts the deletion flag byte as well as the fields: 1 + 10 + 9 + 4 = 24 for the prices table.
  std::uint16_t record_length;
  std::vector<field_case> fields;
  std::vector<record_case> records;
};

constexpr std::string_view blank12 = "            ";

// Must stay above outside_tables, which copies it while the file's statics are initialized in
// order of definition.
const std::vector<field_case> trawl_fields = {
    {"FILENAME", 'C', 12, 0}, {"KEY_1", 'C', 12, 0}, {"KEY_2", 'C', 12, 0},
    {"KEY_3", 'C', 12, 0},    {"KEY_4", 'C', 12, 0},
};

const std::vector<table_case> outside_tables = {
    {"shapelib-prices.dbf",
     95,
     7,
     26,
     24,
     {{"ITEM", 'C', 10, 0}, {"UNIT_PRICE", 'N', 9, 2}, {"QTY", 'N', 4, 0}},
     {
         {0, {"Tea       ", "     3.50", "  12"}},
         {0, {"Sugar     ", "    -0.75", "****"}},
     }},
    {"shapelib-trawl.dbf",
     95,
     7,
     26,
     61,
     trawl_fields,
     {
         {0, {"README.TXT  ", "INSTALL     ", "SETUP       ", blank12, blank12}},
         {0, {"NOTES.DOC   ", "DBASE       ", "TABLE       ", "INDEX       ", "HASH        "}},
         {0, {"LETTER12.TXT", "MAIL        ", blank12, blank12, blank12}},
     }},
    {"pydbf-mixed.dbf",
     124,
     3,
     5,
     38,
     {{"NAME", 'C', 10, 0},
      {"PRICE", 'N', 8, 2},
      {"BORN", 'D', 8, 0},
      {"ACTIVE", 'L', 1, 0},
      {"NOTES", 'M', 10, 0}},
     {
         {0, {"Ann       ", "   12.50", "19900131", "T", "         1"}},
         {0, {"Bob       ", "   -3.25", "        ", "F", "          "}},
         {1, {"Cy        ", "    0.00", "20011201", "?", "         2"}},
     }},
    {"pydbf-trawl.dbf",
     124,
     3,
     5,
     61,
     trawl_fields,
     {
         {0, {"README.TXT  ", "INSTALL     ", "SETUP       ", blank12, blank12}},
         {1, {"OLD.TXT     ", "INSTALL     ", blank12, blank12, blank12}},
         {0, {"CHAPTER1.DOC", "BOOK        ", "Draft       ", "ONE         ", "x           "}},
         {0, {"ABCDEFGH.IJK", "KEYWORDKEYWO", blank12, blank12, "LAST        "}},
     }},
};

class OutsideTables : public ::testing::Test {
 protected:
  // With an empty path, dir_ / name would be a bare file name and the copies would land in the
  // working directory; a failure here keeps the test body from running.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  // Opening is read/write and closing writes the header back, so the library
  // only ever sees a copy of the committed file.
  fs::path copy_in(std::string_view name) const {
    const fs::path source = fs::path(TRAWL_TESTDATA_DIR) / name;
    const fs::path copy = dir_ / name;
    // Throws if the copy already exists, so a test can take each file only once; every test gets a
    // new fixture.
    fs::copy_file(source, copy);
    return copy;
  }

  const test_support::scratch_directory scratch_{"outside_tables_test"};
  // Refers into scratch_, so it has to be declared after it.
  const fs::path& dir_ = scratch_.path();
};

TEST_F(OutsideTables, OpenWithTheFieldsTheToolWrote) {
  for (const auto& t : outside_tables) {
    SCOPED_TRACE(t.file);
    tk_handle table;
    ASSERT_EQ(tk_open(copy_in(t.file).string(), 0, table), tk_status::ok);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->record_count, static_cast<double>(t.records.size()));
    EXPECT_EQ(table->field_count, t.fields.size());

    // The date comes back as day, month, year, the reverse of the order in table_case.
    const auto [status, record_length, day, month, year, field_count, fields] =
        tablelib::read_field_directory(table);
    ASSERT_EQ(status, tk_status::ok);
    EXPECT_EQ(record_length, t.record_length);
    EXPECT_EQ(year, t.year);
    EXPECT_EQ(month, t.month);
    EXPECT_EQ(day, t.day);
    // Fatal, so that the loop below never compares entries beyond the directory's own count.
    ASSERT_EQ(field_count, static_cast<std::int16_t>(t.fields.size()));
    // The library's field list counts from 1, the expected vector from 0.
    for (std::size_t k = 1; k <= t.fields.size(); ++k) {
      const field_case& want = t.fields[k - 1];
      SCOPED_TRACE(want.name);
      EXPECT_EQ(fields[k].name, want.name);
      EXPECT_EQ(fields[k].type, want.type);
      EXPECT_EQ(fields[k].width, want.width);
      EXPECT_EQ(fields[k].decimals, want.decimals);
    }
    EXPECT_EQ(tk_close(table), tk_status::ok);
  }
}

TEST_F(OutsideTables, ReadEveryRecordAsStored) {
  for (const auto& t : outside_tables) {
    SCOPED_TRACE(t.file);
    tk_handle table;
    ASSERT_EQ(tk_open(copy_in(t.file).string(), 0, table), tk_status::ok);
    // Holds the whole record, deletion flag byte included; tk_get_field then picks each value out
    // of it by field name.
    std::vector<std::uint8_t> record(t.record_length);
    std::int16_t deletion_flag = 0;
    for (std::size_t n = 1; n <= t.records.size(); ++n) {
      SCOPED_TRACE(n);
      const record_case& want = t.records[n - 1];
      ASSERT_EQ(tk_read_record(table, static_cast<double>(n), record, deletion_flag),
                tk_status::ok);
      EXPECT_EQ(deletion_flag, want.deletion_flag);
      for (std::size_t k = 0; k < t.fields.size(); ++k) {
        SCOPED_TRACE(t.fields[k].name);
        char type = '\0';
        fixed_text<255> value;
        ASSERT_EQ(tk_get_field(table, t.fields[k].name, type, record, value), tk_status::ok);
        EXPECT_EQ(type, t.fields[k].type);
        // Compared with its padding: "  12" keeps its leading blanks, and a numeric field filled
        // with "****" comes back as that text.
        EXPECT_EQ(value.view(), want.values[k]);
      }
    }
    // Both tools end the records with a 0x1A byte; it is not a record.
    EXPECT_EQ(
        tk_read_record(table, static_cast<double>(t.records.size() + 1), record, deletion_flag),
        tk_status::end_of_file);
    EXPECT_EQ(tk_close(table), tk_status::ok);
  }
}

// Opening and closing without a change must not alter a byte, the header's date included. The copy
// is read only after tk_close, because that is when the header is written back.
TEST_F(OutsideTables, CloseLeavesTheBytesAsTheToolWroteThem) {
  for (const auto& t : outside_tables) {
    SCOPED_TRACE(t.file);
    const fs::path copy = copy_in(t.file);
    tk_handle table;
    ASSERT_EQ(tk_open(copy.string(), 0, table), tk_status::ok);
    ASSERT_EQ(tk_close(table), tk_status::ok);
    EXPECT_EQ(read_file(copy), read_file(fs::path(TRAWL_TESTDATA_DIR) / t.file));
  }
}

}  // namespace
