#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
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
#include "testing/file_faults.h"

namespace tablelib {
namespace {

using console_testing::fake_console;
using bytes = memory_file_system::bytes;

constexpr std::string_view table_name = "T.DBF";
const std::vector<field_def> fields = {{"NAME", 'C', 4}, {"KEY", 'C', 3}};
// The deletion flag takes one byte, NAME four and KEY three: 1 + 4 + 3 = 8. With two fields the
// header is 32 + 2 x 32 + 1 = 97 bytes, so record 1 begins at offset 97.
constexpr std::size_t record_length = 8;

// Each string is a whole record as stored: a blank deletion flag, NAME padded to four, then KEY.
// The image ends right after record 2, at 97 + 16 = 113 bytes, with no end-of-file mark; tests
// that add to or cut the end of the file rely on that.
table_image two_records() { return make_table(fields, {" ANNAONE", " BOB TWO"}); }

// Joins the records with nothing between them, since the append takes one flat run of bytes and
// finds the count by dividing its size by the record length.
bytes records_of(const std::vector<std::vector<std::string>>& values) {
  bytes out;
  for (const auto& v : values) {
    const std::string record = make_record(fields, v);
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

// Reads the count out of the file's bytes, whereas tk_record_count gives the one the handle holds.
// A successful append must move both, a failed one neither.
std::int32_t stored_count(const bytes& file) {
  return dbf::load_i32le(file, dbf::record_count_at);
}

// The file system is put in use just for the length of run, so a test that makes further table
// calls afterwards sets up its own. The log is cleared after the open and after the change, which
// leaves in it the steps of the append alone.
struct append_run {
  explicit append_run(bytes image) { files.files[std::string(table_name)] = std::move(image); }

  // Opens the table, lets `before` change the file, then appends.
  tk_status run(const bytes& records, const std::function<void(bytes&)>& before = {}) {
    use_file_system use(files);
    con.set_date({2025, 11, 30});
    EXPECT_EQ(tk_open(table_name, 1, table), tk_status::ok);
    if (before) before(file());
    // Taken after the change, so a refused append is compared with the altered file and not with
    // the image the run began with.
    before_append = file();
    files.log.clear();
    return tk_append_records(table, records, con);
  }

  bytes& file() { return files.files[std::string(table_name)]; }

  memory_file_system files;
  fake_console con;
  tk_handle table;
  bytes before_append;  // the file as the append found it
};

TEST(TableAppend, WritesTheRecordsThenTheMarkThenTheCountAndDate) {
  struct append_case {
    const char* label;
    table_image table;
  };
  const append_case cases[] = {
      {"a table with records", two_records()},
      // Its five end-of-file marks stand where record 1 goes.
      {"a new table", make_new_table(fields)},
  };
  const bytes added = records_of({{"CAT", "PET"}, {"EMU", "ZOO"}});
  for (const append_case& c : cases) {
    SCOPED_TRACE(c.label);
    append_run r(c.table.bytes);
    const std::int32_t before = stored_count(c.table.bytes);
    const std::size_t end = c.table.record_offset(static_cast<std::size_t>(before) + 1);

    ASSERT_EQ(r.run(added), tk_status::ok);

    bytes expected(c.table.bytes.begin(),
                   c.table.bytes.begin() + static_cast<std::ptrdiff_t>(end));
    expected.insert(expected.end(), added.begin(), added.end());
    expected.push_back(dbf::end_of_file_mark);
    table_image stamped{expected};
    stamped.set_record_count(static_cast<std::uint32_t>(before + 2)).set_date(125, 11, 30);
    EXPECT_EQ(r.file(), stamped.bytes);
    std::vector<std::string> steps = {
        "lock",    "named T.DBF", "seek 0", "read 32", "size", "seek " + std::to_string(end),
        "write 16", "write 1",    "sync",   "seek 1",  "write 7", "unlock"};
    // The marks of a new table are more than one: they go first.
    if (before == 0) steps.insert(steps.begin() + 5, "truncate " + std::to_string(end));
    EXPECT_EQ(r.files.log, steps);

    // The handle counts the new records, and they read back.
    std::int32_t count = 0;
    ASSERT_EQ(tk_record_count(r.table, count), tk_status::ok);
    EXPECT_EQ(count, before + 2);
    bytes record(record_length);
    std::int16_t flag = -1;
    use_file_system use(r.files);
    ASSERT_EQ(tk_read_record(r.table, before + 2, record, flag), tk_status::ok);
    EXPECT_EQ(std::string(record.begin(), record.end()), " EMU ZOO");
  }
}

// Another writer added a record after the open: the append reads the
// header afresh under its lock and goes after that record.
TEST(TableAppend, GoesAfterRecordsAddedSinceTheOpen) {
  append_run r(two_records().bytes);
  const bytes added = records_of({{"CAT", "PET"}});

  ASSERT_EQ(r.run(added,
                  [](bytes& file) {
                    // Plays the other writer: the record goes in at offset 113 and the count
                    // becomes 3, while the handle still holds 2. The append must then write at 97
                    // + 3 x 8 = 121.
                    const std::string third = make_record(fields, {"DAN", "SIX"});
                    file.insert(file.end(), third.begin(), third.end());
                    dbf::store_u32le(file, dbf::record_count_at, 3);
                  }),
            tk_status::ok);

  EXPECT_EQ(stored_count(r.file()), 4);
  // Two records and the closing mark, 17 bytes. Had the append trusted the handle's count, CAT
  // would have overwritten DAN.
  const std::string tail(r.file().end() - 2 * record_length - 1, r.file().end());
  EXPECT_EQ(tail, " DAN SIX CAT PET\x1A");
}

// Each step fails in turn, a transfer with and without moving bytes first:
// the failure is the result, and the header, count and date alike, is as
// it was, so readers see the table as before.
TEST(TableAppend, AFailureAtAnyStepLeavesTheHeaderAsItWas) {
  const bytes original = two_records().bytes;
  const bytes added = records_of({{"CAT", "PET"}});
  std::vector<std::string> steps;
  {
    append_run clean(original);
    ASSERT_EQ(clean.run(added), tk_status::ok);
    steps = clean.files.log;
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const test_support::file_fault* kind = test_support::fault_of(steps[i]);
    ASSERT_NE(kind, nullptr) << "no fault row for the step " << steps[i];
    if (!kind->can_fail) continue;
    std::vector<std::size_t> moves = {0};
    if (kind->moved != 0) moves.push_back(kind->moved);
    for (const std::size_t moved : moves) {
      SCOPED_TRACE(testing::Message() << "step " << i + 1 << ' ' << steps[i] << ", " << moved
                                      << " bytes moved");
      append_run r(original);
      use_file_system use(r.files);
      ASSERT_EQ(tk_open(table_name, 1, r.table), tk_status::ok);
      r.files.log.clear();
      r.files.fail(kind->step, test_support::nth_of_its_kind(steps, i), kind->status, moved);

      const tk_status status = tk_append_records(r.table, added, r.con);

      std::int32_t count = 0;
      ASSERT_EQ(tk_record_count(r.table, count), tk_status::ok);
      // The records are on the disk and counted before the lock goes.
      if (kind->step == file_step::unlock) {
        EXPECT_EQ(status, tk_status::ok);
        EXPECT_EQ(count, 3);
        continue;
      }
      EXPECT_EQ(status, kind->status);
      // Nothing stays of the records: the file is as it was.
      EXPECT_EQ(r.file(), original);
      EXPECT_EQ(count, 2);
      // The lock is given back on every path that took it.
      const bool locked = kind->step != file_step::lock;
      EXPECT_EQ(r.files.log.back() == "unlock", locked) << r.files.log.back();
    }
  }
}

// A writer killed halfway left bytes after the counted records: the next
// append cuts them, under its lock, before it writes, and a failed append
// leaves the file at that length; a file that ends at its records or at
// their end-of-file mark is not cut.
TEST(TableAppend, CutsWhatAKilledWriterLeftPastTheEnd) {
  bytes original = two_records().bytes;
  original.push_back(dbf::end_of_file_mark);
  bytes left = original;
  const std::string torn = make_record(fields, {"TORN", "HALF"}).substr(0, 5);
  left.insert(left.end(), torn.begin(), torn.end());
  bytes unmarked = original;
  unmarked.pop_back();
  struct cut_case {
    const char* label;
    bytes file;
    bool cut;
    file_step fails;  // open: nothing fails
    tk_status status;
  };
  const cut_case cases[] = {
      {"bytes of a torn record", left, true, file_step::open, tk_status::ok},
      {"no end-of-file mark", unmarked, false, file_step::open, tk_status::ok},
      {"its mark only", original, false, file_step::open, tk_status::ok},
      {"the cut fails", left, true, file_step::truncate, tk_device_error(10)},
      {"the write after the cut fails", left, true, file_step::write, tk_status::short_write},
  };
  const bytes added = records_of({{"CAT", "PET"}});
  for (const cut_case& c : cases) {
    SCOPED_TRACE(c.label);
    append_run r(c.file);
    if (c.fails != file_step::open) r.files.fail(c.fails, 1, c.status, 3);
    EXPECT_EQ(r.run(added), c.status);
    const auto truncated =
        std::find(r.files.log.begin(), r.files.log.end(),
                  "truncate " + std::to_string(original.size() - 1));
    EXPECT_EQ(truncated != r.files.log.end(), c.cut);
    bytes expected(original.begin(), original.end() - 1);
    if (c.status == tk_status::ok) {
      expected.insert(expected.end(), added.begin(), added.end());
      expected.push_back(dbf::end_of_file_mark);
      table_image stamped{expected};
      stamped.set_record_count(3).set_date(125, 11, 30);
      expected = stamped.bytes;
    } else if (c.fails == file_step::truncate) {
      expected = c.file;  // left to the next writer
    }
    EXPECT_EQ(r.file(), expected);
  }
}

// A writer that held the lock put a new table in place of the one opened:
// the append, once it has the lock, finds the name names another file now,
// and adds to that one, under its lock.
TEST(TableAppend, AddsToTheTablePutInPlaceOfTheOneItOpened) {
  append_run r(two_records().bytes);
  const bytes fresh = make_new_table(fields).bytes;
  const bytes added = records_of({{"CAT", "PET"}});
  ASSERT_EQ(r.run(added,
                  [&](bytes&) {
                    r.files.files["T.NEW"] = fresh;
                    ASSERT_EQ(r.files.rename("T.NEW", std::string(table_name)), tk_status::ok);
                  }),
            tk_status::ok);
  EXPECT_EQ(r.files.open_files(), 1);
  EXPECT_EQ(stored_count(r.file()), 1);
  const std::string tail(r.file().end() - record_length - 1, r.file().end());
  EXPECT_EQ(tail, " CAT PET\x1A");
  const std::vector<std::string> first_steps(r.files.log.begin(), r.files.log.begin() + 7);
  EXPECT_EQ(first_steps, (std::vector<std::string>{"lock", "named T.DBF", "open T.DBF", "unlock",
                                                   "close", "lock", "named T.DBF"}));

  // The table opened under another case of the name, replaced by one
  // under the programs' spelling, the old name removed.
  append_run other_case(two_records().bytes);
  {
    use_file_system use(other_case.files);
    other_case.files.files["t.dbf"] = two_records().bytes;
    other_case.files.files.erase(std::string(table_name));
    ASSERT_EQ(tk_open(table_name, 1, other_case.table), tk_status::ok);
    other_case.files.files["T.NEW"] = fresh;
    ASSERT_EQ(other_case.files.rename("T.NEW", std::string(table_name)), tk_status::ok);
    ASSERT_EQ(other_case.files.remove("t.dbf"), tk_status::ok);
    EXPECT_EQ(tk_append_records(other_case.table, added, other_case.con), tk_status::ok);
    EXPECT_EQ(stored_count(other_case.file()), 1);
  }

  // The name gone altogether: nothing is added anywhere.
  append_run gone(two_records().bytes);
  use_file_system use(gone.files);
  ASSERT_EQ(tk_open(table_name, 1, gone.table), tk_status::ok);
  ASSERT_EQ(gone.files.remove(std::string(table_name)), tk_status::ok);
  EXPECT_EQ(tk_append_records(gone.table, added, gone.con), tk_status::file_not_found);
  EXPECT_TRUE(gone.files.files.empty());
}

// The table put in place has other fields: the records go to the fields
// of the same names, wider or narrower, or nothing is added when that
// would change what was given.
TEST(TableAppend, LaysTheRecordsOutForTheFieldsOfTheTablePutInPlace) {
  struct layout_case {
    const char* label;
    std::vector<field_def> fields;
    tk_status status;
    std::string added;  // the record as it lands; "" when none does
  };
  const layout_case cases[] = {
      {"wider and in another order", {{"KEY", 'C', 3}, {"NAME", 'C', 6}, {"MORE", 'C', 2}},
       tk_status::ok, " PETCAT     "},
      {"narrower, the value still fits", {{"NAME", 'C', 3}, {"KEY", 'C', 3}}, tk_status::ok,
       " CATPET"},
      {"narrower than the value", {{"NAME", 'C', 2}, {"KEY", 'C', 3}},
       tk_status::bad_field_width, ""},
      {"a field left out", {{"NAME", 'C', 4}}, tk_status::not_dbf_format, ""},
      {"a type changed", {{"NAME", 'N', 4}, {"KEY", 'C', 3}}, tk_status::not_dbf_format, ""},
  };
  const bytes added = records_of({{"CAT", "PET"}});
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.label);
    append_run r(two_records().bytes);
    const bytes fresh = make_new_table(c.fields).bytes;
    EXPECT_EQ(r.run(added,
                    [&](bytes&) {
                      r.files.files["T.NEW"] = fresh;
                      ASSERT_EQ(r.files.rename("T.NEW", std::string(table_name)), tk_status::ok);
                    }),
              c.status);
    EXPECT_EQ(r.files.open_files(), 1);
    if (c.added.empty()) {
      EXPECT_EQ(r.file(), fresh);
      continue;
    }
    EXPECT_EQ(stored_count(r.file()), 1);
    const std::string tail(r.file().end() - static_cast<std::ptrdiff_t>(c.added.size()) - 1,
                           r.file().end());
    EXPECT_EQ(tail, c.added + "\x1A");
    // The handle describes the table it added to.
    use_file_system use(r.files);
    std::uint16_t length = 0;
    ASSERT_EQ(tk_record_length(r.table, length), tk_status::ok);
    EXPECT_EQ(length, c.added.size());
    bytes record(length);
    std::int16_t flag = -1;
    ASSERT_EQ(tk_read_record(r.table, 1, record, flag), tk_status::ok);
    EXPECT_EQ(std::string(record.begin(), record.end()), c.added);
  }
}

// The records and the count are already written when the unlock fails, so the append still reports
// success.
TEST(TableAppend, AFailedUnlockStillCountsTheRecords) {
  append_run r(two_records().bytes);
  r.files.fail(file_step::unlock, 1, tk_status::invalid_handle);

  EXPECT_EQ(r.run(records_of({{"CAT", "PET"}})), tk_status::ok);

  EXPECT_EQ(stored_count(r.file()), 3);
}

// What no append may do: write into a table whose header no longer says
// where its records are, or lays them over its header.
TEST(TableAppend, RefusesATableWhoseHeaderSaysOtherwiseAndWritesNothing) {
  struct refusal_case {
    const char* label;
    std::function<void(bytes&)> change_after_open;
    bytes table;
    tk_status status;
    std::vector<std::string> steps;
  };
  const std::vector<std::string> header_read = {"lock", "named T.DBF", "seek 0", "read 32",
                                                "unlock"};
  const bytes original = two_records().bytes;
  table_image inside_directory = two_records();
  inside_directory.set_header_length(40);
  table_image narrow_records = two_records();
  narrow_records.set_record_length(4);
  const refusal_case cases[] = {
      {"record length changed",
       [](bytes& f) { dbf::store_u16le(f, dbf::record_length_at, 9); }, original,
       tk_status::not_dbf_format, header_read},
      {"header length changed",
       [](bytes& f) { dbf::store_u16le(f, dbf::header_length_at, 200); }, original,
       tk_status::not_dbf_format, header_read},
      {"no longer a dBASE III table", [](bytes& f) { f[dbf::version_at] = 4; }, original,
       tk_status::not_dbf_format, header_read},
      {"negative count", [](bytes& f) { dbf::store_u32le(f, dbf::record_count_at, 0x80000000); },
       original, tk_status::not_dbf_format, header_read},
      {"count would pass the largest",
       [](bytes& f) { dbf::store_u32le(f, dbf::record_count_at, 0x7FFFFFFF); }, original,
       tk_status::record_number_out_of_range, header_read},
      {"header cut short", [](bytes& f) { f.resize(20); }, original, tk_status::not_dbf_format,
       header_read},
      {"records missing at the end",
       [](bytes& f) { f.resize(f.size() - 1); }, original, tk_status::not_dbf_format,
       {"lock", "named T.DBF", "seek 0", "read 32", "size", "unlock"}},
      {"header length inside the directory", {}, inside_directory.bytes,
       tk_status::not_dbf_format, {}},
      {"records narrower than the fields", {}, narrow_records.bytes, tk_status::not_dbf_format,
       {}},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.label);
    append_run r(c.table);
    EXPECT_EQ(r.run(records_of({{"CAT", "PET"}}), c.change_after_open), c.status);
    EXPECT_EQ(r.files.log, c.steps);
    EXPECT_EQ(r.file(), r.before_append);
  }
}

TEST(TableAppend, RefusesWhatIsNoWholeRecordAndDoesNothingForNone) {
  struct call_case {
    const char* label;
    bytes records;
    tk_status status;
  };
  // 11 bytes leave a remainder of 3 when divided by 8, so the call is refused. An empty run
  // divides evenly and succeeds without taking the lock or changing the date.
  const call_case cases[] = {
      {"part of a record", bytes(record_length + 3, ' '), tk_status::range_check},
      {"no records", {}, tk_status::ok},
  };
  for (const call_case& c : cases) {
    SCOPED_TRACE(c.label);
    append_run r(two_records().bytes);
    EXPECT_EQ(r.run(c.records), c.status);
    EXPECT_TRUE(r.files.log.empty());
    EXPECT_EQ(r.file(), two_records().bytes);
  }
  fake_console con;
  tk_handle none;
  // The handle is tested before the records are looked at, so their contents do not matter here.
  EXPECT_EQ(tk_append_records(none, records_of({{"CAT"}}), con), tk_status::not_properly_opened);
}

// A table that may only be read opens for reading, and its lock is refused
// before anything is written.
TEST(TableAppend, ReadOnlyTableIsRefusedAtTheLock) {
  append_run r(two_records().bytes);
  r.files.read_only.insert(std::string(table_name));

  EXPECT_EQ(r.run(records_of({{"CAT", "PET"}})), tk_status::access_denied);

  // No unlock follows, because the append returns at once when the lock is refused.
  EXPECT_EQ(r.files.log, std::vector<std::string>{"lock"});
  EXPECT_EQ(r.file(), two_records().bytes);
}

}  // namespace
}  // namespace tablelib
