/*
 * Runs the interactive lister on tables held in memory and compares its console output and exit
 * code with what is expected. A test builds a table image, may damage it or arm a fault, and
 * stores it in a lister_run's file system; run then types a name and calls run_dbfstru, and the
 * test reads what the console and the file system recorded. The expected text comes from the
 * constants and helpers below and from rows written out in the cases, so a change of the listing's
 * layout must be made in both.
 */
#include "dbfstru/dbfstru.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/fake_console.h"
#include "tablelib/dbf_format.h"
#include "tablelib/files.h"
#include "tablelib/memory_files.h"
#include "tablelib/status_printer.h"
#include "tablelib/table_image.h"
#include "tablelib/tablelib.h"

namespace {

using console_testing::fake_console;
using tablelib::file_step;
using tablelib::memory_file_system;

using tablelib::field_def;

memory_file_system::bytes table_bytes(const std::vector<field_def>& fields) {
  return tablelib::make_table(fields).bytes;
}

const std::vector<field_def> keyword_fields = tablelib::keyword_fields();

constexpr std::string_view title = " DISPLAY THE STRUCTURE OF ANY DBASE3'S FILENAME.DBF";
constexpr std::string_view prompt =
    "Enter a valid database file name please. ( .dbf extension assumed ) ";
// Width ends in column 35 and Dec in column 42, as the numbers below them do: a row gives 5
// columns to the number, 2 to a gap, 12 to the name, 9 to the type and 7 each to width and
// decimals.
constexpr std::string_view header = "Field  Field Name  Type       Width    Dec";
constexpr std::string_view not_opened = " DBF File Not properly Opened ";
// These rows stand in the order of keyword_fields and must change with it.
const std::vector<std::string> keyword_rows = {
    "    1  FILENAME    Character     12", "    2  KEY_1       Character     12",
    "    3  KEY_2       Character     12", "    4  KEY_3       Character     12",
    "    5  KEY_4       Character     12",
};
// A record is five fields of 12 bytes and the deletion flag, 5 * 12 + 1 = 61. The number ends in
// column 35, under the widths: 11 + 22 + 2.
const std::string keyword_total = "** Total **" + std::string(22, ' ') + "61";
const std::string total_one = "** Total **" + std::string(23, ' ') + "1";

// The whole output: the title, the prompt (the typed name is not part of
// redirected output) and the given lines, each ended.
std::string expected_output(const std::vector<std::string>& lines) {
  // The prompt gets no line end, so the first of the given lines follows it on the same line.
  std::string out = std::string(title) + "\n" + std::string(prompt);
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

std::string total_line(int record_width) {
  std::string number = std::to_string(record_width);
  // The number is right-aligned in 24 columns: 70 gets 22 spaces before it, 32641 gets 19.
  return "** Total **" + std::string(24 - number.size(), ' ') + number;
}

// The names of the files the lister tried to open, in order.
std::vector<std::string> opened(const memory_file_system& files) {
  std::vector<std::string> names;
  for (const std::string& step : files.log) {
    // A log entry is the step's name, a space and the file's name; the 5 characters of "open " are
    // cut off.
    if (step.starts_with("open ")) names.push_back(step.substr(5));
  }
  return names;
}

// One run of the lister on its own in-memory files.
struct lister_run {
  // The in-memory files stand in for the real ones only while this call runs, so a test fills
  // files and arms faults before it and reads the log and the console after it.
  int run(std::string typed) {
    tablelib::use_file_system use{files};
    con.type_line(std::move(typed));
    return run_dbfstru(con);
  }

  memory_file_system files;
  fake_console con;
};

TEST(Dbfstru, ListsTheKeywordTable) {
  lister_run r;
  r.files.files["TRAWL.dbf"] = table_bytes(keyword_fields);

  EXPECT_EQ(r.run("TRAWL"), 0);

  std::vector<std::string> shown = {std::string(header)};
  shown.insert(shown.end(), keyword_rows.begin(), keyword_rows.end());
  shown.push_back(keyword_total);
  EXPECT_EQ(r.con.output, expected_output(shown));
  EXPECT_EQ(r.con.line_reads, 1);  // the name only: no message, no wait
  EXPECT_EQ(r.con.exit_code, 0);
  EXPECT_EQ(r.files.last_share_mode, tk_default_file_mode);
  EXPECT_EQ(r.files.open_files(), 0);
}

TEST(Dbfstru, WritesOneRowPerFieldType) {
  struct row_case {
    const char* label;
    field_def field;
    std::string row;
  };
  // Only type N shows its decimals; the 3 stored for the date and the 5 for the character field
  // must not appear. An unknown type letter writes no type text, not even blanks in its place, so
  // the width moves 9 columns left and ends in column 26 instead of 35. The letters are compared
  // exactly, so 'c' is as unknown as 'F'.
  const row_case cases[] = {
      {"numeric with decimals", {"AMOUNT", 'N', 10, 2},
       "    1  AMOUNT      Numeric       10      2"},
      {"date ignores stored decimals", {"BORN", 'D', 8, 3},
       "    1  BORN        Date           8"},
      {"logical", {"PAID", 'L', 1}, "    1  PAID        Logical        1"},
      {"memo", {"NOTES", 'M', 10}, "    1  NOTES       Memo          10"},
      {"character ignores stored decimals", {"CITY", 'C', 254, 5},
       "    1  CITY        Character    254"},
      {"unknown letter has no type text", {"RATE", 'F', 20}, "    1  RATE             20"},
      {"lower-case letter is another letter", {"NOTE", 'c', 5}, "    1  NOTE              5"},
      {"ten-character name", {"ABCDEFGHIJ", 'C', 3}, "    1  ABCDEFGHIJ  Character      3"},
      {"empty name", {"", 'N', 255, 255}, "    1              Numeric      255    255"},
  };
  for (const row_case& c : cases) {
    SCOPED_TRACE(c.label);
    lister_run r;
    r.files.files["one.dbf"] = table_bytes({c.field});

    EXPECT_EQ(r.run("one"), 0);

    EXPECT_EQ(r.con.output,
              expected_output({std::string(header), c.row, total_line(c.field.width + 1)}));
    EXPECT_EQ(r.con.line_reads, 1);
  }
}

TEST(Dbfstru, ListsATableWithoutFields) {
  lister_run r;
  r.files.files["empty.dbf"] = table_bytes({});

  EXPECT_EQ(r.run("empty"), 0);

  // With no fields the total is the deletion flag alone, 1.
  EXPECT_EQ(r.con.output, expected_output({std::string(header), total_one}));
  EXPECT_EQ(r.con.line_reads, 1);
}

// The total is the record width of every sound table, the widest included:
// it overflows no 16-bit count.
TEST(Dbfstru, TotalsTheWidestTablesWithoutOverflow) {
  struct widest {
    int fields;
    std::string total;
  };
  // 128 * 255 + 1 = 32641 still fits a signed 16-bit number, whose limit is 32767; 255 * 255 + 1 =
  // 65026 fits only an unsigned one.
  const widest cases[] = {{128, "** Total **                   32641"},
                          {255, "** Total **                   65026"}};
  for (const widest& c : cases) {
    SCOPED_TRACE(c.fields);
    std::vector<field_def> wide;
    for (int k = 1; k <= c.fields; ++k) wide.push_back({"F" + std::to_string(k), 'C', 255});
    lister_run r;
    r.files.files["wide.dbf"] = table_bytes(wide);

    EXPECT_EQ(r.run("wide"), 0);

    // The prompt is not ended, so the header line shares its line.
    const std::vector<std::string> lines = r.con.output_lines();
    const auto count = static_cast<std::size_t>(c.fields);
    ASSERT_EQ(lines.size(), 1u + 1u + count + 1u);
    EXPECT_EQ(lines[2], "    1  F1          Character    255");
    // Both counts have three digits, so two leading spaces and eight after the name fill the
    // columns.
    EXPECT_EQ(lines[1 + count], "  " + std::to_string(c.fields) + "  F" +
                                    std::to_string(c.fields) + "        Character    255");
    EXPECT_EQ(lines[2 + count], c.total);
    // The written-out total is also held against the record length stored in the image; substr(11)
    // skips "** Total **".
    EXPECT_EQ(lines[2 + count].substr(11), std::string(24 - 5, ' ') +
                                               std::to_string(tablelib::make_table(wide)
                                                                  .record_length()));
  }
}

// Names read as the table's values do, and the columns after them stay
// in line however many bytes their characters take.
TEST(Dbfstru, ShowsFieldNamesInTheTablesCodePage) {
  struct name_case {
    const char* label;
    std::string name;  // as stored
    std::uint8_t driver;
    std::string cpg;  // the .cpg file's text; empty: none
    std::string row;
  };
  // The first two cases have driver 0 and no .cpg file: bytes that form valid UTF-8 are read as
  // such, and a lone 0x9A, which is not valid UTF-8, is read in code page 437. In the fourth case
  // the .cpg file wins over the driver byte. The name is padded by the columns it takes on the
  // screen: the two wide characters are 6 bytes but 4 columns, so 8 spaces follow. The escape byte
  // comes out as a visible arrow, so a name cannot send the terminal a command.
  const name_case cases[] = {
      {"code page 437 without a driver", "GR\x9ASSE", 0, "",
       "    1  GRÜSSE      Character      4"},
      {"UTF-8 without a driver", "CAF\xC3\x89", 0, "", "    1  CAFÉ        Character      4"},
      {"code page 866 by the driver", "\x8F\x90\x88\x82\x85\x92", 0x65, "",
       "    1  ПРИВЕТ      Character      4"},
      {"code page 1251 by a .cpg file", "\xCF\xD0\xC8\xC2\xC5\xD2", 0x01, "ANSI 1251",
       "    1  ПРИВЕТ      Character      4"},
      {"wide characters", "\xE6\x97\xA5\xE6\x9C\xAC", 0, "",
       "    1  日本        Character      4"},
      {"a control byte", "\x1B[2J", 0, "", "    1  ←[2J        Character      4"},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.label);
    lister_run r;
    memory_file_system::bytes image = table_bytes({{c.name, 'C', 4}});
    // The driver byte is set in the finished image.
    image[tablelib::dbf::language_driver_at] = c.driver;
    r.files.files["names.dbf"] = image;
    if (!c.cpg.empty()) r.files.files["names.cpg"].assign(c.cpg.begin(), c.cpg.end());

    EXPECT_EQ(r.run("names"), 0);

    EXPECT_EQ(r.con.output, expected_output({std::string(header), c.row, total_line(5)}));
  }
}

TEST(Dbfstru, MissingTableShowsThreeMessagesThenAnEmptyListing) {
  lister_run r;

  EXPECT_EQ(r.run("nothere"), 1);

  EXPECT_EQ(r.con.output, expected_output({" File Not Found ", std::string(not_opened),
                                           std::string(not_opened), std::string(header),
                                           total_one}));
  EXPECT_EQ(r.con.line_reads, 4);  // the name, then one wait after each message
  EXPECT_EQ(r.con.exit_code, 1);
}

TEST(Dbfstru, AppendsTheExtensionAndFindsTheNameInAnyCase) {
  struct name_case {
    const char* label;
    std::string typed;
    std::vector<std::pair<std::string, memory_file_system::bytes>> present;
    std::vector<std::string> tried;
    std::vector<std::string> shown;  // after the prompt
  };
  const auto one_field = [](const std::string& name) { return table_bytes({{name, 'C', 4}}); };
  const std::vector<std::string> listed_a = {std::string(header),
                                             "    1  A           Character      4", total_line(5)};
  const std::vector<std::string> missing = {" File Not Found ", std::string(not_opened),
                                            std::string(not_opened), std::string(header),
                                            total_one};
  memory_file_system::bytes not_a_table = one_field("A");
  // The first byte of the header tells the kind of table; with 4 there the open is refused, though
  // the rest of the image is sound.
  not_a_table[0] = 4;
  const std::string long_name(300, 'x');

  // The lister adds .dbf to whatever is typed, even to a name that has it or to an empty line, and
  // cuts the result to 255 bytes: 300 + 4 loses the whole extension, 253 + 4 = 257 keeps ".d". A
  // file with exactly that name is taken first, then one that differs only in case. Where two such
  // files match, neither is picked and the name is tried as typed. In the "exact name wins" case
  // the other file's field is B, so the listing also tells which one was opened.
  const name_case cases[] = {
      {"plain name", "sales", {{"sales.dbf", one_field("A")}}, {"sales.dbf"}, listed_a},
      {"extension is appended again", "SALES.DBF", {{"SALES.DBF", one_field("A")}},
       {"SALES.DBF.dbf"}, missing},
      {"empty line", "", {{".dbf", one_field("A")}}, {".dbf"}, listed_a},
      {"capital extension found", "SALES", {{"SALES.DBF", one_field("A")}}, {"SALES.DBF"},
       listed_a},
      {"exact name wins", "sales",
       {{"sales.dbf", one_field("A")}, {"sales.DBF", one_field("B")}}, {"sales.dbf"},
       listed_a},
      {"any case found", "sales", {{"SALES.DBF", one_field("A")}}, {"SALES.DBF"}, listed_a},
      {"two names differ only in case", "sales",
       {{"Sales.dbf", one_field("A")}, {"SALES.DBF", one_field("B")}}, {"sales.dbf"}, missing},
      {"found table that is no table", "SALES", {{"SALES.DBF", not_a_table}}, {"SALES.DBF"},
       {" Invalid Operation ", std::string(not_opened), std::string(not_opened),
        std::string(header), total_one}},
      {"name of 255 characters loses the extension", long_name, {},
       {long_name.substr(0, 255)}, missing},
      {"extension cut short", long_name.substr(0, 253), {}, {long_name.substr(0, 253) + ".d"},
       missing},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.label);
    lister_run r;
    for (const auto& [name, image] : c.present) r.files.files[name] = image;

    // Only a table listed ends with 0; every other run showed a message.
    EXPECT_EQ(r.run(c.typed), c.shown == listed_a ? 0 : 1);

    // One open per run: the search for another case happens before it, and a failed open is not
    // tried again with another name.
    EXPECT_EQ(opened(r.files), c.tried);
    EXPECT_EQ(r.con.output, expected_output(c.shown));
  }
}

TEST(Dbfstru, ListsATableThatMayNotBeWritten) {
  lister_run r;
  r.files.files["TRAWL.DBF"] = table_bytes(keyword_fields);
  r.files.read_only.insert("TRAWL.DBF");

  EXPECT_EQ(r.run("TRAWL"), 0);

  std::vector<std::string> shown = {std::string(header)};
  shown.insert(shown.end(), keyword_rows.begin(), keyword_rows.end());
  shown.push_back(keyword_total);
  EXPECT_EQ(r.con.output, expected_output(shown));
  // The table's bytes must be the same after the listing.
  EXPECT_EQ(r.files.files["TRAWL.DBF"], table_bytes(keyword_fields));
}

// The bytes before a NUL would name another file, without the extension.
TEST(Dbfstru, NameWithANulNamesNoFile) {
  lister_run r;
  r.files.files["A"] = table_bytes(keyword_fields);

  // The length 3 keeps the NUL and the B in the string; from the literal alone it would end at the
  // NUL and be just "A". A file of that name is present, so a lister that cut the name there would
  // open it.
  EXPECT_EQ(r.run(std::string("A\0B", 3)), 1);

  EXPECT_EQ(r.con.output, expected_output({" File Not Found ", std::string(not_opened),
                                           std::string(not_opened), std::string(header),
                                           total_one}));
  EXPECT_EQ(r.files.files["A"], table_bytes(keyword_fields));
  EXPECT_EQ(r.files.open_files(), 0);
}

TEST(Dbfstru, FailedCloseIsShownBeforeTheListing) {
  struct close_case {
    file_step step;
    tk_status status;
    const char* message;
  };
  const close_case cases[] = {
      {file_step::close, tk_status::short_write, " Disk Write Error "},
      {file_step::close, tk_device_error(10), " Device Write Fault "},
  };
  for (const close_case& c : cases) {
    SCOPED_TRACE(c.message);
    lister_run r;
    r.files.files["TRAWL.dbf"] = table_bytes(keyword_fields);
    // The first close fails. By then the fields have been read, so the whole listing still follows
    // the message, but the exit code is 1.
    r.files.fail(c.step, 1, c.status);

    EXPECT_EQ(r.run("TRAWL"), 1);

    std::vector<std::string> shown = {c.message, std::string(header)};
    shown.insert(shown.end(), keyword_rows.begin(), keyword_rows.end());
    shown.push_back(keyword_total);
    EXPECT_EQ(r.con.output, expected_output(shown));
    EXPECT_EQ(r.con.line_reads, 2);
    EXPECT_EQ(r.con.exit_code, 1);
  }
}

TEST(Dbfstru, FailedDirectoryReadListsTheFieldsReadBefore) {
  lister_run r;
  r.files.files["parts.dbf"] =
      table_bytes({{"ID", 'N', 6}, {"NAME", 'C', 20}, {"QTY", 'N', 4}});
  int reads_of_open = 0;
  {
    // The lister's own directory read follows the reads of the open; count
    // those on a first open so that the fault is aimed at it.
    tablelib::use_file_system use{r.files};
    tk_handle probe;
    ASSERT_EQ(tk_open("parts.dbf", 0, probe), tk_status::ok);
    // This count is taken before the probe is closed, so it holds the reads of the open alone.
    reads_of_open = r.files.count(file_step::read);
    ASSERT_EQ(tk_close(probe), tk_status::ok);
  }
  // The directory comes in one read: the first descriptor and part of the
  // second, then the fault.
  r.files.fail(file_step::read, reads_of_open + 1, tk_device_error(11), 32 + 20);

  EXPECT_EQ(r.run("parts"), 1);

  // The 52 bytes delivered hold ID whole and 20 bytes of NAME's descriptor. Only whole descriptors
  // are listed, and the total counts only these: 6 + 1 = 7.
  EXPECT_EQ(r.con.output, expected_output({" Device Read Fault ", std::string(header),
                                           "    1  ID          Numeric        6      0",
                                           total_line(7)}));
  EXPECT_EQ(r.con.line_reads, 2);
}

// Whatever a damaged file holds, the listing shows the directory as read,
// every descriptor up to the terminator: the header's length counts only
// past the 128th descriptor where the terminator is missing, and its record
// length and count never.
TEST(Dbfstru, ListsWhatADamagedTableHolds) {
  using tablelib::table_image;
  // The damage is done to a finished image, so everything else in it stays sound.
  const auto keyword_table = [](void (*damage)(table_image&)) {
    table_image image = tablelib::make_table(keyword_fields);
    damage(image);
    return image.bytes;
  };
  std::vector<std::string> keyword_listing = {std::string(header)};
  keyword_listing.insert(keyword_listing.end(), keyword_rows.begin(), keyword_rows.end());
  keyword_listing.push_back(keyword_total);

  // Without its terminator the directory runs on into the records: the
  // first 32 bytes of " ABCD" records make a second descriptor, as they do
  // for tk_read_fields.
  table_image unterminated =
      tablelib::make_table({{"A", 'C', 4}}, std::vector<std::string>(7, " ABCD"));
  // The header is 32 + 32 + 1 = 65 bytes, so the terminator at offset 64 goes and the records move
  // up to where a second descriptor would start. Read as one, they give the name " ABCD ABCD",
  // type 'A' from byte 11, which is unknown, and width 65, the code of the 'A' at byte 16. The
  // total is 4 + 65 + 1 = 70. Seven records make 35 bytes, enough for this descriptor but not for
  // a third.
  unterminated.bytes.erase(unterminated.bytes.begin() +
                           static_cast<std::ptrdiff_t>(unterminated.header_length() - 1u));

  // Every descriptor is listed, past the room of a field list too.
  const auto many = [](int count) {
    std::vector<field_def> fields;
    for (int k = 1; k <= count; ++k) fields.push_back({"F" + std::to_string(k), 'C', 2});
    return tablelib::make_table(fields).bytes;
  };
  const auto listing_of_many = [](int count) {
    std::vector<std::string> lines = {std::string(header)};
    for (int k = 1; k <= count; ++k) {
      std::string name = "F" + std::to_string(k);
      std::string number = std::to_string(k);
      lines.push_back(std::string(5 - number.size(), ' ') + number + "  " + name +
                      std::string(12 - name.size(), ' ') + "Character      2");
    }
    lines.push_back(total_line(2 * count + 1));
    return lines;
  };

  struct damaged {
    const char* what;
    memory_file_system::bytes image;
    std::vector<std::string> shown;  // after the prompt
  };
  // Fewer than 32 bytes hold no header, so the open fails; exactly 32 open as a table without
  // fields. A file that ends inside a descriptor is no error, unlike a failed read: 116 bytes give
  // the two whole descriptors, total 12 + 12 + 1 = 25, and exit code 0, although a header length
  // of 33 leaves room for none. An 11-byte name fills its place without a zero byte, and its first
  // 10 characters are shown.
  const damaged cases[] = {
      {"cut inside the header", keyword_table([](table_image& t) { t.bytes.resize(31); }),
       {" Disk Read Error ", std::string(not_opened), std::string(not_opened),
        std::string(header), total_one}},
      {"header alone", keyword_table([](table_image& t) { t.bytes.resize(32); }),
       {std::string(header), total_one}},
      {"header length 33, cut inside the third descriptor", keyword_table([](table_image& t) {
         t.bytes.resize(32 + 2 * 32 + 20);
         t.set_header_length(33);
       }),
       {std::string(header), keyword_rows[0], keyword_rows[1], total_line(25)}},
      {"lengths 0 and 65535, count 2^31", keyword_table([](table_image& t) {
         t.set_header_length(0).set_record_length(0xFFFF).set_record_count(0x8000'0000);
       }),
       keyword_listing},
      {"lengths 65535 and 0, count 2^32 - 1", keyword_table([](table_image& t) {
         t.set_header_length(0xFFFF).set_record_length(0).set_record_count(0xFFFF'FFFF);
       }),
       keyword_listing},
      {"no terminator", unterminated.bytes,
       {std::string(header), "    1  A           Character      4",
        "    2   ABCD ABCD       65", total_line(70)}},
      {"a name without a zero byte", table_bytes({{"ABCDEFGHIJK", 'C', 3}}),
       {std::string(header), "    1  ABCDEFGHIJ  Character      3", total_line(4)}},
      {"a name in lower case", table_bytes({{"key_1", 'C', 12}}),
       {std::string(header), "    1  key_1       Character     12", total_line(13)}},
      {"129 descriptors", many(129), listing_of_many(129)},
      {"300 descriptors", many(300), listing_of_many(300)},
  };
  for (const damaged& c : cases) {
    SCOPED_TRACE(c.what);
    lister_run r;
    r.files.files["odd.dbf"] = c.image;
    // A message before the listing tells of a step that failed.
    const int exit_code = c.shown.front() == header ? 0 : 1;

    EXPECT_EQ(r.run("odd"), exit_code);

    EXPECT_EQ(r.con.output, expected_output(c.shown));
    EXPECT_EQ(r.con.exit_code, exit_code);
    EXPECT_EQ(r.files.open_files(), 0);
  }
}

// Tables written by other dBASE writers, records and all, listed as any
// other: the directory ends at the terminator, whatever follows it.
TEST(Dbfstru, ListsTablesWrittenByOutsideTools) {
  struct outside_case {
    const char* file;
    std::vector<std::string> rows;
    int record_width;
  };
  // The record widths are again the fields plus 1: 10 + 8 + 8 + 1 + 10 + 1 = 38 and 10 + 9 + 4 + 1
  // = 24. A numeric field with no decimals shows the 0.
  const outside_case cases[] = {
      {"pydbf-mixed.dbf",
       {"    1  NAME        Character     10", "    2  PRICE       Numeric        8      2",
        "    3  BORN        Date           8", "    4  ACTIVE      Logical        1",
        "    5  NOTES       Memo          10"},
       38},
      {"shapelib-prices.dbf",
       {"    1  ITEM        Character     10", "    2  UNIT_PRICE  Numeric        9      2",
        "    3  QTY         Numeric        4      0"},
       24},
      {"pydbf-trawl.dbf", keyword_rows, 61},
      {"shapelib-trawl.dbf", keyword_rows, 61},
  };
  for (const outside_case& c : cases) {
    SCOPED_TRACE(c.file);
    // Binary mode keeps line-end bytes in the table from being translated on Windows.
    std::ifstream in(std::filesystem::path(TRAWL_TESTDATA_DIR) / c.file, std::ios::binary);
    ASSERT_TRUE(in.is_open());
    lister_run r;
    // A stream buffer iterator also takes the bytes that count as white space, which formatted
    // reading would skip.
    r.files.files["outside.dbf"].assign(std::istreambuf_iterator<char>(in), {});

    EXPECT_EQ(r.run("outside"), 0);

    std::vector<std::string> shown = {std::string(header)};
    shown.insert(shown.end(), c.rows.begin(), c.rows.end());
    shown.push_back(total_line(c.record_width));
    EXPECT_EQ(r.con.output, expected_output(shown));
    EXPECT_EQ(r.con.line_reads, 1);
  }
}

}  // namespace
