/*
 * Checks the list parser and the record layout on values in memory, then the append on real table
 * files in a scratch directory. The append tests write or create a table, append to it, and
 * compare the file's bytes or read it back through the table library. Rejected input is checked as
 * well: the caller's vector must keep its size and a refused table its bytes.
 */
#include "tools/demo_fill.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/fake_console.h"
#include "tablelib/dbf_format.h"
#include "tablelib/keyword_table.h"
#include "tablelib/status_printer.h"
#include "tablelib/table.h"
#include "tablelib/table_image.h"
#include "tablelib/tablelib.h"
#include "tablelib/write.h"
#include "testing/files.h"
#include "testing/keyword_table_image.h"
#include "testing/scratch_directory.h"

namespace {

using console_testing::fake_console;

TEST(DemoRecords, ParsesTheList) {
  std::vector<demo_record> records;
  std::string error;
  // The lines mix padding blanks, a leading indent, a tab and a CR LF ending. The carriage return
  // must not become part of VEGETARIAN, and the unended last line must still count as a record.
  const char* list =
      "# file       keys\n"
      "\n"
      "NOTES.TXT    DEMO\n"
      "  SOUP.TXT\tKITCHEN SOUP WINTER VEGETARIAN\r\n"
      "* OLD.TXT    KITCHEN BREAD";  // no line end at the end
  ASSERT_EQ(parse_records(list, records, error), fill_status::ok) << error;
  // Asserted, not expected, because the lines below index up to records[2].
  ASSERT_EQ(records.size(), 3u);
  EXPECT_FALSE(records[0].deleted);
  EXPECT_EQ(records[0].file_name, "NOTES.TXT");
  EXPECT_EQ(records[0].keys, std::vector<std::string>{"DEMO"});
  EXPECT_EQ(records[1].keys, (std::vector<std::string>{"KITCHEN", "SOUP", "WINTER", "VEGETARIAN"}));
  EXPECT_TRUE(records[2].deleted);
  EXPECT_EQ(records[2].file_name, "OLD.TXT");
}

TEST(DemoRecords, RejectsBrokenLines) {
  struct bad_case {
    const char* line;
    const char* error;
  };
  // Each entry breaks one rule. ABCDEFGHIJKLM has 13 characters, one over the limit, while
  // ../NOTES.TXT has exactly 12 and so can fail only for its path. A leading star does not count
  // as a word, so "* NOTES.TXT" still lacks a key.
  const bad_case cases[] = {
      {"NOTES.TXT", "line 2: a file name and at least one key word are needed"},
      {"* NOTES.TXT", "line 2: a file name and at least one key word are needed"},
      {"NOTES.TXT A B C D E", "line 2: more than four key words"},
      {"NOTES.TXT ABCDEFGHIJKLM", "line 2: a word is longer than 12 characters"},
      {"LONGFILENAME.TXT A", "line 2: a word is longer than 12 characters"},
      {"../NOTES.TXT A", "line 2: the file name must be a plain name"},
      {".. A", "line 2: the file name must be a plain name"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.line);
    // Starting with one record makes both clearing and appending show in the size after the
    // failure.
    std::vector<demo_record> records(1);
    std::string error;
    EXPECT_EQ(parse_records(std::string("A.TXT KEY\n") + c.line + "\n", records, error),
              fill_status::bad_list);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(records.size(), 1u);  // untouched
  }
}

TEST(DemoRecords, LaysOutARecord) {
  const demo_record record{true, "NOTES.TXT", {"ABCDEFGHIJKL", "K2"}};
  const std::vector<std::uint8_t> bytes = record_bytes(record);
  // One flag byte and five fields of 12 make 61 bytes. The full-width key gets no padding, and the
  // two keys left out are stored as 24 blanks.
  const std::string expected = std::string("*") + "NOTES.TXT   " + "ABCDEFGHIJKL" + "K2          " +
                               std::string(24, ' ');
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

namespace dbf = tablelib::dbf;

// GoogleTest builds a new fixture object for each test, so no table is carried from one test to
// the next. dir must stay declared before path, since members are initialised in that order and
// path is built from dir.
class DemoTable : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
  void write_table(const std::vector<std::uint8_t>& image) const {
    ASSERT_TRUE(test_support::write_file(path, image));
  }
  std::vector<std::uint8_t> table() const {
    return test_support::bytes_of(test_support::read_file(path));
  }

  const test_support::scratch_directory dir{"demo_fill"};
  const std::string path = (dir.path() / "TRAWL.DBF").string();
  fake_console con;
};

TEST_F(DemoTable, AppendsAfterTheLastRecordAndCountsThem) {
  write_table(test_support::new_keyword_table_image().bytes);
  const std::vector<demo_record> first = {{false, "A.TXT", {"K"}}, {true, "B.TXT", {"K", "L"}}};
  const std::vector<demo_record> second = {{false, "C.TXT", {"M"}}};
  std::string error;
  ASSERT_EQ(append_records(path, first, con, error), fill_status::ok) << error;
  // The date changes between the appends, so the header check below can tell that the later one is
  // stored.
  con.set_date({2027, 3, 9});
  ASSERT_EQ(append_records(path, second, con, error), fill_status::ok) << error;

  const std::vector<std::uint8_t> image = table();
  // A header of 193 bytes, three records of 61 and one end mark make 377. The second append must
  // write over the first one's end mark; keeping it would give 378 and shift the third record.
  ASSERT_EQ(image.size(), 193u + 3 * 61 + 1);
  EXPECT_EQ(dbf::load_u32le(image, dbf::record_count_at), 3u);
  const std::vector<demo_record> all = {first[0], first[1], second[0]};
  for (std::size_t k = 0; k < all.size(); ++k) {
    SCOPED_TRACE(k);
    const std::vector<std::uint8_t> expected = record_bytes(all[k]);
    // Record k starts at 193 + 61 * k, so the three are compared at 193, 254 and 315.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.begin() + 193 + 61 * static_cast<std::ptrdiff_t>(k)));
  }
  EXPECT_EQ(image.back(), dbf::end_of_file_mark);
  // The header stays as trawlmk wrote it, but for the count and the date
  // of the last append.
  std::vector<std::uint8_t> header = test_support::new_keyword_table_image().bytes;
  // The expected header is a new table's with just these two fields changed, so a stray write to
  // any other header byte fails the comparison.
  dbf::store_u32le(header, dbf::record_count_at, 3);
  dbf::store_date(header, 2027, 3, 9);
  EXPECT_TRUE(std::equal(header.begin(), header.begin() + 193, image.begin()));
}

TEST_F(DemoTable, TableLibraryReadsTheFilledTable) {
  tk_field_list fields;
  const std::vector<tablelib::field_def> defs = tablelib::keyword_fields();
  for (std::size_t k = 0; k < defs.size(); ++k) {
    // The library's field list is filled from index 1, hence k + 1 for the definition at k.
    ASSERT_EQ(tk_check_field(defs[k].name, defs[k].type, defs[k].width, 0, fields[k + 1]),
              tk_status::ok);
  }
  ASSERT_EQ(tk_create(path, 5, fields, con), tk_status::ok);
  const std::vector<demo_record> records = {{false, "NOTES.TXT", {"DEMO", "VIEWER"}},
                                            {true, "OLD.TXT", {"DEMO"}}};
  std::string error;
  ASSERT_EQ(append_records(path, records, con, error), fill_status::ok) << error;

  tk_handle table;
  ASSERT_EQ(tk_open(path, 1, table), tk_status::ok);
  EXPECT_EQ(table->record_count, 2);
  std::array<std::uint8_t, tablelib::keyword_table::record_length> record{};
  // Neither -1 nor the other starting values are expected results, so the 0 checked below must
  // have been written by the read.
  std::int16_t flag = -1;
  char type = '\0';
  fixed_text<255> value;
  ASSERT_EQ(tk_read_record(table, 1, record, flag), tk_status::ok);
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(tk_get_field(table, "FILENAME", type, record, value), tk_status::ok);
  // Values come back at full field width, so the expected texts carry their padding; an unused key
  // reads as twelve blanks.
  EXPECT_EQ(value, "NOTES.TXT   ");
  ASSERT_EQ(tk_get_field(table, "KEY_2", type, record, value), tk_status::ok);
  EXPECT_EQ(value, "VIEWER      ");
  ASSERT_EQ(tk_get_field(table, "KEY_3", type, record, value), tk_status::ok);
  EXPECT_EQ(value, std::string(12, ' '));
  ASSERT_EQ(tk_read_record(table, 2, record, flag), tk_status::ok);
  EXPECT_EQ(flag, 1);
  // Records are numbered from 1, so with two stored, number 3 is the first past the end.
  EXPECT_EQ(tk_read_record(table, 3, record, flag), tk_status::end_of_file);
  EXPECT_EQ(tk_close(table), tk_status::ok);
}

TEST_F(DemoTable, LeavesOtherFilesAlone) {
  struct table_case {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
  };
  // Each case changes a single byte of an otherwise intact empty table. A header length of 161 is
  // 32 + 4 * 32 + 1, room for four field descriptors where five need 193. The last case claims one
  // record in a file that holds none.
  const table_case cases[] = {
      {"not dBASE III", dbf::version_at, 4},
      {"other record length", dbf::record_length_at, 60},
      {"header too short for five fields", dbf::header_length_at, 161},
      {"other field name", dbf::descriptor_offset(2) + dbf::name_at, 'X'},
      {"other field type", dbf::descriptor_offset(3) + dbf::type_at, 'N'},
      {"other field width", dbf::descriptor_offset(4) + dbf::width_at, 10},
      {"record count past the file's end", dbf::record_count_at, 1},
  };
  for (const table_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> image = test_support::new_keyword_table_image().bytes;
    image[c.offset] = c.value;
    write_table(image);
    std::string error;
    const std::vector<demo_record> records = {{false, "A.TXT", {"K"}}};
    EXPECT_EQ(append_records(path, records, con, error), fill_status::bad_table);
    // The whole file is compared, so a refusal that came after a partial write would fail here.
    EXPECT_EQ(table(), image);
  }
  // Three bytes end inside the header. The empty record list shows that the table is checked even
  // when there is nothing to add.
  write_table({3, 0, 0});
  std::string error;
  EXPECT_EQ(append_records(path, {}, con, error), fill_status::bad_table);
}

TEST_F(DemoTable, ReportsAMissingTable) {
  std::string error;
  // A table that cannot be opened is told apart from one that is not intact, again with no records
  // to add.
  EXPECT_EQ(append_records(path, {}, con, error), fill_status::io_error);
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

}  // namespace
