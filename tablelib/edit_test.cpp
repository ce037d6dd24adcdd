/*
 * Tests tk_edit_records and tk_append_new_records against a table held in memory, whose file steps
 * are logged. Each test builds an edit_run, opens the table through it, optionally changing the
 * file behind the open handle, and then runs one operation with the memory files installed. The
 * result is compared byte for byte with the snapshot taken at open, or with an image built from
 * that snapshot. The log shows whether the lock was taken first, given back last, and whether a
 * write happened in between.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "console/fake_console.h"
#include "tablelib/dbf_format.h"
#include "tablelib/files.h"
#include "tablelib/memory_files.h"
#include "tablelib/status_printer.h"
#include "tablelib/table_image.h"
#include "tablelib/tablelib.h"
#include "tablelib/write.h"

namespace tablelib {
namespace {

using console_testing::fake_console;
using bytes = memory_file_system::bytes;

constexpr std::string_view table_name = "T.DBF";
// A name, a key, and a note that the comparison of values leaves out.
const std::vector<field_def> fields = {{"NAME", 'C', 4}, {"KEY", 'C', 3}, {"NOTE", 'C', 2}};
// Offset and length within a record, whose byte 0 is the flag: NAME fills bytes 1 to 4 and KEY 5
// to 7, so NOTE at 8 and 9 lies outside both ranges.
constexpr tk_byte_range name_and_key[] = {{1, 4}, {5, 3}};

std::string record(const std::vector<std::string>& values, char flag = ' ') {
  std::string r = make_record(fields, values);
  r[0] = flag;
  return r;
}

// Joins the records end to end with no separator, the form in which tk_append_new_records takes
// them.
bytes records_of(const std::vector<std::string>& records) {
  bytes out;
  for (const std::string& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

struct edit_run {
  explicit edit_run(const std::vector<std::string>& records) {
    file() = make_table(fields, records).bytes;
    // The header stores the year less 1900, so the tests expect this date as 125, 11, 30.
    con.set_date({2025, 11, 30});
  }

  // Opens the table, then lets `meanwhile` change the file as another
  // writer would before the operation takes its lock.
  void open(const std::function<void(bytes&)>& meanwhile = {}) {
    use_file_system use(files);
    // ASSERT_EQ returns from this function only, so a test whose open failed still runs on with an
    // empty handle.
    ASSERT_EQ(tk_open(table_name, 1, table), tk_status::ok);
    if (meanwhile) meanwhile(file());
    // Taken after `meanwhile`, so the other writer's change counts as part of the old contents.
    // Clearing the log drops the steps of the open, which lets the tests expect "lock" as its
    // first entry.
    before = file();
    files.log.clear();
  }

  bytes& file() { return files.files[std::string(table_name)]; }
  bool wrote() const {
    return std::any_of(files.log.begin(), files.log.end(),
                       [](const std::string& s) { return s.starts_with("write"); });
  }

  memory_file_system files;
  fake_console con;
  // Declared after `files`, so it is destroyed before the files it was opened on.
  tk_handle table;
  bytes before;
};

// Renames every live record of name `from` to `to`.
struct renamer final : tk_record_editor {
  bool edit(std::int32_t number, std::span<std::uint8_t> r) override {
    // Noted before the test of the flag, so `seen` also lists deleted and unmatched records.
    seen.push_back(number);
    // Compares all four bytes of NAME, so `from` must be padded with blanks, as in "ANN ". `to`
    // needs the same width, or the copy would run into KEY.
    if (r[0] != dbf::active_flag || std::string(r.begin() + 1, r.begin() + 5) != from) return false;
    std::copy(to.begin(), to.end(), r.begin() + 1);
    return true;
  }
  std::string from, to;
  std::vector<std::int32_t> seen;
};

TEST(TableEdit, ChangesTheRecordsTheFileHoldsUnderTheLockAndDatesTheHeader) {
  edit_run r({record({"ANN", "A"}), record({"BOB", "B"}), record({"ANN", "C"}, '*')});
  // Another writer adds a record after the open.
  r.open([](bytes& file) {
    const std::string added = record({"ANN", "D"});
    file.insert(file.end(), added.begin(), added.end());
    // The handle still has the count of 3 from the open; record 4 is reached only if the operation
    // reads the header again.
    dbf::store_u32le(file, dbf::record_count_at, 4);
  });
  renamer editor;
  editor.from = "ANN ";
  editor.to = "EVE ";
  // A value no correct run gives, so the check fails if the operation leaves it unset.
  std::size_t changed = 9;
  {
    use_file_system use(r.files);
    EXPECT_EQ(tk_edit_records(r.table, editor, r.con, changed), tk_status::ok);
  }
  // Records 1 and 4 are live and named ANN; record 3 has the name but is deleted.
  EXPECT_EQ(changed, 2u);
  EXPECT_EQ(editor.seen, (std::vector<std::int32_t>{1, 2, 3, 4}));
  table_image want{r.before};
  want.set_date(125, 11, 30);
  const std::string first = record({"EVE", "A"});
  const std::string fourth = record({"EVE", "D"});
  std::copy(first.begin(), first.end(),
            want.bytes.begin() + static_cast<std::ptrdiff_t>(want.record_offset(1)));
  std::copy(fourth.begin(), fourth.end(),
            want.bytes.begin() + static_cast<std::ptrdiff_t>(want.record_offset(4)));
  EXPECT_EQ(r.file(), want.bytes);
  EXPECT_EQ(r.files.log.front(), "lock");
  EXPECT_EQ(r.files.log.back(), "unlock");
}

TEST(TableEdit, WritesNothingWhenNothingChangesOrTheEditIsRefused) {
  struct refused_case {
    const char* label;
    std::function<void(bytes&)> meanwhile;
    char new_flag;  // what the editor puts in every flag; 0 leaves all
    tk_status status;
  };
  // The last two cases put in '*', a flag that is allowed, so their refusal comes from the header
  // and not from the edit.
  const refused_case cases[] = {
      {"no record changed", {}, 0, tk_status::ok},
      {"a flag neither blank nor *", {}, 'X', tk_status::range_check},
      {"a count the file does not hold",
       [](bytes& f) { dbf::store_u32le(f, dbf::record_count_at, 9); }, '*',
       tk_status::not_dbf_format},
      {"a layout changed since the open", [](bytes& f) { f[dbf::record_length_at] = 7; }, '*',
       tk_status::not_dbf_format},
  };
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.label);
    edit_run r({record({"ANN", "A"}), record({"BOB", "B"})});
    r.open(c.meanwhile);
    struct flagger final : tk_record_editor {
      char flag = 0;
      bool edit(std::int32_t, std::span<std::uint8_t> rec) override {
        rec[2] = 'Q';  // shown bytes changed, and left alone: never written
        if (flag == 0) return false;
        rec[0] = static_cast<std::uint8_t>(flag);
        return true;
      }
    } editor;
    editor.flag = c.new_flag;
    std::size_t changed = 9;
    use_file_system use(r.files);
    EXPECT_EQ(tk_edit_records(r.table, editor, r.con, changed), c.status);
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(r.file(), r.before);
    EXPECT_FALSE(r.wrote());
    EXPECT_EQ(r.files.log.back(), "unlock");
  }
}

TEST(TableAppendNew, AddsOnlyRecordsWhoseValuesNoLiveRecordHolds) {
  edit_run r({record({"ANN", "A", "x"}), record({"BOB", "B"}, '*')});
  // Another writer adds CAT C after the open: it counts as there.
  r.open([](bytes& file) {
    const std::string added = record({"CAT", "C"});
    file.insert(file.end(), added.begin(), added.end());
    dbf::store_u32le(file, dbf::record_count_at, 3);
  });
  const bytes given = records_of({
      record({"ANN", "A", "y"}),  // the note differs, the values do not
      record({"BOB", "B"}),       // only a deleted record holds it
      record({"CAT", "C"}), record({"DAN", "D"}), record({"BOB", "B"}),  // twice in what is given
  });
  std::vector<bool> added;
  {
    use_file_system use(r.files);
    EXPECT_EQ(tk_append_new_records(r.table, given, name_and_key, r.con, added), tk_status::ok);
  }
  // One entry for each given record, in the order given. The second BOB B is false because the
  // first one is already being added.
  EXPECT_EQ(added, (std::vector<bool>{false, true, false, true, false}));
  table_image want{r.before};
  for (const std::string& rec : {record({"BOB", "B"}), record({"DAN", "D"})}) {
    want.bytes.insert(want.bytes.end(), rec.begin(), rec.end());
  }
  want.bytes.push_back(dbf::end_of_file_mark);
  // Three records were there, counting CAT C, and two are added.
  want.set_record_count(5).set_date(125, 11, 30);
  EXPECT_EQ(r.file(), want.bytes);
  EXPECT_EQ(r.files.log.front(), "lock");
}

// Each step of the look at what is there fails in turn: the status comes
// back, nothing is added, and the lock is given back.
TEST(TableAppendNew, AFailedLookAddsNothing) {
  const struct {
    const char* step;
    file_step kind;
    int nth;
    tk_status status;
  } cases[] = {
      {"lock", file_step::lock, 1, tk_dos_error(33)},
      {"seek 0", file_step::seek, 1, tk_device_error(6)},
      {"read 32", file_step::read, 1, tk_device_error(11)},
      {"seek to the records", file_step::seek, 2, tk_device_error(6)},
      {"read the records", file_step::read, 2, tk_device_error(11)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    edit_run r({record({"ANN", "A"})});
    r.open();
    // Set after the open, so `nth` counts only the steps of the append itself.
    r.files.fail(c.kind, c.nth, c.status, 3);
    // Starts with an entry so that the check below shows a failure empties it.
    std::vector<bool> added = {true};
    use_file_system use(r.files);
    EXPECT_EQ(tk_append_new_records(r.table, records_of({record({"BOB", "B"})}), name_and_key,
                                    r.con, added),
              c.status);
    EXPECT_EQ(added, std::vector<bool>{});
    EXPECT_EQ(r.file(), r.before);
    EXPECT_FALSE(r.wrote());
    // A lock that was refused is not held, so no unlock follows it.
    EXPECT_EQ(r.files.log.back(), c.kind == file_step::lock ? "lock" : "unlock");
  }
}

TEST(TableAppendNew, AllThereAddsNothing) {
  edit_run r({record({"ANN", "A"})});
  r.open();
  std::vector<bool> added;
  use_file_system use(r.files);
  EXPECT_EQ(tk_append_new_records(r.table, records_of({record({"ANN", "A"})}), name_and_key, r.con,
                                  added),
            tk_status::ok);
  EXPECT_EQ(added, std::vector<bool>{false});
  EXPECT_EQ(r.file(), r.before);
  // Success without a write means that the header keeps its old date too.
  EXPECT_FALSE(r.wrote());
}

}  // namespace
}  // namespace tablelib
