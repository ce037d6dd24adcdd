// dbfstru given names on the command line.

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
    "Usage: dbfstru [FILE...]\n"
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
      {{"--"}, "no FILE given"},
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

// After "--" a name may begin with a hyphen.
TEST(DbfstruFiles, TakesNamesAfterTheEndOfTheOptions) {
  files_run r;
  r.files.files["--json.dbf"] = one_field_table();
  r.files.files["-.dbf"] = one_field_table();

  EXPECT_EQ(r.run({"--", "--json", "-"}), 0);
  EXPECT_EQ(r.con.output, "--json:\n" + listing_of_one + "\n-:\n" + listing_of_one);
}

}  // namespace
