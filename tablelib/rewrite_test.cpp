// Whole-table rewrites in memory: what moves from the old records to the
// new directory, and what is refused before anything is written.

#include <gtest/gtest.h>

#include <algorithm>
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
#include "tablelib/write.h"

namespace tablelib {
namespace {

using console_testing::fake_console;
using bytes = memory_file_system::bytes;

constexpr std::string_view table_name = "T.DBF";
constexpr std::string_view copy_name = "T.BAK";

tk_field_list list_of(const std::vector<field_def>& defs) {
  tk_field_list list;
  std::size_t k = 0;
  for (const field_def& f : defs) {
    EXPECT_EQ(tk_check_field(f.name, f.type, f.width, f.decimals, list[++k]), tk_status::ok);
  }
  return list;
}

struct rewrite_run {
  explicit rewrite_run(bytes table) { files.files[std::string(table_name)] = std::move(table); }
  tk_status run(const std::vector<field_def>& defs, bool drop_deleted) {
    use_file_system use(files);
    fake_console con;
    con.set_date({2025, 11, 30});
    const tk_field_list list = list_of(defs);
    return tk_rewrite_table(table_name, copy_name, static_cast<std::int16_t>(defs.size()), list,
                            drop_deleted, con, result);
  }
  bytes& table() { return files.files[std::string(table_name)]; }
  memory_file_system files;
  tk_rewrite_result result;
};

const std::vector<field_def> mixed = {{"NAME", 'C', 6}, {"SIZE", 'N', 5}, {"NOTE", 'C', 4}};

// Values move by field name: a wider text is padded with blanks, a field
// the old table lacks is blank, any other value keeps its bytes; the flag
// byte, whatever it holds, and the language driver stay.
TEST(TableRewrite, MovesEachValueToTheFieldOfItsName) {
  table_image old = make_table(mixed, {" ANNE     12NOTE", "*BOB       7GONE", "?CAT     300ODD "});
  old.bytes[dbf::language_driver_at] = 0x57;
  rewrite_run r(old.bytes);
  const std::vector<field_def> wider = {
      {"SIZE", 'N', 5}, {"NAME", 'C', 9}, {"EXTRA", 'C', 2}, {"NOTE", 'C', 4}};

  ASSERT_EQ(r.run(wider, false), tk_status::ok);

  table_image expected =
      make_table(wider, {"    12ANNE       NOTE", "*    7BOB        GONE", "?  300CAT        ODD "});
  expected.set_date(125, 11, 30);
  expected.bytes[dbf::language_driver_at] = 0x57;
  expected.bytes.push_back(dbf::end_of_file_mark);
  const auto text = [](const bytes& b) { return std::string(b.begin(), b.end()); };
  EXPECT_EQ(text(r.table()), text(expected.bytes));
  EXPECT_EQ(r.files.files.at(std::string(copy_name)), old.bytes);
  EXPECT_EQ(r.result.kept_records, 3);
  EXPECT_EQ(r.result.old_records, 3);
  EXPECT_TRUE(r.result.kept);
}

// What cannot move is refused before the table is touched: a value longer
// than its narrower field (the first such record is named), a field whose
// type changes, a number of another width, and no table at all.
TEST(TableRewrite, RefusesWhatCannotMoveAndWritesNothing) {
  const table_image old = make_table(mixed, {" ANNE     12NOTE", " BARBRA    7GONE"});
  struct refusal_case {
    const char* label;
    std::vector<field_def> fields;
    tk_status status;
    std::int32_t record;
    std::string value;
    std::string field;
  };
  const refusal_case cases[] = {
      {"a name that does not fit", {{"NAME", 'C', 5}, {"SIZE", 'N', 5}, {"NOTE", 'C', 4}},
       tk_status::bad_field_width, 2, "BARBRA", "NAME"},
      {"a field left out", {{"NAME", 'C', 6}, {"SIZE", 'N', 5}},
       tk_status::invalid_field_name_or_type, 0, "", "NOTE"},
      {"text made a number", {{"NAME", 'N', 6}, {"SIZE", 'N', 5}, {"NOTE", 'C', 4}},
       tk_status::invalid_field_name_or_type, 0, "", "NAME"},
      {"a number of another width", {{"NAME", 'C', 6}, {"SIZE", 'N', 6}, {"NOTE", 'C', 4}},
       tk_status::invalid_field_name_or_type, 0, "", "SIZE"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.label);
    rewrite_run r(old.bytes);
    EXPECT_EQ(r.run(c.fields, false), c.status);
    EXPECT_EQ(r.result.refused_record, c.record);
    EXPECT_EQ(r.result.refused_value, c.value);
    EXPECT_EQ(r.result.refused_field, c.field);
    EXPECT_EQ(r.files.files.size(), 1u);
    EXPECT_EQ(r.table(), old.bytes);
    EXPECT_EQ(r.files.open_files(), 0);
  }
  rewrite_run none(old.bytes);
  none.files.files.clear();
  EXPECT_EQ(none.run(mixed, false), tk_status::file_not_found);
  EXPECT_TRUE(none.files.files.empty());
}

// Files on which another writer renames a new table over T.DBF while
// this one waits for the lock: just before the first name check.
struct replaced_during_the_wait : memory_file_system {
  tk_status is_named(std::string_view name, byte_file& file, bool& same) override {
    if (!replaced) {
      replaced = true;
      EXPECT_EQ(rename("T.NEW", table_name), tk_status::ok);
    }
    return memory_file_system::is_named(name, file, same);
  }
  bool replaced = false;
};

// The rewrite then packs the table the name names, under its lock, and
// keeps that one as the copy.
TEST(TableRewrite, LocksTheTableTheNameNamesOnceItHasTheLock) {
  const table_image old = make_table(mixed, {"*ANNE     12NOTE"});
  const table_image fresh = make_table(mixed, {"*BOB       7GONE", " CAT       1KEEP"});
  replaced_during_the_wait files;
  files.files[std::string(table_name)] = old.bytes;
  files.files["T.NEW"] = fresh.bytes;
  use_file_system use(files);
  fake_console con;
  tk_rewrite_result result;

  ASSERT_EQ(tk_rewrite_table(table_name, copy_name, 0, tk_field_list{}, true, con, result),
            tk_status::ok);

  EXPECT_EQ(result.dropped_records, 1);
  EXPECT_EQ(result.kept_records, 1);
  EXPECT_EQ(files.files.at(std::string(copy_name)), fresh.bytes);
  EXPECT_EQ(std::count(files.log.begin(), files.log.end(), "lock"), 2);
  EXPECT_EQ(files.open_files(), 0);
}

}  // namespace
}  // namespace tablelib
