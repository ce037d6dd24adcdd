// dbfstru given names on the command line: the listing and --json.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/fake_console.h"
#include "console/fake_output_stream.h"
#include "dbfstru/dbfstru.h"
#include "tablelib/dbf_format.h"
#include "tablelib/files.h"
#include "tablelib/memory_files.h"
#include "tablelib/status_printer.h"
#include "tablelib/table_image.h"

namespace {

using tablelib::file_step;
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
const std::string listing_of_one =
    "Field  Field Name  Type       Width    Dec\n"
    "    1  A           Character      4\n"
    "** Total **                       5\n";
const std::string usage =
    "Usage: dbfstru [[--json] FILE...]\n"
    "       dbfstru --help | --version\n";

memory_file_system::bytes one_field_table() { return make_table({{"A", 'C', 4}}).bytes; }

// One run on its own in-memory files.
struct files_run {
  int run(std::vector<std::string> arguments) {
    tablelib::use_file_system use{files};
    return run_dbfstru_files(con, arguments, out, err);
  }

  memory_file_system files;
  fake_console con;
  fake_output_stream out;
  fake_output_stream err;
};

TEST(DbfstruFiles, ListsATableWithoutPromptOrWait) {
  files_run r;
  r.files.files["TRAWL.DBF"] = make_table(tablelib::keyword_fields()).bytes;

  EXPECT_EQ(r.run({"TRAWL"}), 0);

  EXPECT_EQ(r.con.output, listing_of_keywords);
  EXPECT_EQ(r.con.line_reads, 0);
  EXPECT_EQ(r.con.exit_code, 0);
  EXPECT_EQ(r.err.written, "");
  EXPECT_EQ(r.files.open_files(), 0);
  EXPECT_EQ(r.files.count(file_step::write), 0);
}

// The name as given when it is found (ignoring case), else with .dbf.
TEST(DbfstruFiles, TakesTheNameAsGivenElseWithTheExtension) {
  struct name_case {
    const char* label;
    std::string given;
    std::vector<std::string> present;
    std::string opened;
  };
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
    for (const std::string& name : c.present) r.files.files[name] = one_field_table();

    EXPECT_EQ(r.run({c.given}), 0);

    EXPECT_EQ(r.con.output, listing_of_one);
    ASSERT_FALSE(r.files.log.empty());
    EXPECT_EQ(r.files.log.front(), "open " + c.opened);
  }
}

TEST(DbfstruFiles, ListsSeveralUnderTheirNamesAndGoesOnPastAFailure) {
  files_run r;
  r.files.files["a.dbf"] = one_field_table();
  r.files.files["c.dbf"] = make_table(tablelib::keyword_fields()).bytes;

  EXPECT_EQ(r.run({"a", "b", "c.dbf"}), 1);

  EXPECT_EQ(r.con.output, "a:\n" + listing_of_one + "\nc.dbf:\n" + listing_of_keywords);
  EXPECT_EQ(r.err.written, "dbfstru: b: File Not Found\n");
  EXPECT_EQ(r.con.exit_code, 1);
}

// Whatever keeps a table from being listed is told with the status's text,
// and nothing of it is listed.
TEST(DbfstruFiles, ReportsATableThatCannotBeListed) {
  struct failure_case {
    const char* label;
    memory_file_system::bytes image;
    void (*fault)(memory_file_system&);
    std::string error;
  };
  memory_file_system::bytes not_dbase3 = one_field_table();
  not_dbase3[tablelib::dbf::version_at] = 0x30;
  const failure_case cases[] = {
      {"not a dBASE III table", not_dbase3, nullptr, "Invalid Operation"},
      {"cut inside the header", memory_file_system::bytes(20, 3), nullptr, "Disk Read Error"},
      {"directory read fault", one_field_table(),
       [](memory_file_system& m) { m.fail(file_step::read, 2, tk_device_error(11)); },
       "Device Read Fault"},
      {"a status without a text of its own", one_field_table(),
       [](memory_file_system& m) { m.fail(file_step::seek, 1, tk_dos_error(25)); },
       "DOS error number 25"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.label);
    files_run r;
    r.files.files["t.dbf"] = c.image;
    if (c.fault != nullptr) c.fault(r.files);

    EXPECT_EQ(r.run({"t"}), 1);

    EXPECT_EQ(r.con.output, "");
    EXPECT_EQ(r.err.written, "dbfstru: t: " + c.error + "\n");
    EXPECT_EQ(r.files.open_files(), 0);
  }
}

// A name the library would cut to 255 bytes would name another file.
TEST(DbfstruFiles, RefusesANameLongerThanTheLibraryOpens) {
  files_run r;
  const std::string long_name = std::string(250, 'x') + ".dbf.dbf";
  r.files.files[long_name] = one_field_table();
  r.files.files[long_name.substr(0, 255)] = one_field_table();

  EXPECT_EQ(r.run({long_name}), 1);

  EXPECT_EQ(r.con.output, "");
  EXPECT_EQ(r.err.written, "dbfstru: " + long_name + ": the name is longer than 255 bytes\n");
}

TEST(DbfstruFiles, UsageErrorsOpenNothing) {
  struct usage_case {
    std::vector<std::string> arguments;
    std::string what;
  };
  const usage_case cases[] = {
      {{"--json"}, "no FILE given"},
      {{"--json", "--"}, "no FILE given"},
      {{"--list", "t"}, "unknown option --list"},
      {{"-x", "t"}, "unknown option -x"},
  };
  for (const usage_case& c : cases) {
    SCOPED_TRACE(c.what);
    files_run r;
    r.files.files["t.dbf"] = one_field_table();

    EXPECT_EQ(r.run(c.arguments), 2);

    EXPECT_EQ(r.err.written, "dbfstru: " + c.what + "\n" + usage);
    EXPECT_EQ(r.con.output, "");
    EXPECT_EQ(r.out.written, "");
    EXPECT_EQ(r.con.exit_code, 2);
    EXPECT_TRUE(r.files.log.empty());
  }
}

// After "--" a name may begin with a hyphen; a mode given twice is that mode.
TEST(DbfstruFiles, TakesNamesAfterTheEndOfTheOptions) {
  files_run r;
  r.files.files["--json.dbf"] = one_field_table();
  r.files.files["-.dbf"] = one_field_table();

  EXPECT_EQ(r.run({"--", "--json", "-"}), 0);
  EXPECT_EQ(r.con.output, "--json:\n" + listing_of_one + "\n-:\n" + listing_of_one);

  files_run twice;
  twice.files.files["t.dbf"] = one_field_table();
  EXPECT_EQ(twice.run({"--json", "--json", "t"}), 0);
  EXPECT_TRUE(twice.out.written.starts_with(R"({"file": "t.dbf", )")) << twice.out.written;
}

TEST(DbfstruJson, DescribesEveryMemberAsStored) {
  files_run r;
  table_image image =
      make_table({{"ABCDEFGHIJK", 'C', 10, 3}, {"PRICE", 'N', 8, 2}, {"\x1b[2J", 'D', 8, 1}},
                 {" x", " y"});
  image.set_date(124, 2, 29);
  image.bytes[tablelib::dbf::language_driver_at] = 0x57;
  r.files.files["prices.dbf"] = image.bytes;
  r.files.files["prices.cpg"] = {'1', '2', '5', '2', '\r', '\n'};

  EXPECT_EQ(r.run({"--json", "prices"}), 0);

  EXPECT_EQ(r.out.written,
            R"({"file": "prices.dbf", "version": 3, "memo": false, "last_update": "2024-02-29", )"
            R"("records": 2, "header_length": 129, "record_length": 27, "language_driver": 87, )"
            R"("code_page": "cp1252", "cpg": "1252\r\n", "fields": [)"
            R"({"name": "ABCDEFGHIJK", "type": "C", "width": 10, "decimals": 3, "offset": 1}, )"
            R"({"name": "PRICE", "type": "N", "width": 8, "decimals": 2, "offset": 11}, )"
            R"({"name": "←[2J", "type": "D", "width": 8, "decimals": 1, "offset": 19}], )"
            R"("total": 27, "listed": true})"
            "\n");
  EXPECT_EQ(r.out.flushes, 2);  // after the line, and at the end
  EXPECT_EQ(r.con.output, "");
  EXPECT_EQ(r.files.count(file_step::write), 0);
}

// Versions the listing refuses are described with "listed": false, and
// whatever a header holds is given as it stands.
TEST(DbfstruJson, DescribesWhatTheListingRefuses) {
  files_run r;
  table_image fox = make_table({{"A", 'C', 4}});
  fox.set_version(0xF5).set_date(0, 0, 0).set_record_count(0xFFFF'FFFF);
  r.files.files["fox.dbf"] = fox.bytes;
  r.files.files["utf.dbf"] = make_table({{"CAF\xC3\x89", 'C', 4}}).bytes;

  EXPECT_EQ(r.run({"--json", "fox", "missing", "utf"}), 1);

  EXPECT_EQ(r.out.written,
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
  EXPECT_EQ(r.err.written, "dbfstru: missing: File Not Found\n");
}

}  // namespace
