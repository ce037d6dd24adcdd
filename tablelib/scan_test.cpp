// The walk over a table's records (tk_scan_begin, tk_scan_next): every
// record as tk_read_record gives it, the rules over damaged headers, and
// what a refused block, a failing read and another writer do to it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/dbf_format.h"
#include "tablelib/files.h"
#include "tablelib/memory_files.h"
#include "tablelib/scan.h"
#include "tablelib/status_printer.h"
#include "tablelib/table.h"
#include "tablelib/table_image.h"
#include "tablelib/tablelib.h"
#include "testing/keyword_table_image.h"
#include "testing/scratch_directory.h"

namespace tablelib {
namespace {

using bytes = memory_file_system::bytes;

constexpr std::string_view table_name = "T.DBF";

// Record n of a keyword table: its file name and key words tell it apart,
// every fifth is deleted and every seventh has a flag that is neither.
test_support::keyword_entry numbered_entry(std::size_t n) {
  const char flag = n % 5 == 0 ? '*' : n % 7 == 0 ? '?' : ' ';
  return {"F" + std::to_string(n), {"K" + std::to_string(n % 97)}, flag};
}

table_image numbered_table(std::size_t records) {
  std::vector<test_support::keyword_entry> entries;
  for (std::size_t n = 1; n <= records; ++n) entries.push_back(numbered_entry(n));
  return test_support::keyword_table_image(entries);
}

table_image with_end_mark(table_image image) {
  image.bytes.push_back(dbf::end_of_file_mark);
  return image;
}

table_image cut_to(table_image image, std::size_t size) {
  image.bytes.resize(size);
  return image;
}

// One record as a walk handed it over, or as tk_read_record gives it.
struct handed {
  double number = 0;
  tk_status status = tk_status::ok;
  std::int16_t flag = 0;
  bytes record;

  bool operator==(const handed&) const = default;
};

void PrintTo(const handed& h, std::ostream* os) {
  *os << "record " << h.number << ", status " << tk_code(h.status) << ", flag " << h.flag << ", "
      << h.record.size() << " bytes";
}

// The whole walk, checking on the way what each step stores in the handle
// and in tk_last_status. A walk that has not ended after `most` records is
// cut off there.
std::vector<handed> walk(tk_handle& table, std::size_t block_bytes = tk_scan_block,
                         std::size_t most = 100000) {
  std::vector<handed> out;
  EXPECT_EQ(tk_scan_begin(table, block_bytes), tk_status::ok);
  while (out.size() < most) {
    tk_record_view view;
    tk_last_status = tk_status::operation_failed;
    const tk_status status = tk_scan_next(table, view);
    if (status == tk_status::end_of_file) {
      EXPECT_EQ(tk_last_status, tk_status::operation_failed) << "the end is no record";
      break;
    }
    EXPECT_EQ(tk_last_status, status);
    EXPECT_EQ(table->current_record, view.number);
    out.push_back({view.number, status, view.deletion_flag, {view.bytes.begin(), view.bytes.end()}});
  }
  return out;
}

// What tk_read_record gives for each of these record numbers, on a handle
// of its own, as a walk hands it over: a record not read whole has only its
// status, no bytes, and no flag of a record.
std::vector<handed> read_one_by_one(const std::vector<double>& numbers) {
  tk_handle table;
  EXPECT_EQ(tk_open(table_name, 0, table), tk_status::ok);
  std::vector<handed> out;
  for (const double n : numbers) {
    std::uint16_t length = 0;
    EXPECT_EQ(tk_record_length(table, length), tk_status::ok);
    handed h{n, tk_status::ok, 9, bytes(length)};
    h.status = tk_read_record(table, n, h.record, h.flag);
    if (h.status != tk_status::ok) {
      h.flag = -1;
      h.record.clear();
    }
    out.push_back(h);
  }
  return out;
}

std::vector<double> numbers_of(const std::vector<handed>& records) {
  std::vector<double> numbers;
  for (const handed& h : records) numbers.push_back(h.number);
  return numbers;
}

std::vector<double> from_to(double first, double last) {
  std::vector<double> numbers;
  for (double n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

std::vector<double> joined(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Tables whose headers claim what the file does not hold, and plain ones:
// whatever the block, the walk hands over the records a scan of today
// visits, each as tk_read_record gives it.
TEST(Scan, HandsOverEachRecordAsReadRecordGivesIt) {
  const table_image three = numbered_table(3);
  const struct {
    const char* label;
    table_image image;
    std::vector<double> numbers;  // of the records handed over
  } cases[] = {
      {"a plain table", numbered_table(23), from_to(1, 23)},
      {"records of several blocks of the real size", numbered_table(9000), from_to(1, 9000)},
      {"no records", numbered_table(0), {}},
      {"a negative count", numbered_table(3).set_record_count(0x80000000), {}},
      // The end mark makes record 4 a short read with a byte in it; record
      // 5 delivers nothing and ends the walk.
      {"1000 records claimed, 3 held", with_end_mark(numbered_table(3)).set_record_count(1000),
       from_to(1, 5)},
      {"2^31 - 1 records claimed", numbered_table(3).set_record_count(0x7FFFFFFF), from_to(1, 4)},
      {"the last record cut short", cut_to(numbered_table(3), three.record_offset(3) + 20),
       from_to(1, 3)},
      {"cut short, more claimed", cut_to(numbered_table(3).set_record_count(9),
                                         three.record_offset(3) + 20),
       from_to(1, 4)},
      // Bytes of zero delivered look like none: nothing can come after them.
      {"cut short inside zero bytes",
       [] {
         table_image image = numbered_table(3).set_record_count(9);
         std::fill(image.bytes.begin() + static_cast<std::ptrdiff_t>(image.record_offset(3)),
                   image.bytes.end(), std::uint8_t{0});
         image.bytes.resize(image.record_offset(3) + 20);
         return image;
       }(),
       from_to(1, 3)},
      {"header length 0: record 1 is the header", numbered_table(3).set_header_length(0),
       from_to(1, 3)},
      // Record 1 begins at -1: refused, and record 2 is the first at 0 or on.
      {"header length 65535, taken as -1", numbered_table(3).set_header_length(0xFFFF),
       from_to(1, 3)},
      // 538 x 61 is the first multiple of 61 that reaches 32768.
      {"header length 32768, taken as -32768",
       numbered_table(700).set_header_length(0x8000).set_record_count(1000),
       joined({1}, from_to(539, 1000))},
      {"record length 0", numbered_table(3).set_record_length(0), {1}},
      {"record length 65535, taken as -1", numbered_table(3).set_record_length(0xFFFF), {1}},
      {"both lengths 65535 and a huge count",
       numbered_table(3).set_header_length(0xFFFF).set_record_length(0xFFFF).set_record_count(
           0x7FFFFFFF),
       {1}},
      {"a record length longer than the records",
       numbered_table(10).set_record_length(100).set_record_count(12), from_to(1, 8)},
      {"a record length shorter than the records", numbered_table(10).set_record_length(7),
       from_to(1, 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const std::size_t block : {std::size_t{1}, std::size_t{122}, std::size_t{200},
                                    std::size_t{1000}, tk_scan_block}) {
      SCOPED_TRACE(testing::Message() << "blocks of " << block << " bytes");
      memory_file_system fs;
      fs.read_ahead = read_ahead_window;
      fs.files[std::string(table_name)] = c.image.bytes;
      use_file_system use(fs);
      tk_handle table;
      ASSERT_EQ(tk_open(table_name, 0, table), tk_status::ok);
      const std::vector<handed> records = walk(table, block);
      ASSERT_EQ(numbers_of(records), c.numbers);
      EXPECT_EQ(records, read_one_by_one(c.numbers));
      // A walk that has ended stays ended.
      tk_record_view view;
      EXPECT_EQ(tk_scan_next(table, view), tk_status::end_of_file);
      EXPECT_EQ(tk_close(table), tk_status::ok);
      EXPECT_EQ(fs.files[std::string(table_name)], c.image.bytes);
    }
  }
}

// A walk as held takes what the file holds, not what a damaged header
// claims: the header's count when the file holds as many whole records,
// else those it holds, at the fields' length when the header's record
// length falls short of them. tk_held_records says which figures disagree.
TEST(Scan, HeldWalkTakesTheRecordsTheFileHolds) {
  const table_image three = numbered_table(3);
  const struct {
    const char* label;
    table_image image;
    tk_records_held held;  // counted, stored_length, fields_length, length, in_file
    bool damaged;
    std::vector<double> numbers;
  } cases[] = {
      {"a plain table", with_end_mark(numbered_table(3)), {3, 61, 61, 61, 3}, false, from_to(1, 3)},
      {"fewer counted than held", numbered_table(3).set_record_count(2), {2, 61, 61, 61, 3}, false,
       from_to(1, 2)},
      {"a count that is negative taken as signed", numbered_table(2).set_record_count(0x80000000),
       {0x80000000, 61, 61, 61, 2}, true, from_to(1, 2)},
      {"1000 claimed, 3 held", with_end_mark(numbered_table(3)).set_record_count(1000),
       {1000, 61, 61, 61, 3}, true, from_to(1, 3)},
      {"the last record cut short", cut_to(numbered_table(3), three.record_offset(3) + 20),
       {3, 61, 61, 61, 2}, true, from_to(1, 2)},
      {"record length 0", numbered_table(2).set_record_length(0), {2, 0, 61, 61, 2}, true,
       from_to(1, 2)},
      {"record length 1", numbered_table(2).set_record_length(1), {2, 1, 61, 61, 2}, true,
       from_to(1, 2)},
      {"record length 13", numbered_table(2).set_record_length(13), {2, 13, 61, 61, 2}, true,
       from_to(1, 2)},
      {"a record length longer than the fields", numbered_table(10).set_record_length(100),
       {10, 100, 61, 100, 6}, true, from_to(1, 6)},
      {"header length 65535, taken as -1", numbered_table(3).set_header_length(0xFFFF),
       {3, 61, 61, 61, 0}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const std::size_t block : {std::size_t{1}, std::size_t{200}, tk_scan_block}) {
      SCOPED_TRACE(testing::Message() << "blocks of " << block << " bytes");
      memory_file_system fs;
      fs.files[std::string(table_name)] = c.image.bytes;
      use_file_system use(fs);
      tk_handle table;
      ASSERT_EQ(tk_open(table_name, 0, table), tk_status::ok);
      tk_records_held held;
      ASSERT_EQ(tk_held_records(table, held), tk_status::ok);
      EXPECT_EQ(held.counted, c.held.counted);
      EXPECT_EQ(held.stored_length, c.held.stored_length);
      EXPECT_EQ(held.fields_length, c.held.fields_length);
      EXPECT_EQ(held.length, c.held.length);
      EXPECT_EQ(held.in_file, c.held.in_file);
      EXPECT_EQ(held.damaged(), c.damaged);

      ASSERT_EQ(tk_scan_begin(table, block, tk_walk::as_held), tk_status::ok);
      std::vector<handed> records;
      tk_record_view view;
      for (tk_status status; (status = tk_scan_next(table, view)) != tk_status::end_of_file;) {
        records.push_back(
            {view.number, status, view.deletion_flag, {view.bytes.begin(), view.bytes.end()}});
        ASSERT_LE(records.size(), c.numbers.size());
      }
      ASSERT_EQ(numbers_of(records), c.numbers);
      for (const handed& h : records) {
        SCOPED_TRACE(h.number);
        EXPECT_EQ(h.status, tk_status::ok);
        const auto at = static_cast<std::ptrdiff_t>(
            c.image.header_length() + (static_cast<std::size_t>(h.number) - 1) * held.length);
        EXPECT_EQ(h.record, bytes(c.image.bytes.begin() + at,
                                  c.image.bytes.begin() + at + held.length));
        EXPECT_EQ(h.flag, detail::deletion_flag(h.record[0]));
      }
      EXPECT_EQ(tk_close(table), tk_status::ok);
    }
  }
  tk_handle none;
  tk_records_held held;
  EXPECT_EQ(tk_held_records(none, held), tk_status::not_properly_opened);
  EXPECT_EQ(tk_scan_begin(none, tk_scan_block, tk_walk::as_held), tk_status::not_properly_opened);
}

// The walk taken in runs wherever the block holds records whole, and record
// by record where it does not, hands over the same records as tk_scan_next
// alone, and moves on past each run.
TEST(Scan, RunsHandOverTheRecordsTheBlockHoldsWhole) {
  const table_image three = numbered_table(3);
  const struct {
    const char* label;
    table_image image;
  } cases[] = {
      {"a plain table", numbered_table(23)},
      {"records of several blocks", numbered_table(9000)},
      {"1000 records claimed, 3 held", with_end_mark(numbered_table(3)).set_record_count(1000)},
      {"the last record cut short", cut_to(numbered_table(3), three.record_offset(3) + 20)},
      {"record length 0", numbered_table(3).set_record_length(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const std::size_t block : {std::size_t{1}, std::size_t{200}, tk_scan_block}) {
      SCOPED_TRACE(testing::Message() << "blocks of " << block << " bytes");
      memory_file_system fs;
      fs.files[std::string(table_name)] = c.image.bytes;
      use_file_system use(fs);
      tk_handle table;
      ASSERT_EQ(tk_open(table_name, 0, table), tk_status::ok);
      const std::vector<handed> expected = walk(table, block);

      ASSERT_EQ(tk_scan_begin(table, block), tk_status::ok);
      std::vector<handed> records;
      std::size_t runs = 0;
      for (;;) {
        tk_record_run run;
        tk_last_status = tk_status::operation_failed;
        ASSERT_EQ(tk_scan_run(table, run), tk_status::ok);
        if (run.count > 0) {
          ++runs;
          EXPECT_EQ(tk_last_status, tk_status::ok);
          EXPECT_EQ(table->current_record, run.first + static_cast<double>(run.count - 1));
          for (std::size_t k = 0; k < run.count; ++k) {
            const std::uint8_t* at = run.bytes + k * run.length;
            records.push_back({run.first + static_cast<double>(k), tk_status::ok,
                               detail::deletion_flag(at[0]), {at, at + run.length}});
          }
          continue;
        }
        tk_record_view view;
        const tk_status status = tk_scan_next(table, view);
        if (status == tk_status::end_of_file) break;
        records.push_back(
            {view.number, status, view.deletion_flag, {view.bytes.begin(), view.bytes.end()}});
      }
      EXPECT_EQ(records, expected);
      // A walk that has ended has no run.
      tk_record_run run;
      run.count = 9;
      EXPECT_EQ(tk_scan_run(table, run), tk_status::ok);
      EXPECT_EQ(run.count, 0U);
      if (block == tk_scan_block && expected.size() > 1 && c.image.record_length() > 0) {
        EXPECT_GT(runs, 0U);
      }
      EXPECT_EQ(tk_close(table), tk_status::ok);
    }
  }
  tk_handle none;
  tk_record_run run;
  EXPECT_EQ(tk_scan_run(none, run), tk_status::not_properly_opened);
}

// A read of a block that fails, or that the end of the file cuts short, is
// made again record by record: a failure costs only the records it hits.
TEST(Scan, FailedBlockReadIsMadeAgainRecordByRecord) {
  const table_image image = numbered_table(4);
  const tk_status fault = tk_device_error(11);
  struct fault_at {
    file_step step;
    int nth;
    std::size_t moved;
  };
  const struct {
    const char* label;
    std::vector<fault_at> faults;
    std::vector<std::string> steps;
    std::vector<tk_status> statuses;  // of records 1 to 4
  } cases[] = {
      {"no failure", {}, {"seek 193", "read 244"}, {tk_status::ok, tk_status::ok, tk_status::ok,
                                                    tk_status::ok}},
      {"the block's position is refused",
       {{file_step::seek, 1, 0}},
       {"seek 193", "seek 193", "read 61", "seek 254", "read 61", "seek 315", "read 61",
        "seek 376", "read 61"},
       {tk_status::ok, tk_status::ok, tk_status::ok, tk_status::ok}},
      // The bytes the failed read delivered are not trusted.
      {"the block's read fails after 130 bytes",
       {{file_step::read, 1, 130}},
       {"seek 193", "read 244", "seek 193", "read 61", "seek 254", "read 61", "seek 315",
        "read 61", "seek 376", "read 61"},
       {tk_status::ok, tk_status::ok, tk_status::ok, tk_status::ok}},
      {"and so does the read of record 3",
       {{file_step::read, 1, 130}, {file_step::read, 4, 5}},
       {"seek 193", "read 244", "seek 193", "read 61", "seek 254", "read 61", "seek 315",
        "read 61", "seek 376", "read 61"},
       {tk_status::ok, tk_status::ok, fault, tk_status::ok}},
      {"and the position of record 2 is refused",
       {{file_step::read, 1, 0}, {file_step::seek, 3, 0}},
       {"seek 193", "read 244", "seek 193", "read 61", "seek 254", "seek 315", "read 61",
        "seek 376", "read 61"},
       {tk_status::ok, fault, tk_status::ok, tk_status::ok}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    memory_file_system fs;
    fs.files[std::string(table_name)] = image.bytes;
    use_file_system use(fs);
    tk_handle table;
    ASSERT_EQ(tk_open(table_name, 0, table), tk_status::ok);
    fs.log.clear();
    for (const fault_at& f : c.faults) fs.fail(f.step, f.nth, fault, f.moved);
    const std::vector<handed> records = walk(table);
    EXPECT_EQ(fs.log, c.steps);
    ASSERT_EQ(records.size(), 4U);
    for (std::size_t k = 0; k < records.size(); ++k) {
      SCOPED_TRACE(k + 1);
      EXPECT_EQ(records[k].status, c.statuses[k]);
      // A record the fault hit comes with none of the bytes moved before it.
      bytes expected;
      if (c.statuses[k] == tk_status::ok) {
        expected.assign(
            image.bytes.begin() + static_cast<std::ptrdiff_t>(image.record_offset(k + 1)),
            image.bytes.begin() + static_cast<std::ptrdiff_t>(image.record_offset(k + 1) + 61));
      }
      EXPECT_EQ(records[k].record, expected);
      EXPECT_EQ(records[k].flag,
                c.statuses[k] == tk_status::ok ? detail::deletion_flag(expected[0]) : -1);
    }
    EXPECT_EQ(tk_close(table), tk_status::ok);
  }
}

// Without memory for a block the walk reads each record on its own, and
// without room for one record it does not begin.
TEST(Scan, RefusedBlockReadsEachRecordOnItsOwn) {
  const table_image image = numbered_table(3);
  memory_file_system fs;
  fs.files[std::string(table_name)] = image.bytes;
  use_file_system use(fs);
  tk_handle table;
  ASSERT_EQ(tk_open(table_name, 0, table), tk_status::ok);

  fs.refuse_memory(1);
  fs.log.clear();
  const std::vector<handed> records = walk(table);
  EXPECT_EQ(fs.log, (std::vector<std::string>{"seek 193", "read 61", "seek 254", "read 61",
                                               "seek 315", "read 61"}));
  EXPECT_EQ(records, read_one_by_one(from_to(1, 3)));

  // The block a later walk gets is kept for the walks after it.
  fs.log.clear();
  EXPECT_EQ(walk(table), records);
  EXPECT_EQ(fs.log, (std::vector<std::string>{"seek 193", "read 183"}));

  tk_handle other;
  ASSERT_EQ(tk_open(table_name, 0, other), tk_status::ok);
  fs.refuse_memory(1, 2);
  EXPECT_EQ(tk_scan_begin(other), tk_status::no_memory);
  tk_record_view view;
  view.number = 7;
  EXPECT_EQ(tk_scan_next(other, view), tk_status::end_of_file);
  EXPECT_EQ(view.number, 7);
  EXPECT_EQ(tk_close(other), tk_status::ok);
  EXPECT_EQ(tk_close(table), tk_status::ok);
}

TEST(Scan, NeedsAnOpenTableAndAWalkBegun) {
  tk_handle none;
  tk_record_view view;
  EXPECT_EQ(tk_scan_begin(none), tk_status::not_properly_opened);
  EXPECT_EQ(tk_scan_next(none, view), tk_status::not_properly_opened);

  memory_file_system fs;
  fs.files[std::string(table_name)] = numbered_table(2).bytes;
  use_file_system use(fs);
  tk_handle table;
  ASSERT_EQ(tk_open(table_name, 0, table), tk_status::ok);
  view.number = 7;
  EXPECT_EQ(tk_scan_next(table, view), tk_status::end_of_file);
  EXPECT_EQ(view.number, 7);

  // Begun again in the middle, a walk starts over at record 1.
  ASSERT_EQ(tk_scan_begin(table), tk_status::ok);
  ASSERT_EQ(tk_scan_next(table, view), tk_status::ok);
  ASSERT_EQ(tk_scan_next(table, view), tk_status::ok);
  EXPECT_EQ(view.number, 2);
  ASSERT_EQ(tk_scan_begin(table), tk_status::ok);
  ASSERT_EQ(tk_scan_next(table, view), tk_status::ok);
  EXPECT_EQ(view.number, 1);
  EXPECT_EQ(tk_close(table), tk_status::ok);
}

namespace fs = std::filesystem;

// Another program changes records of a table on disk between two walks,
// near the start, in the middle and at the end of one block and of a table
// of several: the second walk sees every change.
TEST(RealTableWalk, SecondWalkSeesWhatChangedAfterTheFirst) {
  const test_support::scratch_directory dir("scan_test");
  ASSERT_FALSE(dir.path().empty());
  const std::string path = (dir.path() / "T.DBF").string();
  for (const std::size_t records : {3U, 3000U, 10000U}) {
    SCOPED_TRACE(records);
    const table_image image = numbered_table(records);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.bytes.data()),
               static_cast<std::streamsize>(image.bytes.size()));
    tk_handle table;
    ASSERT_EQ(tk_open(path, 1, table), tk_status::ok);
    const std::vector<handed> first = walk(table);
    ASSERT_EQ(first.size(), records);

    const std::vector<std::size_t> changed = {2, records / 2 + 1, records};
    {
      std::fstream other(path, std::ios::in | std::ios::out | std::ios::binary);
      for (const std::size_t n : changed) {
        other.seekp(static_cast<std::streamoff>(image.record_offset(n) + 13));  // KEY_1
        other << "NEW";
      }
      ASSERT_TRUE(other.good());
    }
    const std::vector<handed> second = walk(table);
    ASSERT_EQ(second.size(), records);
    for (std::size_t n = 1; n <= records; ++n) {
      const bool is_changed = std::find(changed.begin(), changed.end(), n) != changed.end();
      const std::string key(second[n - 1].record.begin() + 13, second[n - 1].record.begin() + 16);
      ASSERT_EQ(key == "NEW", is_changed) << "record " << n;
    }
    EXPECT_EQ(tk_close(table), tk_status::ok);
  }
}

}  // namespace
}  // namespace tablelib
