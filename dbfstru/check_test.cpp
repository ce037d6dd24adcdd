// dbfstru --check: damage against notes, the nulls writers store, the cause
// said first, the findings as JSON, and the shared lock.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/fake_console.h"
#include "console/fake_standard_streams.h"
#include "dbfstru/dbfstru.h"
#include "dbfstru/files_run_testing.h"
#include "tablelib/dbf_format.h"
#include "tablelib/files.h"
#include "tablelib/memory_files.h"
#include "tablelib/status_printer.h"
#include "tablelib/table_image.h"

namespace {

using dbfstru_testing::files_run;
using console_testing::fake_console;
using console_testing::fake_standard_streams;
using tablelib::field_def;
using tablelib::make_record;
using tablelib::make_table;
using tablelib::memory_file_system;
using tablelib::table_image;


// Three types with their own idea of a bad value: N and F hold numbers as text, D a date of eight
// digits. The cases pick a field by its index here, while the findings count from 1, so index 0 is
// reported as "field 1 AREA". Changing the order, a name or a width changes the texts expected
// below.
const std::vector<field_def> value_fields = {
    {"AREA", 'N', 12, 6}, {"RATE", 'F', 10, 3}, {"BORN", 'D', 8}};

// One record with the value in the field named, blank elsewhere.
table_image table_with(std::size_t field, const std::string& value) {
  // One string for each field, all empty at first; the field index must therefore be below 3.
  std::vector<std::string> values(value_fields.size());
  values[field] = value;
  // A value shorter than its field is filled with blanks on the right, and the findings quote it
  // with them: "1**" in the 10 bytes of RATE comes back as 1** and seven blanks. Values with NUL
  // bytes need std::string's length argument, or they would end at the first NUL.
  return make_table(value_fields, {make_record(value_fields, values)});
}

// What readers take is a note at most; what none can parse is damage. The
// value is quoted as stored, each control escaped.
TEST(DbfstruCheck, TellsDamageFromWhatReadersTake) {
  struct value_case {
    const char* label;
    std::size_t field;
    std::string value;
    // The text as printed after "t: ", with its "note: " or "damage: " at the front; that word
    // also decides the exit status expected.
    std::string finding;  // "" for none
  };
  const value_case cases[] = {
      {"exponent form in N", 0, "1.111049E-01",
       "note: field 1 AREA: 1 number in exponent form, \"1.111049E-01\" in record 1"},
      {"exponent form in F", 1, "1.5E+3", ""},
      {"stars for a null", 0, "************", ""},
      {"stars after blanks, as shapelib writes a null", 0, "       *****", ""},
      {"NUL bytes after a number", 0, std::string("12.5\0\0\0\0\0\0\0\0", 12),
       "note: field 1 AREA: 1 value padded with NUL bytes instead of blanks, "
       "\"12.5\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\" in record 1"},
      {"NUL bytes alone", 2, std::string(8, '\0'),
       "note: field 3 BORN: 1 value padded with NUL bytes instead of blanks, "
       "\"\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\" in record 1"},
      {"zeros for an empty date", 2, "00000000", ""},
      {"a NUL inside a number", 0, std::string("  1\0002", 5),
       "damage: field 1 AREA: 1 value that is not a number, \"  1\\u00002       \" in record 1"},
      {"a decimal comma", 0, "       75,5",
       "damage: field 1 AREA: 1 value that is not a number, \"       75,5 \" in record 1"},
      {"stars inside a number", 1, "1**",
       "damage: field 2 RATE: 1 value that is not a number, \"1**       \" in record 1"},
      {"a day no calendar has", 2, "20230229",
       "damage: field 3 BORN: 1 value that is not a date, \"20230229\" in record 1"},
  };
  for (const value_case& c : cases) {
    SCOPED_TRACE(c.label);
    const table_image image = table_with(c.field, c.value);
    // Only damage makes a plain run return 1. A note is printed and still returns 0, the same as
    // no finding.
    const bool damage = c.finding.starts_with("damage: ");
    {
      // Each run has its own files and console, so the output compared holds nothing from the
      // strict run that follows.
      files_run r;
      r.files.files["t.dbf"] = image.bytes;
      EXPECT_EQ(r.run({"--check", "t"}), damage ? 1 : 0);
      EXPECT_EQ(r.con.output, c.finding.empty() ? "t: no findings\n" : "t: " + c.finding + "\n");
    }
    // --strict counts a note as damage.
    files_run strict;
    strict.files.files["t.dbf"] = image.bytes;
    // Under --strict any finding returns 1, so just the cases with an empty finding still return
    // 0.
    EXPECT_EQ(strict.run({"--check", "--strict", "t"}), c.finding.empty() ? 0 : 1);
    if (!c.finding.empty() && !damage) {
      // substr(6) drops "note: ", six characters, and the rest must follow "damage: " unchanged:
      // --strict changes the rank of a note, not its words.
      EXPECT_EQ(strict.con.output, "t: damage: " + c.finding.substr(6) + "\n");
    }
  }
}

// Records read from one byte off: the flag is a byte of the record before
// and every value is shifted. The figures point to the cause, said first.
TEST(DbfstruCheck, SaysTheCauseFirst) {
  // A record takes 1 + 4 + 9 = 14 bytes, the header 32 x 2 + 33 = 97, so the two records fill
  // bytes 97 to 124. The figures in the findings below come from these sizes; make_table adds no
  // 0x1A after the records.
  const std::vector<field_def> fields = {{"NAME", 'C', 4}, {"LENGTH", 'N', 9, 3}};
  const std::vector<std::string> records = {make_record(fields, {"abcd", "   75.469"}),
                                            make_record(fields, {"wxyz", "  812.000"})};
  struct cause_case {
    const char* label;
    table_image image;
    // In the order printed and without the "t: ", which the loop below adds.
    std::vector<std::string> findings;
  };
  std::vector<cause_case> cases;
  {
    // A carriage return made a line end: every record begins one byte late.
    table_image t = make_table(fields, records);
    // The stored header length stays 97 while the records now begin at 98. Record 1 is read as
    // flag "\n", NAME " abc" and LENGTH "d   75.46"; record 2 takes the "9" that ends record 1 for
    // its flag. So both flags and both numbers fail, and one byte is left at the end.
    t.bytes.insert(t.bytes.begin() + t.header_length(), 0x0A);
    cases.push_back(
        {"a line feed after the terminator",
         t,
         {"damage: the records start one byte late: a line feed follows the field directory's "
          "terminator (a line-end conversion?); read from byte 98 (the header length 97 + 1) "
          "they are whole",
          "damage: 1 byte after the last record, where at most one 0x1A belongs",
          "damage: 2 records whose deletion flag is neither blank nor *, the first \"\\n\" in "
          "record 1",
          "damage: field 2 LENGTH: 2 values that are not numbers, the first \"d   75.46\" in "
          "record 1"}});
  }
  {
    // The same with the last byte gone: what the file holds is sound.
    table_image t = make_table(fields, records);
    t.bytes.insert(t.bytes.begin() + t.header_length(), 0x0A);
    // The file is back to 125 bytes, just what the header calls for, so no byte is left over. Read
    // from byte 98, record 2 has 13 of its 14 bytes, which is why the cause says "sound" and not
    // "whole".
    t.bytes.pop_back();
    cases.push_back(
        {"a line feed after the terminator, the last byte gone",
         t,
         {"damage: the records start one byte late: a line feed follows the field directory's "
          "terminator (a line-end conversion?); read from byte 98 (the header length 97 + 1) "
          "they are sound",
          "damage: 2 records whose deletion flag is neither blank nor *, the first \"\\n\" in "
          "record 1",
          "damage: field 2 LENGTH: 2 values that are not numbers, the first \"d   75.46\" in "
          "record 1"}});
  }
  {
    table_image t = make_table(fields, records);
    // The bytes stay as they are and only the stored length moves, to 98. Record 1 then takes the
    // "a" of "abcd" for its flag, and its LENGTH reads "  75.469 ", still a number. From 98 only
    // 27 bytes remain, 14 + 13, so record 2 is cut short and its flag is not counted.
    t.set_header_length(static_cast<std::uint16_t>(t.header_length() + 1));
    cases.push_back(
        {"a header one byte longer than the directory",
         t,
         {"damage: the records start one byte early: read from byte 97 (the header length 98 - 1) "
          "they are whole",
          "damage: header length 98, not 97 (32 x 2 + 33 for the 2 fields)",
          "damage: 1 of 2 records missing at the end of the file; record 2 has 13 of its 14 bytes",
          "damage: 1 record whose deletion flag is neither blank nor *, \"a\" in record 1"}});
  }
  {
    table_image t = make_table(fields, records);
    // With one record counted, the 28 bytes after the header leave 14 over, just one more record.
    t.set_record_count(1);
    cases.push_back({"a count one short",
                     t,
                     {"damage: the header counts one record fewer than the file holds: 2 whole "
                      "records follow the header",
                      "damage: 14 bytes after the last record, where at most one 0x1A belongs"}});
    // The end mark makes 15 bytes left over, 14 + 1, and must not hide that a whole record is
    // among them.
    table_image marked = t;
    marked.bytes.push_back(tablelib::dbf::end_of_file_mark);
    cases.push_back({"a count one short, the mark after",
                     marked,
                     {"damage: the header counts one record fewer than the file holds: 2 whole "
                      "records follow the header",
                      "damage: 15 bytes after the last record, where at most one 0x1A belongs"}});
  }
  {
    // The header has room for a third descriptor: the records start after it.
    table_image t = make_table(fields, records);
    // The insertion comes first because it needs the old length, 97, as its position. The new
    // length, 97 + 32 = 129, then points at the moved records again, so no flag or value is
    // reported, only the length.
    t.bytes.insert(t.bytes.begin() + t.header_length(), 32, ' ');
    t.set_header_length(static_cast<std::uint16_t>(t.header_length() + 32));
    cases.push_back({"the header length of one more field",
                     t,
                     {"damage: the header length 129 is that of 3 fields (32 x 3 + 33), one more "
                      "than the directory's 2",
                      "damage: header length 129, not 97 (32 x 2 + 33 for the 2 fields)"}});
  }
  {
    // A stray flag is no shift, though the records read one byte later
    // would be sound: numbers right-aligned put a blank where the flag is.
    const std::vector<field_def> numbers = {{"N", 'N', 4}, {"M", 'N', 4}, {"NAME", 'C', 4}};
    // Read one byte later, the flag is the first blank of "   1", N is "  1 " and M is "  2 ", all
    // valid. A check that trusted this alone would report a shift.
    const std::string sound = make_record(numbers, {"   1", "   2", " ab"});
    // Two of the three flags are right where the header puts them, and that must outweigh the
    // shifted reading. The third record is blank but for its flag "X".
    table_image t = make_table(numbers, {sound, sound, make_record(numbers, {}, 'X')});
    cases.push_back(
        {"a stray flag",
         t,
         {"damage: 1 record whose deletion flag is neither blank nor *, \"X\" in record 3"}});
  }
  for (const cause_case& c : cases) {
    SCOPED_TRACE(c.label);
    files_run r;
    r.files.files["t.dbf"] = c.image.bytes;

    EXPECT_EQ(r.run({"--check", "t"}), 1);

    std::string expected;
    // The whole output is compared as one string, so a cause printed after its symptoms, or a
    // finding too many, fails the case.
    for (const std::string& finding : c.findings) expected += "t: " + finding + "\n";
    EXPECT_EQ(r.con.output, expected);
    EXPECT_EQ(r.files.open_files(), 0);
  }
}

TEST(DbfstruCheck, WritesOneJsonObjectATable) {
  const std::vector<field_def> fields = {{"AREA", 'N', 6, 2}};
  // Record 1 gives a note, records 2 and 3 the same damage in the same field. Those two become one
  // finding with "count" 2 that quotes the first, "x" filled to six bytes.
  table_image t = make_table(fields, {make_record(fields, {"1.5E+0"}), make_record(fields, {"x"}),
                                      make_record(fields, {"y"})});
  files_run r;
  r.files.files["T.DBF"] = t.bytes;
  r.files.files["clean.dbf"] = make_table(fields, {make_record(fields, {"  1.50"})}).bytes;

  // The missing table does not stop the others from being reported, and its status 2 prevails over
  // the 1 for damage in T.DBF.
  EXPECT_EQ(r.run({"--check", "--json", "t.dbf", "clean", "gone"}), 2);

  // "file" gives the name as stored, not as typed: t.dbf finds T.DBF, and clean finds clean.dbf. A
  // table without findings still gets its object, with both lists empty.
  EXPECT_EQ(r.streams.output,
            R"({"file": "T.DBF", "damage": [{"finding": "field 1 AREA: 2 values that are not )"
            R"(numbers, the first \"x     \" in record 2", "field": {"number": 1, "name": )"
            R"("AREA"}, "record": 2, "value": "x     ", "count": 2}], "notes": [{"finding": )"
            R"("field 1 AREA: 1 number in exponent form, \"1.5E+0\" in record 1", "field": )"
            R"({"number": 1, "name": "AREA"}, "record": 1, "value": "1.5E+0", "count": 1}]})"
            "\n"
            R"({"file": "clean.dbf", "damage": [], "notes": []})"
            "\n");
  // JSON goes to the standard output stream and not through the console; the missing table is
  // named on the error stream only, so the output holds nothing but objects.
  EXPECT_EQ(r.con.output, "");
  EXPECT_EQ(r.streams.error, "dbfstru: gone: No such file or directory (nor gone.dbf)\n");

  // --strict moves the notes to the damage.
  files_run strict;
  strict.files.files["t.dbf"] = make_table(fields, {make_record(fields, {"1.5E+0"})}).bytes;
  EXPECT_EQ(strict.run({"--json", "--check", "--strict", "t"}), 1);
  EXPECT_EQ(strict.streams.output,
            R"({"file": "t.dbf", "damage": [{"finding": "field 1 AREA: 1 number in exponent )"
            R"(form, \"1.5E+0\" in record 1", "field": {"number": 1, "name": "AREA"}, )"
            R"("record": 1, "value": "1.5E+0", "count": 1}], "notes": []})"
            "\n");
}

// The table is read under a shared lock, taken before any of its bytes; a
// writer that holds it past the wait is not waited for.
TEST(DbfstruCheck, ReadsUnderASharedLockOrSaysItCouldNot) {
  files_run r;
  // Records are given as raw bytes here: the blank is the deletion flag, "abcd" the value.
  r.files.files["t.dbf"] = make_table({{"A", 'C', 4}}, {" abcd"}).bytes;

  EXPECT_EQ(r.run({"--check", "t"}), 0);
  // An ASSERT, since the two lines after it index the log and must not run on a shorter one.
  ASSERT_GE(r.files.log.size(), 2u);
  EXPECT_EQ(r.files.log[0], "open t.dbf");
  EXPECT_EQ(r.files.log[1], "lock shared");
  EXPECT_EQ(r.streams.error, "");

  files_run held;
  held.files.files["t.dbf"] = make_table({{"A", 'C', 4}}, {" abcd"}).bytes;
  // The fake file system now acts as if another program held the lock.
  held.files.locked_elsewhere = true;

  // Going without the lock is not a finding: the status stays 0 and the result is printed as
  // usual, while the warning goes to the error stream.
  EXPECT_EQ(held.run({"--check", "t"}), 0);
  EXPECT_EQ(held.con.output, "t: no findings\n");
  EXPECT_EQ(held.streams.error,
            "dbfstru: t: a writer has held the table locked for more than 10 s; checked without "
            "the lock\n");
  // The file must be closed on this path too, where the lock was never obtained.
  EXPECT_EQ(held.files.open_files(), 0);
}

}  // namespace
