// Tables in DOS, Windows and UTF-8 text written by other tools: their key
// words are typed on a UTF-8 terminal, found, listed and viewed with the
// real programs, and dbfstru lists the field names as dbfread reads them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "interop/interop_fixture.h"
#include "testing/built_programs.h"
#include "testing/terminal_session.h"

namespace {

namespace fs = std::filesystem;
using test_support::built_program;
using test_support::shell_quoted;
using test_support::terminal_session;
using interop_testing::dbfread_structure;
using interop_testing::field_row;
using interop_testing::Interop;
using interop_testing::run_in;

// A record as its texts read: the file it names (on disk under that UTF-8
// name) and its first key word.
struct text_record {
  std::string file;
  std::string key;
};

enum class writer {
  python_dbf,  // the Python module dbf, in its code page, which byte 29 names
  dbfadd,      // shapelib's dbfadd on trawlmk's table, byte 29 left at 0
};

struct text_table {
  const char* name;
  writer by;
  std::string encoding;  // the Python codec of the table's bytes
  std::string cpg;       // a .cpg file beside the table; empty: none
  std::vector<std::string> extra_fields;  // more fields, for their names
  std::vector<text_record> records;
};

void PrintTo(const text_table& table, std::ostream* os) { *os << table.name; }

const text_record cafe = {"CAFÉ.TXT", "CAFÉ"};
const text_record gruesse = {"GRÜSSE.TXT", "GRÜSSE"};
const text_record privet = {"ПРИВЕТ.TXT", "ПРИВЕТ"};

const text_table text_tables[] = {
    {"PythonDbf437", writer::python_dbf, "cp437", "", {"GRÜSSE"}, {cafe, gruesse}},
    {"PythonDbf850", writer::python_dbf, "cp850", "", {"CAFÉ"}, {cafe, gruesse}},
    {"PythonDbf866", writer::python_dbf, "cp866", "", {"ПРИВЕТ"}, {privet}},
    {"PythonDbf1252", writer::python_dbf, "cp1252", "", {"GRÜSSE"}, {cafe, gruesse}},
    // The shell's UTF-8 bytes; ПРИВЕТ.TXT would not fit in twelve of them.
    {"DbfaddUtf8", writer::dbfadd, "utf-8", "", {},
     {cafe, gruesse, {"МИР.TXT", "ПРИВЕТ"}}},
    // Read as code page 437 without the .cpg file, as GDAL leaves byte 29.
    {"DbfaddNamedByACpgFile", writer::dbfadd, "cp1251", "ANSI 1251", {}, {privet}},
};

class TextTables : public Interop, public ::testing::WithParamInterface<text_table> {
 protected:
  void SetUp() override {
    Interop::SetUp();
    if (HasFatalFailure()) return;
    if (!terminal_session::available()) GTEST_SKIP() << "tmux is not installed";
    trawl_ = built_program("trawl");
    ASSERT_TRUE(fs::exists(trawl_)) << "TRAWL_BIN_DIR does not hold trawl";
    python_ = peer_python("dbf", "python3-dbf");
    if (python_.empty()) GTEST_SKIP() << missing_;
    dbfread_ = peer_python("dbfread", "python3-dbfread");
    if (dbfread_.empty()) GTEST_SKIP() << missing_;
    if (GetParam().by == writer::dbfadd) {
      dbfadd_ = peer_program("dbfadd", "shapelib");
      if (dbfadd_.empty()) GTEST_SKIP() << missing_;
    }
  }
  // The terminal goes before its directory does.
  void TearDown() override { terminal_.stop(); }

  // The text in the table's bytes, as Python's codec writes it.
  std::string encoded(const std::string& text) {
    constexpr const char* encode =
        "import sys; sys.stdout.buffer.write(sys.argv[1].encode(sys.argv[2]))";
    const interop_testing::run_result run =
        run_in(root_, root_, {python_, "-c", encode, text, GetParam().encoding});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.out;
  }

  void write_table() {
    const text_table& t = GetParam();
    if (t.by == writer::python_dbf) {
      std::string fields = "FILENAME C(12); KEY_1 C(12); KEY_2 C(12); KEY_3 C(12); KEY_4 C(12)";
      for (const std::string& name : t.extra_fields) fields += "; " + name + " C(5)";
      run_python_peer(python_, {"create", "TRAWL.DBF", fields, t.encoding});
      for (const text_record& r : t.records) {
        run_python_peer(python_, {"append", "TRAWL.DBF", r.file, r.key});
      }
    } else {
      make_keyword_table();
      for (const text_record& r : t.records) {
        run_peer({dbfadd_, "TRAWL.DBF", encoded(r.file), encoded(r.key), "", "", ""});
      }
    }
    if (!t.cpg.empty()) std::ofstream(work_ / "TRAWL.cpg") << t.cpg << "\r\n";
    for (const text_record& r : t.records) {
      std::ofstream(work_ / r.file) << "Text of " << r.key << "\n";
    }
  }

  bool wait_for(const std::string& text) const { return terminal_.wait_for(text); }
  std::string screen() const { return terminal_.screen(); }

  fs::path trawl_;
  std::string python_;
  std::string dbfread_;
  std::string dbfadd_;
  terminal_session terminal_{"text_" + std::string(GetParam().name)};
};

TEST_P(TextTables, DbfstruListsTheNamesAsDbfreadReadsThem) {
  write_table();
  int total = 0;
  const std::vector<field_row> rows = dbfstru_listing("TRAWL", total);
  const dbfread_structure structure = dbfread_fields(dbfread_, "TRAWL.DBF", GetParam().encoding);
  EXPECT_EQ(rows, structure.fields);
  EXPECT_EQ(rows.size(), 5 + GetParam().extra_fields.size());
  EXPECT_TRUE(structure.summary.starts_with("records " +
                                            std::to_string(GetParam().records.size()) +
                                            " length " + std::to_string(total) + " "))
      << structure.summary << ", total " << total;
}

// The names are those of the files on disk, which are the texts dbfread
// reads.
TEST_P(TextTables, TrawlListFindsWhatDbfreadFinds) {
  write_table();
  for (const text_record& r : GetParam().records) {
    SCOPED_TRACE(r.key);
    const std::vector<std::string> expected =
        dbfread_matches(dbfread_, {r.key}, GetParam().encoding);
    ASSERT_FALSE(expected.empty());
    const interop_testing::run_result json = trawl_list({"--json", r.key});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    std::vector<std::string> found;
    for (const std::string& line : interop_testing::split_lines(json.out)) {
      int record = 0;
      found.push_back(without_record(line, record));
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(trawl_list({r.key}).out, r.file + "\n");
  }
}

TEST_P(TextTables, TrawlFindsShowsAndViewsTheTypedWords) {
  write_table();
  ASSERT_TRUE(terminal_.start(work_, shell_quoted(trawl_.string())));
  for (const text_record& r : GetParam().records) {
    SCOPED_TRACE(r.key);
    ASSERT_TRUE(wait_for("1st key word:")) << screen();
    ASSERT_TRUE(terminal_.type(r.key));
    ASSERT_TRUE(terminal_.keys("Enter"));
    ASSERT_TRUE(wait_for("2nd key word")) << screen();
    ASSERT_TRUE(terminal_.keys("Enter"));
    ASSERT_TRUE(wait_for("Total Matches found were 1.")) << screen();
    EXPECT_NE(screen().find("Match: 1=> " + r.file + ", " + r.key + ", , ,\n"), std::string::npos)
        << screen();
    // The viewer shows the file that the record names, under its UTF-8 name.
    ASSERT_TRUE(terminal_.keys("Enter"));
    ASSERT_TRUE(wait_for("Text of " + r.key)) << screen();
    EXPECT_NE(screen().find(" " + r.file + " "), std::string::npos) << screen();
    ASSERT_TRUE(terminal_.keys("q"));
  }
  ASSERT_TRUE(wait_for("1st key word:")) << screen();
  ASSERT_TRUE(terminal_.keys("Enter"));
  EXPECT_EQ(terminal_.exit_code(), 0);
}

INSTANTIATE_TEST_SUITE_P(WrittenByOtherTools, TextTables, ::testing::ValuesIn(text_tables),
                         [](const ::testing::TestParamInfo<text_table>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
