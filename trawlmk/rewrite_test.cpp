// trawlmk's modes that rewrite the whole table: a new FILENAME width that
// keeps the records, and packing away the deleted ones.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/fake_console.h"
#include "console/fake_standard_streams.h"
#include "tablelib/dbf_format.h"
#include "tablelib/files.h"
#include "tablelib/memory_files.h"
#include "tablelib/status_printer.h"
#include "tablelib/table_image.h"
#include "tablelib/tablelib.h"
#include "testing/keyword_table_image.h"
#include "trawlmk/trawlmk.h"

namespace {

using console_testing::fake_console;
using console_testing::fake_standard_streams;
using tablelib::memory_file_system;
using test_support::keyword_entry;
namespace dbf = tablelib::dbf;

std::vector<tablelib::field_def> fields_with_name_width(std::uint8_t width) {
  std::vector<tablelib::field_def> fields = tablelib::keyword_fields();
  fields[0].width = width;
  return fields;
}

// A keyword table of these entries, as the rewrite writes it: dated
// 30 November 2025, ending in one end-of-file mark.
memory_file_system::bytes rewritten(const std::vector<keyword_entry>& entries,
                                    std::uint8_t width) {
  tablelib::table_image image =
      test_support::keyword_table_image(entries, fields_with_name_width(width));
  image.set_date(125, 11, 30);
  image.bytes.push_back(dbf::end_of_file_mark);
  return image.bytes;
}

struct rewrite_run {
  int run(std::vector<std::string_view> arguments) {
    before = files.files;
    con.set_date({2025, 11, 30});
    tablelib::use_file_system use{files};
    return run_trawlmk(con, arguments, streams);
  }
  memory_file_system files;
  memory_file_system::file_map before;
  fake_console con;
  fake_standard_streams streams;
};

const std::vector<keyword_entry> filled = {
    {"notes/bread.txt", {"KITCHEN"}}, {"GONE.TXT", {"OLD"}, '*'}, {"ROSES.TXT", {"GARDEN", "RED"}}};

TEST(TrawlmkWiden, KeepsEveryRecordFlagsAndOrderAndKeepsTheOldTable) {
  for (const std::uint8_t from : {std::uint8_t{20}, std::uint8_t{40}}) {
    SCOPED_TRACE(from);
    rewrite_run r;
    r.files.files["trawl.dbf"] = test_support::keyword_table_image(filled, fields_with_name_width(from)).bytes;

    EXPECT_EQ(r.run({"--filename-width", "30"}), 0);

    EXPECT_EQ(r.streams.output, "TRAWL.DBF now has FILENAME 30 wide: 3 records kept.\n");
    EXPECT_EQ(r.streams.error, "trawlmk: the old trawl.dbf (3 records) is kept as TRAWL.BAK\n");
    EXPECT_EQ(r.files.files.at("TRAWL.DBF"), rewritten(filled, 30));
    EXPECT_EQ(r.files.files.at("TRAWL.BAK"), r.before.at("trawl.dbf"));
    EXPECT_EQ(r.files.files.size(), 2u);  // the lower-case name is gone
    EXPECT_EQ(r.files.open_files(), 0);
  }
}

// Narrower than a stored name: the first such record is named, and
// nothing is written.
TEST(TrawlmkWiden, RefusesAWidthThatCutsAStoredName) {
  rewrite_run r;
  r.files.files["TRAWL.DBF"] =
      test_support::keyword_table_image(filled, fields_with_name_width(30)).bytes;

  EXPECT_EQ(r.run({"--filename-width", "14"}), 2);

  EXPECT_EQ(r.con.output, "");
  EXPECT_EQ(r.streams.error,
            "trawlmk: record 1: \"notes/bread.txt\" is 15 bytes; FILENAME 14 wide would not "
            "hold it; the table is as it was\n");
  EXPECT_EQ(r.files.files, r.before);
  EXPECT_EQ(r.con.exit_code, 2);
}

// A look at the table that fails is no sign that it holds no records: the
// widening goes on to keep them rather than make the table anew empty.
TEST(TrawlmkWiden, ALookThatFailsIsNoEmptyTable) {
  rewrite_run r;
  r.files.files["TRAWL.DBF"] =
      test_support::keyword_table_image(filled, fields_with_name_width(20)).bytes;
  r.files.fail(tablelib::file_step::read, 1, tk_device_error(11));

  EXPECT_EQ(r.run({"--filename-width", "30"}), 0);

  EXPECT_EQ(r.streams.output, "TRAWL.DBF now has FILENAME 30 wide: 3 records kept.\n");
  EXPECT_EQ(r.files.files.at("TRAWL.DBF"), rewritten(filled, 30));
}

// A table of records with fields of its own: widening would lose them.
TEST(TrawlmkWiden, RefusesATableOfOtherFields) {
  rewrite_run r;
  std::vector<tablelib::field_def> fields = tablelib::keyword_fields();
  fields.push_back({"SIZE", 'N', 6});
  r.files.files["TRAWL.DBF"] = tablelib::make_table(fields, {" A.TXT"}).bytes;

  EXPECT_EQ(r.run({"--filename-width", "30"}), 2);

  EXPECT_EQ(r.streams.error,
            "trawlmk: TRAWL.DBF is no keyword table: its field SIZE has no place in one; the "
            "table is as it was\n");
  EXPECT_EQ(r.files.files, r.before);
}

// No table, an empty one, or a file that is no table: created as ever.
TEST(TrawlmkWiden, WithoutRecordsCreatesAsBefore) {
  const memory_file_system::bytes empty = test_support::new_keyword_table_image().bytes;
  for (const bool with_empty_table : {false, true}) {
    SCOPED_TRACE(with_empty_table);
    rewrite_run r;
    if (with_empty_table) r.files.files["TRAWL.DBF"] = empty;

    EXPECT_EQ(r.run({"--filename-width", "30"}), 0);

    EXPECT_EQ(r.con.output, " CREATING TRAWL.DBF \n TRAWL.DBF Successfully Created.\n");
    EXPECT_EQ(r.streams.error, "");
    tablelib::table_image made = tablelib::make_new_table(fields_with_name_width(30));
    made.set_date(125, 11, 30);
    EXPECT_EQ(r.files.files.at("TRAWL.DBF"), made.bytes);
    EXPECT_FALSE(r.files.files.contains("TRAWL.BAK"));
  }
}

TEST(TrawlmkPack, DropsTheDeletedRecordsAndKeepsTheOldTable) {
  rewrite_run r;
  r.files.files["TRAWL.DBF"] = test_support::keyword_table_image(filled).bytes;

  EXPECT_EQ(r.run({"--pack"}), 0);

  EXPECT_EQ(r.streams.output, "TRAWL.DBF packed: 2 records kept, 1 deleted record dropped.\n");
  EXPECT_EQ(r.streams.error, "trawlmk: the old TRAWL.DBF (3 records) is kept as TRAWL.BAK\n");
  EXPECT_EQ(r.files.files.at("TRAWL.DBF"), rewritten({filled[0], filled[2]}, 12));
  EXPECT_EQ(r.files.files.at("TRAWL.BAK"), r.before.at("TRAWL.DBF"));
}

// Every record deleted: the table left is as a new one, and a table with
// none deleted is not touched at all.
TEST(TrawlmkPack, AllOrNoneDeleted) {
  rewrite_run all;
  all.files.files["TRAWL.DBF"] =
      test_support::keyword_table_image({{"A.TXT", {}, '*'}, {"B.TXT", {}, '*'}}).bytes;
  EXPECT_EQ(all.run({"--pack"}), 0);
  EXPECT_EQ(all.streams.output, "TRAWL.DBF packed: 0 records kept, 2 deleted records dropped.\n");
  EXPECT_EQ(all.files.files.at("TRAWL.DBF"),
            test_support::new_keyword_table_image().set_date(125, 11, 30).bytes);

  rewrite_run none;
  none.files.files["TRAWL.DBF"] = test_support::keyword_table_image({{"A.TXT"}}).bytes;
  EXPECT_EQ(none.run({"--pack"}), 0);
  EXPECT_EQ(none.streams.output, "TRAWL.DBF packed: 1 record kept, 0 deleted records dropped.\n");
  EXPECT_EQ(none.streams.error, "");
  EXPECT_EQ(none.files.files, none.before);
}

TEST(TrawlmkPack, ReportsATableItCannotPackAndChangesNothing) {
  struct failure_case {
    const char* label;
    bool table;
    std::vector<std::string_view> arguments;
    int exit_code;
    std::string err;
  };
  const failure_case cases[] = {
      {"no table", false, {"--pack"}, 2,
       "trawlmk: TRAWL.DBF: no such file; the table is as it was\n"},
      {"an argument", true, {"--pack", "X"}, 2, "trawlmk: --pack takes no argument\n"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.label);
    rewrite_run r;
    if (c.table) r.files.files["TRAWL.DBF"] = test_support::keyword_table_image(filled).bytes;
    EXPECT_EQ(r.run(c.arguments), c.exit_code);
    EXPECT_TRUE(r.streams.error.starts_with(c.err)) << r.streams.error;
    EXPECT_EQ(r.files.files, r.before);
  }

  // A table cut short of the records it counts cannot be carried over.
  rewrite_run cut;
  memory_file_system::bytes table = test_support::keyword_table_image(filled).bytes;
  table.resize(table.size() - 10);
  cut.files.files["TRAWL.DBF"] = table;
  EXPECT_EQ(cut.run({"--pack"}), 2);
  EXPECT_EQ(cut.streams.error,
            "trawlmk: TRAWL.DBF: the file ends inside its header: not a table; the table is as it was\n");
  EXPECT_EQ(cut.files.files, cut.before);
}

TEST(TrawlmkPack, PackedButNotToldIsSaidOnStandardError) {
  rewrite_run r;
  r.files.files["TRAWL.DBF"] = test_support::keyword_table_image(filled).bytes;
  r.streams.output_fails = true;
  EXPECT_EQ(r.run({"--pack"}), 1);
  EXPECT_EQ(r.streams.error,
            "trawlmk: the old TRAWL.DBF (3 records) is kept as TRAWL.BAK\n"
            "trawlmk: TRAWL.DBF packed: 2 records kept, 1 deleted record dropped. But standard "
            "output could not be written: No space left on device\n");
  EXPECT_NE(r.files.files.at("TRAWL.DBF"), r.before.at("TRAWL.DBF"));
}

}  // namespace
