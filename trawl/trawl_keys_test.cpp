/*
 * Checks what --keys writes and returns, on tables built in memory, so that no disk file is
 * touched. A test puts a table image in the memory file system, then has the fixture build a
 * command line and run the search; what the run wrote and reported is left in out for the test to
 * compare. One test also runs --list through the same fixture, to hold the two modes to the same
 * counts. The next run replaces out, so a test must look at it, or copy it, before then.
 */
#include "trawl/trawl_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/files.h"
#include "tablelib/memory_files.h"
#include "tablelib/status_printer.h"
#include "tablelib/table_image.h"
#include "tablelib/tablelib.h"
#include "testing/keyword_table_image.h"
#include "trawl/command_line.h"
#include "trawl/trawl_list.h"

namespace {

using namespace std::string_literals;
using tablelib::file_step;
using tablelib::memory_file_system;
using trawl::detail::command_line;
using trawl::detail::list_format;
using trawl::detail::run_mode;

using entry = test_support::keyword_entry;
using test_support::keyword_table_image;

class string_output : public trawl::detail::list_output {
 public:
  std::string out;
  std::vector<std::string> err;

  void write(std::string_view bytes) override { out += bytes; }
  void flush() override {}
  void report(std::string_view line) override { err.emplace_back(line); }
};

// A kitchen's notes: the words are stored in capitals, some records
// deleted, some fields blank.
const std::vector<entry> kitchen = {
    entry("BREAD1.TXT", {"KITCHEN", "BREAD", "RYE"}),
    entry("SOUP.TXT", {"KITCHEN", "SOUP"}),
    entry("GONE.TXT", {"KITCHEN", "CAKE"}, '*'),
    entry("BREAD2.TXT", {"KITCHEN", "BREAD", "WHEAT", "OLD"}),
    entry("NOTES.TXT", {"KITCHEN"}),
    entry("ROSES.TXT", {"GARDEN", "ROSES"}),
    entry("BREAD3.TXT", {"KITCHEN", "BREAD", "RYE", "NEW"}),
    entry("CAFE.TXT", {"CAFÉ", "", "BREAD"}),
    entry("Z.TXT", {"Zebra"}),
    entry("APFEL.TXT", {"ÄPFEL"}),
    entry("APPLE.TXT", {"apple"}),
};

// A test that puts no table finds the file system empty, which is how the missing table is tested.
class TrawlKeys : public ::testing::Test {
 protected:
  void put_table(const std::vector<entry>& records) {
    fs.files["TRAWL.DBF"] = keyword_table_image(records).bytes;
  }

  int run(run_mode mode, std::vector<std::string> words, list_format format = list_format::lines) {
    command_line line;
    line.mode = mode;
    line.format = format;
    line.key_words = std::move(words);
    out = {};
    const int code = mode == run_mode::keys ? trawl::detail::run_trawl_keys(line, out)
                                            : trawl::detail::run_trawl_list(line, out);
    // Holds for the runs that fail too: whatever a run opened must be closed by its end.
    EXPECT_EQ(fs.open_files(), 0);
    return code;
  }
  int keys(std::vector<std::string> words, list_format format = list_format::lines) {
    return run(run_mode::keys, std::move(words), format);
  }

  memory_file_system fs;
  // Must stay declared after fs: members are destroyed in reverse order, so the guard goes while
  // the file system it was given still exists.
  tablelib::use_file_system guard{fs};
  string_output out;
};

TEST_F(TrawlKeys, ListsTheNextFieldsWordsAmongTheRecordsThatMatch) {
  put_table(kitchen);
  struct depth_case {
    std::vector<std::string> words;
    std::string listed;
  };
  // By their bytes: capitals before small letters, Ä (C3 84) after both;
  // the deleted record, and the blank KEY_2 of NOTES.TXT and CAFE.TXT, left
  // out.
  const depth_case cases[] = {
      {{}, "CAFÉ\t1\nGARDEN\t1\nKITCHEN\t5\nZebra\t1\napple\t1\nÄPFEL\t1\n"},
      {{"KITCHEN"}, "BREAD\t3\nSOUP\t1\n"},
      {{"KITCHEN", "BREAD"}, "RYE\t2\nWHEAT\t1\n"},
      {{"KITCHEN", "BREAD", "RYE"}, "NEW\t1\n"},
  };
  // Counts are of records with a word in the next field: five match KITCHEN, but the words under
  // it add up to four, as NOTES.TXT has no KEY_2.
  for (const depth_case& c : cases) {
    SCOPED_TRACE(c.listed);
    EXPECT_EQ(keys(c.words), 0);
    EXPECT_EQ(out.out, c.listed);
    EXPECT_TRUE(out.err.empty());
  }
  // Listing only reads the table.
  EXPECT_EQ(fs.count(file_step::write), 0);
}

// Whatever the depth, a word listed with its count, added as the next key
// word, finds that many records: what a shell completes is what is there.
TEST_F(TrawlKeys, EachWordListedFindsAsManyRecordsAsItsCount) {
  put_table(kitchen);
  std::vector<std::vector<std::string>> prefixes = {{}};
  for (std::size_t at = 0; at < prefixes.size(); ++at) {
    // A copy, not a reference: the push_back below may move the elements of prefixes.
    const std::vector<std::string> words = prefixes[at];
    // A prefix of three words was already searched for when it was added; stopping here bounds the
    // walk.
    if (words.size() == 3) continue;
    const int code = keys(words);
    // 1 is a good end here: GARDEN, ROSES matches a record that has no third word.
    ASSERT_TRUE(code == 0 || code == 1) << code;
    // The stream holds its own copy of the listing, since each --list run in the loop overwrites
    // out.
    std::istringstream lines(out.out);
    for (std::string word, count; std::getline(lines, word, '\t') && std::getline(lines, count);) {
      std::vector<std::string> longer = words;
      longer.push_back(word);
      prefixes.push_back(longer);
      ASSERT_EQ(run(run_mode::list, longer), 0) << word;
      EXPECT_EQ(std::count(out.out.begin(), out.out.end(), '\n'), std::stoi(count)) << word;
    }
  }
  // Keeps the test from passing on empty listings. The kitchen gives 12 prefixes: the empty one,
  // six first words, three of two words and two of three.
  EXPECT_GT(prefixes.size(), 8U);
}

TEST_F(TrawlKeys, EndsWithOneWhenNoWordIsListed) {
  put_table({entry("BLANK.TXT", {"", "", "X"}), entry("GONE.TXT", {"KITCHEN", "BREAD"}, '*'),
             entry("NOTES.TXT", {"KITCHEN"})});
  // KITCHEN matches a live record whose next field is blank; kitchen matches none, as case counts
  // unless ignore_case is set; GARDEN, ROSES is not in the table at all.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"KITCHEN"}, {"kitchen"}, {"GARDEN", "ROSES"}}) {
    SCOPED_TRACE(words[0]);
    EXPECT_EQ(keys(words), 1);
    EXPECT_EQ(out.out, "");
    EXPECT_TRUE(out.err.empty());
  }
  put_table({});
  EXPECT_EQ(keys({}), 1);
}

TEST_F(TrawlKeys, WritesEachWordInEachFormat) {
  // A tab byte reads as its glyph, so a word never breaks its line.
  put_table({entry("A.TXT", {"SAY\"HI\\"}), entry("B.TXT", {"TAB\tBED"}), entry("C.TXT", {"SAY\"HI\\"})});
  struct format_case {
    list_format format;
    std::string out;
  };
  // The s suffix keeps the whole literal: made from a plain char pointer, the string would end at
  // the first NUL.
  const format_case cases[] = {
      {list_format::lines, "SAY\"HI\\\t2\nTAB\u25CBBED\t1\n"},
      {list_format::nul, "SAY\"HI\\\t2\0TAB\u25CBBED\t1\0"s},
      {list_format::json,
       "{\"key\": \"SAY\\\"HI\\\\\", \"records\": 2}\n{\"key\": \"TAB\u25CBBED\", \"records\": 1}\n"},
  };
  for (const format_case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    EXPECT_EQ(keys({}, c.format), 0);
    EXPECT_EQ(out.out, c.out);
  }
}

TEST_F(TrawlKeys, TableThatCannotBeReadIsAnError) {
  EXPECT_EQ(keys({}), 2);
  EXPECT_EQ(out.err, std::vector<std::string>{"trawl: TRAWL.DBF: File Not Found (error 2)"});

  // What the file does hold is listed, and the rest reported.
  tablelib::table_image image =
      keyword_table_image({entry("ONE", {"A"}), entry("TWO", {"B"})});
  // The header now claims a million records where the bytes hold two, so reading fails at record
  // 3.
  image.set_record_count(1'000'000);
  fs.files["TRAWL.DBF"] = image.bytes;
  // The error decides the exit code, even though words were listed.
  EXPECT_EQ(keys({}), 2);
  EXPECT_EQ(out.out, "A\t1\nB\t1\n");
  // One report stands for all the absent records, not one for each.
  EXPECT_EQ(out.err, std::vector<std::string>{
                         "trawl: TRAWL.DBF: record 3: Disk Read Error (error 100)"});
}

}  // namespace
