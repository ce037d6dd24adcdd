// Tables passed between our programs and other tools that read and write
// dBASE III files: shapelib's command-line tools, dbview, and the Python
// modules dbf and dbfread.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <string>
#include <utility>
#include <vector>

#include "console/fake_console.h"
#include "console/fake_standard_streams.h"
#include "dbfstru/dbfstru.h"
#include "interop/interop_fixture.h"
#include "tablelib/files.h"
#include "tablelib/status_printer.h"
#include "tablelib/table_image.h"
#include "tablelib/tablelib.h"
#include "tablelib/write.h"
#include "testing/files.h"
#include "trawl/trawl.h"

namespace {

using console_testing::fake_console;
using interop_testing::dbfread_structure;
using interop_testing::directory_file_system;
using interop_testing::field_row;
using interop_testing::Interop;
using test_support::read_file;
using interop_testing::run_result;
using interop_testing::split_lines;

// Keeps the match list as it stands each time a selection waits for its
// first key; with no keys scripted that key is Esc, so each search leaves
// exactly one list here.
class list_keeping_console : public fake_console {
 public:
  struct shown_list {
    std::string totals;  // row 3
    std::vector<std::string> matches;
  };
  std::vector<shown_list> lists;

  std::uint8_t read_key() override {
    shown_list list{trimmed_row(3), {}};
    for (int row = 5; row < rows; ++row) {
      if (trimmed_row(row).starts_with("Match:")) list.matches.push_back(trimmed_row(row));
    }
    lists.push_back(std::move(list));
    return fake_console::read_key();
  }
};

// The keyword table from trawlmk, filled by shapelib's dbfadd and by the
// Python module dbf in turn, so that each writer appends after the other.
// Record 4 is deleted; ABCDEFGH.IJK fills its fields to the last byte.
class PeerKeywordTable : public Interop {
 protected:
  void SetUp() override {
    Interop::SetUp();
    if (HasFatalFailure()) return;
    dbfadd_ = peer_program("dbfadd", "shapelib");
    if (dbfadd_.empty()) GTEST_SKIP() << missing_;
    python_ = peer_python("dbf", "python3-dbf");
    if (python_.empty()) GTEST_SKIP() << missing_;

    make_keyword_table();
    run_peer({dbfadd_, "TRAWL.DBF", "README.TXT", "INSTALL", "SETUP", "", ""});
    run_python_peer(python_, {"append", "TRAWL.DBF", "NOTES.DOC", "DBASE", "TABLE", "INDEX", ""});
    run_peer({dbfadd_, "TRAWL.DBF", "OLD.TXT", "INSTALL", "", "", ""});
    run_python_peer(python_, {"append", "TRAWL.DBF", "GONE.TXT", "INSTALL", "", "", ""});
    run_python_peer(python_, {"delete", "TRAWL.DBF", "4"});
    run_python_peer(python_,
                    {"append", "TRAWL.DBF", "ABCDEFGH.IJK", "KEYWORDKEYWO", "Draft", "", "LAST"});
  }

  const std::vector<std::string> active_records = {
      "README.TXT|INSTALL|SETUP||",
      "NOTES.DOC|DBASE|TABLE|INDEX|",
      "OLD.TXT|INSTALL|||",
      "ABCDEFGH.IJK|KEYWORDKEYWO|Draft||LAST",
  };

  std::string dbfadd_;
  std::string python_;
};

TEST_F(PeerKeywordTable, TrawlFindsTheRecordsOtherWritersAdded) {
  struct search_case {
    std::vector<std::string> key_words;
    std::vector<std::string> matches;
  };
  const search_case searches[] = {
      {{"INSTALL"},
       {"Match: 1=> README.TXT, INSTALL, SETUP, ,", "Match: 2=> OLD.TXT, INSTALL, , ,"}},
      {{"DBASE", "TABLE"}, {"Match: 1=> NOTES.DOC, DBASE, TABLE, INDEX,"}},
      {{"KEYWORDKEYWO", "Draft"}, {"Match: 1=> ABCDEFGH.IJK, KEYWORDKEYWO, Draft, , LAST"}},
  };
  list_keeping_console con;
  std::size_t searches_with_matches = 0;
  for (const search_case& search : searches) {
    for (const std::string& word : search.key_words) con.type_line(word);
    con.type_line("");
    if (!search.matches.empty()) ++searches_with_matches;
  }
  con.type_line("");
  {
    directory_file_system files(work_);
    const tablelib::use_file_system guard(files);
    EXPECT_EQ(run_trawl(con), 0);
  }
  EXPECT_EQ(con.exit_code, 0);

  ASSERT_EQ(con.lists.size(), searches_with_matches);
  std::size_t list = 0;
  for (const search_case& search : searches) {
    if (search.matches.empty()) continue;
    SCOPED_TRACE(search.key_words[0]);
    EXPECT_EQ(con.lists[list].totals, "Total Records scanned were 5.   Total Matches found were " +
                                          std::to_string(search.matches.size()) + ".");
    EXPECT_EQ(con.lists[list].matches, search.matches);
    ++list;
  }
}

TEST_F(PeerKeywordTable, DbfreadReadsTheSameRecords) {
  const std::string python = peer_python("dbfread", "python3-dbfread");
  if (python.empty()) GTEST_SKIP() << missing_;
  run_result run;
  run_python_peer(python, {"records", "TRAWL.DBF"}, &run);
  EXPECT_EQ(split_lines(run.out), active_records);

  const dbfread_structure structure = dbfread_fields(python, "TRAWL.DBF");
  EXPECT_TRUE(structure.summary.starts_with("records 5 length 61 ")) << structure.summary;
}

// The table two writers filled, a record deleted among them: --json gives
// the fields dbfread reads, and --check counts the records dbfread reads.
TEST_F(PeerKeywordTable, DbfstruJsonAndCheckAgreeWithDbfread) {
  const std::string python = peer_python("dbfread", "python3-dbfread");
  if (python.empty()) GTEST_SKIP() << missing_;
  const dbfread_structure read = dbfread_fields(python, "TRAWL.DBF");
  const dbfread_structure described = dbfstru_json(python, "TRAWL");
  EXPECT_EQ(described.summary, read.summary);
  EXPECT_EQ(described.fields, read.fields);
  int header_count = -1;
  const int records = dbfread_records(python, "TRAWL.DBF", header_count);
  EXPECT_EQ(records, 5);
  EXPECT_EQ(dbfstru_check_records("TRAWL", header_count), records);
}

// trawl --list makes the screen's search on the records other writers
// added: it finds what dbfread finds by the same fields, the deleted record
// passed over, and numbers the records as they stand in the file.
TEST_F(PeerKeywordTable, TrawlListFindsWhatDbfreadFinds) {
  const std::string python = peer_python("dbfread", "python3-dbfread");
  if (python.empty()) GTEST_SKIP() << missing_;
  struct search_case {
    std::vector<std::string> words;
    std::vector<int> records;
  };
  const search_case searches[] = {
      {{"INSTALL"}, {1, 3}},
      {{"DBASE", "TABLE"}, {2}},
      {{"KEYWORDKEYWO", "Draft"}, {5}},
      {{"KEYWORDKEYWO", "DRAFT"}, {}},
      {{"INSTALL", "SETUP", "X"}, {}},
  };
  for (const search_case& c : searches) {
    SCOPED_TRACE(c.words[0] + " " + std::to_string(c.words.size()));
    const std::vector<std::string> expected = dbfread_matches(python, c.words);
    std::vector<std::string> json_args = {"--json"};
    json_args.insert(json_args.end(), c.words.begin(), c.words.end());
    const run_result json = trawl_list(json_args);
    EXPECT_EQ(json.exit_code, c.records.empty() ? 1 : 0) << json.err;
    std::vector<std::string> found;
    std::vector<int> records;
    for (const std::string& line : split_lines(json.out)) {
      int record = 0;
      found.push_back(without_record(line, record));
      records.push_back(record);
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(records, c.records);

    const run_result names = trawl_list(c.words);
    std::vector<std::string> expected_names;
    for (const std::string& match : expected) {
      const std::size_t from = match.find("\"file\": \"") + 9;
      expected_names.push_back(match.substr(from, match.find('"', from) - from));
    }
    EXPECT_EQ(split_lines(names.out), expected_names);
    EXPECT_EQ(names.err, "");
  }
}

TEST_F(PeerKeywordTable, DbviewReadsTheSameRecords) {
  const std::string dbview = peer_program("dbview", "dbview");
  if (dbview.empty()) GTEST_SKIP() << missing_;
  run_result run;
  run_peer({dbview, "--browse", "--trim", "--delimiter", "|", "TRAWL.DBF"}, &run);
  std::vector<std::string> expected;
  for (const std::string& record : active_records) expected.push_back(record + "|");
  EXPECT_EQ(split_lines(run.out), expected);
}

TEST_F(Interop, DbfstruListsATableMadeByDbfcreate) {
  const std::string dbfcreate = peer_program("dbfcreate", "shapelib");
  if (dbfcreate.empty()) GTEST_SKIP() << missing_;
  const std::string python = peer_python("dbfread", "python3-dbfread");
  if (python.empty()) GTEST_SKIP() << missing_;
  run_peer({dbfcreate, "prices", "-s", "ITEM", "10", "-n", "UNIT_PRICE", "9", "2", "-n", "QTY", "4",
            "0"});
  const std::vector<field_row> expected = {
      {"ITEM", 'C', 10, 0}, {"UNIT_PRICE", 'N', 9, 2}, {"QTY", 'N', 4, 0}};

  int total = 0;
  EXPECT_EQ(dbfstru_listing("prices", total), expected);
  EXPECT_EQ(total, 24);

  const dbfread_structure structure = dbfread_fields(python, "prices.dbf");
  EXPECT_EQ(structure.fields, expected);
  EXPECT_TRUE(structure.summary.starts_with("records 0 length 24 ")) << structure.summary;
}

// dbfadd stores a number it is given none of as a field of stars: an empty
// value, as the common writers mark one, and no finding.
TEST_F(Interop, DbfstruCheckTakesTheStarsOfDbfaddForEmptyNumbers) {
  const std::string dbfcreate = peer_program("dbfcreate", "shapelib");
  if (dbfcreate.empty()) GTEST_SKIP() << missing_;
  const std::string dbfadd = peer_program("dbfadd", "shapelib");
  if (dbfadd.empty()) GTEST_SKIP() << missing_;
  run_peer({dbfcreate, "prices", "-s", "ITEM", "10", "-n", "PRICE", "9", "2", "-n", "QTY", "4",
            "0"});
  run_peer({dbfadd, "prices.dbf", "pen", "", ""});
  run_peer({dbfadd, "prices.dbf", "ink", "1.5", ""});
  ASSERT_NE(read_file(work_ / "prices.dbf").find("*********"), std::string::npos);

  fake_console con;
  console_testing::fake_standard_streams streams;
  directory_file_system files(work_);
  const tablelib::use_file_system guard(files);
  EXPECT_EQ(run_dbfstru_files(con, std::vector<std::string>{"--check", "prices"}, streams), 0);
  EXPECT_EQ(con.output, "prices: no findings\n");
  EXPECT_EQ(streams.error, "");
}

TEST_F(Interop, DbfstruListsATableMadeByThePythonModule) {
  const std::string python = peer_python("dbf", "python3-dbf");
  if (python.empty()) GTEST_SKIP() << missing_;
  const std::string dbfread = peer_python("dbfread", "python3-dbfread");
  if (dbfread.empty()) GTEST_SKIP() << missing_;
  // A memo field makes the module write version 0x83 and a memo file beside
  // the table; the capital extension is found as well.
  run_python_peer(python,
                  {"create", "MIXED.DBF", "NAME C(10); PRICE N(8,2); BORN D; ACTIVE L; NOTES M"});
  const std::vector<field_row> expected = {{"NAME", 'C', 10, 0},
                                           {"PRICE", 'N', 8, 2},
                                           {"BORN", 'D', 8, 0},
                                           {"ACTIVE", 'L', 1, 0},
                                           {"NOTES", 'M', 10, 0}};

  int total = 0;
  EXPECT_EQ(dbfstru_listing("MIXED", total), expected);
  EXPECT_EQ(total, 38);

  const dbfread_structure structure = dbfread_fields(dbfread, "MIXED.DBF");
  EXPECT_EQ(structure.fields, expected);
  EXPECT_TRUE(structure.summary.starts_with("records 0 length 38 ")) << structure.summary;
}

// Later dBASE versions and GIS tools write more than 128 fields; dbfstru
// lists them all, and its total is the header's record length.
TEST_F(Interop, DbfstruListsEveryFieldOfAWideTableAsDbfreadDoes) {
  const std::string python = peer_python("dbfread", "python3-dbfread");
  if (python.empty()) GTEST_SKIP() << missing_;
  std::vector<tablelib::field_def> definitions;
  std::vector<field_row> expected;
  for (int k = 1; k <= 282; ++k) {
    const std::string name = "FIELD" + std::to_string(k);
    const bool numeric = k % 4 == 0;
    const auto width = static_cast<std::uint8_t>(numeric ? 10 : k % 200 + 1);
    const std::uint8_t decimals = numeric ? 2 : 0;
    definitions.push_back({name, numeric ? 'N' : 'C', width, decimals});
    expected.push_back({name, numeric ? 'N' : 'C', width, decimals});
  }
  const tablelib::table_image image = tablelib::make_table(definitions);
  std::ofstream(work_ / "WIDE.DBF", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.bytes.data()),
             static_cast<std::streamsize>(image.bytes.size()));

  int total = 0;
  EXPECT_EQ(dbfstru_listing("WIDE", total), expected);
  EXPECT_EQ(total, image.record_length());

  const dbfread_structure structure = dbfread_fields(python, "WIDE.DBF");
  EXPECT_EQ(structure.fields, expected);
  EXPECT_TRUE(structure.summary.starts_with("records 0 length " + std::to_string(total) + " "))
      << structure.summary;
}

// The tables other writers made, a wide one and damaged copies: --json
// gives the fields, widths, decimals, lengths, counts and dates dbfread
// reads, and --check counts the records dbfread reads, the header's count
// less those it finds missing at the end.
TEST_F(Interop, DbfstruJsonAndCheckAgreeWithDbfreadOnOutsideTables) {
  const std::string python = peer_python("dbfread", "python3-dbfread");
  if (python.empty()) GTEST_SKIP() << missing_;
  const std::filesystem::path testdata = TRAWL_TESTDATA_DIR;
  std::vector<std::string> tables;
  for (const char* name : {"pydbf-mixed.dbf", "pydbf-trawl.dbf", "shapelib-prices.dbf",
                           "shapelib-trawl.dbf", "trawl_empty.dbf"}) {
    std::filesystem::copy_file(testdata / name, work_ / name);
    tables.push_back(name);
  }
  std::filesystem::copy_file(testdata / "pydbf-mixed.dbt", work_ / "pydbf-mixed.dbt");

  // dbfread takes a C field's decimals byte as the high byte of its width,
  // as FoxPro writes long character fields; ours are 0 there.
  std::vector<tablelib::field_def> wide;
  for (int k = 1; k <= 200; ++k) {
    const bool numeric = k % 3 == 0;
    wide.push_back({"FIELD" + std::to_string(k), numeric ? 'N' : 'C',
                    static_cast<std::uint8_t>(k % 60 + 1),
                    static_cast<std::uint8_t>(numeric ? k % 4 : 0)});
  }
  const tablelib::table_image wide_table =
      tablelib::make_table(wide, {std::string(200, ' '), std::string(200, '*')});
  // Records the header counts and the file lacks, before its end-of-file
  // mark, and a record cut short.
  std::string missing = read_file(testdata / "pydbf-trawl.dbf");
  missing[4] = static_cast<char>(missing[4] + 2);
  std::string cut = read_file(testdata / "shapelib-trawl.dbf");
  cut.resize(cut.size() - 30);
  const std::pair<const char*, std::string> made[] = {
      {"WIDE.DBF", std::string(wide_table.bytes.begin(), wide_table.bytes.end())},
      {"missing.dbf", missing},
      {"cut.dbf", cut},
  };
  for (const auto& [name, bytes] : made) {
    std::ofstream(work_ / name, std::ios::binary) << bytes;
    tables.push_back(name);
  }

  for (const std::string& table : tables) {
    SCOPED_TRACE(table);
    const dbfread_structure read = dbfread_fields(python, table);
    const dbfread_structure described = dbfstru_json(python, table);
    EXPECT_EQ(described.summary, read.summary);
    EXPECT_EQ(described.fields, read.fields);

    int header_count = -1;
    const int records = dbfread_records(python, table, header_count);
    EXPECT_GE(records, 0);
    EXPECT_EQ(dbfstru_check_records(table, header_count), records);
  }
}

TEST_F(Interop, DbfreadReadsTheFieldsOfACreatedTable) {
  const std::string python = peer_python("dbfread", "python3-dbfread");
  if (python.empty()) GTEST_SKIP() << missing_;
  const std::vector<field_row> definitions = {{"NAME", 'C', 10, 0},
                                              {"PRICE", 'N', 8, 2},
                                              {"BORN", 'D', 8, 0},
                                              {"ACTIVE", 'L', 1, 0},
                                              {"NOTES", 'M', 10, 0}};
  tk_field_list fields;
  for (std::size_t k = 1; k <= definitions.size(); ++k) {
    const field_row& d = definitions[k - 1];
    ASSERT_EQ(tk_check_field(d.name, d.type, static_cast<std::uint8_t>(d.width),
                             static_cast<std::uint8_t>(d.decimals), fields[k]),
              tk_status::ok);
  }
  fake_console con;
  con.set_date({2031, 2, 9});
  {
    directory_file_system files(work_);
    const tablelib::use_file_system guard(files);
    ASSERT_EQ(tk_create("CREATED.DBF", static_cast<std::int16_t>(definitions.size()), fields, con),
              tk_status::ok);
  }

  const dbfread_structure structure = dbfread_fields(python, "CREATED.DBF");
  EXPECT_EQ(structure.summary, "records 0 length 38 date 2031-02-09");
  EXPECT_EQ(structure.fields, definitions);
}

}  // namespace
