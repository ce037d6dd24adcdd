// Every file step of each of trawlmk's ways of writing the table made to
// fail in turn: whatever fails, nothing is lost.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/fake_console.h"
#include "console/fake_standard_streams.h"
#include "tablelib/files.h"
#include "tablelib/memory_files.h"
#include "tablelib/status_printer.h"
#include "testing/file_faults.h"
#include "testing/keyword_table_image.h"
#include "trawlmk/trawlmk.h"

namespace {

using console_testing::fake_console;
using tablelib::memory_file_system;
using bytes = memory_file_system::bytes;

struct mode_run {
  memory_file_system files;
  fake_console con;
  console_testing::fake_standard_streams streams;
  int exit_code = -1;
};

// The table the modes start from: two live records and a deleted one.
bytes table_before() {
  return test_support::keyword_table_image(
             {{"BREAD.TXT", {"KITCHEN"}}, {"GONE.TXT", {"OLD"}, '*'}, {"ROSES.TXT", {"RED"}}})
      .bytes;
}

void run_mode(mode_run& r, const std::vector<std::string_view>& arguments) {
  r.files.files["TRAWL.DBF"] = table_before();
  r.con.set_date({2025, 11, 30});
  tablelib::use_file_system use{r.files};
  r.exit_code = arguments.empty() ? run_trawlmk(r.con) : run_trawlmk(r.con, arguments, r.streams);
}

// The table is the old one, or what the run that failed nowhere wrote, or,
// for a mode that writes a table anew, a table whose old one is kept whole
// as TRAWL.BAK; a run that says it succeeded did its work or kept the old
// table so; a kept copy is the old table; nothing half-made stays beside
// them, and every file is closed.
TEST(TrawlmkWritingFaults, EveryStepOfEveryWritingModeFailsWithNothingLost) {
  struct writing_mode {
    std::vector<std::string_view> arguments;
    bool writes_anew;  // replaces the table, keeping the old one as TRAWL.BAK
  };
  const writing_mode modes[] = {
      {{}, true},
      {{"--filename-width", "20"}, true},
      {{"--pack"}, true},
      {{"--add", "NEW.TXT", "GARDEN"}, false},
      {{"--remove", "BREAD.TXT"}, false},
      {{"--rename", "ROSES.TXT", "TULIPS.TXT"}, false},
  };
  for (const writing_mode& mode : modes) {
    std::string label = "trawlmk";
    for (const std::string_view argument : mode.arguments) label += " " + std::string(argument);
    SCOPED_TRACE(label);
    mode_run clean;
    run_mode(clean, mode.arguments);
    ASSERT_EQ(clean.exit_code, 0);
    const bytes done = clean.files.files.at("TRAWL.DBF");
    ASSERT_NE(done, table_before());
    const std::vector<std::string>& steps = clean.files.log;

    for (std::size_t i = 0; i < steps.size(); ++i) {
      const test_support::file_fault* kind = test_support::fault_of(steps[i]);
      ASSERT_NE(kind, nullptr) << "no fault row for the step " << steps[i];
      if (!kind->can_fail) continue;
      SCOPED_TRACE(testing::Message() << "step " << i + 1 << ' ' << steps[i]);
      mode_run r;
      r.files.fail(kind->step, test_support::nth_of_its_kind(steps, i), kind->status,
                   kind->moved);

      run_mode(r, mode.arguments);

      EXPECT_EQ(r.files.open_files(), 0);
      ASSERT_TRUE(r.files.files.contains("TRAWL.DBF"));
      const bytes& table = r.files.files.at("TRAWL.DBF");
      EXPECT_TRUE(test_support::count_within_records(table));
      const auto copy = r.files.files.find("TRAWL.BAK");
      const bool kept =
          mode.writes_anew && copy != r.files.files.end() && copy->second == table_before();
      EXPECT_TRUE(table == table_before() || table == done || kept);
      if (r.exit_code == 0) {
        EXPECT_TRUE(table == done || kept) << "success, but the table is neither";
      }
      if (table == table_before()) {
        EXPECT_NE(r.exit_code, 0);
      }
      for (const auto& [name, data] : r.files.files) {
        if (name == "TRAWL.BAK") {
          EXPECT_EQ(data, table_before());
        } else {
          EXPECT_EQ(name, "TRAWL.DBF") << name << " left behind";
        }
      }
    }
  }
}

}  // namespace
