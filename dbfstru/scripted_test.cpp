// dbfstru given names on the command line: the listing, --json and --check.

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
#include "testing/keyword_table_image.h"

namespace {

using dbfstru_testing::files_run;
using console_testing::fake_console;
using console_testing::fake_standard_streams;
using tablelib::field_def;
using tablelib::file_step;
using tablelib::make_record;
using tablelib::make_table;
using tablelib::memory_file_system;
using tablelib::table_image;

const std::string listing_of_keywords =
    "Field  Field Name  Type       Width    Dec\n"
    "    1  FILENAME    Character     12\n"
    "    2  KEY_1       Character     12\n"
    "    3  KEY_2       Character     12\n"
    "    4  KEY_3       Character     12\n"
    "    5  KEY_4       Character     12\n"
    "** Total **                      61\n";
// The total is 4 + 1 = 5. The Dec column stays blank because write_row gives decimals for type N
// only.
const std::string listing_of_one =
    "Field  Field Name  Type       Width    Dec\n"
    "    1  A           Character      4\n"
    "** Total **                       5\n";
// Written out by hand rather than built from dbfstru_description, so a change to the arguments
// there has to be repeated here.
const std::string usage =
    "Usage: dbfstru [[--json] [--check [--strict]] FILE...]\n"
    "       dbfstru --help | --version\n";

// A sound table without records: its header is 32 + 32 + 1 = 65 bytes and its record length 5.
// Tests take it where the contents do not matter or where the checker must find nothing.
memory_file_system::bytes one_field_table() { return make_table({{"A", 'C', 4}}).bytes; }


// Comparing the whole output also shows that neither the title nor the prompt of the interactive
// program is written.
TEST(DbfstruFiles, ListsATableWithoutPromptOrWait) {
  files_run r;
  r.files.files["TRAWL.DBF"] = test_support::keyword_table_image().bytes;

  // TRAWL itself is not there, so table_file tries TRAWL.dbf, which finds TRAWL.DBF because names
  // are matched ignoring case.
  EXPECT_EQ(r.run({"TRAWL"}), 0);

  // A single FILE gets no "TRAWL:" heading; list writes one only when several were given.
  EXPECT_EQ(r.con.output, listing_of_keywords);
  EXPECT_EQ(r.con.line_reads, 0);
  EXPECT_EQ(r.con.exit_code, 0);
  EXPECT_EQ(r.streams.error, "");
  EXPECT_EQ(r.files.open_files(), 0);
  EXPECT_EQ(r.files.count(file_step::write), 0);
}

// The name as given when it is found (ignoring case), else with .dbf.
TEST(DbfstruFiles, TakesTheNameAsGivenElseWithTheExtension) {
  // What is typed, which files exist, and the stored name that has to be opened for it.
  struct name_case {
    const char* label;
    std::string given;
    std::vector<std::string> present;
    std::string opened;
  };
  // Where two files are present, one is a decoy: "data" must win over data.dbf because the bare
  // name is tried first, and sales.old must not lead to sales.dbf.
  const name_case cases[] = {
      {"extension added", "sales", {"sales.dbf"}, "sales.dbf"},
      {"name as given", "sales.dbf", {"sales.dbf"}, "sales.dbf"},
      {"a name without the extension", "data", {"data", "data.dbf"}, "data"},
      {"found ignoring case", "sales", {"SALES.DBF"}, "SALES.DBF"},
      {"given name found ignoring case", "Sales.Dbf", {"SALES.DBF"}, "SALES.DBF"},
      {"another extension", "sales.old", {"sales.old", "sales.dbf"}, "sales.old"},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.label);
    files_run r;
    // All the files hold the same table, so the listing cannot tell which one was opened; only the
    // log below can.
    for (const std::string& name : c.present) r.files.files[name] = one_field_table();

    EXPECT_EQ(r.run({c.given}), 0);

    EXPECT_EQ(r.con.output, listing_of_one);
    // Stops here on an empty log, since front() of an empty container is undefined.
    ASSERT_FALSE(r.files.log.empty());
    // Looking a name up leaves no entry in the log, so the first entry is the open of the table,
    // under its stored name.
    EXPECT_EQ(r.files.log.front(), "open " + c.opened);
  }
}

// The missing table stands in the middle, so the test sees both that the run goes on and that the
// later success does not lower the exit code again.
TEST(DbfstruFiles, ListsSeveralUnderTheirNamesAndGoesOnPastAFailure) {
  files_run r;
  r.files.files["a.dbf"] = one_field_table();
  r.files.files["c.dbf"] = test_support::keyword_table_image().bytes;

  EXPECT_EQ(r.run({"a", "b", "c.dbf"}), 1);

  // Headings repeat the argument as typed, "a" but "c.dbf". The blank line comes from listed_any_,
  // which only a finished listing sets, so the failed b adds none of its own.
  EXPECT_EQ(r.con.output, "a:\n" + listing_of_one + "\nc.dbf:\n" + listing_of_keywords);
  EXPECT_EQ(r.streams.error, "dbfstru: b: No such file or directory (nor b.dbf)\n");
  EXPECT_EQ(r.con.exit_code, 1);
}

// Whatever keeps a table from being listed is told in the system's words,
// and nothing of it is listed.
TEST(DbfstruFiles, ReportsATableThatCannotBeListed) {
  // A case fails through its image, through a fault set in the file system, or both could be
  // combined; the error is the part after the table's name.
  struct failure_case {
    const char* label;
    memory_file_system::bytes image;
    // Null when the image alone causes the failure. The lambdas below capture nothing, so they
    // convert to this plain function pointer.
    void (*fault)(memory_file_system&);
    std::string error;
  };
  // Sound but for its version byte, so the refusal can come from nothing else.
  memory_file_system::bytes not_dbase3 = one_field_table();
  not_dbase3[tablelib::dbf::version_at] = 0x30;
  // The cut image is 20 bytes of value 3: its version is accepted, but a header needs at least 32
  // bytes. Device error 11 lies within the 0 to 31 that reason words as input/output errors, while
  // DOS error 25 falls through to the bare "cannot be read". Access denied is worded without
  // asking the real disk, because the run uses a memory file system.
  const failure_case cases[] = {
      {"not a dBASE III table", not_dbase3, nullptr, "not a dBASE III table"},
      {"cut inside the header", memory_file_system::bytes(20, 3), nullptr,
       "the file ends before its header says it does"},
      {"directory read fault", one_field_table(),
       [](memory_file_system& m) { m.fail(file_step::read, 2, tk_device_error(11)); },
       "Input/output error"},
      {"permission", one_field_table(),
       [](memory_file_system& m) { m.fail(file_step::open, 1, tk_status::access_denied); },
       "Permission denied"},
      {"a status without words of its own", one_field_table(),
       [](memory_file_system& m) { m.fail(file_step::seek, 1, tk_dos_error(25)); },
       "cannot be read"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.label);
    files_run r;
    r.files.files["t.dbf"] = c.image;
    if (c.fault != nullptr) c.fault(r.files);

    EXPECT_EQ(r.run({"t"}), 1);

    // Not even the fields read before a failure are shown, since list writes only after the
    // directory has been read and the table closed.
    EXPECT_EQ(r.con.output, "");
    EXPECT_EQ(r.streams.error, "dbfstru: t: " + c.error + "\n");
    // list closes the table before it looks at the directory's status, so a failed read must leave
    // no file open.
    EXPECT_EQ(r.files.open_files(), 0);
  }
}

// A name the library would cut to 255 bytes would name another file.
TEST(DbfstruFiles, RefusesANameLongerThanTheLibraryOpens) {
  files_run r;
  // 250 + 8 = 258 bytes. Cut to 255 the name would end in ".dbf.", which is the second file stored
  // below.
  const std::string long_name = std::string(250, 'x') + ".dbf.dbf";
  r.files.files[long_name] = one_field_table();
  // With both files present, a cut name would open and list this one, so only the length check in
  // fits_open can give the expected error.
  r.files.files[long_name.substr(0, 255)] = one_field_table();

  EXPECT_EQ(r.run({long_name}), 1);

  EXPECT_EQ(r.con.output, "");
  EXPECT_EQ(r.streams.error, "dbfstru: " + long_name + ": the name is longer than 255 bytes\n");
}

// Exit code 2 is shared with unreadable tables under --check, so the message and the empty log are
// what show that parsing stopped the run.
TEST(DbfstruFiles, UsageErrorsOpenNothing) {
  struct usage_case {
    std::vector<std::string> arguments;
    std::string what;
  };
  // "--" steps past itself, so with nothing after it first_file equals the argument count and no
  // FILE is left. --strict is refused with --json too, because only --check gives it a meaning.
  // "-x" counts as an option since it has two bytes and begins with a hyphen.
  const usage_case cases[] = {
      {{"--json"}, "no FILE given"},
      {{"--check", "--"}, "no FILE given"},
      {{"--strict", "t"}, "--strict goes with --check"},
      {{"--json", "--strict", "t"}, "--strict goes with --check"},
      {{"--list", "t"}, "unknown option \"--list\""},
      {{"-x", "t"}, "unknown option \"-x\""},
  };
  for (const usage_case& c : cases) {
    SCOPED_TRACE(c.what);
    files_run r;
    // The table exists, so a run that got past the parser would open it and leave an entry in the
    // log.
    r.files.files["t.dbf"] = one_field_table();

    EXPECT_EQ(r.run(c.arguments), 2);

    EXPECT_EQ(r.streams.error, "dbfstru: " + c.what + "\n" + usage);
    EXPECT_EQ(r.con.output, "");
    EXPECT_EQ(r.streams.output, "");
    EXPECT_EQ(r.con.exit_code, 2);
    EXPECT_TRUE(r.files.log.empty());
  }
}

// After "--" a name may begin with a hyphen; a mode given twice is that mode.
TEST(DbfstruFiles, TakesNamesAfterTheEndOfTheOptions) {
  files_run r;
  r.files.files["--json.dbf"] = one_field_table();
  r.files.files["-.dbf"] = one_field_table();

  // Neither "--json" nor "-" exists as given, so both get .dbf added. Without the "--" the first
  // would be taken as the option.
  EXPECT_EQ(r.run({"--", "--json", "-"}), 0);
  EXPECT_EQ(r.con.output, "--json:\n" + listing_of_one + "\n-:\n" + listing_of_one);

  // A fresh fixture, so that what the first run left in its files, console and streams stays out
  // of this one.
  files_run twice;
  twice.files.files["t.dbf"] = one_field_table();
  EXPECT_EQ(twice.run({"--check", "--check", "t"}), 0);
  EXPECT_EQ(twice.con.output, "t: no findings\n");
}

// --help names every option the parser takes, each on a line of its own,
// and every exit code the modes give.
TEST(DbfstruFiles, HelpNamesEveryOptionAndExitCode) {
  const std::string_view options = dbfstru_description.options;
  const std::string_view exit_codes = dbfstru_description.exit_codes;
  for (const std::string option : {"--json", "--check", "--strict", "--"}) {
    SCOPED_TRACE(option);
    // The line break and indent tie the match to the start of a line, and the blank after the
    // option keeps "--" from matching the line of "--json".
    EXPECT_NE(options.find("\n      " + option + " "), std::string_view::npos);
    files_run r;
    r.files.files["t.dbf"] = one_field_table();
    // Each option follows --check, which makes --strict valid, and t is sound, so 2 could only
    // mean that the parser did not take the option.
    EXPECT_NE(r.run({"--check", option, "t"}), 2);
  }
  for (const std::string code : {"0", "1", "2"}) {
    EXPECT_NE(exit_codes.find("  " + code + "  "), std::string_view::npos) << code;
  }
}

// The figures follow from the fields: header 32 x 3 + 33 = 129, record 1 + 10 + 8 + 8 = 27, and
// offsets 1, 1 + 10 = 11 and 11 + 8 = 19.
TEST(DbfstruJson, DescribesEveryMemberAsStored) {
  files_run r;
  table_image image =
      make_table({{"ABCDEFGHIJK", 'C', 10, 3}, {"PRICE", 'N', 8, 2}, {"\x1b[2J", 'D', 8, 1}},
                 {" x", " y"});
  // The year is counted from 1900, so 124 is 2024, a leap year in which February 29 exists.
  image.set_date(124, 2, 29);
  // 0x57 is the 87 of the output. It names cp1252, as the .cpg file does, so the two agree.
  image.bytes[tablelib::dbf::language_driver_at] = 0x57;
  r.files.files["prices.dbf"] = image.bytes;
  // The line end is kept in "cpg", while "code_page" still recognises the name before it.
  r.files.files["prices.cpg"] = {'1', '2', '5', '2', '\r', '\n'};

  EXPECT_EQ(r.run({"--json", "prices"}), 0);

  // The character and date fields keep their decimals here, which the listing leaves out. The
  // escape byte in the third name comes out as an arrow, so a stored control sequence is not
  // passed on to a terminal.
  EXPECT_EQ(r.streams.output,
            R"({"file": "prices.dbf", "version": 3, "memo": false, "last_update": "2024-02-29", )"
            R"("records": 2, "header_length": 129, "record_length": 27, "language_driver": 87, )"
            R"("code_page": "cp1252", "cpg": "1252\r\n", "fields": [)"
            R"({"name": "ABCDEFGHIJK", "type": "C", "width": 10, "decimals": 3, "offset": 1}, )"
            R"({"name": "PRICE", "type": "N", "width": 8, "decimals": 2, "offset": 11}, )"
            R"({"name": "←[2J", "type": "D", "width": 8, "decimals": 1, "offset": 19}], )"
            R"("total": 27, "listed": true})"
            "\n");
  // json flushes after each table and run_dbfstru_files once more before it ends: 1 + 1 for one
  // table.
  EXPECT_EQ(r.streams.flushes, 2);  // after the line, and at the end
  EXPECT_EQ(r.con.output, "");
  EXPECT_EQ(r.files.count(file_step::write), 0);
}

// Versions the listing refuses are described with "listed": false, and
// whatever a header holds is given as it stands.
TEST(DbfstruJson, DescribesWhatTheListingRefuses) {
  files_run r;
  table_image fox = make_table({{"A", 'C', 4}});
  // 0xF5 is the 245 of the output. Month and day 0 are formatted without a check, giving
  // 1900-00-00, and the record count is the largest 32-bit value, which must not turn negative.
  fox.set_version(0xF5).set_date(0, 0, 0).set_record_count(0xFFFF'FFFF);
  r.files.files["fox.dbf"] = fox.bytes;
  // C3 89 is É in UTF-8. The table names no code page, and the name is still expected as that
  // letter.
  r.files.files["utf.dbf"] = make_table({{"CAF\xC3\x89", 'C', 4}}).bytes;

  // The exit code is 1 because of the missing table alone; fox is described, which counts as
  // success although its "listed" is false.
  EXPECT_EQ(r.run({"--json", "fox", "missing", "utf"}), 1);

  EXPECT_EQ(r.streams.output,
            R"({"file": "fox.dbf", "version": 245, "memo": true, "last_update": "1900-00-00", )"
            R"("records": 4294967295, "header_length": 65, "record_length": 5, )"
            R"("language_driver": 0, "code_page": null, "cpg": null, "fields": [)"
            R"({"name": "A", "type": "C", "width": 4, "decimals": 0, "offset": 1}], )"
            R"("total": 5, "listed": false})"
            "\n"
            R"({"file": "utf.dbf", "version": 3, "memo": false, "last_update": "1998-07-04", )"
            R"("records": 0, "header_length": 65, "record_length": 5, "language_driver": 0, )"
            R"("code_page": null, "cpg": null, "fields": [)"
            R"({"name": "CAFÉ", "type": "C", "width": 4, "decimals": 0, "offset": 1}], )"
            R"("total": 5, "listed": true})"
            "\n");
  EXPECT_EQ(r.streams.error, "dbfstru: missing: No such file or directory (nor missing.dbf)\n");
}

// Tables that are as they should be: records and an end-of-file mark or
// none, a table as created, a memo field with its memo file.
TEST(DbfstruCheck, FindsNothingInSoundTables) {
  // RATE has type F, which the listing has no text for but the checker has to take as numeric.
  const std::vector<field_def> fields = {
      {"NAME", 'C', 6}, {"PRICE", 'N', 8, 2}, {"RATE", 'F', 10, 3}, {"BORN", 'D', 8}};
  // Values at the edge of what is allowed: exponents, a number without a leading or a trailing
  // digit, a leap day, a record marked deleted, and a record left blank throughout. make_record
  // pads each value to its field's width.
  const std::vector<std::string> records = {
      make_record(fields, {"ann", "   12.50", "  -1.5e-3", "20240229"}),
      make_record(fields, {"bob", "      -3", "       .25", "19000101"}, '*'),
      make_record(fields, {"", "", "", ""}),
      make_record(fields, {"eve", "+7.", "1E10", "20001231"}),
  };
  table_image with_mark = make_table(fields, records);
  with_mark.bytes.push_back(tablelib::dbf::end_of_file_mark);
  // The record is a blank deletion flag and ten blanks, a memo field that refers to no memo.
  table_image memo = make_table({{"NOTES", 'M', 10}}, {" " + std::string(10, ' ')});
  memo.set_version(0x83);

  files_run r;
  r.files.files["plain.dbf"] = make_table(fields, records).bytes;
  r.files.files["mark.dbf"] = with_mark.bytes;
  r.files.files["new.dbf"] = test_support::new_keyword_table_image().bytes;
  r.files.files["memo.dbf"] = memo.bytes;
  // In capitals, so that finding it beside memo.dbf depends on ignoring case. One byte is enough
  // for the checker to count the memo file as present.
  r.files.files["MEMO.DBT"] = {0};
  r.files.files["page.dbf"] = one_field_table();
  // The language driver and the .cpg file name the same page; two different ones would give a
  // note.
  r.files.files["page.dbf"][tablelib::dbf::language_driver_at] = 0x57;
  r.files.files["page.cpg"] = {'1', '2', '5', '2'};

  EXPECT_EQ(r.run({"--check", "plain", "mark", "new", "memo", "page"}), 0);

  // The exit code alone would not reveal a stray note, since notes leave it at 0; the exact output
  // does.
  EXPECT_EQ(r.con.output,
            "plain: no findings\nmark: no findings\nnew: no findings\nmemo: no findings\n"
            "page: no findings\n");
  EXPECT_EQ(r.streams.error, "");
  EXPECT_EQ(r.con.exit_code, 0);
}

// The sound table here has a header of 32 x 2 + 33 = 97 bytes and records of 1 + 6 + 8 = 15 bytes.
// Each case changes little from it, and the expected figures follow from those two numbers.
TEST(DbfstruCheck, ReportsEachFindingWithItsFigures) {
  const std::vector<field_def> fields = {{"PRICE", 'N', 6, 2}, {"BORN", 'D', 8}};
  const auto table = [&](const std::vector<std::string>& records) {
    return make_table(fields, records);
  };
  const std::string sound = make_record(fields, {"  1.50", "20240101"});
  // The findings stand in the order they are printed, without the "t: " in front, which the loop
  // adds.
  struct finding_case {
    const char* label;
    table_image image;
    std::vector<std::string> findings;
  };
  std::vector<finding_case> cases;
  {
    // The 'X' and the records make a third block, read as a descriptor of
    // type '4' and width 32: its bytes are the records'.
    table_image t = table({sound, sound, sound});
    // Overwrites byte 96, the terminator. In the descriptor then read from there, the type is byte
    // 107, the '4' of 2024 in record 1, and the width is byte 112, the blank flag of record 2,
    // which is 32. The widths thus give 6 + 8 + 32 + 1 = 47.
    t.bytes[t.header_length() - 1] = 'X';
    cases.push_back({"no terminator",
                     t,
                     {"damage: no terminator (0x0D) after the field directory",
                      "damage: header length 97, not 129 (32 x 3 + 33 for the 3 fields)",
                      "damage: record length 15, not 47 (the field widths plus 1)"}});
  }
  {
    table_image t = table({sound});
    // Records now seem to begin 3 bytes late. The file is 97 + 15 = 112 bytes, which leaves 12 of
    // the record's 15.
    t.set_header_length(100);
    cases.push_back(
        {"header length",
         t,
         {"damage: header length 100, not 97 (32 x 2 + 33 for the 2 fields)",
          "damage: 1 of 1 records missing at the end of the file; record 1 has 12 of its 15 "
          "bytes"}});
    table_image past = table({});
    // The header counts no records, so none can be missing; the file's size is compared with the
    // header length itself.
    past.set_header_length(200);
    cases.push_back({"header length past the end",
                     past,
                     {"damage: header length 200, not 97 (32 x 2 + 33 for the 2 fields)",
                      "damage: the file is 97 bytes, shorter than its header length 200"}});
  }
  {
    table_image t = table({sound, sound});
    // The two records are 30 bytes together. Record 1 takes 16 of them and leaves 14 for record 2.
    t.set_record_length(16);
    cases.push_back(
        {"record length",
         t,
         {"damage: record length 16, not 15 (the field widths plus 1)",
          "damage: 1 of 2 records missing at the end of the file; record 2 has 14 of its "
          "16 bytes"}});
  }
  {
    table_image t = table({sound, sound, sound});
    // The file ends exactly after record 3, so no part of a record is mentioned.
    t.set_record_count(5);
    cases.push_back(
        {"records missing", t, {"damage: 2 of 5 records missing at the end of the file"}});
    table_image marked = table({sound, sound, sound});
    marked.set_record_count(4);
    // The one byte after record 3 is the end-of-file mark, not the start of a fourth record. That
    // is why the count in the header is named as the cause before the missing record.
    marked.bytes.push_back(tablelib::dbf::end_of_file_mark);
    cases.push_back(
        {"the mark where a record is missing",
         marked,
         {"damage: the header counts one record more than the file holds: 3 whole records "
          "follow the header, and nothing of another",
          "damage: 1 of 4 records missing at the end of the file"}});
    table_image cut = table({sound, sound});
    // Takes 4 bytes from the 15 of record 2, leaving 11.
    cut.bytes.resize(cut.bytes.size() - 4);
    cases.push_back(
        {"last record cut",
         cut,
         {"damage: 1 of 2 records missing at the end of the file; record 2 has 11 of its "
          "15 bytes"}});
  }
  {
    table_image t = table({sound});
    t.bytes.push_back(tablelib::dbf::end_of_file_mark);
    t.bytes.push_back(tablelib::dbf::end_of_file_mark);
    cases.push_back({"two marks",
                     t,
                     {"damage: 2 bytes after the last record, where at most one 0x1A belongs"}});
    table_image other = table({sound});
    // A single byte would be allowed here if it were 0x1A, so this case tests its value and the
    // one above tests the number.
    other.bytes.push_back('x');
    cases.push_back({"another byte",
                     other,
                     {"damage: 1 byte after the last record, where at most one 0x1A belongs"}});
  }
  {
    // The null flag in record 4 is counted as well, though only the first offender is quoted. The
    // blank values in these records give no findings.
    table_image t =
        table({sound, make_record(fields, {}, 'X'), sound, make_record(fields, {}, '\0')});
    cases.push_back(
        {"deletion flags",
         t,
         {"damage: 2 records whose deletion flag is neither blank nor *, the first \"X\" in "
          "record 2"}});
    table_image one = table({sound, make_record(fields, {}, '-')});
    cases.push_back(
        {"one deletion flag",
         one,
         {"damage: 1 record whose deletion flag is neither blank nor *, \"-\" in record 2"}});
  }
  {
    // The dates fail in three ways: seven digits, February 29 in a year that is no leap year, and
    // a letter. The last stands in a record marked deleted, so deleted records are checked too.
    // Quoted values keep the blanks that fill their field.
    table_image t = table({sound, make_record(fields, {"1.2.3", "2023022"}),
                           make_record(fields, {"****", "20230229"}),
                           make_record(fields, {"- 1", "2024013X"}, '*')});
    cases.push_back(
        {"values",
         t,
         {"damage: field 1 PRICE: 2 values that are not numbers, the first \"1.2.3 \" "
          "in record 2",
          "damage: field 2 BORN: 3 values that are not dates, the first \"2023022 \" in "
          "record 2"}});
    // A sign without digits is no number and a year alone is no date. With one value each, the
    // finding uses the singular and drops "the first".
    table_image one = table({make_record(fields, {"+", "2024"})});
    cases.push_back(
        {"one value each",
         one,
         {"damage: field 1 PRICE: 1 value that is not a number, \"+     \" in record 1",
          "damage: field 2 BORN: 1 value that is not a date, \"2024    \" in record 1"}});
  }
  {
    // Lengths and counts past those of dBASE III, which the library reads
    // as signed numbers: nothing is made of records it would misread.
    std::vector<field_def> wide;
    // The record length is 130 x 255 + 1 = 33151, past 32767. The x's are not numbers, so a
    // missing finding about them shows that the values were skipped.
    for (int k = 1; k <= 130; ++k) wide.push_back({"F" + std::to_string(k), 'N', 255});
    cases.push_back({"record length past 32767",
                     make_table(wide, {" " + std::string(130 * 255, 'x')}),
                     {"note: values not checked: the library reads no header or record length "
                      "past 32767"}});
    table_image many = make_table({{"N", 'N', 1}}, {" x", " y"});
    // 0x80000000 is 2147483648, and with 2 records present 2147483646 are missing. The values x
    // and y are not reported either.
    many.set_record_count(0x8000'0000);
    cases.push_back({"record count of 2^31",
                     many,
                     {"damage: 2147483646 of 2147483648 records missing at the end of the file",
                      "note: values not checked: the library reads no record count of 2^31 or "
                      "more"}});
  }
  for (const finding_case& c : cases) {
    SCOPED_TRACE(c.label);
    files_run r;
    r.files.files["t.dbf"] = c.image.bytes;

    std::string expected;
    // A case with notes alone must exit with 0, so the expected code is worked out from the
    // findings' own prefixes.
    bool damaged = false;
    for (const std::string& finding : c.findings) {
      expected += "t: " + finding + "\n";
      damaged = damaged || finding.starts_with("damage: ");
    }
    EXPECT_EQ(r.run({"--check", "t"}), damaged ? 1 : 0);
    EXPECT_EQ(r.con.output, expected);
    EXPECT_EQ(r.streams.error, "");
    // The bytes show that the table is unchanged; the count of writes below would also catch one
    // that put the same bytes back.
    EXPECT_EQ(r.files.files["t.dbf"], c.image.bytes);
    EXPECT_EQ(r.files.count(file_step::write), 0);
  }
}

TEST(DbfstruCheck, ReportsAMemoFileMissingAndPagesThatDisagree) {
  files_run r;
  // NAME stands between the memo fields so that the finding has to pick out the two by type.
  table_image memo = make_table({{"NOTES", 'M', 10}, {"NAME", 'C', 4}, {"MORE", 'M', 10}});
  memo.set_version(0x83);
  r.files.files["memo.dbf"] = memo.bytes;
  r.files.files["memo.dbf.dbt"] = {0};  // beside the table's name, not its base name
  // The version byte stays at make_table's 3, so the memo field alone is what calls for a memo
  // file.
  table_image one = make_table({{"NOTES", 'M', 10}});
  r.files.files["one.dbf"] = one.bytes;
  r.files.files["page.dbf"] = one_field_table();
  r.files.files["page.dbf"][tablelib::dbf::language_driver_at] = 0x57;
  r.files.files["PAGE.CPG"] = {'U', 'T', 'F', '-', '8'};

  // The exit code comes from the damage in the first two tables; the note on page would leave it
  // at 0.
  EXPECT_EQ(r.run({"--check", "memo", "one", "page"}), 1);

  EXPECT_EQ(r.con.output,
            "memo: damage: memo fields NOTES, MORE have no memo file memo.dbt beside the table\n"
            "one: damage: memo field NOTES has no memo file one.dbt beside the table\n"
            "page: note: the .cpg file names utf-8, byte 29 (0x57) names cp1252\n");
}

// Findings all come, also when many at once; a table that cannot be read
// is told on standard error and the next one follows.
TEST(DbfstruCheck, GoesOnPastFindingsAndTablesThatCannotBeRead) {
  const std::vector<field_def> fields = {{"N", 'N', 3}};
  table_image broken = make_table(fields, {" abc", "X  1"});
  // The 9 bytes of data are now cut into records of 5. The X becomes the last byte of record 1 and
  // is no longer read as a flag, and record 2 keeps 4 bytes, the added '!' among them, so neither
  // a bad flag nor a trailing byte is reported.
  broken.set_record_count(4).set_record_length(5);
  broken.bytes.push_back('!');
  memory_file_system::bytes not_dbase3 = one_field_table();
  not_dbase3[tablelib::dbf::version_at] = 0x30;

  files_run r;
  r.files.files["broken.dbf"] = broken.bytes;
  r.files.files["fox.dbf"] = not_dbase3;
  r.files.files["good.dbf"] = one_field_table();

  // The findings in broken give 1, the unreadable fox raises it to 2, and the sound table at the
  // end does not lower it.
  EXPECT_EQ(r.run({"--check", "broken", "fox", "gone", "good"}), 2);

  EXPECT_EQ(r.con.output,
            "broken: damage: record length 5, not 4 (the field widths plus 1)\n"
            "broken: damage: 3 of 4 records missing at the end of the file; record 2 has 4 of "
            "its 5 bytes\n"
            "broken: damage: field 1 N: 1 value that is not a number, \"abc\" in record 1\n"
            "good: no findings\n");
  EXPECT_EQ(r.streams.error,
            "dbfstru: fox: not a dBASE III table\n"
            "dbfstru: gone: No such file or directory (nor gone.dbf)\n");
  EXPECT_EQ(r.con.exit_code, 2);
}

TEST(DbfstruCheck, RecordThatCannotBeReadEndsThatTablesCheck) {
  files_run r;
  // None of the values is a number, so there would be a finding to print if the check got through.
  r.files.files["t.dbf"] = make_table({{"N", 'N', 3}}, {" abc", " abc", " abc"}).bytes;
  // The three reads of the open and of the description come first; then
  // the block of the three records fails, and so does record 3's read of
  // its own after it.
  r.files.fail(file_step::read, 4, tk_device_error(11));
  // Reads 5 and 6 are records 1 and 2 on their own and succeed, which makes record 3 the seventh
  // read.
  r.files.fail(file_step::read, 7, tk_device_error(11));
  r.files.files["u.dbf"] = one_field_table();

  EXPECT_EQ(r.run({"--check", "t", "u"}), 2);

  // Nothing is said of the bad values in t, because check returns on a failed status before it
  // prints findings, which would be incomplete.
  EXPECT_EQ(r.con.output, "u: no findings\n");
  EXPECT_EQ(r.streams.error, "dbfstru: t: Input/output error\n");
  EXPECT_EQ(r.files.open_files(), 0);
}

}  // namespace
