// Every file step of the table operations made to fail in turn, and tables
// whose bytes lie about themselves.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/fake_console.h"
#include "tablelib/dbf_format.h"
#include "tablelib/field_directory_testing.h"
#include "tablelib/files.h"
#include "tablelib/memory_files.h"
#include "tablelib/scan.h"
#include "tablelib/status_printer.h"
#include "tablelib/table.h"
#include "tablelib/table_image.h"
#include "tablelib/tablelib.h"
#include "tablelib/write.h"
#include "testing/file_faults.h"
#include "testing/keyword_table_image.h"

namespace tablelib {
namespace {

using console_testing::fake_console;
using bytes = memory_file_system::bytes;

constexpr std::string_view table_name = "T.DBF";

using test_support::fault_for;
using test_support::fault_of;
using test_support::file_fault;

// The status each kind of step fails with (test_support::file_faults).
constexpr tk_status open_fault = fault_for(file_step::open).status;
constexpr tk_status create_fault = fault_for(file_step::create).status;
constexpr tk_status seek_fault = fault_for(file_step::seek).status;
constexpr tk_status read_fault = fault_for(file_step::read).status;
constexpr tk_status write_fault = fault_for(file_step::write).status;
constexpr tk_status close_fault = fault_for(file_step::close).status;
constexpr tk_status lock_fault = fault_for(file_step::lock).status;
constexpr tk_status sync_fault = fault_for(file_step::sync).status;
constexpr tk_status named_fault = fault_for(file_step::identify).status;
constexpr std::size_t moved = test_support::moved_before_a_fault;

// The row of a logged step; a step no row names fails the test, as one
// the table has not learnt to fail.
const file_fault& kind_of(std::string_view logged_step) {
  const file_fault* kind = fault_of(logged_step);
  if (kind != nullptr) return *kind;
  ADD_FAILURE() << "no fault row for the step " << logged_step;
  static constexpr file_fault unknown{"", false, file_step::open, tk_status::ok, 0};
  return unknown;
}

// All of a handle that an operation could spoil.
struct handle_state {
  bool present = false;
  std::int16_t open_id = 0;
  double record_count = 0;
  double current_record = 0;
  std::array<std::uint8_t, 32> header{};
  std::array<std::uint8_t, 256> buckets{};
  std::uint8_t hash_method = 0;
  std::vector<std::string> fields;  // name, type, width, offset of each

  bool operator==(const handle_state&) const = default;
};

handle_state state_of(const tk_handle& table) {
  handle_state s;
  if (table == nullptr) return s;
  s.present = true;
  s.open_id = table->open_id;
  s.record_count = table->record_count;
  s.current_record = table->current_record;
  s.header = table->header;
  s.buckets = table->buckets;
  s.hash_method = table->hash_method;
  for (std::size_t k = 0; k < table->field_count; ++k) {
    const tk_field& f = table->fields[k];
    s.fields.push_back(f.name.str() + '/' + f.type + '/' + std::to_string(f.width) + '/' +
                       std::to_string(table->field_offsets[k]));
  }
  return s;
}

enum class handle_after { empty, unchanged };
// What the operation does after the failing step: nothing more, or only the
// close that undoes it.
enum class then { stops, closes };
constexpr std::size_t no_file = std::numeric_limits<std::size_t>::max();

struct step_outcome {
  std::string_view step;  // as logged
  tk_status result;
  tk_status last_status;
  handle_after handle;
  int open_files;
  then after;
  // A created file holds what the steps before the failure wrote: the first
  // `kept` bytes of it as written step by step, the first `final_header` of
  // them as the last write puts them.
  std::size_t kept = 0;
  std::size_t final_header = 0;
  // The handle's current_record after the failure, when the step moved it;
  // 0 keeps the one before.
  double current_record = 0;
  // Steps the operation still makes after the failing one, before any
  // undoing close: a read made again without its window, and what follows.
  std::vector<std::string_view> then_steps = {};
  // The table's bytes are then those of the operation done (its `done`).
  bool done = false;
};

struct operation {
  const char* label;
  bool table_before;  // a table is there before, and no step changes its bytes
  // Steps before the one under test, such as opening the table; their file
  // steps are not made to fail.
  void (*prepare)(tk_handle&);
  tk_status (*run)(tk_handle&, console&);
  // Whether a failure closes the file it opened, and records that close
  // in tk_last_status.
  bool undo_closes;
  bool undo_close_recorded;
  std::vector<step_outcome> steps;
  // The memory files' read-ahead window; 0 for none.
  std::size_t read_ahead = 0;
  // The table's bytes once an operation that changes them in place is
  // done; null for one that changes none.
  bytes (*done)() = nullptr;
};

table_image existing_table() {
  return test_support::keyword_table_image({{"A"}, {"B", {}, '*'}, {"C"}});
}

// The keyword table as tk_create writes it, and its bytes before the last
// step puts the final header in place.
bytes created_table() { return test_support::new_keyword_table_image().bytes; }
bytes created_before_final_header() {
  table_image image = test_support::new_keyword_table_image();
  image.set_version(0).set_record_length(0);
  return image.bytes;
}
constexpr console_date image_date{1998, 7, 4};

tk_field_list keyword_list() {
  tk_field_list list;
  std::size_t k = 0;
  for (const field_def& f : keyword_fields()) {
    EXPECT_EQ(tk_check_field(f.name, f.type, f.width, f.decimals, list[++k]), tk_status::ok);
  }
  return list;
}

void open_table(tk_handle& table) { ASSERT_EQ(tk_open(table_name, 1, table), tk_status::ok); }

// A whole walk over the records: the status of the first record that
// failed, else 0; 507 when the walk did not hand over every record.
tk_status walk_all(tk_handle& table, std::size_t block_bytes) {
  tk_status result = tk_scan_begin(table, block_bytes);
  if (result != tk_status::ok) return result;
  tk_record_view record;
  double handed = 0;
  for (tk_status status; (status = tk_scan_next(table, record)) != tk_status::end_of_file;) {
    ++handed;
    if (result == tk_status::ok) result = status;
  }
  return handed == table->record_count ? result : tk_status::general_error;
}

std::vector<std::string> log_of(const operation& op, memory_file_system& fs, tk_status& result) {
  fs.read_ahead = op.read_ahead;
  use_file_system use(fs);
  fake_console con;
  con.set_date(image_date);
  tk_handle table;
  if (op.prepare != nullptr) op.prepare(table);
  fs.log.clear();
  result = op.run(table, con);
  std::vector<std::string> log = fs.log;
  table.reset();
  return log;
}

// Marks every live record deleted: records 1 and 3 of the existing table,
// which lie apart.
struct delete_live final : tk_record_editor {
  bool edit(std::int32_t, std::span<std::uint8_t> record) override {
    if (record[0] != dbf::active_flag) return false;
    record[0] = dbf::deleted_flag;
    return true;
  }
};
// Marks record 1 deleted once it has seen every record.
struct delete_first_after_a_look final : tk_record_editor {
  bool looks_first() const override { return true; }
  void look(std::int32_t number, std::span<const std::uint8_t>) override { seen = number; }
  bool edit(std::int32_t number, std::span<std::uint8_t> record) override {
    if (number != 1 || seen != 3) return false;
    record[0] = dbf::deleted_flag;
    return true;
  }
  std::int32_t seen = 0;
};
bytes first_deleted() {
  return test_support::keyword_table_image({{"A", {}, '*'}, {"B", {}, '*'}, {"C"}}).bytes;
}

bytes all_deleted() {
  return test_support::keyword_table_image({{"A", {}, '*'}, {"B", {}, '*'}, {"C", {}, '*'}}).bytes;
}

const std::vector<operation>& operations() {
  static const std::vector<operation> all = {
      {"tk_open",
       true,
       nullptr,
       [](tk_handle& t, console&) { return tk_open(table_name, 1, t); },
       true,
       false,
       {
           {"open T.DBF", open_fault, open_fault, handle_after::empty, 0, then::stops},
           // The header and the directory in one read.
           {"read 4128", read_fault, read_fault, handle_after::empty, 0, then::closes},
       }},
      {"tk_read_record",
       true,
       // Record 2 read once already, so a failing read leaves the handle
       // exactly as it was.
       [](tk_handle& t) {
         open_table(t);
         bytes record(61);
         std::int16_t flag = 0;
         ASSERT_EQ(tk_read_record(t, 2, record, flag), tk_status::ok);
       },
       [](tk_handle& t, console&) {
         bytes record(61);
         std::int16_t flag = 0;
         return tk_read_record(t, 2, record, flag);
       },
       false,
       false,
       {
           {"seek 254", seek_fault, seek_fault, handle_after::unchanged, 1, then::stops},
           {"read 61", read_fault, read_fault, handle_after::unchanged, 1, then::stops},
       }},
      {"tk_read_record, a scan read ahead",
       true,
       open_table,
       // Record 1 follows the open's read of the directory, so it goes to
       // the file; record 2 brings in the window that serves record 3.
       [](tk_handle& t, console&) {
         bytes record(61);
         std::int16_t flag = 0;
         for (const double n : {1.0, 2.0, 3.0}) {
           const tk_status status = tk_read_record(t, n, record, flag);
           if (status != tk_status::ok) return status;
         }
         return tk_status::ok;
       },
       false,
       false,
       {
           {"seek 193", seek_fault, seek_fault, handle_after::unchanged, 1, then::stops, 0, 0, 1},
           {"read 61", read_fault, read_fault, handle_after::unchanged, 1, then::stops, 0, 0, 1},
           {"seek 254", seek_fault, seek_fault, handle_after::unchanged, 1, then::stops, 0, 0, 2},
           // Record 2 read alone instead, and record 3 brings in a window.
           {"read 65536", tk_status::ok, tk_status::ok, handle_after::unchanged, 1, then::stops,
            0, 0, 3, {"seek 254", "read 61", "seek 315", "read 65536"}},
           {"seek 315", seek_fault, seek_fault, handle_after::unchanged, 1, then::stops, 0, 0, 3},
       },
       read_ahead_window},
      {"a walk over the records",
       true,
       open_table,
       [](tk_handle& t, console&) { return walk_all(t, tk_scan_block); },
       false,
       false,
       {
           // A block that cannot be read is read again record by record,
           // each on its own; they all come through.
           {"seek 193", tk_status::ok, tk_status::ok, handle_after::unchanged, 1, then::stops, 0,
            0, 3, {"seek 193", "read 61", "seek 254", "read 65536", "seek 315"}},
           {"read 183", tk_status::ok, tk_status::ok, handle_after::unchanged, 1, then::stops, 0,
            0, 3, {"seek 193", "read 61", "seek 254", "read 65536", "seek 315"}},
       },
       read_ahead_window},
      {"a walk record by record, as without room for a block",
       true,
       open_table,
       [](tk_handle& t, console&) { return walk_all(t, 1); },
       false,
       false,
       {
           // A failing record has its own status and the walk goes on.
           {"seek 193", seek_fault, tk_status::ok, handle_after::unchanged, 1, then::stops, 0, 0,
            3, {"seek 254", "read 61", "seek 315", "read 65536"}},
           {"read 61", read_fault, tk_status::ok, handle_after::unchanged, 1, then::stops, 0, 0, 3,
            {"seek 254", "read 65536", "seek 315"}},
           {"seek 254", seek_fault, tk_status::ok, handle_after::unchanged, 1, then::stops, 0, 0,
            3, {"seek 315", "read 65536"}},
           {"read 65536", tk_status::ok, tk_status::ok, handle_after::unchanged, 1, then::stops, 0,
            0, 3, {"seek 254", "read 61", "seek 315", "read 65536"}},
           {"seek 315", seek_fault, seek_fault, handle_after::unchanged, 1, then::stops, 0, 0, 3},
       },
       read_ahead_window},
      {"tk_close",
       true,
       open_table,
       [](tk_handle& t, console&) { return tk_close(t); },
       false,
       false,
       {
           // The close step alone: nothing is written back.
           {"close", close_fault, close_fault, handle_after::empty, 0, then::stops},
       }},
      {"tk_create",
       false,
       nullptr,
       [](tk_handle&, console& con) {
         tk_field_list fields = keyword_list();
         return tk_create(table_name, 5, fields, con);
       },
       true,
       true,
       {
           {"create T.DBF", create_fault, create_fault, handle_after::empty, 0, then::stops,
            no_file},
           // The close after a failure went through: tk_last_status is its 0.
           {"write 32", write_fault, tk_status::ok, handle_after::empty, 0, then::closes, moved},
           {"write 32", write_fault, tk_status::ok, handle_after::empty, 0, then::closes,
            32 + moved},
           {"write 32", write_fault, tk_status::ok, handle_after::empty, 0, then::closes,
            64 + moved},
           {"write 32", write_fault, tk_status::ok, handle_after::empty, 0, then::closes,
            96 + moved},
           {"write 32", write_fault, tk_status::ok, handle_after::empty, 0, then::closes,
            128 + moved},
           {"write 32", write_fault, tk_status::ok, handle_after::empty, 0, then::closes,
            160 + moved},
           {"write 6", write_fault, tk_status::ok, handle_after::empty, 0, then::closes,
            192 + moved},
           {"seek 0", seek_fault, tk_status::ok, handle_after::empty, 0, then::closes, 198},
           // Part of the final header is down: the version byte says table
           // but the record length is still the provisional 0.
           {"write 32", write_fault, tk_status::ok, handle_after::empty, 0, then::closes, 198,
            moved},
           // The close may be where the disk first says the data is not
           // there: no table then, though every byte was written.
           {"close", close_fault, close_fault, handle_after::empty, 0, then::stops, 198, 32},
       }},
      {"tk_edit_records",
       true,
       open_table,
       [](tk_handle& t, console& con) {
         delete_live editor;
         std::size_t changed = 0;
         const tk_status status = tk_edit_records(t, editor, con, changed);
         return status == tk_status::ok && changed != 2 ? tk_status::general_error : status;
       },
       false,
       false,
       {
           {"lock", lock_fault, lock_fault, handle_after::unchanged, 1, then::stops},
           // Whether the file locked is still the one named T.DBF.
           {"named T.DBF", named_fault, named_fault, handle_after::unchanged, 1, then::stops, 0, 0,
            0, {"unlock"}},
           {"seek 0", seek_fault, seek_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"unlock"}},
           {"read 32", read_fault, read_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"unlock"}},
           {"seek 193", seek_fault, seek_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"unlock"}},
           {"read 183", read_fault, read_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"unlock"}},
           // From the first write on, a failure writes the old bytes back.
           {"seek 193", seek_fault, seek_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"seek 193", "write 61", "sync", "unlock"}},
           {"write 61", write_fault, write_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"seek 193", "write 61", "sync", "unlock"}},
           {"seek 315", seek_fault, seek_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"seek 193", "write 61", "seek 315", "write 61", "sync", "unlock"}},
           {"write 61", write_fault, write_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"seek 193", "write 61", "seek 315", "write 61", "sync", "unlock"}},
           {"sync", sync_fault, sync_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"seek 193", "write 61", "seek 315", "write 61", "sync", "unlock"}},
           {"seek 1", seek_fault, seek_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"seek 193", "write 61", "seek 315", "write 61", "seek 1", "write 3", "sync",
             "unlock"}},
           {"write 3", write_fault, write_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"seek 193", "write 61", "seek 315", "write 61", "seek 1", "write 3", "sync",
             "unlock"}},
           // The edit is on the disk; closing the file lets go of the lock.
           {"unlock", tk_status::ok, tk_status::ok, handle_after::unchanged, 1, then::stops, 0, 0,
            0, {}, true},
       },
       0,
       all_deleted},
      {"tk_edit_records, an editor that looks first",
       true,
       open_table,
       [](tk_handle& t, console& con) {
         delete_first_after_a_look editor;
         std::size_t changed = 0;
         const tk_status status = tk_edit_records(t, editor, con, changed);
         return status == tk_status::ok && changed != 1 ? tk_status::general_error : status;
       },
       false,
       false,
       {
           {"lock", lock_fault, lock_fault, handle_after::unchanged, 1, then::stops},
           // Whether the file locked is still the one named T.DBF.
           {"named T.DBF", named_fault, named_fault, handle_after::unchanged, 1, then::stops, 0, 0,
            0, {"unlock"}},
           {"seek 0", seek_fault, seek_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"unlock"}},
           {"read 32", read_fault, read_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"unlock"}},
           {"seek 193", seek_fault, seek_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"unlock"}},
           {"read 183", read_fault, read_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"unlock"}},
           // The walk of the edits, after the look.
           {"seek 193", seek_fault, seek_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"unlock"}},
           {"read 183", read_fault, read_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"unlock"}},
           {"seek 193", seek_fault, seek_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"seek 193", "write 61", "sync", "unlock"}},
           {"write 61", write_fault, write_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"seek 193", "write 61", "sync", "unlock"}},
           {"sync", sync_fault, sync_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"seek 193", "write 61", "sync", "unlock"}},
           {"seek 1", seek_fault, seek_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"seek 193", "write 61", "seek 1", "write 3", "sync", "unlock"}},
           {"write 3", write_fault, write_fault, handle_after::unchanged, 1, then::stops, 0, 0, 0,
            {"seek 193", "write 61", "seek 1", "write 3", "sync", "unlock"}},
           {"unlock", tk_status::ok, tk_status::ok, handle_after::unchanged, 1, then::stops, 0, 0,
            0, {}, true},
       },
       0,
       first_deleted},
  };
  return all;
}

bytes expected_file(const operation& op, const step_outcome& outcome) {
  if (op.table_before) return outcome.done ? op.done() : existing_table().bytes;
  bytes file = created_before_final_header();
  const bytes final_bytes = created_table();
  std::copy_n(final_bytes.begin(), outcome.final_header, file.begin());
  file.resize(outcome.kept);
  return file;
}

// Runs the operation once without faults to learn its steps, then once for
// each step with exactly that step failing, and, where the failure is undone
// by a close, once more with that close failing as well.
TEST(FileFaults, EveryStepOfEveryOperationFailsAsItsContractSays) {
  for (const operation& op : operations()) {
    SCOPED_TRACE(op.label);
    memory_file_system clean;
    const table_image image = existing_table();
    if (op.table_before) clean.files[std::string(table_name)] = image.bytes;
    tk_status clean_result = tk_status::operation_failed;
    const std::vector<std::string> steps = log_of(op, clean, clean_result);
    ASSERT_EQ(clean_result, tk_status::ok);
    EXPECT_EQ(clean.files.at(std::string(table_name)),
              op.done != nullptr ? op.done() : op.table_before ? image.bytes : created_table());
    std::vector<std::string> listed;
    for (const step_outcome& s : op.steps) listed.emplace_back(s.step);
    ASSERT_EQ(steps, listed) << "the table must list every step the operation makes";

    for (std::size_t i = 0; i < steps.size(); ++i) {
      const file_fault& kind = kind_of(steps[i]);
      if (!kind.can_fail) continue;
      const int nth = test_support::nth_of_its_kind(steps, i);
      const bool opens_file = kind.step == file_step::open || kind.step == file_step::create;
      const bool try_failing_close = op.undo_closes && !opens_file && kind.step != file_step::close;
      for (const bool close_fails : {false, true}) {
        if (close_fails && !try_failing_close) continue;
        SCOPED_TRACE(testing::Message() << "step " << i + 1 << ' ' << steps[i]
                                        << (close_fails ? ", its undoing close failing too" : ""));
        const step_outcome& want = op.steps[i];

        memory_file_system fs;
        fs.read_ahead = op.read_ahead;
        if (op.table_before) fs.files[std::string(table_name)] = image.bytes;
        use_file_system use(fs);
        fake_console con;
        con.set_date(image_date);
        tk_handle table;
        if (op.prepare != nullptr) op.prepare(table);
        handle_state before = state_of(table);
        if (want.current_record != 0) before.current_record = want.current_record;
        fs.log.clear();
        fs.fail(kind.step, nth, kind.status, kind.moved);
        if (close_fails) fs.fail(file_step::close, 1, close_fault);
        tk_last_status = tk_status::ok;

        EXPECT_EQ(op.run(table, con), want.result);
        EXPECT_EQ(tk_last_status,
                  close_fails && op.undo_close_recorded ? close_fault : want.last_status);
        if (want.handle == handle_after::empty) {
          EXPECT_EQ(table, nullptr);
        } else {
          EXPECT_TRUE(state_of(table) == before) << "the handle changed";
        }
        EXPECT_EQ(fs.open_files(), want.open_files);

        std::vector<std::string> expected_log(steps.begin(),
                                              steps.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        expected_log.insert(expected_log.end(), want.then_steps.begin(), want.then_steps.end());
        if (want.after == then::closes) expected_log.emplace_back("close");
        EXPECT_EQ(fs.log, expected_log);

        if (want.kept == no_file) {
          EXPECT_EQ(fs.files.count(std::string(table_name)), 0U);
        } else {
          EXPECT_EQ(fs.files[std::string(table_name)], expected_file(op, want));
        }

        // A table left open is still whole: it closes cleanly and leaves
        // the file as it was.
        if (table != nullptr) {
          EXPECT_EQ(tk_close(table), tk_status::ok);
          EXPECT_EQ(fs.open_files(), 0);
          EXPECT_EQ(fs.files[std::string(table_name)], expected_file(op, want));
        }
      }
    }
  }
}

TEST(HostileTable, HeaderCutShortIsAShortRead) {
  const bytes whole_file = existing_table().bytes;
  for (std::size_t size = 0; size < 32; ++size) {
    SCOPED_TRACE(size);
    memory_file_system fs;
    use_file_system use(fs);
    const bytes cut(whole_file.begin(), whole_file.begin() + static_cast<std::ptrdiff_t>(size));
    fs.files[std::string(table_name)] = cut;
    tk_handle table;
    EXPECT_EQ(tk_open(table_name, 0, table), tk_status::short_read);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(fs.open_files(), 0);
    EXPECT_EQ(fs.files[std::string(table_name)], cut);
  }
}

table_image without_terminator(std::size_t descriptors) {
  std::vector<field_def> defs;
  for (std::size_t k = 1; k <= descriptors; ++k) defs.push_back({"F" + std::to_string(k), 'C', 1});
  table_image image = make_table(defs);
  image.bytes.pop_back();
  image.set_record_count(1);
  return image;
}

table_image with_odd_names() {
  table_image image = existing_table();
  const auto name_area = [&](std::size_t k) {
    return image.bytes.begin() + static_cast<std::ptrdiff_t>(dbf::descriptor_offset(k));
  };
  std::fill_n(name_area(1), dbf::name_area, std::uint8_t{0xFF});
  std::fill_n(name_area(2), dbf::name_area, std::uint8_t{0});
  return image;
}

table_image cut_to(std::size_t size) {
  table_image image = existing_table();
  image.bytes.resize(size);
  return image;
}

// Headers and directories that claim what the file does not hold. Each
// opens, answers the record and the field asked for with a status, and
// then answers every other record and name asked for without reading or
// writing outside its buffers.
TEST(HostileTable, ClaimsBeyondTheFileGiveStatuses) {
  constexpr double most = 2147483647.0;
  const struct {
    const char* label;
    table_image image;
    std::int16_t field_count;
    double record;
    tk_status read;
    std::int16_t flag;
    std::string_view field;
    tk_status copied;
  } cases[] = {
      {"header length 0: record 1 is the header", existing_table().set_header_length(0), 5, 1,
       tk_status::ok, -1, "KEY_1", tk_status::ok},
      {"header length 65535, taken as -1", existing_table().set_header_length(0xFFFF), 5, 1,
       tk_dos_error(25), -1, "KEY_1", tk_status::ok},
      {"record length 0", existing_table().set_record_length(0), 5, 1, tk_status::ok, -1, "KEY_1",
       tk_status::range_check},
      // Taken as signed, 65535 is -1: record 3 lies two bytes before record 1.
      {"record length 65535", existing_table().set_record_length(0xFFFF), 5, 3,
       tk_status::short_read, -1, "KEY_1", tk_status::ok},
      {"both lengths 65535: the position falls below 0",
       existing_table().set_header_length(0xFFFF).set_record_length(0xFFFF).set_record_count(
           0x7FFFFFFF),
       5, most, tk_dos_error(25), -1, "KEY_4", tk_status::ok},
      {"fields wider than the record", existing_table().set_record_length(10), 5, 1, tk_status::ok,
       0, "KEY_1", tk_status::range_check},
      {"1000 records claimed, 3 held", existing_table().set_record_count(1000), 5, 1000,
       tk_status::short_read, -1, "KEY_1", tk_status::ok},
      {"2^31 - 1 records claimed", existing_table().set_record_count(0x7FFFFFFF), 5, most,
       tk_status::short_read, -1, "KEY_1", tk_status::ok},
      {"2^31 records: a negative count", existing_table().set_record_count(0x80000000), 5, 1,
       tk_status::end_of_file, -1, "KEY_1", tk_status::ok},
      {"2^32 - 1 records: a count of -1", existing_table().set_record_count(0xFFFFFFFF), 5, 1,
       tk_status::end_of_file, -1, "KEY_1", tk_status::ok},
      {"file ends after the header", cut_to(32), 0, 1, tk_status::short_read, -1, "KEY_1",
       tk_status::not_found},
      {"file ends inside the first descriptor", cut_to(40), 0, 1, tk_status::short_read, -1,
       "FILENAME", tk_status::not_found},
      {"129 descriptors, no terminator", without_terminator(129), 128, 1, tk_status::short_read, -1,
       "F129", tk_status::not_found},
      {"300 descriptors, no terminator", without_terminator(300), 128, 1, tk_status::short_read, -1,
       "F128", tk_status::ok},
      {"names without a zero byte or without a character", with_odd_names(), 5, 1, tk_status::ok, 0,
       "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", tk_status::ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    memory_file_system fs;
    use_file_system use(fs);
    fs.files[std::string(table_name)] = c.image.bytes;
    tk_handle table;
    ASSERT_EQ(tk_open(table_name, 0, table), tk_status::ok);
    const auto [status, record_length, day, month, year, count, fields] =
        read_field_directory(table);
    EXPECT_EQ(status, tk_status::ok);
    EXPECT_EQ(count, c.field_count);

    bytes record(record_length, 0xEE);
    std::int16_t flag = 9;
    EXPECT_EQ(tk_read_record(table, c.record, record, flag), c.read);
    EXPECT_EQ(flag, c.flag);
    char type = '?';
    fixed_text<255> value;
    EXPECT_EQ(tk_get_field(table, c.field, type, record, value), c.copied);

    std::vector<std::string> names = {"", "NOFIELD", "key_4"};
    for (std::size_t k = 1; k <= static_cast<std::size_t>(count); ++k) {
      names.push_back(fields[k].name.str());
    }
    for (const double n : {-1.0, 0.0, 1.0, 2.0, 3.0, 4.0, table->record_count,
                           table->record_count + 1, most, most + 1}) {
      flag = 9;
      static_cast<void>(tk_read_record(table, n, record, flag));  // any status will do
      EXPECT_TRUE(flag >= -1 && flag <= 1) << n;
      for (const std::string& name : names) {
        const tk_status copied = tk_get_field(table, name, type, record, value);
        EXPECT_TRUE(copied == tk_status::ok || copied == tk_status::not_found ||
                    copied == tk_status::range_check)
            << name << ": " << tk_code(copied);
      }
    }
    EXPECT_EQ(tk_close(table), tk_status::ok);
    EXPECT_EQ(fs.open_files(), 0);
    EXPECT_EQ(fs.files[std::string(table_name)], c.image.bytes);
  }
}

}  // namespace
}  // namespace tablelib

namespace tablelib {
namespace {

// The operations that write a table, and the copy kept before one is
// replaced, each step failed in turn. Whatever step fails, nothing is
// lost: the table is the old one, or on success the new one; a copy is
// the old table or the older copy it would have replaced; nothing
// half-made stays beside them; every file is closed; and the header never
// counts more records than the file holds.
struct whole_table_operation {
  const char* label;
  bytes before;  // T.DBF before the operation
  tk_status (*run)(console&);
  // T.DBF after a run that succeeded.
  bytes (*after)();
  bool keeps_copy;  // T.BAK is then what T.DBF was
  bytes older_copy = {};  // T.BAK before the operation; empty for none
  // The name T.DBF is found under before the operation.
  std::string_view before_name = table_name;
};

constexpr std::string_view copy_of_table = "T.BAK";

// Bytes that a writer killed halfway left after the last counted record.
bytes with_torn_record() {
  bytes file = existing_table().bytes;
  const std::string torn = test_support::keyword_record({"TORN"}).substr(0, 20);
  file.insert(file.end(), torn.begin(), torn.end());
  return file;
}

tk_field_list widened_list() {
  tk_field_list list = keyword_list();
  list[1].width = 20;
  return list;
}

using test_support::count_within_records;
using test_support::counted_end;

// Opens T.DBF and appends these records with tk_append_records, or with
// tk_append_new_records comparing the file names alone.
tk_status open_and_append(const std::vector<test_support::keyword_entry>& entries, bool new_only,
                          console& con) {
  tk_handle table;
  tk_status status = tk_open(table_name, 1, table);
  std::string records;
  for (const auto& entry : entries) records += test_support::keyword_record(entry);
  const std::span<const std::uint8_t> bytes_of{
      reinterpret_cast<const std::uint8_t*>(records.data()), records.size()};
  if (status != tk_status::ok) return status;
  if (!new_only) return tk_append_records(table, bytes_of, con);
  const tk_byte_range names[] = {{1, keyword_fields()[0].width}};
  std::vector<bool> added;
  return tk_append_new_records(table, bytes_of, names, con, added);
}

tk_status replace_table(console& con) {
  tk_field_list fields = keyword_list();
  tk_rewrite_result result;
  return tk_replace_table(table_name, copy_of_table, 5, fields, con, result);
}

bytes appended(const std::vector<test_support::keyword_entry>& entries) {
  table_image image = test_support::keyword_table_image(entries);
  image.bytes.push_back(dbf::end_of_file_mark);
  return image.bytes;
}

const std::vector<whole_table_operation>& whole_table_operations() {
  static const bytes older(300, 0x42);
  static const std::vector<whole_table_operation> all = {
      {"tk_replace_table",
       existing_table().bytes,
       replace_table,
       [] { return created_table(); }, true},
      {"tk_replace_table over an older copy",
       existing_table().bytes,
       replace_table,
       [] { return created_table(); }, true, older},
      // The old name goes once the new table is in place.
      {"tk_replace_table of a table found under another case",
       existing_table().bytes,
       replace_table,
       [] { return created_table(); }, true, {}, "t.dbf"},
      {"tk_rewrite_table, a wider field",
       existing_table().bytes,
       [](console& con) {
         tk_rewrite_result result;
         return tk_rewrite_table(table_name, copy_of_table, 5, widened_list(), false, con, result);
       },
       [] {
         std::vector<field_def> fields = keyword_fields();
         fields[0].width = 20;
         table_image image =
             test_support::keyword_table_image({{"A"}, {"B", {}, '*'}, {"C"}}, fields);
         image.bytes.push_back(dbf::end_of_file_mark);
         return image.bytes;
       },
       true},
      {"tk_rewrite_table, deleted records dropped",
       existing_table().bytes,
       [](console& con) {
         tk_rewrite_result result;
         return tk_rewrite_table(table_name, copy_of_table, 0, tk_field_list{}, true, con, result);
       },
       [] { return appended({{"A"}, {"C"}}); }, true},
      {"tk_keep_copy",
       existing_table().bytes,
       [](console&) { return tk_keep_copy(table_name, copy_of_table); },
       [] { return existing_table().bytes; }, true},
      {"tk_keep_copy over an older copy",
       existing_table().bytes,
       [](console&) { return tk_keep_copy(table_name, copy_of_table); },
       [] { return existing_table().bytes; }, true, older},
      {"tk_append_records",
       existing_table().bytes,
       [](console& con) { return open_and_append({{"D"}}, false, con); },
       [] { return appended({{"A"}, {"B", {}, '*'}, {"C"}, {"D"}}); }, false},
      // Its end-of-file marks stand where the first record goes.
      {"tk_append_records to a new table",
       test_support::new_keyword_table_image().set_date(98, 7, 4).bytes,
       [](console& con) { return open_and_append({{"D"}}, false, con); },
       [] { return appended({{"D"}}); }, false},
      {"tk_append_records after a killed writer",
       with_torn_record(),
       [](console& con) { return open_and_append({{"D"}}, false, con); },
       [] { return appended({{"A"}, {"B", {}, '*'}, {"C"}, {"D"}}); }, false},
      // B is there deleted, C live: B and D are added.
      {"tk_append_new_records",
       existing_table().bytes,
       [](console& con) { return open_and_append({{"B"}, {"C"}, {"D"}}, true, con); },
       [] { return appended({{"A"}, {"B", {}, '*'}, {"C"}, {"B"}, {"D"}}); }, false},
  };
  return all;
}

TEST(FileFaults, EveryStepOfAWholeTableWriteFailsWithNothingLost) {
  std::set<const file_fault*> failed;
  for (const whole_table_operation& op : whole_table_operations()) {
    SCOPED_TRACE(op.label);
    const auto files_before = [&](memory_file_system& fs) {
      fs.files[std::string(op.before_name)] = op.before;
      if (!op.older_copy.empty()) fs.files[std::string(copy_of_table)] = op.older_copy;
    };
    std::vector<std::string> steps;
    {
      memory_file_system clean;
      files_before(clean);
      use_file_system use(clean);
      fake_console con;
      con.set_date(image_date);
      ASSERT_EQ(op.run(con), tk_status::ok);
      EXPECT_EQ(clean.files.at(std::string(table_name)), op.after());
      steps = clean.log;
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const file_fault& kind = kind_of(steps[i]);
      if (!kind.can_fail) continue;
      failed.insert(&kind);
      SCOPED_TRACE(testing::Message() << "step " << i + 1 << ' ' << steps[i]);
      memory_file_system fs;
      files_before(fs);
      use_file_system use(fs);
      fake_console con;
      con.set_date(image_date);
      fs.fail(kind.step, test_support::nth_of_its_kind(steps, i), kind.status, kind.moved);

      const tk_status result = op.run(con);

      EXPECT_EQ(fs.open_files(), 0);
      const std::string name(result == tk_status::ok ? table_name : op.before_name);
      ASSERT_TRUE(fs.files.contains(name));
      const bytes& table = fs.files.at(name);
      EXPECT_TRUE(count_within_records(table));
      if (result == tk_status::ok) {
        EXPECT_EQ(table, op.after());
      } else if (op.keeps_copy) {
        EXPECT_EQ(table, op.before);
      } else {
        // The header is the old one, and what an append wrote past the
        // counted records is gone, as are the bytes a killed writer left
        // there unless only their cut failed.
        EXPECT_TRUE(std::equal(op.before.begin(), op.before.begin() + dbf::header_size,
                               table.begin()));
        const bytes cut(op.before.begin(),
                        op.before.begin() + static_cast<std::ptrdiff_t>(counted_end(op.before)));
        EXPECT_TRUE(table == cut || table == op.before);
      }
      const auto copy = fs.files.find(copy_of_table);
      if (op.keeps_copy && result == tk_status::ok) {
        ASSERT_NE(copy, fs.files.end());
        EXPECT_EQ(copy->second, op.before);
      } else if (!op.older_copy.empty()) {
        ASSERT_NE(copy, fs.files.end());
        EXPECT_TRUE(copy->second == op.older_copy || (op.keeps_copy && copy->second == op.before));
      } else if (copy != fs.files.end()) {
        EXPECT_TRUE(op.keeps_copy && copy->second == op.before);
      }
      // A name left behind is one that the exact name hides.
      if (result == tk_status::ok && op.before_name != table_name &&
          fs.files.contains(op.before_name)) {
        EXPECT_EQ(fs.files.at(std::string(op.before_name)), op.before);
      }
      for (const auto& [file, data] : fs.files) {
        EXPECT_FALSE(file.ends_with(".$$$")) << file << " left behind";
      }
    }
  }
  // Every kind of step that can fail is failed by some operation here.
  for (const file_fault& kind : test_support::file_faults) {
    if (kind.can_fail) {
      EXPECT_TRUE(failed.contains(&kind)) << "no operation makes " << kind.logged;
    }
  }
}

}  // namespace
}  // namespace tablelib
