/*
 * Runs the table library's calls on images built in memory and checks statuses, handle contents,
 * delivered bytes and file steps. Most tests go through a shared fixture that installs an
 * in-memory file system, stores an image under one name and opens it; that file system logs its
 * steps and can be told to fail a chosen one or to refuse memory. A fault armed after the open
 * hits the call under test, and one armed before it hits the open itself. The remaining tests use
 * real files in a scratch directory, where regular files, pipes, file times and changes by other
 * programs matter. In both settings the file layer has to be installed before a table is opened
 * and has to outlive the handle.
 */
#include "tablelib/tablelib.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/dbf_format.h"
#include "tablelib/field_directory_testing.h"
#include "tablelib/files.h"
#include "tablelib/memory_files.h"
#include "tablelib/status_printer.h"
#include "tablelib/table_code_page.h"
#include "tablelib/table_image.h"
#include "testing/files.h"
#include "testing/keyword_table_image.h"
#include "testing/scratch_directory.h"
#include "text/code_page.h"

namespace tablelib {
namespace {

using bytes = memory_file_system::bytes;
using test_support::keyword_entry;
using test_support::keyword_table_image;

// The literal names in the tests, such as "T.cpg" and the log entry "open T.cpg", are derived from
// this one, so they have to change with it.
constexpr std::string_view table_name = "T.DBF";

// Three records: one active, one deleted, one whose flag is neither.
const std::vector<keyword_entry> three_entries = {{"README.TXT", {"AB", "HELP", "START"}},
                                                  {"OLD.TXT", {"GONE", "AWAY"}, '*'},
                                                  {"ODD.TXT", {"FLAG"}, 'X'}};

// Builds a fresh image on every call, so a test may damage its copy freely. The header takes 32 +
// 5 * 32 + 1 = 193 bytes and a record 1 + 5 * 12 = 61, which puts the three records at 193, 254
// and 315; many expected numbers below rest on this.
table_image keyword_table() { return keyword_table_image(three_entries); }

// The same records and one more, as another program leaves them.
table_image keyword_table_with_new_record() {
  std::vector<keyword_entry> four = three_entries;
  four.push_back({"NEW.TXT", {"FRESH"}});
  return keyword_table_image(four);
}

// Copies the half-open range from `from` to `from + count`. Nothing checks the range, so it has to
// lie inside the data: slice(data, 315, 61) needs at least 376 bytes.
bytes slice(const bytes& data, std::size_t from, std::size_t count) {
  return {data.begin() + static_cast<std::ptrdiff_t>(from),
          data.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// Gives each test its own file system, log and fault counters together with one handle, so no test
// depends on the files or steps of another.
class TableTest : public ::testing::Test {
 protected:
  // The last status lives outside the fixture, so without this reset a failure left by an earlier
  // test could be taken for one of this test.
  void SetUp() override { tk_last_status = tk_status::ok; }

  // Overwrites the stored file before opening it, so a loop that calls this again starts from an
  // undamaged table. The image is copied in: later changes to the file have to go through file().
  tk_status open(const table_image& image, std::int16_t mode = 0) {
    fs.files[std::string(table_name)] = image.bytes;
    return tk_open(table_name, mode, table);
  }
  // Returns the stored bytes themselves, so that a test can change the file behind an open handle
  // as another program would.
  bytes& file() { return fs.files[std::string(table_name)]; }

  // Members in this order: the handle closes its file before the file
  // system goes.
  memory_file_system fs;
  // Makes `fs` the file system the library works on while the fixture lives. Tests that need a new
  // log and new fault counters for each case install a second one for the scope of the loop body.
  use_file_system guard{fs};
  tk_handle table;
};

// TEST_F takes the suite's name from the fixture class, so these empty subclasses only group the
// tests by the call they exercise; the members are those of TableTest.
class TableOpen : public TableTest {};
class ReadFields : public TableTest {};
class TableClose : public TableTest {};
class ReadRecord : public TableTest {};
class GetField : public TableTest {};
class ListFields : public TableTest {};
class DescribeTable : public TableTest {};

TEST_F(TableOpen, FillsTheHandleFromTheHeader) {
  const table_image image = keyword_table();
  {
    // The mode is in force only while this object lives. The block ends before the checks, so that
    // the first of them can show the default mode to be back while the handle keeps what was
    // opened under 0x42.
    const tk_file_mode deny_none(0x42);
    ASSERT_EQ(open(image, 1), tk_status::ok);
  }
  EXPECT_EQ(tk_file_mode::current(), tk_default_file_mode);

  EXPECT_EQ(fs.last_share_mode, 0x42);
  // The calls take this field as the sign of an open handle: tests below set it to 0 and then
  // expect not_properly_opened.
  EXPECT_EQ(table->open_id, 505);
  EXPECT_EQ(table->record_count, 3);
  EXPECT_EQ(table->current_record, 0);
  EXPECT_EQ(table->open_mode, 32);
  EXPECT_EQ(table->field_count, 5);
  EXPECT_EQ(bytes(table->header.begin(), table->header.end()), slice(image.bytes, 0, 32));
  EXPECT_EQ(fs.open_files(), 1);
  EXPECT_EQ(tk_last_status, tk_status::ok);
}

// The name asked for is "T.DBF" while only "t.dbf" is stored, so an exact match fails and the
// search that ignores case has to find it.
TEST_F(TableOpen, FindsTheTableWhateverTheCaseOfItsName) {
  fs.files["t.dbf"] = keyword_table().bytes;
  std::string found;
  EXPECT_EQ(tk_find_file(table_name, found), tk_status::ok);
  EXPECT_EQ(found, "t.dbf");
  ASSERT_EQ(tk_open(table_name, 0, table), tk_status::ok);
  // The front of the log is the first step of both calls together, so this also shows that looking
  // for the name opens nothing.
  EXPECT_EQ(fs.log.front(), "open t.dbf");

  fs.files["T.Dbf"] = keyword_table().bytes;  // now two: neither is the one
  // Emptied first, because the "t.dbf" of the earlier search would otherwise still stand here and
  // hide whether the ambiguous search delivered a name.
  found.clear();
  EXPECT_EQ(tk_find_file(table_name, found), tk_status::file_not_found);
  EXPECT_EQ(tk_last_status, tk_status::file_not_found);
  EXPECT_EQ(found, "");
}

TEST_F(TableOpen, RecordsTheModeCode) {
  const struct {
    std::int16_t mode;
    std::uint8_t open_mode;
  } cases[] = {{0, 1}, {1, 32}, {2, 64}, {-1, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(open(keyword_table(), c.mode), tk_status::ok);
    EXPECT_EQ(table->open_mode, c.open_mode);
    ASSERT_EQ(tk_close(table), tk_status::ok);
  }
}

// The header stores 32 unsigned bits, but the open reads them as a signed number before widening
// to double: 0x7FFFFFFF is the largest positive count, and the next value, 0x80000000, becomes
// -2147483648.
TEST_F(TableOpen, TakesTheRecordCountAsSigned) {
  const struct {
    std::uint32_t stored;
    double record_count;
  } cases[] = {{0x7FFFFFFF, 2147483647.0}, {0x80000000, -2147483648.0}, {0xFFFFFFFF, -1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_EQ(open(keyword_table().set_record_count(c.stored)), tk_status::ok);
    EXPECT_EQ(table->record_count, c.record_count);
    ASSERT_EQ(tk_close(table), tk_status::ok);
  }
}

// Whatever step fails, the caller is left with no handle and no open file.
TEST_F(TableOpen, UndoesEverythingWhenAStepFails) {
  // `arrange` damages a good table or arms a fault before the open. refuse_memory counts requests:
  // 2 and 3 hit the field and offset tables, while a refusal of the first, for the handle itself,
  // has another outcome and its own test.
  const struct {
    const char* label;
    void (*arrange)(memory_file_system&, bytes&);
    tk_status status;
  } cases[] = {
      {"version 3", [](memory_file_system&, bytes& f) { f[0] = 3; }, tk_status::ok},
      {"version 131", [](memory_file_system&, bytes& f) { f[0] = 131; }, tk_status::ok},
      {"version 4", [](memory_file_system&, bytes& f) { f[0] = 4; }, tk_status::invalid_operation},
      {"version 0", [](memory_file_system&, bytes& f) { f[0] = 0; }, tk_status::invalid_operation},
      {"31 bytes", [](memory_file_system&, bytes& f) { f.resize(31); }, tk_status::short_read},
      {"missing", [](memory_file_system& m, bytes&) { m.files.clear(); },
       tk_status::file_not_found},
      {"access denied",
       [](memory_file_system& m, bytes&) {
         m.fail(file_step::open, 1, tk_status::access_denied);
       },
       tk_status::access_denied},
      {"header read fault",
       [](memory_file_system& m, bytes&) { m.fail(file_step::read, 1, tk_device_error(11)); },
       tk_device_error(11)},
      // The header and the directory come in one read: a fault after the
      // header and two descriptors, and one after the terminator's block.
      {"descriptor read fault",
       [](memory_file_system& m, bytes&) {
         // The read delivers 32 + 64 + 5 = 101 bytes and then fails. Those end inside the third
         // descriptor with no terminator seen, so the directory is incomplete and the fault has to
         // be reported.
         m.fail(file_step::read, 1, tk_device_error(4), 32 + 2 * 32 + 5);
       },
       tk_device_error(4)},
      {"fault past the directory",
       [](memory_file_system& m, bytes&) {
         // Here 224 bytes arrive before the fault. The terminator stands at byte 192, and its
         // 32-byte block ends at 223, so the directory is already complete and the fault does not
         // matter to the open.
         m.fail(file_step::read, 1, tk_device_error(4), 32 + 6 * 32);
       },
       tk_status::ok},
      {"no memory for the field table",
       [](memory_file_system& m, bytes&) { m.refuse_memory(2); }, tk_status::no_memory},
      {"no memory for the offset table",
       [](memory_file_system& m, bytes&) { m.refuse_memory(3); }, tk_status::no_memory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A file system for each case keeps the log, the step counters and any fault still armed from
    // reaching the next one.
    memory_file_system files;
    use_file_system using_files(files);
    files.files[std::string(table_name)] = keyword_table().bytes;
    // The second argument refers to an entry of the file map. The "missing" case clears that map,
    // which ends the reference, so a case that does so must not use its second argument.
    c.arrange(files, files.files[std::string(table_name)]);
    // The handle starts out non-null, so finding it null after a failure proves that tk_open
    // cleared it and did not merely leave it alone.
    tk_handle handle = std::make_unique<tk_table>();

    EXPECT_EQ(tk_open(table_name, 0, handle), c.status);
    EXPECT_EQ(handle == nullptr, c.status != tk_status::ok);
    EXPECT_EQ(files.open_files(), c.status == tk_status::ok ? 1 : 0);
  }
}

// A .cpg file naming a page it knows wins over byte 29, as in GIS tools;
// one that says nothing the library knows, or cannot be read, changes
// nothing and never fails the open.
TEST_F(TableOpen, TakesTheCodePageFromACpgFileOrTheLanguageDriver) {
  const struct {
    const char* label;
    std::uint8_t driver;
    const char* cpg_name;  // nullptr: no .cpg file
    // Only the first 64 bytes are read. "UTF-8" with 100 spaces and an "x" has no line end within
    // them, so the name is not accepted and the driver's page stands; "UTF-8\n" followed by 100
    // other bytes ends its line at byte 6 and counts.
    std::string cpg;
    void (*fault)(memory_file_system&, int reads_to_open);
    text::code_page page;
  } cases[] = {
      {"no driver, no file", 0, nullptr, "", nullptr, text::code_page::none},
      {"driver alone", 0x02, nullptr, "", nullptr, text::code_page::cp850},
      {"file alone", 0, "T.cpg", "ANSI 1251\r\n", nullptr, text::code_page::cp1251},
      {"file over driver", 0x02, "T.cpg", "UTF-8", nullptr, text::code_page::utf8},
      {"file in another case", 0x02, "t.CPG", "65001", nullptr, text::code_page::utf8},
      {"unknown name", 0x02, "T.cpg", "KOI8-R", nullptr, text::code_page::cp850},
      {"empty file", 0x65, "T.cpg", "", nullptr, text::code_page::cp866},
      {"line longer than is read", 0x02, "T.cpg", "UTF-8" + std::string(100, ' ') + "x",
       nullptr, text::code_page::cp850},
      {"first line within what is read", 0, "T.cpg", "UTF-8\n" + std::string(100, 'x'), nullptr,
       text::code_page::utf8},
      {"open refused", 0x02, "T.cpg", "UTF-8",
       [](memory_file_system& m, int) { m.fail(file_step::open, 2, tk_status::access_denied); },
       text::code_page::cp850},
      {"read fault", 0x02, "T.cpg", "UTF-8",
       [](memory_file_system& m, int reads) {
         // On a new file system the table's own reads come first, so the next one after them is
         // the read of the .cpg file. A fixed number here would hit the table instead if the open
         // came to need more reads.
         m.fail(file_step::read, reads + 1, tk_device_error(11));
       },
       text::code_page::cp850},
  };
  // The reads of the table itself, so that a fault can be aimed past them.
  ASSERT_EQ(open(keyword_table()), tk_status::ok);
  // Counted on an open without a .cpg file, so the number covers the table alone.
  const int reads_to_open = fs.count(file_step::read);
  ASSERT_EQ(tk_close(table), tk_status::ok);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    memory_file_system files;
    use_file_system using_files(files);
    table_image image = keyword_table();
    image.bytes[dbf::language_driver_at] = c.driver;
    files.files[std::string(table_name)] = image.bytes;
    if (c.cpg_name != nullptr) files.files[c.cpg_name].assign(c.cpg.begin(), c.cpg.end());
    if (c.fault != nullptr) c.fault(files, reads_to_open);
    tk_handle handle;

    ASSERT_EQ(tk_open(table_name, 0, handle), tk_status::ok);
    // A fault on the .cpg file must not show in the last status either, as a caller who looks only
    // there would take the open for failed.
    EXPECT_EQ(tk_last_status, tk_status::ok);
    // No case expects cp437, so a call that returned ok without setting the page would fail the
    // comparison below.
    text::code_page page = text::code_page::cp437;
    EXPECT_EQ(tk_table_code_page(handle, page), tk_status::ok);
    EXPECT_EQ(page, c.page);
    // Only the table stays open; the .cpg file is read, never written.
    EXPECT_EQ(files.open_files(), 1);
    EXPECT_EQ(files.count(file_step::write), 0);
    // The fault cases are left out, since they may stop before the share mode or the read is
    // recorded. In the others the .cpg file is the last one opened, so the last share mode is its
    // own.
    if (c.cpg_name != nullptr && c.fault == nullptr) {
      EXPECT_EQ(files.last_share_mode, read_deny_none);
      // One request for 64 bytes and no second one: the file is not read to its end, however long
      // it is.
      EXPECT_EQ(std::count(files.log.begin(), files.log.end(), "read 64"), 1);
    }
  }
}

TEST_F(TableOpen, LooksForTheCpgFileByTheTablesBaseName) {
  // The extension is what follows the last dot of the last path part. The dot in "dir.x" is
  // therefore no extension, "a.b.dbf" loses only ".dbf", and the name ".dbf" is all extension and
  // becomes ".cpg".
  const struct {
    std::string table;
    std::string cpg;
  } cases[] = {{"TABLE", "TABLE.cpg"},
               {"dir.x/TABLE", "dir.x/TABLE.cpg"},
               {"a.b.dbf", "a.b.cpg"},
               {".dbf", ".cpg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    memory_file_system files;
    use_file_system using_files(files);
    files.files[c.table] = keyword_table().bytes;
    files.files[c.cpg] = {'8', '5', '0'};
    tk_handle handle;
    ASSERT_EQ(tk_open(c.table, 0, handle), tk_status::ok);
    text::code_page page = text::code_page::none;
    EXPECT_EQ(tk_table_code_page(handle, page), tk_status::ok);
    EXPECT_EQ(page, text::code_page::cp850);
  }
}

TEST_F(TableOpen, FailedOpenLooksForNoCpgFileAndHasNoPage) {
  fs.files["T.cpg"] = {'8', '5', '0'};
  // Version 4 is refused after the header has been read, so the .cpg file stored beside the table
  // could have been looked for; the log shows that it was not.
  fs.files[std::string(table_name)] = keyword_table().set_version(4).bytes;
  EXPECT_EQ(tk_open(table_name, 0, table), tk_status::invalid_operation);
  EXPECT_EQ(std::count(fs.log.begin(), fs.log.end(), "open T.cpg"), 0);
  text::code_page page = text::code_page::cp437;
  EXPECT_EQ(tk_table_code_page(table, page), tk_status::not_properly_opened);
  // A refused call leaves the caller's page as it was, so a caller has to check the status before
  // using it.
  EXPECT_EQ(page, text::code_page::cp437);
}

TEST_F(TableOpen, NoMemoryForTheHandleLeavesTheVariableAsItWas) {
  fs.files[std::string(table_name)] = keyword_table().bytes;
  // The first request is for the handle, made before any file step. This is the one open failure
  // in these tests that leaves the caller's old handle in place; the later ones clear it.
  fs.refuse_memory(1);
  tk_handle handle = std::make_unique<tk_table>();
  // The address is kept to tell the old object from a new one, which a plain null check could not
  // do.
  const tk_table* before = handle.get();

  EXPECT_EQ(tk_open(table_name, 0, handle), tk_status::no_memory);
  EXPECT_EQ(handle.get(), before);
  EXPECT_TRUE(fs.log.empty());
}

// The same contract on the real file layer, in a fresh directory.
TEST_F(TableOpen, OpensRegularFilesOnlyOnTheRealFileLayer) {
  const test_support::scratch_directory scratch("tablelib_test");
  ASSERT_FALSE(scratch.path().empty());
  const std::filesystem::path& dir = scratch.path();
  const table_image image = keyword_table();
  ASSERT_TRUE(test_support::write_file(dir / "T.DBF", image.bytes));
  std::filesystem::create_directory(dir / "SUB.DBF");
  // A plain blocking open of a pipe for reading waits until a writer comes. No writer exists here,
  // so the case shows both the refusal and that tk_open returns at all.
  ASSERT_EQ(::mkfifo((dir / "PIPE.DBF").c_str(), 0600), 0);
  // Takes the place of the fixture's memory file system from here on. The handles below are
  // declared inside the loop, so they are gone before it is.
  use_file_system real(posix_file_system());

  const struct {
    const char* name;
    tk_status status;
  } cases[] = {{"T.DBF", tk_status::ok},
               {"SUB.DBF", tk_status::access_denied},
               {"PIPE.DBF", tk_status::access_denied},
               {"NONE.DBF", tk_status::file_not_found}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tk_handle handle;
    EXPECT_EQ(tk_open((dir / c.name).string(), 0, handle), c.status);
    EXPECT_EQ(handle != nullptr, c.status == tk_status::ok);
    if (handle == nullptr) continue;
    // The record is read through the real layer too, to show that the opened handle is usable:
    // record 3 starts at 193 + 2 * 61 = 315.
    bytes record(61);
    std::int16_t flag = 9;
    EXPECT_EQ(tk_read_record(handle, 3, record, flag), tk_status::ok);
    EXPECT_EQ(record, slice(image.bytes, image.record_offset(3), 61));
    EXPECT_EQ(tk_close(handle), tk_status::ok);
  }
}

// The field list keeps ten places of a name, so "ABCDEFGHIJK" loses its K, and it keeps decimals
// for the N field only: the 5 of NOTE and the 3 of WHEN come back as 0.
TEST_F(ReadFields, DeliversTheDirectoryAsStored) {
  table_image image = make_table({{"KEY_1", 'C', 12},
                                  {"ABCDEFGHIJK", 'C', 3},  // no zero byte in the name
                                  {"lower", 'C', 2},
                                  {"AMOUNT", 'N', 8, 2},
                                  {"NOTE", 'C', 5, 5},
                                  {"WHEN", 'D', 8, 3}});
  ASSERT_EQ(open(image.set_date(95, 12, 31)), tk_status::ok);

  // The helper gathers the output arguments of tk_read_fields into one value, so that they can be
  // unpacked by name.
  const auto [status, record_length, day, month, year, count, fields] =
      read_field_directory(table);
  ASSERT_EQ(status, tk_status::ok);
  // The deletion flag counts as one byte: 1 + 12 + 3 + 2 + 8 + 5 + 8 = 39.
  EXPECT_EQ(record_length, 39);
  EXPECT_EQ(day, 31);
  EXPECT_EQ(month, 12);
  EXPECT_EQ(year, 95);
  ASSERT_EQ(count, 6);

  const struct {
    std::string_view name;
    char type;
    std::uint8_t width;
    std::uint8_t decimals;
  } expected[] = {{"KEY_1", 'C', 12, 0}, {"ABCDEFGHIJ", 'C', 3, 0}, {"lower", 'C', 2, 0},
                  {"AMOUNT", 'N', 8, 2}, {"NOTE", 'C', 5, 0},       {"WHEN", 'D', 8, 0}};
  // The field list counts from 1, as field numbers do, while the array of expected values counts
  // from 0.
  for (std::size_t k = 1; k <= 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(fields[k].name.view(), expected[k - 1].name);
    EXPECT_EQ(fields[k].type, expected[k - 1].type);
    EXPECT_EQ(fields[k].width, expected[k - 1].width);
    EXPECT_EQ(fields[k].decimals, expected[k - 1].decimals);
  }
}

TEST_F(ReadFields, EndsTheDirectoryAtTheTerminatorOrTheEndOfTheFile) {
  // With five fields this is 32 + 5 * 32 = 192, the place of the terminator. A file cut there has
  // all descriptors and no 0x0D; cut twelve bytes earlier, at 180, it holds 20 bytes of the fifth,
  // which then does not count.
  const std::size_t after_descriptors = dbf::descriptor_offset(6);
  const struct {
    const char* label;
    table_image image;
    std::size_t keep;  // bytes of the image left in the file; 0 keeps all
    std::int16_t count;
  } cases[] = {
      {"records follow the terminator", keyword_table(), 0, 5},
      {"new table with its short trailer", test_support::new_keyword_table_image(), 0, 5},
      {"file ends after the descriptors", keyword_table(), after_descriptors, 5},
      {"last descriptor cut short", keyword_table(), after_descriptors - 12, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    table_image image = c.image;
    if (c.keep != 0) image.bytes.resize(c.keep);
    ASSERT_EQ(open(image), tk_status::ok);
    const auto [status, record_length, day, month, year, count, fields] =
        read_field_directory(table);
    EXPECT_EQ(status, tk_status::ok);
    EXPECT_EQ(count, c.count);
    // The record length comes from the header and not from the widths, so it stays 61 even where
    // the last descriptor is lost.
    EXPECT_EQ(record_length, 61);
    EXPECT_EQ(table->field_count, c.count);
    ASSERT_EQ(tk_close(table), tk_status::ok);
  }
  EXPECT_EQ(test_support::new_keyword_table_image().header_length(), 193);
}

// The list has room for 128 entries; a longer directory is read that far.
TEST_F(ReadFields, StopsAfter128Descriptors) {
  std::vector<field_def> defs;
  // Two more than the list has room for, each one byte wide, so that a reader without the limit
  // would go past the end of the list.
  for (int k = 1; k <= 130; ++k) defs.push_back({"F" + std::to_string(k), 'C', 1});
  ASSERT_EQ(open(make_table(defs)), tk_status::ok);
  EXPECT_EQ(table->field_count, 128);

  const auto [status, record_length, day, month, year, count, fields] =
      read_field_directory(table);
  ASSERT_EQ(status, tk_status::ok);
  EXPECT_EQ(count, 128);
  // Entries count from 1, so index 128 is the last one, and it has to hold the 128th field rather
  // than the 127th.
  EXPECT_EQ(fields[128].name.view(), "F128");
}

TEST_F(ReadFields, ReportsAFailedStepWithTheEntriesReadSoFar) {
  const struct {
    const char* label;
    file_step step;
    // This read starts at the first descriptor, behind the header, unlike the read of tk_open. Its
    // 2 * 32 + 10 = 74 bytes therefore hold two whole descriptors and ten bytes of a third, which
    // is dropped.
    std::size_t moved;  // bytes the failing read delivers
    std::int16_t count;
  } cases[] = {{"seek", file_step::seek, 0, 0},
               {"read, inside the third descriptor", file_step::read, 2 * 32 + 10, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(open(keyword_table()), tk_status::ok);
    // Armed after the open, so the count of 1 means the first such step of tk_read_fields; the
    // open itself has to succeed for the case to mean anything.
    fs.fail(c.step, 1, tk_device_error(4), c.moved);
    const auto [status, record_length, day, month, year, count, fields] =
        read_field_directory(table);
    EXPECT_EQ(status, tk_device_error(4));
    EXPECT_EQ(tk_last_status, tk_device_error(4));
    EXPECT_EQ(count, c.count);
    if (c.count == 2) {
      EXPECT_EQ(fields[2].name.view(), "KEY_1");
    }
    ASSERT_EQ(tk_close(table), tk_status::ok);
  }
}

TEST_F(ReadFields, RefusesAHandleThatIsNotOpen) {
  ASSERT_EQ(open(keyword_table()), tk_status::ok);
  // Marks the handle as not open although it still holds its file. Together with the null handle
  // below this covers both forms of a handle that the calls must refuse.
  table->open_id = 0;
  tk_handle empty;
  for (const tk_handle* handle : {&empty, &table}) {
    std::uint16_t record_length = 7;
    std::uint8_t day = 7, month = 7, year = 7;
    std::int16_t count = 7;
    tk_field_list fields;
    fields[1].name = "KEEP";
    EXPECT_EQ(tk_read_fields(*handle, record_length, day, month, year, count, fields),
              tk_status::not_properly_opened);
    // Of all the outputs only the count is set on a refusal, so a caller looping up to it sees no
    // entries; the sevens, 7 + 7 + 7 = 21 for the date, show that the rest is left alone.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(record_length, 7);
    EXPECT_EQ(day + month + year, 21);
    EXPECT_EQ(fields[1].name.view(), "KEEP");
  }
  // A handle marked as not open is refused by tk_close as well. The file is then let go when the
  // fixture destroys the handle.
  EXPECT_EQ(tk_close(table), tk_status::not_properly_opened);
  EXPECT_EQ(fs.count(file_step::write), 0);
}

// The names of a listing, in order.
std::vector<std::string> names_of(const std::vector<tk_field>& fields) {
  std::vector<std::string> names;
  for (const tk_field& f : fields) names.push_back(f.name.str());
  return names;
}

// Field k is named "Fk" and is k % 200 + 1 wide, so widths run from 1 to 200 and differ between
// neighbours. Every third field is an N with 0 decimals; the C fields carry 1 or 2, which a
// listing has to drop.
std::vector<field_def> numbered_fields(int count) {
  std::vector<field_def> defs;
  for (int k = 1; k <= count; ++k) {
    defs.push_back({"F" + std::to_string(k), k % 3 == 0 ? 'N' : 'C',
                    static_cast<std::uint8_t>(k % 200 + 1), static_cast<std::uint8_t>(k % 3)});
  }
  return defs;
}

// Past the 128 of a field list the listing goes on, while the index keeps
// to the first 128 as the handle's field list does.
TEST_F(ListFields, GoesOnPastTheRoomOfAFieldList) {
  const std::vector<field_def> defs = numbered_fields(282);
  ASSERT_EQ(open(make_table(defs, {make_record(defs, {"x"})})), tk_status::ok);
  // The vector starts with three entries, so the size check below shows that the call replaces
  // what was there and does not append to it.
  std::vector<tk_field> fields(3);
  ASSERT_EQ(tk_list_fields(table, fields), tk_status::ok);
  ASSERT_EQ(fields.size(), 282u);
  // Starts at 1 for the deletion flag. The widths of the 282 fields add up to 23585, so the record
  // length is 23586, which still fits the header's 16 bits.
  std::uint32_t width_total = 1;
  for (std::size_t k = 0; k < defs.size(); ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_EQ(fields[k].name.view(), defs[k].name);
    EXPECT_EQ(fields[k].type, defs[k].type);
    EXPECT_EQ(fields[k].width, defs[k].width);
    // Decimals are kept for N alone, so the 1 or 2 stored with a C field has to come back as 0.
    EXPECT_EQ(fields[k].decimals, defs[k].type == 'N' ? defs[k].decimals : 0);
    width_total += fields[k].width;
  }
  EXPECT_EQ(width_total, make_table(defs).record_length());

  const auto [status, record_length, day, month, year, count, list] = read_field_directory(table);
  EXPECT_EQ(count, 128);
  char type = 0;
  std::uint16_t width = 0, decimals = 0, offset = 0, number = 0;
  EXPECT_EQ(tk_find_field(table, "F128", type, width, decimals, offset, number), tk_status::ok);
  EXPECT_EQ(number, 128);
  // The name is in the listing above but not in the index: a field past the 128th can be listed
  // and yet not be found by name.
  EXPECT_EQ(tk_find_field(table, "F129", type, width, decimals, offset, number),
            tk_status::not_found);
}

// The first 128 descriptors are found by the 0x0D test alone, as
// tk_read_fields and the index find them: the header's length never cuts
// them short, and without a terminator the records are read as
// descriptors.
TEST_F(ListFields, FindsTheFirst128ByTheTerminatorAlone) {
  const std::vector<std::string> keyword_names = {"FILENAME", "KEY_1", "KEY_2", "KEY_3",
                                                  "KEY_4"};
  const struct {
    const char* label;
    void (*damage)(table_image&);
    std::size_t count;
  } cases[] = {
      {"records after the terminator", [](table_image&) {}, 5},
      {"header length 0, terminator in place", [](table_image& t) { t.set_header_length(0); }, 5},
      // The terminator of a new table stands in a block the end of the file
      // cuts short.
      {"new table, header length 0",
       [](table_image& t) {
         // Replaces the whole image, not just a byte of it, as this case needs the short trailer
         // of a new table in place of records.
         t = test_support::new_keyword_table_image();
         t.set_header_length(0);
       },
       5},
      // The 'X' and the three records make five more blocks and a short one.
      {"no terminator", [](table_image& t) { t.bytes[t.header_length() - 1] = 'X'; }, 10},
      {"no terminator, header length short",
       [](table_image& t) {
         // The place of the terminator is taken from the header length, so it is overwritten
         // before that length is changed. In the other order the byte written would be 126, inside
         // the third descriptor.
         t.bytes[t.header_length() - 1] = 'X';
         // This is 127, room for two whole descriptors at most. Ten are still expected, which
         // shows that the length plays no part among the first 128.
         t.set_header_length(32 + 2 * 32 + 31);
       },
       10},
      {"header alone", [](table_image& t) { t.bytes.resize(32); }, 0},
      {"header length 33, cut inside the third descriptor",
       [](table_image& t) {
         // Leaves 116 bytes: the header, two whole descriptors and 20 bytes of the third. The end
         // of the file, not the length of 33, has to decide that two fields are found.
         t.bytes.resize(32 + 2 * 32 + 20);
         t.set_header_length(33);
       },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    table_image image = keyword_table();
    c.damage(image);
    ASSERT_EQ(open(image), tk_status::ok);
    std::vector<tk_field> fields;
    EXPECT_EQ(tk_list_fields(table, fields), tk_status::ok);

    const auto [status, record_length, day, month, year, count, list] = read_field_directory(table);
    ASSERT_EQ(fields.size(), c.count);
    EXPECT_EQ(count, static_cast<std::int16_t>(c.count));
    for (std::size_t k = 0; k < fields.size(); ++k) {
      // The listing counts from 0 and the field list from 1, so the same field stands one index
      // apart in the two.
      EXPECT_EQ(fields[k].name, list[k + 1].name);
      EXPECT_EQ(fields[k].width, list[k + 1].width);
    }
    // From the sixth entry on, a directory without terminator yields record bytes read as names,
    // so only the first five are compared with real names. The minimum keeps the shorter cases
    // inside the vector.
    for (std::size_t k = 0; k < std::min<std::size_t>(5, fields.size()); ++k) {
      EXPECT_EQ(fields[k].name.view(), keyword_names[k]);
    }
    ASSERT_EQ(tk_close(table), tk_status::ok);
  }
}

// Without a terminator the 0x0D test would read on into the records, so
// past the 128th descriptor, and only there, the header's length says where
// the directory ends.
TEST_F(ListFields, BoundsOnlyWhatLiesPastThe128thByTheHeaderLength) {
  // The header's length is 32 + 130 * 32 + 1 = 4193 here. The second case says 4161, which ends
  // the directory after 129 descriptors; the third says 33, which would allow none, yet the first
  // 128 are still listed.
  const std::vector<field_def> defs = numbered_fields(130);
  const std::string record = make_record(defs, {"x"});
  const struct {
    const char* label;
    std::uint16_t header_length;  // 0: as made
    std::size_t count;
  } cases[] = {
      {"as the header says", 0, 130},
      {"one descriptor fewer", 32 * 129 + 33, 129},
      {"header length 33", 33, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The records give a reader that misses the end of the directory something to misread; in a
    // file that stopped there, the end of the file would bound the listing instead.
    table_image image = make_table(defs, {record, record, record});
    image.bytes[image.header_length() - 1] = 'X';
    if (c.header_length != 0) image.set_header_length(c.header_length);
    ASSERT_EQ(open(image), tk_status::ok);
    std::vector<tk_field> fields;
    EXPECT_EQ(tk_list_fields(table, fields), tk_status::ok);
    ASSERT_EQ(fields.size(), c.count);
    for (std::size_t k = 0; k < c.count; ++k) EXPECT_EQ(fields[k].name.view(), defs[k].name);
    ASSERT_EQ(tk_close(table), tk_status::ok);
  }
}

TEST_F(ListFields, ReportsAFailedStepWithTheEntriesDeliveredBeforeIt) {
  ASSERT_EQ(open(keyword_table()), tk_status::ok);
  // The cases share one open table and one log, so the reads are counted from here to tell which
  // of the cases got as far as reading.
  const int reads_to_open = fs.count(file_step::read);
  const struct {
    const char* label;
    file_step step;
    // Zero marks the case that refuses memory instead of failing a file step; its step and byte
    // count are placeholders that the loop does not use.
    int nth;
    std::size_t moved;
    tk_status status;
    std::vector<std::string> names;
  } cases[] = {
      {"seek", file_step::seek, 1, 0, tk_device_error(6), {}},
      {"read", file_step::read, 1, 2 * 32 + 10, tk_device_error(4), {"FILENAME", "KEY_1"}},
      {"no memory", file_step::open, 0, 0, tk_status::no_memory, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.nth == 0) {
      fs.refuse_memory(1);
    } else {
      fs.fail(c.step, c.nth, c.status, c.moved);
    }
    // Two entries stand in the vector beforehand, so the empty results prove that stale ones are
    // removed on failure.
    std::vector<tk_field> fields(2);
    EXPECT_EQ(tk_list_fields(table, fields), c.status);
    EXPECT_EQ(names_of(fields), c.names);
  }
  // Only the read fault adds a read: the failed seek stops the call before it, and memory is asked
  // for before the file is read.
  EXPECT_EQ(fs.count(file_step::read), reads_to_open + 1);

  table->open_id = 0;
  tk_handle empty;
  for (const tk_handle* handle : {&empty, &table}) {
    std::vector<tk_field> fields(2);
    EXPECT_EQ(tk_list_fields(*handle, fields), tk_status::not_properly_opened);
    // An unopened handle also empties the vector, unlike tk_read_fields, which leaves the entries
    // of its list in place.
    EXPECT_TRUE(fields.empty());
  }
}

// Everything a table says of itself, as stored: the whole name of eleven
// places, the decimals of every type, the record count unsigned.
TEST_F(DescribeTable, DeliversTheHeaderAndTheDirectoryAsStored) {
  table_image image =
      make_table({{"ABCDEFGHIJK", 'C', 10, 3}, {"PRICE", 'N', 8, 2}, {"born", 'D', 8, 9}},
                 {" x", " y"});
  // Month 13 and day 0 are no date, and they are expected back unchanged, as nothing here is
  // checked. The count is read as unsigned, where the handle's signed reading of 0xFFFFFFF0 would
  // be -16.
  image.set_version(0x83).set_date(124, 13, 0).set_record_count(0xFFFF'FFF0);
  image.bytes[dbf::language_driver_at] = 0x57;
  // Both files are stored in another case than the names asked for, so the table and its .cpg file
  // are each found by the search that ignores case; `d.file` has to give the stored name.
  fs.files["t.dbf"] = image.bytes;
  fs.files["T.CPG"] = {'U', 'T', 'F', '-', '8', '\n'};

  tk_description d;
  ASSERT_EQ(tk_describe(table_name, d), tk_status::ok);

  EXPECT_EQ(d.file, "t.dbf");
  EXPECT_EQ(d.version, 0x83);
  EXPECT_TRUE(d.dbase3);
  EXPECT_TRUE(d.memo);
  EXPECT_EQ(d.year, 124);
  EXPECT_EQ(d.month, 13);
  EXPECT_EQ(d.day, 0);
  EXPECT_EQ(d.record_count, 0xFFFF'FFF0u);
  EXPECT_EQ(d.header_length, image.header_length());
  // From the header: 1 + 10 + 8 + 8 = 27.
  EXPECT_EQ(d.record_length, 27);
  EXPECT_EQ(d.language_driver, 0x57);
  ASSERT_EQ(d.fields.size(), 3u);
  EXPECT_EQ(d.fields[0].name, "ABCDEFGHIJK");
  EXPECT_EQ(d.fields[0].decimals, 3);
  EXPECT_EQ(d.fields[1].name, "PRICE");
  EXPECT_EQ(d.fields[1].type, 'N');
  EXPECT_EQ(d.fields[1].width, 8);
  EXPECT_EQ(d.fields[2].name, "born");
  EXPECT_EQ(d.fields[2].decimals, 9);
  EXPECT_TRUE(d.terminated);
  EXPECT_EQ(d.file_size, static_cast<std::int64_t>(image.bytes.size()));
  EXPECT_EQ(d.after_records, "");  // the count claims far more than the file holds
  EXPECT_TRUE(d.has_cpg);
  // The text is kept as read, line end included, although the page is recognised without it.
  EXPECT_EQ(d.cpg, "UTF-8\n");
  EXPECT_EQ(d.cpg_page, text::code_page::utf8);
  EXPECT_EQ(d.driver_page, tk_code_page_of_driver(0x57));
  // The driver's page is reported on its own, and the page in effect is the one from the .cpg
  // file.
  EXPECT_EQ(d.code_page, text::code_page::utf8);
  // Read alone, closed again, and nothing written.
  EXPECT_EQ(fs.last_share_mode, read_deny_none);
  EXPECT_EQ(fs.open_files(), 0);
  EXPECT_EQ(fs.count(file_step::write), 0);
}

// What follows the last whole record of those the header counts: nothing,
// the end-of-file mark, the first bytes of more, or a record cut short.
TEST_F(DescribeTable, KeepsTheFirstBytesAfterTheRecords) {
  // The header ends at 65 and a record takes 5 bytes, so the two records end at 75, where the tail
  // begins. With a count of 3, the " AB" there is too short for a third record and is kept as what
  // follows the second. At most 8 bytes are kept: " ABCDEFGHIJK" gives " ABCDEFG".
  const struct {
    const char* label;
    std::string tail;
    std::string kept;
    std::uint32_t count;
  } cases[] = {{"nothing", "", "", 2},
               {"the end-of-file mark", "\x1a", "\x1a", 2},
               {"a record more", " ABCDEFGHIJK", " ABCDEFG", 2},
               {"a record cut short", " AB", " AB", 3},
               {"the mark where a record is missing", "\x1a", "\x1a", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    table_image image = make_table({{"A", 'C', 4}}, {" ABCD", " EFGH"});
    image.set_record_count(c.count);
    image.bytes.insert(image.bytes.end(), c.tail.begin(), c.tail.end());
    fs.files[std::string(table_name)] = image.bytes;
    tk_description d;
    ASSERT_EQ(tk_describe(table_name, d), tk_status::ok);
    EXPECT_EQ(d.after_records, c.kept);
    EXPECT_EQ(d.file_size, static_cast<std::int64_t>(image.bytes.size()));
  }
}

// The versions tk_open refuses are described all the same; a directory
// without its terminator says so.
TEST_F(DescribeTable, DescribesWhatTkOpenRefuses) {
  // tk_open refuses 0x00 and 0x04 in a test above. A description must not depend on the version,
  // as it is what can be learned of a table that will not open.
  for (const int version : {0x00, 0x04, 0x30, 0x8B, 0xF5}) {
    SCOPED_TRACE(version);
    table_image image = keyword_table();
    image.set_version(static_cast<std::uint8_t>(version));
    image.bytes[image.header_length() - 1] = 'X';
    fs.files[std::string(table_name)] = image.bytes;

    tk_description d;
    ASSERT_EQ(tk_describe(table_name, d), tk_status::ok);
    EXPECT_EQ(d.version, version);
    EXPECT_FALSE(d.dbase3);
    EXPECT_FALSE(d.terminated);
    // The overwritten terminator and the three records are 1 + 3 * 61 = 184 bytes, which hold five
    // whole 32-byte blocks, so five false fields follow the real ones.
    EXPECT_EQ(d.fields.size(), 10u);  // as tk_list_fields would find them
    EXPECT_FALSE(d.has_cpg);
    EXPECT_EQ(d.code_page, text::code_page::none);
  }
}

TEST_F(DescribeTable, ReportsWhatKeepsItFromReadingTheTable) {
  // An empty image means that no file is stored. The read fault is aimed at the second read, since
  // the description takes the header and the directory in separate reads, and it comes 40 bytes
  // in, after one whole descriptor.
  const struct {
    const char* label;
    bytes image;
    void (*fault)(memory_file_system&);
    tk_status status;
  } cases[] = {
      {"no such file", {}, nullptr, tk_status::file_not_found},
      {"shorter than the header", slice(keyword_table().bytes, 0, 31), nullptr,
       tk_status::short_read},
      {"directory read fault", keyword_table().bytes,
       [](memory_file_system& m) { m.fail(file_step::read, 2, tk_device_error(11), 40); },
       tk_device_error(11)},
      {"no memory", keyword_table().bytes, [](memory_file_system& m) { m.refuse_memory(1); },
       tk_status::no_memory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    memory_file_system files;
    use_file_system using_files(files);
    if (!c.image.empty()) files.files[std::string(table_name)] = c.image;
    if (c.fault != nullptr) c.fault(files);
    tk_description d;
    // Set beforehand to show that a failed call leaves the caller's description alone, so a caller
    // may keep an earlier one across a failure.
    d.file = "untouched";

    EXPECT_EQ(tk_describe(table_name, d), c.status);
    EXPECT_EQ(tk_last_status, c.status);
    EXPECT_EQ(d.file, "untouched");
    EXPECT_EQ(files.open_files(), 0);
  }
}

// Works on the name alone, so no file system is installed. The new extension keeps its own case:
// "a.b.DBF" becomes "a.b.dbt".
TEST(CompanionName, ReplacesTheExtensionOfTheLastName) {
  const struct {
    std::string table;
    std::string memo;
  } cases[] = {{"TABLE", "TABLE.dbt"},
               {"dir.x/TABLE", "dir.x/TABLE.dbt"},
               {"a.b.DBF", "a.b.dbt"},
               {".dbf", ".dbt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(tk_companion_name(c.table, tk_memo_extension), c.memo);
  }
}

TEST_F(TableClose, WritesNothingAndReleasesTheHandle) {
  const table_image image = keyword_table();
  ASSERT_EQ(open(image), tk_status::ok);
  // The log's length before the close marks where its steps begin, so the comparison below covers
  // just them and a seek, a read or a write added to the close would show.
  const std::size_t steps = fs.log.size();
  EXPECT_EQ(tk_close(table), tk_status::ok);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(file(), image.bytes);
  EXPECT_EQ(std::vector<std::string>(fs.log.begin() + static_cast<std::ptrdiff_t>(steps),
                                     fs.log.end()),
            std::vector<std::string>{"close"});
  EXPECT_EQ(fs.count(file_step::write), 0);
  EXPECT_EQ(fs.open_files(), 0);
  // The first close left the handle null, so closing twice gives an error status and does no harm.
  EXPECT_EQ(tk_close(table), tk_status::not_properly_opened);
}

// Another program that added a record between our open and close wrote a
// newer header; putting ours back would lose its record.
TEST_F(TableClose, KeepsAHeaderAnotherProgramChanged) {
  ASSERT_EQ(open(keyword_table()), tk_status::ok);
  const table_image newer = keyword_table_with_new_record();
  // Replaces the file behind the open handle, whose header copy still says three records while the
  // file now says four.
  file() = newer.bytes;

  EXPECT_EQ(tk_close(table), tk_status::ok);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(file(), newer.bytes);
  EXPECT_EQ(fs.count(file_step::write), 0);
  EXPECT_EQ(fs.open_files(), 0);
}

// Cut or emptied by another program while open: the stale header is not
// put back into what is left.
TEST_F(TableClose, LeavesAFileCutShortByAnotherProgramAsItIs) {
  // Both sizes are below the 32 bytes of a header, so writing the handle's copy back would make
  // the file longer; the size check would show that.
  for (const std::size_t size : {0u, 10u}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(open(keyword_table()), tk_status::ok);
    file().resize(size);
    EXPECT_EQ(tk_close(table), tk_status::ok);
    EXPECT_EQ(file().size(), size);
    EXPECT_EQ(fs.count(file_step::write), 0);
  }
}

TEST_F(TableClose, ReleasesTheHandleWhenTheCloseStepFails) {
  ASSERT_EQ(open(keyword_table()), tk_status::ok);
  fs.fail(file_step::close, 1, tk_status::invalid_handle);
  EXPECT_EQ(tk_close(table), tk_status::invalid_handle);
  EXPECT_EQ(tk_last_status, tk_status::invalid_handle);
  // The handle is gone although the status tells of a failure, so a caller cannot repeat the close
  // and has to treat the table as closed.
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(fs.open_files(), 0);
}

TEST_F(TableClose, ForgottenCloseLetsGoOfTheFileWithoutWriting) {
  ASSERT_EQ(open(keyword_table()), tk_status::ok);
  // Destroys the handle without tk_close, as happens when a caller returns early. The file is
  // closed once all the same, but no status reaches the caller.
  table.reset();
  EXPECT_EQ(fs.open_files(), 0);
  EXPECT_EQ(fs.count(file_step::close), 1);
  EXPECT_EQ(fs.count(file_step::write), 0);
}

// Tables in a fresh directory on the real file layer, changed behind the
// open handle as another program would.
class RealTableClose : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test writes to a path in a
  // directory that was not made.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // The assertion leaves only this helper: on a failed write the test is marked as failed but goes
  // on.
  void put(const bytes& data) const { ASSERT_TRUE(test_support::write_file(path_, data)); }
  bytes contents() const { return test_support::bytes_of(test_support::read_file(path_)); }

  // Members are destroyed in reverse order, so the directory has to come first: the handle closes
  // its file, then the file layer is put back, and the directory goes last.
  const test_support::scratch_directory dir_{"tablelib_close"};
  const std::string path_ = (dir_.path() / "T.DBF").string();
  use_file_system real_{posix_file_system()};
  tk_handle table_;
};

TEST_F(RealTableClose, LeavesATableOnlyReadAsItWasTimesIncluded) {
  const table_image image = keyword_table();
  put(image.bytes);
  // A time well in the past, so a write at any resolution would show.
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), old_times, 0), 0);

  ASSERT_EQ(tk_open(path_, 1, table_), tk_status::ok);
  bytes record(61);
  std::int16_t flag = 0;
  ASSERT_EQ(tk_read_record(table_, 1, record, flag), tk_status::ok);
  ASSERT_EQ(tk_close(table_), tk_status::ok);

  EXPECT_EQ(contents(), image.bytes);
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  // Only the modification time is compared. Reading the record may move the access time, which
  // says nothing about a write.
  EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(info.st_mtim.tv_nsec, 0);
}

TEST_F(RealTableClose, KeepsWhatAnotherProgramDidWhileOpen) {
  const table_image image = keyword_table();
  table_image appended = keyword_table_with_new_record();
  const struct {
    const char* label;
    bytes after;
  } cases[] = {{"emptied", {}}, {"a record appended and counted", appended.bytes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Puts the original back in each turn, as the turn before leaves the file emptied or longer.
    put(image.bytes);
    ASSERT_EQ(tk_open(path_, 1, table_), tk_status::ok);
    put(c.after);
    EXPECT_EQ(tk_close(table_), tk_status::ok);
    EXPECT_EQ(contents(), c.after);
  }
}

class RealTableScan : public RealTableClose {};

// Another program changes records between two scans: near the start, in
// the middle and at the end, of a table that one window holds and of one
// that takes three. The second scan sees every change.
TEST_F(RealTableScan, SecondScanSeesWhatChangedAfterTheFirst) {
  // The larger table is 193 + 3000 * 61 = 183193 bytes long, so its scan has to move the window
  // on, while the smaller one is held whole from the first read.
  for (const std::size_t records : {3u, 3000u}) {
    SCOPED_TRACE(records);
    std::vector<keyword_entry> entries;
    for (std::size_t n = 1; n <= records; ++n) {
      entries.push_back({"F" + std::to_string(n), {"OLD"}});
    }
    const table_image image = keyword_table_image(entries);
    put(image.bytes);
    ASSERT_EQ(tk_open(path_, 1, table_), tk_status::ok);

    // Reads every record in order and keeps its KEY_1. Run twice on the same open handle, it shows
    // whether bytes buffered in the first scan are served again in the second.
    const auto scan = [this] {
      std::vector<std::string> keys;
      bytes record(61);
      fixed_text<255> value;
      for (double n = 1; n <= table_->record_count; ++n) {
        std::int16_t flag = 0;
        char type = '\0';
        EXPECT_EQ(tk_read_record(table_, n, record, flag), tk_status::ok);
        EXPECT_EQ(tk_get_field(table_, "KEY_1", type, record, value), tk_status::ok);
        // Copied out as a string, because the next record overwrites the same text.
        keys.push_back(value.str());
      }
      return keys;
    };
    const std::vector<std::string> first = scan();
    ASSERT_EQ(first.size(), records);
    // Values keep the blanks that fill their field, so "OLD" comes back with nine of them to make
    // twelve places.
    EXPECT_EQ(std::count(first.begin(), first.end(), "OLD         "),
              static_cast<std::ptrdiff_t>(records));

    // For 3000 records these are 2, 1501 and 3000. For 3 they are 2, 2 and 3, and writing record 2
    // twice does no harm.
    const std::vector<std::size_t> changed = {2, records / 2 + 1, records};
    {
      // Opened for reading and writing, which does not truncate the file. The block closes the
      // stream, and so flushes it, before the second scan begins.
      std::fstream other(path_, std::ios::in | std::ios::out | std::ios::binary);
      for (const std::size_t n : changed) {
        // KEY_1 lies behind the flag byte and the 12 bytes of FILENAME, so 13 bytes into the
        // record. The three letters replace "OLD" and leave the blanks.
        other.seekp(static_cast<std::streamoff>(image.record_offset(n) + 13));  // KEY_1
        other << "NEW";
      }
      ASSERT_TRUE(other.good());
    }
    const std::vector<std::string> second = scan();
    ASSERT_EQ(second.size(), records);
    for (std::size_t n = 1; n <= records; ++n) {
      const bool is_changed = std::find(changed.begin(), changed.end(), n) != changed.end();
      // Stops at the first wrong record, as a stale window would otherwise report a long run of
      // them.
      ASSERT_EQ(second[n - 1], is_changed ? "NEW         " : "OLD         ") << "record " << n;
    }
    EXPECT_EQ(tk_close(table_), tk_status::ok);
  }
}

TEST_F(ReadRecord, ReadsEachRecordAtItsPosition) {
  const table_image image = keyword_table();
  ASSERT_EQ(open(image), tk_status::ok);
  // Record n starts at 193 + (n - 1) * 61. The order 1, 3, 2 makes the position go back once. A
  // blank gives flag 0, an asterisk 1, and the 'X' of record 3, which is neither, gives -1.
  const struct {
    double number;
    const char* seek;
    std::int16_t flag;
  } cases[] = {{1, "seek 193", 0}, {3, "seek 315", -1}, {2, "seek 254", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    // The filling and the flag of 9 are values that no case expects, so a byte or a flag left
    // unset would show.
    bytes record(61, 0xEE);
    std::int16_t flag = 9;
    EXPECT_EQ(tk_read_record(table, c.number, record, flag), tk_status::ok);
    EXPECT_EQ(tk_last_status, tk_status::ok);
    EXPECT_EQ(record,
              slice(image.bytes, image.record_offset(static_cast<std::size_t>(c.number)), 61));
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(table->current_record, c.number);
    ASSERT_GE(fs.log.size(), 2U);
    EXPECT_EQ(fs.log[fs.log.size() - 2], c.seek);
    EXPECT_EQ(fs.log.back(), "read 61");
  }
}

TEST_F(ReadRecord, RefusesNumbersOutsideTheTable) {
  ASSERT_EQ(open(keyword_table()), tk_status::ok);
  // One byte longer than a record, to show where the clearing stops.
  bytes record(62, 0xEE);
  std::int16_t flag = 9;
  // A successful read first sets the current record to 2, so the checks below can tell that a
  // refused number leaves it there.
  ASSERT_EQ(tk_read_record(table, 2, record, flag), tk_status::ok);

  // 0.5 lies above zero but before the first record. NaN compares false with everything, so a test
  // written as "below 1 or above the count" would let it through.
  for (const double number : {0.0, 4.0, -1.0, 0.5, std::nan("")}) {
    SCOPED_TRACE(number);
    std::fill(record.begin(), record.end(), 0xEE);
    flag = 9;
    const std::size_t steps = fs.log.size();
    EXPECT_EQ(tk_read_record(table, number, record, flag), tk_status::end_of_file);
    EXPECT_EQ(tk_last_status, tk_status::end_of_file);
    EXPECT_EQ(std::count(record.begin(), record.end() - 1, 0), 61);
    EXPECT_EQ(record.back(), 0xEE);  // only the record length is cleared
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(table->current_record, 2);
    EXPECT_EQ(fs.log.size(), steps);
  }
}

TEST_F(ReadRecord, FindsNoRecordInAnEmptyOrNegativeCount) {
  // The second value is read as -2147483648, so even record 1 lies above the count and is refused
  // before any position is worked out.
  for (const std::uint32_t stored : {0U, 0x80000000U}) {
    SCOPED_TRACE(stored);
    ASSERT_EQ(open(keyword_table().set_record_count(stored)), tk_status::ok);
    bytes record(61, 0xEE);
    std::int16_t flag = 9;
    EXPECT_EQ(tk_read_record(table, 1, record, flag), tk_status::end_of_file);
    EXPECT_EQ(flag, -1);
    ASSERT_EQ(tk_close(table), tk_status::ok);
  }
}

TEST_F(ReadRecord, DeliversWhatIsLeftOfACutShortRecord) {
  const table_image image = keyword_table();
  ASSERT_EQ(open(image), tk_status::ok);
  // Cuts the file to 315 + 20 = 335 bytes, which leaves the first 20 bytes of record 3; the other
  // 41 places of the buffer have to be zero and not the old filling.
  file().resize(image.record_offset(3) + 20);
  bytes record(61, 0xEE);
  std::int16_t flag = 9;
  EXPECT_EQ(tk_read_record(table, 3, record, flag), tk_status::short_read);
  EXPECT_EQ(tk_last_status, tk_status::short_read);
  EXPECT_EQ(slice(record, 0, 20), slice(image.bytes, image.record_offset(3), 20));
  EXPECT_EQ(slice(record, 20, 41), bytes(41, 0));
  EXPECT_EQ(flag, -1);  // byte 0 of record 3 is 'X'
  // A record cut short still becomes the current one, unlike a number outside the table.
  EXPECT_EQ(table->current_record, 3);
}

TEST_F(ReadRecord, ReportsAFailedPositionOrRead) {
  // In the third case the length 0x8000 counts as a negative 16-bit number, so record 1 would lie
  // at -32768. Nothing is made to fail there, and the step `open` only marks that.
  const struct {
    const char* label;
    std::uint16_t header_length;  // 0 keeps 193
    file_step failing;
    tk_status status;
  } cases[] = {
      {"seek fault", 0, file_step::seek, tk_device_error(6)},
      {"read fault", 0, file_step::read, tk_device_error(4)},
      {"negative position", 0x8000, file_step::open, tk_dos_error(25)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    table_image image = keyword_table();
    if (c.header_length != 0) image.set_header_length(c.header_length);
    ASSERT_EQ(open(image), tk_status::ok);
    if (c.failing != file_step::open) fs.fail(c.failing, 1, c.status);
    bytes record(61, 0xEE);
    std::int16_t flag = 9;
    EXPECT_EQ(tk_read_record(table, 1, record, flag), c.status);
    EXPECT_EQ(tk_last_status, c.status);
    // Nothing was delivered, so the whole record is cleared; a caller who overlooks the status
    // finds zeros and not the record read before.
    EXPECT_EQ(record, bytes(61, 0));
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(table->current_record, 1);
    ASSERT_EQ(tk_close(table), tk_status::ok);
  }
}

// No file position lies that far; the position is refused before it is
// converted.
TEST_F(ReadRecord, RefusesAPositionBeyondAnyFile) {
  ASSERT_EQ(open(keyword_table()), tk_status::ok);
  // The count is raised so that 1e299 lies within the table. Otherwise the range check would
  // answer with end_of_file and the position would not be worked out.
  table->record_count = 1e300;
  bytes record(61, 0xEE);
  std::int16_t flag = 9;
  const std::size_t steps = fs.log.size();
  EXPECT_EQ(tk_read_record(table, 1e299, record, flag), tk_dos_error(25));
  EXPECT_EQ(flag, -1);
  EXPECT_EQ(fs.log.size(), steps);
}

// What trawl asks instead of reading the header: the count as stored, the
// length, and the position tk_read_record seeks to, in range or not.
TEST_F(ReadRecord, TellsCountLengthAndPositionFromTheHeader) {
  ASSERT_EQ(open(keyword_table().set_record_count(0xFFFFFFFF)), tk_status::ok);
  std::int32_t count = 0;
  std::uint16_t length = 0;
  EXPECT_EQ(tk_record_count(table, count), tk_status::ok);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(tk_record_length(table, length), tk_status::ok);
  EXPECT_EQ(length, 61);

  // The formula 193 + (n - 1) * 61 is applied without a range check: 0 gives 193 - 61 = 132, and
  // -3 gives 193 - 244 = -51. Only what no position can hold is refused, and that leaves the
  // caller's 7 in place.
  const struct {
    double number;
    tk_status status;
    std::int64_t position;
  } cases[] = {{1, tk_status::ok, 193},    {3, tk_status::ok, 315},
               {0, tk_status::ok, 132},    {-3, tk_status::ok, -51},
               {1e300, tk_seek_error, 7},  {std::nan(""), tk_seek_error, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    std::int64_t position = 7;
    EXPECT_EQ(tk_record_position(table, c.number, position), c.status);
    EXPECT_EQ(position, c.position);
  }

  tk_handle empty;
  std::int64_t position = 7;
  EXPECT_EQ(tk_record_count(empty, count), tk_status::not_properly_opened);
  EXPECT_EQ(tk_record_length(empty, length), tk_status::not_properly_opened);
  EXPECT_EQ(tk_record_position(empty, 1, position), tk_status::not_properly_opened);
  EXPECT_EQ(position, 7);
}

TEST_F(ReadRecord, ChangesNothingWithoutAnOpenTableOrWithAShortBuffer) {
  ASSERT_EQ(open(keyword_table()), tk_status::ok);
  // A table object that has not been through tk_open: the pointer is valid, so the refusal has to
  // come from the state of the table and not from a null check.
  tk_handle not_open = std::make_unique<tk_table>();
  tk_handle empty;
  const struct {
    const char* label;
    tk_handle* handle;
    std::size_t buffer_size;
    tk_status status;
  } cases[] = {
      {"empty handle", &empty, 61, tk_status::not_properly_opened},
      {"handle not open", &not_open, 61, tk_status::not_properly_opened},
      {"buffer one byte short", &table, 60, tk_status::range_check},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    bytes record(c.buffer_size, 0xEE);
    std::int16_t flag = 9;
    const std::size_t steps = fs.log.size();
    EXPECT_EQ(tk_read_record(*c.handle, 1, record, flag), c.status);
    // These refusals come before the buffer is touched, while a record number outside the table
    // clears it. A caller must not expect zeros after every failure.
    EXPECT_EQ(record, bytes(c.buffer_size, 0xEE));
    EXPECT_EQ(flag, 9);
    EXPECT_EQ(table->current_record, 0);
    EXPECT_EQ(fs.log.size(), steps);
  }
}

TEST_F(ReadRecord, RecordLengthZeroHasNoFlagByte) {
  ASSERT_EQ(open(keyword_table().set_record_length(0)), tk_status::ok);
  std::int16_t flag = 9;
  // An empty buffer is long enough for a record of no bytes. The read succeeds, and with no byte
  // to look at, the flag is -1.
  EXPECT_EQ(tk_read_record(table, 1, {}, flag), tk_status::ok);
  EXPECT_EQ(flag, -1);
}

TEST_F(GetField, CopiesTheFieldBytesAsStored) {
  const table_image image = keyword_table();
  ASSERT_EQ(open(image), tk_status::ok);
  bytes record(61);
  std::int16_t flag = 0;
  ASSERT_EQ(tk_read_record(table, 1, record, flag), tk_status::ok);

  // The lower-case "key_2" shows that field names are matched without regard to case.
  const struct {
    std::string_view name;
    std::string_view value;
  } cases[] = {{"KEY_1", "AB          "}, {"key_2", "HELP        "}, {"FILENAME", "README.TXT  "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A name in any text, and one in ten places as trawl keeps them.
    for (const bool ten_places : {false, true}) {
      char type = '?';
      fixed_text<255> value = "old";
      EXPECT_EQ(ten_places ? tk_get_field(table, fixed_text<10>(c.name), type, record, value)
                           : tk_get_field(table, c.name, type, record, value),
                tk_status::ok);
      EXPECT_EQ(tk_last_status, tk_status::ok);
      EXPECT_EQ(type, 'C');
      EXPECT_EQ(value.view(), c.value);
    }
  }
  // Into a shorter text: cut to it.
  fixed_text<5> short_value = "older";
  char short_type = '?';
  EXPECT_EQ(tk_get_field(table, "FILENAME", short_type, record, short_value), tk_status::ok);
  EXPECT_EQ(short_value.view(), "READM");
  EXPECT_EQ(short_type, 'C');

  // KEY_2 is record bytes 25 to 36.
  fixed_text<255> key_2;
  char type = '\0';
  ASSERT_EQ(tk_get_field(table, "KEY_2", type, record, key_2), tk_status::ok);
  // The offset is the flag byte and two fields of 12: 1 + 12 + 12 = 25.
  EXPECT_EQ(key_2.view(), std::string_view(reinterpret_cast<const char*>(&record[25]), 12));

  // A deleted record's fields are copied all the same; so are the zero
  // bytes a failed read leaves.
  ASSERT_EQ(tk_read_record(table, 2, record, flag), tk_status::ok);
  ASSERT_EQ(tk_get_field(table, "KEY_1", type, record, key_2), tk_status::ok);
  EXPECT_EQ(key_2.view(), "GONE        ");
  // Record 9 does not exist, so the read clears the buffer, and the copy below finds zeros where
  // the name of the deleted record stood.
  ASSERT_EQ(tk_read_record(table, 9, record, flag), tk_status::end_of_file);
  ASSERT_EQ(tk_get_field(table, "KEY_1", type, record, key_2), tk_status::ok);
  // The length is given because a text built from the literal alone would end at its first zero
  // byte.
  EXPECT_EQ(key_2.view(), std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0", 12));
}

TEST_F(GetField, LeavesValueAndTypeOnFailure) {
  ASSERT_EQ(open(keyword_table()), tk_status::ok);
  const bytes record(61, ' ');
  tk_handle empty;
  // KEY_4 takes the record's last 12 bytes, 49 to 60, so it needs all 61. A buffer of 60 cuts off
  // its last byte, and the call has to refuse it rather than copy a part.
  const struct {
    const char* label;
    const tk_handle* handle;
    std::string_view name;
    std::size_t buffer_size;
    tk_status status;
  } cases[] = {
      {"no such field", &table, "NOFIELD", 61, tk_status::not_found},
      {"field beyond the buffer", &table, "KEY_4", 60, tk_status::range_check},
      {"empty handle", &empty, "KEY_1", 61, tk_status::not_properly_opened},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto buffer = std::span<const std::uint8_t>(record).first(c.buffer_size);
    // Both forms of the call, with a name in any text and in ten places, have to fail alike and
    // leave type and value as they were.
    for (const bool ten_places : {false, true}) {
      char type = '?';
      fixed_text<255> value = "old";
      EXPECT_EQ(ten_places ? tk_get_field(*c.handle, fixed_text<10>(c.name), type, buffer, value)
                           : tk_get_field(*c.handle, c.name, type, buffer, value),
                c.status);
      EXPECT_EQ(tk_last_status, c.status);
      EXPECT_EQ(type, '?');
      EXPECT_EQ(value.view(), "old");
    }
  }
}

}  // namespace
}  // namespace tablelib
