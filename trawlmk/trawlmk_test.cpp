#include "trawlmk/trawlmk.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/fake_console.h"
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

TEST(Trawlmk, CreatesTheKeywordTable) {
  struct create_case {
    const char* label;
    memory_file_system::bytes existing;  // empty: no file before
  };
  const memory_file_system::bytes with_records =
      tablelib::make_table(tablelib::keyword_fields(), {" NOTES.TXT", " PLAN.TXT"}).bytes;
  const create_case cases[] = {
      {"no file before", {}},
      {"longer file replaced", memory_file_system::bytes(1000, 0xAB)},
      {"table with records replaced", with_records},
  };
  for (const create_case& c : cases) {
    SCOPED_TRACE(c.label);
    creator_run r;
    r.con.set_date({2024, 3, 9});
    if (!c.existing.empty()) r.files.files["TRAWL.DBF"] = c.existing;

    EXPECT_EQ(r.run(), 0);

    EXPECT_EQ(r.con.output, title + " TRAWL.DBF Successfully Created.\n");
    EXPECT_EQ(r.con.line_reads, 0);
    EXPECT_EQ(r.con.exit_code, 0);
    EXPECT_EQ(r.files.files["TRAWL.DBF"].size(), 198u);
    EXPECT_EQ(r.files.files["TRAWL.DBF"], expected_table());
    EXPECT_EQ(r.files.open_files(), 0);
  }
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
