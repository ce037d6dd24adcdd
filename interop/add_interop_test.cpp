// Records that trawlmk adds, read by dbfread, with the Python module dbf
// appending between trawlmk's additions.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/fake_console.h"
#include "console/fake_standard_streams.h"
#include "interop/interop_fixture.h"
#include "tablelib/files.h"
#include "trawlmk/file_lookup.h"
#include "trawlmk/trawlmk.h"

namespace {

using console_testing::fake_console;
using interop_testing::dbfread_structure;
using interop_testing::directory_file_system;
using interop_testing::field_row;
using interop_testing::Interop;
using interop_testing::run_result;
using interop_testing::split_lines;

// Records piped in; standard error must stay empty.
struct piped_streams final : console_testing::fake_standard_streams {
  explicit piped_streams(std::string text) { input = std::move(text); }
  // The check runs when the object goes out of scope, so each trawlmk run in the test is checked
  // as its call returns. It is an EXPECT because the ASSERT macros return from the function, which
  // gtest does not support in a destructor.
  ~piped_streams() override { EXPECT_EQ(error, ""); }
};

// The files are not what this test is about: every name names one.
struct every_file final : trawlmk::detail::file_lookup {
  bool names_a_file(std::string_view) override { return true; }
  std::string working_directory() override { return "the work directory"; }
};

TEST_F(Interop, DbfreadReadsTheRecordsTrawlmkAddsBesideThoseOfAnotherWriter) {
  const std::string dbf = peer_python("dbf", "python3-dbf");
  if (dbf.empty()) GTEST_SKIP() << missing_;
  const std::string dbfread = peer_python("dbfread", "python3-dbfread");
  if (dbfread.empty()) GTEST_SKIP() << missing_;
  // Each call gets a fresh console, streams and file system, so the table in work_ is all that
  // carries over from one run to the next. The guard is declared after files and is therefore
  // destroyed first, while files still exists.
  const auto trawlmk = [this](std::vector<std::string_view> arguments, std::string input = "") {
    fake_console con;
    // A fixed date lets the summary at the end be compared whole. The python module writes in
    // between, but trawlmk writes last.
    con.set_date({2026, 1, 15});
    piped_streams streams(std::move(input));
    directory_file_system files(work_);
    const tablelib::use_file_system guard(files);
    every_file lookup;
    return trawlmk::detail::run_trawlmk(con, arguments, streams, lookup);
  };

  // The wide name column is what lets the 26 characters of "notes/a long file name.txt" come back
  // whole.
  ASSERT_EQ(trawlmk({"--filename-width", "30"}), 0);
  ASSERT_EQ(trawlmk({"--add", "notes/a long file name.txt", "KITCHEN", "BREAD"}), 0);
  run_python_peer(dbf, {"append", "TRAWL.DBF", "OTHER.TXT", "GARDEN", "", "", ""});
  // Tabs separate the values: two in a row leave KEY_2 empty, and a line that ends early leaves
  // the later keys empty.
  ASSERT_EQ(trawlmk({"--add", "-"}, "two words.txt\tHOUSE\t\tROOF\nLAST.TXT\tA\tB\tC\tD\n"), 0);

  run_result run;
  run_python_peer(dbfread, {"records", "TRAWL.DBF"}, &run);
  EXPECT_EQ(split_lines(run.out), (std::vector<std::string>{
                                      "notes/a long file name.txt|KITCHEN|BREAD||",
                                      "OTHER.TXT|GARDEN|||",
                                      "two words.txt|HOUSE||ROOF|",
                                      "LAST.TXT|A|B|C|D",
                                  }));
  const dbfread_structure structure = dbfread_fields(dbfread, "TRAWL.DBF");
  // Length 79 is the deletion mark's 1 byte, 30 for FILENAME and 4 times 12 for the keys.
  EXPECT_EQ(structure.summary, "records 4 length 79 date 2026-01-15");
  EXPECT_EQ(structure.fields, (std::vector<field_row>{{"FILENAME", 'C', 30, 0},
                                                      {"KEY_1", 'C', 12, 0},
                                                      {"KEY_2", 'C', 12, 0},
                                                      {"KEY_3", 'C', 12, 0},
                                                      {"KEY_4", 'C', 12, 0}}));
}

}  // namespace
