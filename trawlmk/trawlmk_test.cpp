#include "trawlmk/trawlmk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/fake_console.h"
#include "tablelib/dbf_format.h"
#include "tablelib/files.h"
#include "tablelib/memory_files.h"
#include "tablelib/status_printer.h"
#include "tablelib/table_image.h"
#include "tablelib/tablelib.h"

namespace {

using tablelib::file_step;
using tablelib::memory_file_system;

const std::string title = " CREATING TRAWL.DBF \n";

// TRAWL.DBF as it must come out, dated 9 March 2024: five character fields
// of width 12, no records, the terminator and five end-of-file marks.
memory_file_system::bytes expected_table() {
  return tablelib::make_new_table(tablelib::keyword_fields()).set_date(124, 3, 9).bytes;
}

struct creator_run {
  int run() {
    tablelib::use_file_system use{files};
    return run_trawlmk(con);
  }

  memory_file_system files;
  fake_console con;
};

// A table of records as another tool leaves it.
memory_file_system::bytes table_of_records() {
  return tablelib::make_table(tablelib::keyword_fields(), {" NOTES.TXT", " PLAN.TXT"}).bytes;
}

// TRAWL.BAK holds `kept`, or there is none; no half-made copy is left.
void expect_copy(const memory_file_system& files,
                 const std::optional<memory_file_system::bytes>& kept) {
  if (kept) {
    ASSERT_TRUE(files.files.contains("TRAWL.BAK"));
    EXPECT_EQ(files.files.at("TRAWL.BAK"), *kept);
  } else {
    EXPECT_FALSE(files.files.contains("TRAWL.BAK"));
  }
  EXPECT_FALSE(files.files.contains("TRAWL.BAK.$$$"));
  EXPECT_EQ(files.open_files(), 0);
}

TEST(Trawlmk, CreatesTheKeywordTableKeepingWhatItReplaces) {
  struct create_case {
    const char* label;
    std::optional<memory_file_system::bytes> existing;  // none: no file before
    std::optional<memory_file_system::bytes> older_copy;
    bool kept;  // TRAWL.BAK is then what TRAWL.DBF was
  };
  const memory_file_system::bytes empty_table = expected_table();
  memory_file_system::bytes other_empty_table = empty_table;
  other_empty_table.resize(194);  // one end-of-file mark, as other tools write
  memory_file_system::bytes count_of_zero = table_of_records();
  count_of_zero[tablelib::dbf::record_count_at] = 0;
  memory_file_system::bytes cut_in_its_directory = empty_table;
  cut_in_its_directory.resize(100);
  const memory_file_system::bytes older(300, 0x42);
  const create_case cases[] = {
      {"no file before", std::nullopt, std::nullopt, false},
      {"zero length", memory_file_system::bytes{}, std::nullopt, false},
      {"empty table", empty_table, std::nullopt, false},
      {"empty table of another tool", other_empty_table, std::nullopt, false},
      {"empty table, older copy left alone", empty_table, older, false},
      {"table with records", table_of_records(), std::nullopt, true},
      {"records the header does not count", count_of_zero, std::nullopt, true},
      {"table cut inside its directory", cut_in_its_directory, std::nullopt, true},
      {"another file", memory_file_system::bytes(1000, 0xAB), std::nullopt, true},
      {"older copy replaced", table_of_records(), older, true},
      {"larger than one step of the copy", memory_file_system::bytes(40000, 0x20), std::nullopt,
       true},
  };
  for (const create_case& c : cases) {
    SCOPED_TRACE(c.label);
    creator_run r;
    r.con.set_date({2024, 3, 9});
    if (c.existing) r.files.files["TRAWL.DBF"] = *c.existing;
    if (c.older_copy) r.files.files["TRAWL.BAK"] = *c.older_copy;

    EXPECT_EQ(r.run(), 0);

    EXPECT_EQ(r.con.output, title + " TRAWL.DBF Successfully Created.\n");
    EXPECT_EQ(r.con.line_reads, 0);
    EXPECT_EQ(r.con.exit_code, 0);
    EXPECT_EQ(r.files.files["TRAWL.DBF"], expected_table());
    expect_copy(r.files, c.kept ? c.existing : c.older_copy);
  }
}

// The copy is whole on the disk, under its own name, before the table is
// emptied.
TEST(Trawlmk, CopiesBeforeTheTableIsTouched) {
  creator_run r;
  r.files.files["TRAWL.DBF"] = table_of_records();

  EXPECT_EQ(r.run(), 0);

  const auto step = [&](const std::string& name) {
    return std::find(r.files.log.begin(), r.files.log.end(), name) - r.files.log.begin();
  };
  EXPECT_LT(step("sync"), step("rename TRAWL.BAK.$$$ TRAWL.BAK"));
  EXPECT_LT(step("rename TRAWL.BAK.$$$ TRAWL.BAK"), step("create TRAWL.DBF"));
  EXPECT_LT(step("create TRAWL.DBF"), static_cast<std::ptrdiff_t>(r.files.log.size()));
}

// When the copy cannot be made, the table and an older copy stay as they
// were, and the run ends as one that cannot create the table.
TEST(Trawlmk, CopyThatCannotBeMadeTouchesNothing) {
  struct failure_case {
    const char* label;
    file_step step;
    int nth;
    tk_status status;
    const char* message;
  };
  const failure_case cases[] = {
      {"the table cannot be read", file_step::read, 1, tk_device_error(11), " Device Read Fault "},
      {"directory not writable", file_step::create, 1, tk_status::access_denied,
       " File Access Denied "},
      {"disk full", file_step::write, 1, tk_status::short_write, " Disk Write Error "},
      {"data not on the disk", file_step::sync, 1, tk_device_error(10), " Device Write Fault "},
      {"copy not closed", file_step::close, 1, tk_status::short_write, " Disk Write Error "},
      {"copy not put in place", file_step::rename, 1, tk_status::access_denied,
       " File Access Denied "},
  };
  const memory_file_system::bytes older(300, 0x42);
  for (const bool with_older_copy : {false, true}) {
    for (const failure_case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (with_older_copy ? ", older copy" : ""));
      creator_run r;
      r.files.files["TRAWL.DBF"] = table_of_records();
      if (with_older_copy) r.files.files["TRAWL.BAK"] = older;
      r.files.fail(c.step, c.nth, c.status);

      EXPECT_EQ(r.run(), 1);

      EXPECT_EQ(r.con.output, title + c.message + "\n Can`t Create Database. \n");
      EXPECT_EQ(r.con.line_reads, 1);
      EXPECT_EQ(r.con.exit_code, 1);
      EXPECT_EQ(r.files.files.at("TRAWL.DBF"), table_of_records());
      EXPECT_EQ(r.files.count(file_step::create), c.step == file_step::read ? 0 : 1);
      expect_copy(r.files, with_older_copy ? std::optional(older) : std::nullopt);
    }
  }
}

// Its replacement would be refused: so is the copy, as before there was one.
TEST(Trawlmk, ReadOnlyTableIsNeitherCopiedNorReplaced) {
  creator_run r;
  r.files.files["TRAWL.DBF"] = table_of_records();
  r.files.read_only.insert("TRAWL.DBF");

  EXPECT_EQ(r.run(), 1);

  EXPECT_EQ(r.con.output, title + " File Access Denied \n Can`t Create Database. \n");
  EXPECT_EQ(r.con.exit_code, 1);
  EXPECT_EQ(r.files.files.at("TRAWL.DBF"), table_of_records());
  EXPECT_EQ(r.files.files.size(), 1u);
  EXPECT_EQ(r.files.count(file_step::create), 0);
}

TEST(Trawlmk, FailedCreationShowsTheMessageAndTheFailureLine) {
  struct failure_case {
    file_step step;
    int nth;
    tk_status status;
    std::size_t moved;
    const char* message;
  };
  const failure_case cases[] = {
      {file_step::create, 1, tk_status::access_denied, 0, " File Access Denied "},
      {file_step::write, 1, tk_status::short_write, 10, " Disk Write Error "},
      {file_step::write, 4, tk_status::short_write, 0, " Disk Write Error "},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.status) + " at step " + std::to_string(c.nth));
    creator_run r;
    r.files.fail(c.step, c.nth, c.status, c.moved);

    EXPECT_EQ(r.run(), 1);

    EXPECT_EQ(r.con.output, title + c.message + "\n Can`t Create Database. \n");
    EXPECT_EQ(r.con.line_reads, 1);
    EXPECT_EQ(r.con.exit_code, 1);
    EXPECT_EQ(r.files.open_files(), 0);
  }
}

TEST(Trawlmk, StopsAtTheFirstDefinitionThatFailsItsCheck) {
  const trawlmk::detail::field_definition definitions[] = {
      {"NAME", 'C', 10, 0},
      {"bad", 'C', 10, 0},
      {"ALSO BAD", 'X', 0, 0},
  };
  creator_run r;
  tablelib::use_file_system use{r.files};

  EXPECT_EQ(trawlmk::detail::run_trawlmk(r.con, definitions), 1);

  // One message, one wait, and neither a file nor the failure line.
  EXPECT_EQ(r.con.output, title + " Illegal character in field name \n");
  EXPECT_EQ(r.con.line_reads, 1);
  EXPECT_EQ(r.con.exit_code, 1);
  EXPECT_TRUE(r.files.log.empty());
}

}  // namespace
