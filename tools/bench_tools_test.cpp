// The benchmarks' tables and their reference search: the reference must
// give the library's answer, and the tables must hold what tells a wrong
// reader from a right one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/keyword_table.h"
#include "tablelib/status_printer.h"
#include "tablelib/table.h"
#include "tablelib/tablelib.h"
#include "testing/scratch_directory.h"
#include "tools/bench_table.h"
#include "tools/mmap_list.h"

namespace {

namespace fs = std::filesystem;
namespace keyword_table = tablelib::keyword_table;

std::string_view without_trailing_blanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

struct counts {
  std::string listed;  // the library's answer, as mmap_list prints it
  int keyed = 0;       // records with the key words, deleted or not
  int near = 0;        // active records with the first key word alone
};

// Every record read through the library, its values copied out by name.
counts library_answer(const std::string& path, const std::vector<std::string_view>& words) {
  counts c;
  tk_handle table;
  EXPECT_EQ(tk_open(path, 0, table), tk_status::ok);
  if (table == nullptr) return c;
  std::vector<std::uint8_t> record(61);
  for (double n = 1; n <= table->record_count; ++n) {
    std::int16_t flag = 0;
    EXPECT_EQ(tk_read_record(table, n, record, flag), tk_status::ok);
    fixed_text<255> value[keyword_table::field_count];
    for (std::size_t k = 0; k < keyword_table::field_count; ++k) {
      char type = '\0';
      EXPECT_EQ(tk_get_field(table, keyword_table::field_names[k], type, record, value[k]),
                tk_status::ok);
    }
    bool equal = true;
    for (std::size_t k = 0; k < words.size(); ++k) {
      equal = equal && without_trailing_blanks(value[1 + k].view()) == words[k];
    }
    c.keyed += equal;
    if (flag != 0) continue;
    c.near += !equal && without_trailing_blanks(value[1].view()) == words[0];
    if (!equal) continue;
    c.listed += without_trailing_blanks(value[0].view());
    c.listed += '\n';
  }
  EXPECT_EQ(tk_close(table), tk_status::ok);
  return c;
}

class BenchTools : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

  const test_support::scratch_directory dir_{"bench_tools_test"};
};

TEST_F(BenchTools, ReferenceGivesTheLibrarysAnswerAndTheTableTellsWrongFromRight) {
  const std::string table = path("TRAWL.DBF");
  ASSERT_TRUE(bench_table::write(table, keyword_table::field_count, 32767));
  const std::vector<std::string_view> both = {bench_table::first_word, bench_table::second_word};
  for (const auto& words : {both, std::vector<std::string_view>{bench_table::first_word}}) {
    SCOPED_TRACE(words.size());
    const counts expected = library_answer(table, words);
    std::string out;
    std::string error;
    EXPECT_EQ(mmap_list(table, words, out, error), 0) << error;
    EXPECT_EQ(out, expected.listed);
    if (words.size() == 2) {
      // 33 planted matches, four of them deleted.
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 29);
      EXPECT_EQ(expected.keyed, 33);
      EXPECT_GT(expected.near, 0);
    }
  }
}

TEST_F(BenchTools, ReferenceTellsNoMatchFromAnError) {
  const std::string table = path("TRAWL.DBF");
  ASSERT_TRUE(bench_table::write(table, keyword_table::field_count, 100));
  std::string out;
  std::string error;
  EXPECT_EQ(mmap_list(table, {"NONE"}, out, error), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(mmap_list(path("MISSING.DBF"), {"NONE"}, out, error), 2);
  ASSERT_TRUE(bench_table::write(table, 2, 100));  // no KEY_2
  EXPECT_EQ(mmap_list(table, {"ALPHA", "BETA"}, out, error), 2);
  EXPECT_EQ(error, "no field KEY_2");
}

}  // namespace
