// Finding what a table holds: --keys, and --list and --keys with --any
// and --ignore-case.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/fake_standard_streams.h"
#include "tablelib/dbf_format.h"
#include "tablelib/files.h"
#include "tablelib/memory_files.h"
#include "tablelib/status_printer.h"
#include "tablelib/table_image.h"
#include "tablelib/tablelib.h"
#include "testing/keyword_table_image.h"
#include "trawl/command_line.h"
#include "trawl/trawl_keys.h"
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

// How a run compares: in place or in any place, exactly or ignoring case.
struct rule {
  bool any_place = false;
  bool ignore_case = false;
};

class TrawlKeys : public ::testing::Test {
 protected:
  void put_table(const std::vector<entry>& records) {
    fs.files["TRAWL.DBF"] = keyword_table_image(records).bytes;
  }

  int run(run_mode mode, std::vector<std::string> words, rule how = {},
          list_format format = list_format::lines) {
    command_line line;
    line.mode = mode;
    line.format = format;
    line.any_place = how.any_place;
    line.ignore_case = how.ignore_case;
    line.key_words = std::move(words);
    out = {};
    const int code = mode == run_mode::keys ? trawl::detail::run_trawl_keys(line, out)
                                            : trawl::detail::run_trawl_list(line, out);
    EXPECT_EQ(fs.open_files(), 0);
    return code;
  }
  int keys(std::vector<std::string> words, rule how = {}, list_format format = list_format::lines) {
    return run(run_mode::keys, std::move(words), how, format);
  }
  int list(std::vector<std::string> words, rule how = {}) {
    return run(run_mode::list, std::move(words), how);
  }

  memory_file_system fs;
  tablelib::use_file_system guard{fs};
  console_testing::fake_standard_streams out;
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
  for (const depth_case& c : cases) {
    SCOPED_TRACE(c.listed);
    EXPECT_EQ(keys(c.words), 0);
    EXPECT_EQ(out.output, c.listed);
    EXPECT_TRUE(out.error.empty());
  }
  EXPECT_EQ(fs.count(file_step::write), 0);
}

// Whatever the depth and the way of comparing, a word listed with its
// count, added as the next key word, finds that many records: what a shell
// completes is what is there.
TEST_F(TrawlKeys, EachWordListedFindsAsManyRecordsAsItsCount) {
  std::vector<entry> records = kitchen;
  records.push_back(entry("TWICE.TXT", {"bread", "KITCHEN", "Bread", "soup"}));
  records.push_back(entry("KELVIN.TXT", {"\u212AITCHEN", "BREAD"}));
  put_table(records);
  for (const rule how :
       {rule{false, false}, rule{true, false}, rule{false, true}, rule{true, true}}) {
    SCOPED_TRACE(std::string(how.any_place ? "any place" : "in place") +
                 (how.ignore_case ? ", ignoring case" : ""));
    std::vector<std::vector<std::string>> prefixes = {{}};
    std::size_t deepest = 0;
    for (std::size_t at = 0; at < prefixes.size(); ++at) {
      const std::vector<std::string> words = prefixes[at];
      deepest = std::max(deepest, words.size());
      if (words.size() == 3) continue;
      const int code = keys(words, how);
      ASSERT_TRUE(code == 0 || code == 1) << code;
      std::istringstream lines(out.output);
      for (std::string word, count;
           std::getline(lines, word, '\t') && std::getline(lines, count);) {
        std::vector<std::string> longer = words;
        longer.push_back(word);
        prefixes.push_back(longer);
        ASSERT_EQ(list(longer, how), 0) << word;
        EXPECT_EQ(std::count(out.output.begin(), out.output.end(), '\n'), std::stoi(count)) << word;
      }
    }
    EXPECT_EQ(deepest, 3U);
  }
}

// More different words than the values kept by their bytes.
TEST_F(TrawlKeys, CountsEveryWordOfATableOfManyDifferentWords) {
  std::vector<entry> records;
  std::string listed;
  for (int n = 0; n < 70'000; ++n) {
    const std::string word = "W" + std::to_string(100'000 + n);
    records.push_back(entry("F.TXT", {"SAME", word, n % 2 == 0 ? word : "SAME"}));
    listed += word + "\t1\n";
  }
  put_table(records);
  EXPECT_EQ(keys({"SAME"}), 0);
  EXPECT_EQ(out.output, listed);
  EXPECT_EQ(keys({}, {true, false}), 0);
  EXPECT_EQ(out.output, "SAME\t70000\n" + listed);
}

TEST_F(TrawlKeys, EndsWithOneWhenNoWordIsListed) {
  put_table({entry("BLANK.TXT", {"", "", "X"}), entry("GONE.TXT", {"KITCHEN", "BREAD"}, '*'),
             entry("NOTES.TXT", {"KITCHEN"})});
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"KITCHEN"}, {"kitchen"}, {"GARDEN", "ROSES"}}) {
    SCOPED_TRACE(words[0]);
    EXPECT_EQ(keys(words), 1);
    EXPECT_EQ(out.output, "");
    EXPECT_TRUE(out.error.empty());
  }
  put_table({});
  EXPECT_EQ(keys({}), 1);
}

TEST_F(TrawlKeys, WritesEachWordInEachFormat) {
  // A tab byte reads as its glyph, so a word never breaks its line.
  put_table(
      {entry("A.TXT", {"SAY\"HI\\"}), entry("B.TXT", {"TAB\tBED"}), entry("C.TXT", {"SAY\"HI\\"})});
  struct format_case {
    list_format format;
    std::string out;
  };
  const format_case cases[] = {
      {list_format::lines, "SAY\"HI\\\t2\nTAB\u25CBBED\t1\n"},
      {list_format::nul, "SAY\"HI\\\t2\0TAB\u25CBBED\t1\0"s},
      {list_format::json,
       "{\"key\": \"SAY\\\"HI\\\\\", \"records\": 2}\n{\"key\": \"TAB\u25CBBED\", \"records\": "
       "1}\n"},
  };
  for (const format_case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    EXPECT_EQ(keys({}, {}, c.format), 0);
    EXPECT_EQ(out.output, c.out);
  }
}

TEST_F(TrawlKeys, TableThatCannotBeReadIsAnError) {
  EXPECT_EQ(keys({}), 2);
  EXPECT_EQ(out.error_lines(), std::vector<std::string>{"trawl: no TRAWL.DBF in " +
                                                        std::filesystem::current_path().string() +
                                                        " (trawlmk makes one)"});

  // What the file does hold is listed, and the header's claim said.
  tablelib::table_image image = keyword_table_image({entry("ONE", {"A"}), entry("TWO", {"B"})});
  image.set_record_count(1'000'000);
  fs.files["TRAWL.DBF"] = image.bytes;
  EXPECT_EQ(keys({}), 2);
  EXPECT_EQ(out.output, "A\t1\nB\t1\n");
  EXPECT_EQ(out.error_lines(),
            std::vector<std::string>{
                "trawl: TRAWL.DBF: the header counts 1000000 records; the file holds 2"});
}

// In any place each word needs a key field of its own, so a word given
// twice needs two fields that hold it.
TEST_F(TrawlKeys, AnyPlaceMatchesEachWordInAFieldOfItsOwn) {
  put_table({entry("ONE.TXT", {"BREAD"}), entry("TWO.TXT", {"", "BREAD"}),
             entry("THREE.TXT", {"RYE", "", "BREAD"}), entry("FOUR.TXT", {"", "", "", "BREAD"}),
             entry("GONE.TXT", {"BREAD"}, '*'), entry("BOTH.TXT", {"BREAD", "", "", "BREAD"}),
             entry("NONE.TXT", {"BREADS", "XBREAD", "bread"})});
  struct any_case {
    std::vector<std::string> words;
    std::string listed;
  };
  const any_case cases[] = {
      {{"BREAD"}, "ONE.TXT\nTWO.TXT\nTHREE.TXT\nFOUR.TXT\nBOTH.TXT\n"},
      {{"BREAD", "BREAD"}, "BOTH.TXT\n"},
      {{"RYE", "BREAD"}, "THREE.TXT\n"},
      {{"BREAD", "RYE"}, "THREE.TXT\n"},
      {{"BREAD", "BREAD", "BREAD"}, ""},
  };
  for (const any_case& c : cases) {
    SCOPED_TRACE(c.listed);
    EXPECT_EQ(list(c.words, {true, false}), c.listed.empty() ? 1 : 0);
    EXPECT_EQ(out.output, c.listed);
  }
  // Every word of every field, once a record; the words beside a word.
  EXPECT_EQ(keys({}, {true, false}), 0);
  EXPECT_EQ(out.output, "BREAD\t5\nBREADS\t1\nRYE\t1\nXBREAD\t1\nbread\t1\n");
  EXPECT_EQ(keys({"BREAD"}, {true, false}), 0);
  EXPECT_EQ(out.output, "BREAD\t1\nRYE\t1\n");
  // In place, KEY_1 alone.
  EXPECT_EQ(list({"BREAD"}), 0);
  EXPECT_EQ(out.output, "ONE.TXT\nBOTH.TXT\n");
}

TEST_F(TrawlKeys, IgnoringCaseFoldsTheTextsOfEveryPage) {
  std::vector<entry> records = {entry("KITCHEN.TXT", {"KITCHEN"}),
                                entry("SMALL.TXT", {"kitchen"}),
                                entry("KELVIN.TXT", {"\u212Aitchen"}),
                                entry("MIXED.TXT", {"KitChen  "}),
                                entry("LONGER.TXT", {"KITCHENS"}),
                                entry("CAFE.TXT", {"CAFÉ"}),
                                entry("CAFE437.TXT", {"CAF\x90"}),
                                entry("HELLO.TXT", {"ПРИВЕТ"}),
                                entry("SHARP.TXT", {"STRASSE", "STRA\u1E9EE"})};
  put_table(records);
  struct fold_case {
    std::vector<std::string> words;
    bool any_place;
    std::string listed;
    std::string exactly;  // without -i
  };
  // A value of no valid UTF-8 reads in code page 437: CAF\x90 is CAFÉ.
  // The simple folding does not make ß of ss.
  const fold_case cases[] = {
      {{"kitchen"}, false, "KITCHEN.TXT\nSMALL.TXT\nKELVIN.TXT\nMIXED.TXT\n", "SMALL.TXT\n"},
      {{"KITCHEN"}, false, "KITCHEN.TXT\nSMALL.TXT\nKELVIN.TXT\nMIXED.TXT\n", "KITCHEN.TXT\n"},
      {{"café"}, false, "CAFE.TXT\nCAFE437.TXT\n", ""},
      {{"привет"}, false, "HELLO.TXT\n", ""},
      {{"straße"}, true, "SHARP.TXT\n", ""},
      {{"strasse", "strasse"}, true, "", ""},
  };
  for (const fold_case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    EXPECT_EQ(list(c.words, {c.any_place, true}), c.listed.empty() ? 1 : 0);
    EXPECT_EQ(out.output, c.listed);
    list(c.words, {c.any_place, false});
    EXPECT_EQ(out.output, c.exactly);
  }
  // Listed once for all the spellings, as most of its records spell it:
  // the first by their bytes of as many.
  EXPECT_EQ(keys({}, {false, true}), 0);
  EXPECT_EQ(out.output, "CAFÉ\t2\nKITCHEN\t4\nKITCHENS\t1\nSTRASSE\t1\nПРИВЕТ\t1\n");
  records.push_back(entry("SMALL2.TXT", {"kitchen"}));
  put_table(records);
  EXPECT_EQ(keys({}, {false, true}), 0);
  EXPECT_EQ(out.output, "CAFÉ\t2\nKITCHENS\t1\nSTRASSE\t1\nkitchen\t5\nПРИВЕТ\t1\n");
}

// The table's page decides the text that is folded.
TEST_F(TrawlKeys, IgnoringCaseReadsTheTablesCodePage) {
  tablelib::table_image image = keyword_table_image(
      {entry("HELLO.TXT", {"\x8F\x90\x88\x82\x85\x92"}), entry("CAFE.TXT", {"CAF\x90"})});
  image.bytes[tablelib::dbf::language_driver_at] = 0x65;  // code page 866
  fs.files["TRAWL.DBF"] = image.bytes;
  EXPECT_EQ(list({"привет"}, {false, true}), 0);
  EXPECT_EQ(out.output, "HELLO.TXT\n");
  EXPECT_EQ(list({"café"}, {false, true}), 1);
  EXPECT_EQ(list({"cafр"}, {false, true}), 0);
}

}  // namespace
