/*
 * Plays whole interactive sessions of the trawl program from scripted lines and keys, then judges
 * them by what the recording console kept. A test builds a table image, queues the input, runs
 * run_trawl or pick_with_trawl, and afterwards reads the screens shot at each console event, along
 * with the events, tones, delays and programs run. Single runs use the fixture's own files and
 * console, while run_case gives each entry of a case table a new pair. All input and faults must
 * be in place before the run starts. A script that runs out of lines answers with an empty one,
 * which at the first prompt ends the session.
 */
#include "trawl/trawl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/fake_console.h"
#include "tablelib/dbf_format.h"
#include "tablelib/files.h"
#include "tablelib/memory_files.h"
#include "tablelib/status_printer.h"
#include "tablelib/table_image.h"
#include "tablelib/tablelib.h"
#include "testing/keyword_table_image.h"
#include "testing/recording_console.h"

namespace {


using tablelib::file_step;
using tablelib::memory_file_system;

// The blanks at both ends belong to the banner: the inverse bar covers them, and the cells just
// outside are normal.
constexpr std::string_view banner =
    " TEXT FILE 'TRAWL' ( text file trawl and display program ) ver 1.10 ";
// Has 44 characters, the last a blank. A comparison with a trimmed row must therefore leave that
// one out.
constexpr std::string_view exit_footer = "TO EXIT THE PROGRAM, JUST PRESS <RTN> ONLY! ";
constexpr std::string_view select_footer =
    "PRESS HOME, END, UP/DOWN ARROW TO SELECT: <RTN> TO VIEW: <ESC> TO EXIT!";
// 80 of the double horizontal line, character 205 of code page 437.
std::string double_rule() {
  // Each character takes three bytes in UTF-8, so the string is 240 bytes long but fills 80
  // columns.
  std::string rule;
  for (int i = 0; i < 80; ++i) rule += "\u2550";
  return rule;
}

// --- table images ---

using tablelib::field_def;

// A record as the tests write it: entry("ONE", {"A"}, '*').
using entry = test_support::keyword_entry;
using test_support::keyword_table_image;

// One flag byte and five fields of 12 give the 61-byte records whose reads the tests look for in
// the file log as "read 61". It is shared, so tests that alter the layout work on a copy.
const std::vector<field_def> trawl_fields = tablelib::keyword_fields();

// --- screens at chosen moments ---

using test_support::recording_console;
using test_support::screen_shot;

// The file names of the list lines on a screen, top down.
std::vector<std::string> listed_names(const screen_shot& s) {
  // Rows 5 to 24 have room for twenty lines, and the first row that is not a match ends the list.
  // A name runs from after the arrow to the next comma and blank: "Match: 1=> F1, K, , ," gives
  // F1, and a match without a name gives an empty string.
  std::vector<std::string> names;
  for (int row = 5; row <= 24; ++row) {
    const std::string line = s.trimmed_row(row);
    if (line.rfind("Match:", 0) != 0) break;
    const std::size_t from = line.find("=> ") + 3;
    names.push_back(line.substr(from, line.find(", ", from) - from));
  }
  return names;
}

// The rows whose first cell is inverse.
std::vector<int> inverse_rows(const screen_shot& s) {
  // Row 1 is left out for the banner and row 25 for the footer and its notices, so the result is
  // the highlight bar alone. One bar gives one row, and a bar not erased would show up as a
  // second.
  std::vector<int> rows;
  for (int row = 2; row <= 24; ++row) {
    if (s.at(1, row).attribute == attribute_inverse) rows.push_back(row);
  }
  return rows;
}

// The reports of a run, one per 3-second pause, as the code and what
// failed: "100 record" or "515 KEY_3".
std::vector<std::string> reports(const recording_console& con) {
  std::vector<std::string> found;
  for (const screen_shot& s : con.shots) {
    // Other delays are tones, notices of other lengths or the closing pause, and are not reports.
    if (s.moment != "delay 3000") continue;
    const std::string error = s.trimmed_row(14);
    // The code stands between the number sign and the full stop, padded to three places: " Error #
    // 5." becomes "5" once the blanks are erased.
    const std::size_t code_at = error.find('#') + 1;
    std::string code = error.substr(code_at, error.find('.', code_at) - code_at);
    code.erase(0, code.find_first_not_of(' '));
    if (s.text_at(26, 16, 21) == " - Can`t Get Record! ") {
      found.push_back(code + " record");
    } else {
      // The field name is right-aligned in the ten columns 40 to 49, so KEY_3 comes with five
      // blanks in front.
      std::string field = s.text_at(40, 18, 10);
      field.erase(0, field.find_first_not_of(' '));
      found.push_back(code + " " + field);
    }
  }
  return found;
}

// One case of a table of cases: trawl on its own files and screen.
struct trawl_case {
  memory_file_system files;
  // Declared between files and screen on purpose of lifetime: it refers to files, so it must be
  // built after it and destroyed before it.
  tablelib::use_file_system use{files};
  recording_console screen;

  // The names on the first selection screen; none when no selection
  // started.
  std::vector<std::string> listed() const {
    // Asked first because a search without matches reaches no read_key, and there would be no such
    // screen to fetch.
    if (screen.shots_at("read_key") == 0) return {};
    return listed_names(screen.shot("read_key"));
  }
};

class trawl_fixture : public ::testing::Test {
 protected:
  void put_table(const std::vector<entry>& records,
                 const std::vector<field_def>& fields = trawl_fields) {
    fs.files["TRAWL.DBF"] = keyword_table_image(records, fields).bytes;
  }

  // Reads the table takes to open it, so a fault can be aimed past them.
  int reads_to_open() {
    // The count is taken as a difference, so earlier reads do not matter. Faults are numbered from
    // the call that sets them: one set afterwards at this result plus 1 hits the first read that
    // follows the run's own open.
    const int before = fs.count(file_step::read);
    tk_handle table;
    EXPECT_EQ(tk_open("TRAWL.DBF", 1, table), tk_status::ok);
    const int reads = fs.count(file_step::read) - before;
    EXPECT_EQ(tk_close(table), tk_status::ok);
    return reads;
  }

  // Besides returning the code, a run must end the console with the same one. Picks do not go
  // through here, since a successful pick leaves the console for its caller to end.
  int run() {
    const int code = run_trawl(con);
    EXPECT_EQ(con.exit_code, code);
    return code;
  }

  // Runs one search with these key words and gives the names listed on the
  // selection screen (none when no selection started).
  std::vector<std::string> search(const std::vector<std::string>& words) {
    // With fewer than four words the empty line starts the scan. After four the scan starts by
    // itself, and the same line then answers the next first prompt and ends the session. No keys
    // are scripted, so the selection ends when the console runs out of them.
    con.type_lines(words);
    con.type_line("");
    EXPECT_EQ(run(), 0);
    if (con.shots_at("read_key") == 0) return {};
    return listed_names(con.shot("read_key"));
  }

  // Runs trawl once for a case: TRAWL.DBF holds table, the lines are typed
  // and then the keys; arrange may change the files before the run, which
  // must end with exit_code.
  trawl_case& run_case(const memory_file_system::bytes& table,
                       const std::vector<std::string>& lines,
                       const std::vector<std::uint8_t>& keys = {},
                       const std::function<void(memory_file_system&)>& arrange = {},
                       int exit_code = 0) {
    case_.reset();
    // The result refers into case_, so it and the references taken from it are good only until the
    // next call of run_case.
    trawl_case& c = case_.emplace();
    c.files.files["TRAWL.DBF"] = table;
    // Runs after the table is stored, so it can replace or remove it, and before the run, so that
    // faults set here are counted from the run's first step.
    if (arrange) arrange(c.files);
    c.screen.type_lines(lines);
    for (const std::uint8_t key : keys) c.screen.type_keys({key});
    const int code = run_trawl(c.screen);
    EXPECT_EQ(code, exit_code);
    EXPECT_EQ(c.screen.exit_code, code);
    return c;
  }

  memory_file_system fs;
  tablelib::use_file_system guard{fs};
  recording_console con;
  std::optional<trawl_case> case_;  // last: its guard goes before the fixture's
};

// The four classes add nothing to the fixture; TEST_F takes its suite name from the class, so they
// sort the tests by the phase of the session.
class TrawlStartup : public trawl_fixture {};
class TrawlKeyWords : public trawl_fixture {};
class TrawlScan : public trawl_fixture {};
class TrawlSelection : public trawl_fixture {};

TEST_F(TrawlStartup, ShowsBannerFirstPromptAndFooter) {
  put_table({});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fs.last_share_mode, 0x42);
  // The first read_line shot is the screen as it stands when the program waits for the first key
  // word.
  const screen_shot& s = con.shot("read_line");
  EXPECT_EQ(s.text_at(5, 1, static_cast<int>(banner.size())), banner);
  EXPECT_TRUE(s.attribute_is(5, 1, static_cast<int>(banner.size()), attribute_inverse));
  // With column 4 and the column after the banner normal, the inverse bar is exactly as wide as
  // its text.
  EXPECT_EQ(s.at(4, 1).attribute, attribute_normal);
  EXPECT_EQ(s.at(5 + static_cast<int>(banner.size()), 1).attribute, attribute_normal);
  EXPECT_EQ(s.trimmed_row(3), std::string(19, ' ') + "Please enter the 1st key word:");
  EXPECT_TRUE(s.attribute_is(1, 3, 80, attribute_normal));
  // The 44-character footer starts in column 12. trimmed_row drops its closing blank, which leaves
  // 43 to compare.
  EXPECT_EQ(s.trimmed_row(25), std::string(11, ' ') + std::string(exit_footer.substr(0, 43)));
  EXPECT_TRUE(s.attribute_is(1, 25, 80, attribute_normal));
}

TEST_F(TrawlStartup, GivesTheFileModeBackWhenItEnds) {
  put_table({});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fs.last_share_mode, 0x42);
  // The mode is shared by the whole process: left changed, it would apply to the tables that later
  // code opens.
  EXPECT_EQ(tk_file_mode::current(), tk_default_file_mode);
}

// No line is scripted, so the first prompt gets an empty one. The end has a fixed order: a pause
// of 500, then the clear, then the exit code.
TEST_F(TrawlStartup, EnterAloneClosesPausesClearsAndEnds) {
  put_table({entry("A.TXT", {"A"})});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(con.line_reads, 1);
  EXPECT_EQ(con.delays, std::vector<int>{500});
  EXPECT_EQ(fs.count(file_step::write), 0);  // a table only read is not written
  EXPECT_EQ(fs.open_files(), 0);
  const std::vector<std::string> tail(con.events.end() - 4, con.events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"read_line", "delay 500", "clear", "end 0"}));
  EXPECT_EQ(con.key_reads, 0);
}

// A table copied from DOS may have its name in any case, and a shared one
// may not be writable: neither keeps trawl from searching it.
TEST_F(TrawlStartup, SearchesATableOfAnyNameCaseOrOneThatMayNotBeWritten) {
  const struct {
    const char* name;
    bool read_only;
  } cases[] = {{"trawl.dbf", false}, {"Trawl.Dbf", false}, {"TRAWL.DBF", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const memory_file_system::bytes table = keyword_table_image({entry("ONE", {"A"})}).bytes;
    const trawl_case& r = run_case({}, {"A", ""}, {}, [&](memory_file_system& files) {
      // run_case has already stored an empty TRAWL.DBF. It must go, or the program would find that
      // file under the exact name instead of the one being tested.
      files.files.clear();
      files.files[c.name] = table;
      if (c.read_only) files.read_only.insert(c.name);
    });
    EXPECT_EQ(r.listed(), std::vector<std::string>{"ONE"});
    // The file must still be there under its own spelling and with the same bytes, so the search
    // neither renamed nor rewrote it.
    EXPECT_EQ(r.files.files.at(c.name), table);
    EXPECT_EQ(r.files.count(file_step::write), 0);
  }
}

TEST_F(TrawlStartup, FailedOpenReportsAndEndsWithoutClearing) {
  struct failure {
    tk_status status;  // injected into the open step; ok leaves the file missing
    std::string code;
  };
  // The code is padded on the left to three places, so 2 shows as "  2" and -1 as " -1", while
  // 1234 simply runs on.
  const failure cases[] = {
      {tk_status::ok, "  2"},
      {tk_status::operation_failed, " -1"},
      {tk_status::invalid_operation, "501"},
      {static_cast<tk_status>(1234), "1234"},
  };
  for (const failure& c : cases) {
    SCOPED_TRACE(c.code);
    const recording_console& screen =
        run_case(keyword_table_image({}).bytes, {}, {}, [&](memory_file_system& files) {
          if (c.status == tk_status::ok) {
            files.files.clear();
          } else {
            files.fail(file_step::open, 1, c.status);
          }
        }, 1).screen;
    EXPECT_EQ(screen.text_at(25, 12, 27), " ERROR WITH FILE TRAWL.DBF.");
    // The width is the code's own length plus 9: the eight characters of " Error #" and the full
    // stop.
    EXPECT_EQ(screen.text_at(34, 14, 9 + static_cast<int>(c.code.size())),
              " Error #" + c.code + ".");
    EXPECT_EQ(screen.text_at(30, 16, 21), " Program terminating.");
    EXPECT_EQ(screen.trimmed_row(18), "");
    // Without a clear, the report is still on the screen after the program has ended.
    EXPECT_EQ(std::count(screen.events.begin(), screen.events.end(), "clear"), 0);
    EXPECT_EQ(screen.events.back(), "end 1");
    // Two tones with pauses of 25, 25 and 50 go with an error report. The sound must be off again
    // afterwards, or it would go on after the exit.
    EXPECT_EQ(screen.tones, (std::vector<int>{554, 415}));
    EXPECT_EQ(screen.delays, (std::vector<int>{25, 25, 50}));
    EXPECT_FALSE(screen.tone_sounding());
    EXPECT_EQ(screen.line_reads, 0);
  }
}

// The record buffer is sized from the table: one too wide for the memory
// left is reported as a table that cannot be opened.
TEST_F(TrawlStartup, NoMemoryForTheRecordBufferIsAFailedOpen) {
  put_table({entry("ONE", {"A"})});
  const int before = fs.memory_tests();
  {
    tk_handle table;
    ASSERT_EQ(tk_open("TRAWL.DBF", 1, table), tk_status::ok);
    ASSERT_EQ(tk_close(table), tk_status::ok);
  }
  // The probe showed how many requests for memory an open makes; the one after them is for the
  // record buffer. The open itself therefore succeeds and only the buffer is refused.
  fs.refuse_memory(fs.memory_tests() - before + 1);
  con.type_lines({"A", ""});

  EXPECT_EQ(run(), 1);

  EXPECT_EQ(con.text_at(34, 14, 12), " Error #514.");
  EXPECT_EQ(con.text_at(30, 16, 21), " Program terminating.");
  // Key words are scripted but none is read: the buffer is asked for before the first prompt.
  EXPECT_EQ(con.line_reads, 0);
  // The table had been opened by then, so the failure path has to close it again.
  EXPECT_EQ(fs.open_files(), 0);
}

TEST_F(TrawlStartup, TableCutInsideItsHeaderIsRefused) {
  // The fixed part of a dBASE header is 32 bytes, so 31 is the longest file that still cuts it
  // short. Sizes 0 and 1 try the read that delivers nothing and the one that delivers a single
  // byte.
  for (const std::size_t size : {0u, 1u, 31u}) {
    SCOPED_TRACE(size);
    memory_file_system::bytes table = keyword_table_image({entry("ONE", {"A"})}).bytes;
    table.resize(size);
    const trawl_case& r = run_case(table, {"A"}, {}, {}, 1);
    const recording_console& screen = r.screen;
    const memory_file_system& files = r.files;
    EXPECT_EQ(screen.text_at(34, 14, 12), " Error #100.");
    EXPECT_EQ(screen.text_at(30, 16, 21), " Program terminating.");
    EXPECT_EQ(screen.line_reads, 0);
    EXPECT_EQ(files.open_files(), 0);
  }
}

TEST_F(TrawlStartup, FailedCloseReportsAndPauses) {
  put_table({});
  fs.fail(file_step::close, 1, tk_status::access_denied);
  EXPECT_EQ(run(), 1);
  // The order shows when the close happens: after the closing pause of 500 come the error tones,
  // 25, 25 and 50, and then 3000 in which the report can be read.
  EXPECT_EQ(con.delays, (std::vector<int>{500, 25, 25, 50, 3000}));
  const screen_shot& s = con.shot("delay 3000");
  EXPECT_EQ(s.text_at(25, 12, 27), " ERROR WITH FILE TRAWL.DBF.");
  EXPECT_EQ(s.text_at(34, 14, 12), " Error #  5.");
  EXPECT_EQ(s.trimmed_row(16), "");
  const std::vector<std::string> tail(con.events.end() - 2, con.events.end());
  // Here the report is wiped before the end, unlike that of a failed open, since it has had its
  // pause.
  EXPECT_EQ(tail, (std::vector<std::string>{"clear", "end 1"}));
}

TEST_F(TrawlKeyWords, PromptsUntilTheFirstEmptyWord) {
  struct prompting {
    std::vector<std::string> typed;
    int prompts;  // shown before the scan
    std::vector<std::string> listed;
  };
  // The records share their first words, so each further word narrows the list: A finds three, A B
  // two, A B C one. In the last case ABXY agrees on three words and fails on the fourth.
  const prompting cases[] = {
      {{"A", ""}, 2, {"ABCD", "ABXY", "AQ"}},
      {{"A", "B", ""}, 3, {"ABCD", "ABXY"}},
      {{"A", "B", "C", ""}, 4, {"ABCD"}},
      {{"A", "B", "C", "D"}, 4, {"ABCD"}},  // the fourth word starts the scan
      {{"A", "B", "X", "Z"}, 4, {}},
  };
  for (const prompting& c : cases) {
    SCOPED_TRACE(c.typed.size());
    const trawl_case& r = run_case(
        keyword_table_image({entry("ABCD", {"A", "B", "C", "D"}),
                             entry("ABXY", {"A", "B", "X", "Y"}), entry("AQ", {"A", "Q"})})
            .bytes,
        c.typed);
    const recording_console& screen = r.screen;
    EXPECT_EQ(screen.line_reads, c.prompts + 1);  // and the empty first word at the end
    // The screen at the last prompt still shows the earlier ones, so one shot is enough to test
    // them all.
    const screen_shot& last_prompt = screen.shot("read_line", c.prompts);
    const char* const texts[] = {"Please enter the 2nd key word, or <RTN> to start: ",
                                 "Please enter the 3rd key word, or <RTN> to start: ",
                                 "Please enter the 4th key word, or <RTN> to start: "};
    for (int n = 2; n <= c.prompts; ++n) {
      // The prompts stand one below the other from row 3, which puts prompt n on row n + 2: the
      // 2nd on row 4, the 4th on row 6.
      EXPECT_EQ(last_prompt.text_at(1, n + 2, 50), texts[n - 2]);
    }
    EXPECT_EQ(r.listed(), c.listed);
  }
}

TEST_F(TrawlKeyWords, MatchExactlyByPositionAsTyped) {
  struct matching {
    const char* what;
    std::vector<entry> records;
    std::vector<std::string> typed;
    std::vector<std::string> listed;
  };
  // A zero byte is not padding, so a field of ALPHA and a zero differs from ALPHA. A record counts
  // as live only if its flag is a blank, which rules out '?' as well as '*'. A typed word is cut
  // to 12 characters before the comparison, so 15 typed letters can match a full field.
  const matching cases[] = {
      {"equal", {entry("ONE", {"ALPHA"})}, {"ALPHA"}, {"ONE"}},
      {"case matters", {entry("ONE", {"ALPHA"})}, {"alpha"}, {}},
      {"no prefix", {entry("ONE", {"ALPHAB"})}, {"ALPHA"}, {}},
      {"typed trailing blank", {entry("ONE", {"ALPHA"})}, {"ALPHA "}, {}},
      {"only blanks trimmed", {entry("ONE", {std::string("ALPHA\0", 6)})}, {"ALPHA"}, {}},
      {"typed leading blank",
       {entry("ONE", {"ALPHA"}), entry("TWO", {" ALPHA"})},
       {" ALPHA"},
       {"TWO"}},
      {"order of words",
       {entry("AB", {"A", "B", "X", "Y"}), entry("BA", {"B", "A"})},
       {"A", "B"},
       {"AB"}},
      {"filename not compared", {entry("A", {"B"})}, {"A"}, {}},
      {"deleted skipped",
       {entry("ONE", {"A"}), entry("GONE", {"A"}, '*'), entry("ODD", {"A"}, '?'),
        entry("TWO", {"A"})},
       {"A"},
       {"ONE", "TWO"}},
      {"cut to 12", {entry("LONG", {"ABCDEFGHIJKL"})}, {"ABCDEFGHIJKLMNO"}, {"LONG"}},
  };
  for (const matching& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> typed = c.typed;
    // Adds the empty line that starts the scan after fewer than four words.
    typed.emplace_back();
    const recording_console& screen = run_case(keyword_table_image(c.records).bytes, typed).screen;
    const bool selected = screen.shots_at("read_key") != 0;
    EXPECT_EQ(selected, !c.listed.empty());
    if (selected) {
      EXPECT_EQ(listed_names(screen.shot("read_key")), c.listed);
    }
    // A search ends in either the selection or the two-second notice, so the two counts must
    // complement each other.
    EXPECT_EQ(screen.shots_at("delay 2000"), c.listed.empty() ? 1 : 0);
  }
}

// A table's bytes read in its code page, or without one as UTF-8 where
// they plainly are and as code page 437 elsewhere; typed words are kept
// as typed, whatever page can hold them.
TEST_F(TrawlKeyWords, FindAndShowTextInTheTablesCodePage) {
  struct text_case {
    const char* what;
    std::uint8_t driver;
    std::string cpg;  // the .cpg file's text; empty: none
    std::vector<field_def> fields;
    std::vector<entry> records;
    std::vector<std::string> typed;
    std::vector<std::string> lines;  // as listed
  };
  // Twelve Cyrillic letters take 24 bytes in UTF-8. The typed word of 13 characters is cut to 12
  // characters; a cut at 12 bytes would leave only six letters and match neither record.
  const std::vector<field_def> wide_key = {{"FILENAME", 'C', 12}, {"KEY_1", 'C', 24}};
  const std::vector<field_def> wide_keys = {{"FILENAME", 'C', 12}, {"KEY_1", 'C', 36},
                                            {"KEY_2", 'C', 36},    {"KEY_3", 'C', 36},
                                            {"KEY_4", 'C', 36}};
  // This character is three bytes long and two columns wide, so twelve fill a 36-byte field and 24
  // columns. In the list, 11 columns of label, 6 of file name and two keys with their separators
  // reach column 71; four more characters end at 79, and a fifth would need column 81.
  const auto sun = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "日";
    return text;
  };
  // Without a driver byte the choice between UTF-8 and 437 is not made once for the table: the
  // second case holds the same name in both encodings and finds both records. In the fourth case
  // the .cpg file overrides the page of the driver byte.
  const text_case cases[] = {
      {"437 without a driver", 0, "", trawl_fields,
       {entry("CAF\x90.TXT", {"CAF\x90", "GR\x9ASSE"}), entry("TEE.TXT", {"TEE"})},
       {"CAFÉ", "GRÜSSE"},
       {"Match: 1=> CAFÉ.TXT, CAFÉ, GRÜSSE, ,"}},
      {"UTF-8 without a driver", 0, "", trawl_fields,
       {entry("CAF\xC3\x89.TXT", {"CAF\xC3\x89"}), entry("CAF\x90.TXT", {"CAF\x90"})},
       {"CAFÉ"},
       {"Match: 1=> CAFÉ.TXT, CAFÉ, , ,", "Match: 2=> CAFÉ.TXT, CAFÉ, , ,"}},
      {"866 by the driver", 0x65, "", trawl_fields,
       {entry("\x8F\x90\x88\x82\x85\x92.TXT", {"\x8F\x90\x88\x82\x85\x92"})},
       {"ПРИВЕТ"},
       {"Match: 1=> ПРИВЕТ.TXT, ПРИВЕТ, , ,"}},
      {"1251 by a .cpg file", 0x01, "ANSI 1251", trawl_fields,
       {entry("\xCF\xD0\xC8\xC2\xC5\xD2.TXT", {"\xCF\xD0\xC8\xC2\xC5\xD2"})},
       {"ПРИВЕТ"},
       {"Match: 1=> ПРИВЕТ.TXT, ПРИВЕТ, , ,"}},
      {"a word no 437 byte holds", 0, "", trawl_fields, {entry("A.TXT", {"\x90"})}, {"€"}, {}},
      {"twelve typed characters kept whole", 0, "", wide_key,
       {entry("R.TXT", {"ПРИВЕТПРИВЕТ"}), entry("S.TXT", {"ПРИВЕТПРИВЕ"})},
       {"ПРИВЕТПРИВЕТ!"},
       {"Match: 1=> R.TXT, ПРИВЕТПРИВЕТ, , ,"}},
      {"control bytes as their glyphs", 0, "", trawl_fields, {entry("\x01.TXT", {"\x01"})},
       {"☺"}, {"Match: 1=> ☺.TXT, ☺, , ,"}},
      // Wide characters never take a line past its row.
      {"wide characters", 0, "", wide_keys,
       {entry("日.TXT", {sun(12), sun(12), sun(12), sun(12)})},
       {sun(12)},
       {"Match: 1=> 日.TXT, " + sun(12) + ", " + sun(12) + ", " + sun(4)}},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.what);
    memory_file_system::bytes table = keyword_table_image(c.records, c.fields).bytes;
    // Patched in the finished image, since keyword_table_image is given no code page.
    table[tablelib::dbf::language_driver_at] = c.driver;
    std::vector<std::string> typed = c.typed;
    typed.emplace_back();
    const recording_console& screen =
        run_case(table, typed, {}, [&](memory_file_system& files) {
          if (!c.cpg.empty()) files.files["TRAWL.cpg"].assign(c.cpg.begin(), c.cpg.end());
        }).screen;
    // A typed word is never dropped: a search is made either way.
    EXPECT_EQ(screen.shots_at("delay 2000"), c.lines.empty() ? 1 : 0);
    std::vector<std::string> lines;
    if (!c.lines.empty()) {
      const screen_shot& list = screen.shot("read_key");
      for (int row = 5; list.trimmed_row(row).starts_with("Match:"); ++row) {
        lines.push_back(list.trimmed_row(row));
      }
      // The row below the last line must be empty, which also shows that a long line did not run
      // over into it.
      EXPECT_EQ(list.trimmed_row(5 + static_cast<int>(c.lines.size())), "");
    }
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(TrawlScan, NoMatchesShowsNoticeOverTheScanScreen) {
  struct no_match {
    std::vector<entry> records;
    std::string count;
  };
  // The empty table must give the same notice as one with records that do not match, only with a
  // count of 0.
  const no_match cases[] = {
      {{}, "0"},
      {{entry("ONE", {"B"}), entry("TWO", {"C"}), entry("THREE", {"D"})}, "3"},
  };
  for (const no_match& c : cases) {
    SCOPED_TRACE(c.count);
    const recording_console& screen =
        run_case(keyword_table_image(c.records).bytes, {"A", "B", "C", "D"}).screen;
    // 25, 25 and 50 belong to the tones, 2000 is the notice and 500 the pause at the program's
    // end. Four words start the scan without an empty line, and the first prompt after it ends the
    // session.
    EXPECT_EQ(screen.delays, (std::vector<int>{25, 25, 50, 2000, 500}));
    EXPECT_EQ(screen.tones, (std::vector<int>{554, 415}));
    const screen_shot& s = screen.shot("delay 2000");
    EXPECT_EQ(s.text_at(5, 1, static_cast<int>(banner.size())), banner);
    EXPECT_EQ(s.trimmed_row(3), "Total Records being scanned are " + c.count + ".");
    EXPECT_EQ(s.text_at(1, 4, 80), double_rule());
    EXPECT_EQ(s.text_at(1, 5, 63), std::string(63, ' '));
    EXPECT_EQ(s.text_at(1, 6, 63), std::string(63, ' '));
    EXPECT_EQ(s.text_at(18, 12, 31), " NO MATCHES FOUND IN TRAWL.DBF.");
    EXPECT_TRUE(s.attribute_is(18, 12, 31, attribute_inverse));
    EXPECT_EQ(s.at(17, 12).attribute, attribute_normal);
    EXPECT_EQ(s.text_at(12, 25, 44), exit_footer);
    // Erased before the next key-word screen.
    const screen_shot& after = screen.shot("clear", 2);
    EXPECT_EQ(after.trimmed_row(12), "");
    EXPECT_TRUE(after.attribute_is(1, 12, 80, attribute_normal));
    EXPECT_EQ(screen.key_reads, 0);
  }
}

TEST_F(TrawlScan, ListsMatchesWithArrowsInColumnsNineAndTen) {
  std::vector<entry> records;
  for (int n = 1; n <= 12; ++n) {
    // Twelve matches give numbers of one and two digits, and the tenth has no fourth key.
    records.push_back(entry("F" + std::to_string(n) + ".TXT", {"K", "B", "C", n == 10 ? "" : "D"}));
  }
  put_table(records);
  EXPECT_EQ(search({"K"}), (std::vector<std::string>{"F1.TXT", "F2.TXT", "F3.TXT", "F4.TXT",
                                                      "F5.TXT", "F6.TXT", "F7.TXT", "F8.TXT",
                                                      "F9.TXT", "F10.TXT", "F11.TXT", "F12.TXT"}));
  const screen_shot& s = con.shot("read_key");
  // The number is padded to two places after the six characters of "Match:", so the arrow stays in
  // columns 9 and 10 for 1 as well as for 12.
  EXPECT_EQ(s.trimmed_row(5), "Match: 1=> F1.TXT, K, B, C, D");
  EXPECT_EQ(s.trimmed_row(13), "Match: 9=> F9.TXT, K, B, C, D");
  EXPECT_EQ(s.trimmed_row(14), "Match:10=> F10.TXT, K, B, C,");
  // A blank key keeps its separator.
  EXPECT_NE(con.output.find("Match:10=> F10.TXT, K, B, C, Match:11"), std::string::npos);
  EXPECT_EQ(s.trimmed_row(16), "Match:12=> F12.TXT, K, B, C, D");
  for (int row = 5; row <= 16; ++row) EXPECT_EQ(s.text_at(9, row, 2), "=>") << row;
  EXPECT_EQ(s.trimmed_row(17), "");
}

TEST_F(TrawlScan, KeepsTwentyMatchesAndStopsAtTheTwentyFirst) {
  struct limit {
    int matching;
    int listed;
    bool notice;
  };
  // Twenty matches just fit and bring no notice. It takes a 21st match, not merely more records,
  // to stop the scan and show it.
  const limit cases[] = {
      {20, 20, false},
      {25, 20, true},
  };
  for (const limit& c : cases) {
    SCOPED_TRACE(c.matching);
    std::vector<entry> records;
    for (int n = 1; n <= c.matching; ++n) records.push_back(entry("M" + std::to_string(n), {"K"}));
    for (int n = 1; n <= 3; ++n) records.push_back(entry("OTHER", {"X"}));
    const trawl_case& r = run_case(keyword_table_image(records).bytes, {"K"});
    const recording_console& screen = r.screen;
    const memory_file_system& files = r.files;
    // The records come in one block, and none is read again on its own.
    const std::string block = "read " + std::to_string(61 * records.size());
    EXPECT_EQ(std::count(files.log.begin(), files.log.end(), block), 1);
    EXPECT_EQ(std::count(files.log.begin(), files.log.end(), "read 61"), 0);
    const screen_shot& list = screen.shot("read_key");
    EXPECT_EQ(static_cast<int>(listed_names(list).size()), c.listed);
    // The total is the table's record count even where the scan stopped early: with 25 matches it
    // says 28, and the matches stay at the 20 kept.
    EXPECT_EQ(list.trimmed_row(3),
              "Total Records scanned were " + std::to_string(records.size()) +
                  ".   Total Matches found were 20.");
    EXPECT_EQ(screen.shots_at("delay 4000"), c.notice ? 1 : 0);
    if (c.notice) {
      const screen_shot& s = screen.shot("delay 4000");
      EXPECT_EQ(s.trimmed_row(25), std::string(21, ' ') + "  MORE THAN 20 MATCHES FOUND!");
      // The notice is 31 columns wide from column 22, with two blanks at each end, and all of it
      // is inverse.
      EXPECT_TRUE(s.attribute_is(22, 25, 31, attribute_inverse));
      EXPECT_TRUE(s.attribute_is(1, 25, 21, attribute_normal));
      // The list is full while the notice stands: line n is on row n + 4, so the twentieth is on
      // row 24, right above it.
      EXPECT_EQ(s.trimmed_row(24), "Match:20=> M20, K, , ,");
      EXPECT_EQ(s.trimmed_row(3), "Total Records being scanned are 28.");
    }
  }
}

// A match is a match whatever its FILENAME: the list is shown and its
// lines can be picked, but Enter on a line without a name runs no viewer.
TEST_F(TrawlScan, BlankFileNameMatchIsListedAndViewsNothing) {
  struct blank_name {
    const char* what;
    std::vector<entry> records;
    std::vector<std::string> listed;
    std::vector<std::string> viewed;  // with Enter on every line in turn
  };
  // Twenty matches with names and a 21st without: the last must still count as the match that ends
  // the scan, and the list keeps the twenty before it.
  std::vector<entry> twenty_one;
  std::vector<std::string> twenty;
  for (int n = 1; n <= 20; ++n) {
    twenty_one.push_back(entry("M" + std::to_string(n), {"K"}));
    twenty.push_back("M" + std::to_string(n));
  }
  twenty_one.push_back(entry("", {"K"}));
  const blank_name cases[] = {
      {"only match", {entry("", {"K", "B"})}, {""}, {}},
      {"named one follows", {entry("", {"K", "B"}), entry("NAMED", {"K"})}, {"", "NAMED"},
       {"NAMED"}},
      {"named one before", {entry("NAMED", {"K"}), entry("", {"K", "B"})}, {"NAMED", ""},
       {"NAMED"}},
      {"twenty-first", twenty_one, twenty, twenty},
  };
  for (const blank_name& c : cases) {
    SCOPED_TRACE(c.what);
    // An Enter moves the bar one line on, and the Enter on the last line ends the selection. One
    // per listed line therefore visits them all without running out of keys.
    const std::vector<std::uint8_t> enters(c.listed.size(), key_enter);
    const recording_console& screen =
        run_case(keyword_table_image(c.records).bytes, {"K", ""}, enters).screen;
    EXPECT_EQ(screen.shots_at("delay 2000"), 0);
    EXPECT_EQ(listed_names(screen.shot("read_key")), c.listed);
    std::vector<std::string> viewed;
    for (const auto& run : screen.runs) viewed.push_back(run.second);
    EXPECT_EQ(viewed, c.viewed);
    EXPECT_FALSE(screen.keys_ran_out);
    // A line without a name is passed over in silence and not reported as a viewer that could not
    // be started.
    EXPECT_EQ(screen.output.find("Dos error #"), std::string::npos);
  }
  // The blank line as it stands in the list.
  const recording_console& screen =
      run_case(keyword_table_image({entry("", {"K", "B"})}).bytes, {"K", ""}, {key_escape}).screen;
  EXPECT_EQ(screen.shot("read_key").trimmed_row(5), "Match: 1=> , K, B, ,");
}

TEST_F(TrawlScan, MissingKeyFieldIsReportedOnceASearch) {
  const std::vector<field_def> without_key_3 = {
      {"FILENAME", 'C', 12}, {"KEY_1", 'C', 12}, {"KEY_2", 'C', 12}, {"KEY_4", 'C', 12}};
  struct missing {
    std::vector<std::string> typed;
    std::vector<std::string> listed;
  };
  // The third typed word is compared with KEY_3, which the table lacks and which reads as empty. A
  // word given there matches no record, though D stands in KEY_4.
  const missing cases[] = {
      {{"A"}, {"ONE", "TWO"}},
      {{"A", "B"}, {"ONE"}},
      {{"A", "B", "D"}, {}},
  };
  for (const missing& c : cases) {
    SCOPED_TRACE(c.typed.size());
    // The same search twice: each reports once.
    std::vector<std::string> typed = c.typed;
    // Each search needs an empty line of its own to start. The selection between the two ends
    // because no keys are scripted.
    typed.emplace_back();
    typed.insert(typed.end(), c.typed.begin(), c.typed.end());
    typed.emplace_back();
    // Values stand in field order: KEY_4's value is the fourth.
    const trawl_case& r = run_case(
        keyword_table_image({entry("ONE", {"A", "B", "D"}), entry("GONE", {"A"}, '*'),
                             entry("TWO", {"A", "C", "D"})},
                            without_key_3)
            .bytes,
        typed);
    const recording_console& screen = r.screen;
    EXPECT_EQ(screen.shots_at("delay 3000"), 2);  // one per search, at its first record
    const screen_shot& s = screen.shot("delay 3000");
    EXPECT_EQ(s.text_at(25, 12, 27), " ERROR WITH FILE TRAWL.DBF.");
    EXPECT_EQ(s.text_at(34, 14, 12), " Error #515.");
    EXPECT_EQ(s.text_at(26, 16, 32), "Values Not Trawled From Buffer !");
    EXPECT_EQ(s.text_at(28, 18, 23), "Field Name:      KEY_3.");
    // These are the names of the first search, since listed takes the first selection screen.
    EXPECT_EQ(r.listed(), c.listed);
  }
}

TEST_F(TrawlScan, FieldsTheDirectoryLacksAreReportedOnceASearch) {
  std::vector<field_def> lower_case = trawl_fields;
  for (field_def& f : lower_case) {
    std::transform(f.name.begin(), f.name.end(), f.name.begin(),
                   [](char ch) { return static_cast<char>(std::tolower(ch)); });
  }
  std::vector<field_def> unterminated_name = trawl_fields;
  // A descriptor has eleven bytes for the name, and this one leaves no zero byte at the end. The
  // whole text is then the name, and KEY_1 is not found.
  unterminated_name[1].name = "KEY_1ABCDEF";  // all eleven name bytes taken
  // Only 128 descriptors are read: the 129th, KEY_4, is not known.
  std::vector<field_def> many;
  // 124 fillers and the usual five fields make 129. FILENAME is the 125th and KEY_3 the 128th, the
  // last one that is read.
  for (int k = 1; k <= 124; ++k) many.push_back({"F" + std::to_string(k), 'C', 1});
  many.insert(many.end(), trawl_fields.begin(), trawl_fields.end());

  struct lacking {
    const char* what;
    std::vector<field_def> fields;
    std::size_t fillers;  // one-byte fields before FILENAME
    bool terminated;
    std::vector<std::string> reports;  // at the first record; later ones read empty
    std::vector<std::string> listed;
  };
  const lacking cases[] = {
      {"names in lower case", lower_case, 0, true,
       {"515 FILENAME", "515 KEY_1", "515 KEY_2", "515 KEY_3", "515 KEY_4"}, {}},
      {"a name without a zero byte", unterminated_name, 0, true, {"515 KEY_1"}, {}},
      {"129 descriptors", many, 124, true, {"515 KEY_4"}, {"ONE", "TWO"}},
      // The records' bytes are read as further descriptors up to the end.
      {"no terminator", trawl_fields, 0, false, {}, {"ONE", "TWO"}},
  };
  for (const lacking& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<entry> records;
    for (const char* name : {"ONE", "GONE", "TWO"}) {
      std::vector<std::string> values(c.fillers);
      values.insert(values.end(), {name, "A"});
      // An entry takes the first value apart from the rest. With fillers in front that value is an
      // empty filler and not the name, which the layout still puts into FILENAME because values go
      // by position.
      records.push_back(
          entry(values.front(), {values.begin() + 1, values.end()}, name[0] == 'G' ? '*' : ' '));
    }
    tablelib::table_image image;
    image.bytes = keyword_table_image(records, c.fields).bytes;
    if (!c.terminated) {
      // The terminator is the last byte of the header. It is erased and the header length reduced
      // by one as well, so the first record still starts where the header says.
      const std::size_t terminator = image.header_length() - 1u;
      image.bytes.erase(image.bytes.begin() + static_cast<std::ptrdiff_t>(terminator));
      image.set_header_length(static_cast<std::uint16_t>(terminator));
    }
    const trawl_case& r = run_case(image.bytes, {"A"});
    EXPECT_EQ(reports(r.screen), c.reports);
    EXPECT_EQ(r.listed(), c.listed);
  }
}

TEST_F(TrawlScan, FailedRecordReadIsReportedAndTheScanGoesOn) {
  put_table({entry("ONE", {"A"}), entry("TWO", {"A"}), entry("THREE", {"A"})});
  // The block of the three records fails, and so does record 2's read of
  // its own after it: the run's open makes the same reads as the probe's.
  const int open_reads = reads_to_open();
  fs.fail(file_step::read, open_reads + 1, tk_device_error(2));
  fs.fail(file_step::read, open_reads + 3, tk_device_error(2));
  EXPECT_EQ(search({"A"}), (std::vector<std::string>{"ONE", "THREE"}));
  const screen_shot& s = con.shot("delay 3000");
  EXPECT_EQ(s.text_at(25, 12, 27), " ERROR WITH FILE TRAWL.DBF.");
  EXPECT_EQ(s.text_at(34, 14, 12), " Error #152.");
  EXPECT_EQ(s.text_at(26, 16, 21), " - Can`t Get Record! ");
  EXPECT_EQ(s.trimmed_row(18), "");
  // This is the screen during the report for record 2, and ONE is already on it: matches are
  // written as they are found and not after the scan.
  EXPECT_EQ(s.trimmed_row(5), "Match: 1=> ONE, A, , ,");
  // The failed block read is not reported by itself. Its records are read again one at a time, and
  // only the one that fails again counts.
  EXPECT_EQ(con.shots_at("delay 3000"), 1);
}

TEST_F(TrawlScan, RecordsPastTheEndOfTheFileEndTheScan) {
  struct past_the_end {
    const char* what;
    std::uint32_t count;
    std::string tail;  // bytes after the three whole records
    std::vector<std::string> reports;
    // Of single records: those in the file come in one block, and each one
    // past the whole records is read alone, up to the first that delivers
    // nothing.
    int records_read;
    std::vector<std::string> listed;
  };
  // What is left of a fourth record: its flag, FILENAME, KEY_1 and a bit.
  const std::string cut = std::string(" FOUR") + std::string(8, ' ') + "A" + std::string(15, ' ');
  // The scan must not go through the claimed count record by record: it stops at the first read
  // that delivers nothing. With the cut record, record 4 is reported as incomplete and record 5 as
  // absent, which makes two single reads.
  const past_the_end cases[] = {
      {"a million claimed", 1'000'000, "", {"100 record"}, 1, {"ONE", "THREE"}},
      {"the largest count", 0x7FFF'FFFF, "", {"100 record"}, 1, {"ONE", "THREE"}},
      // Reported, and passed over: its bytes are not all there.
      {"the file ends mid-record",
       1'000'000,
       cut,
       {"100 record", "100 record"},
       2,
       {"ONE", "THREE"}},
      // Looks like nothing delivered; it is the last record the file holds.
      {"a cut record of zero bytes", 1'000'000, std::string(10, '\0'), {"100 record"}, 1,
       {"ONE", "THREE"}},
  };
  for (const past_the_end& c : cases) {
    SCOPED_TRACE(c.what);
    tablelib::table_image image =
        keyword_table_image({entry("ONE", {"A"}), entry("TWO", {"B"}), entry("THREE", {"A"})});
    image.set_record_count(c.count);
    // Goes in after the last whole record. The header's count is set by itself, so the tail
    // changes only what the file holds.
    image.bytes.insert(image.bytes.end(), c.tail.begin(), c.tail.end());
    const trawl_case& r = run_case(image.bytes, {"A"});
    const recording_console& screen = r.screen;
    const memory_file_system& files = r.files;
    EXPECT_EQ(reports(screen), c.reports);
    EXPECT_EQ(std::count(files.log.begin(), files.log.end(), "read 61"), c.records_read);
    const std::string total = std::to_string(c.count);
    // The shot is numbered by the reports expected, so this is the screen of the last one.
    const screen_shot& report = screen.shot("delay 3000", static_cast<int>(c.reports.size()));
    EXPECT_EQ(report.trimmed_row(3), "Total Records being scanned are " + total + ".");
    const screen_shot& list = screen.shot("read_key");
    EXPECT_EQ(listed_names(list), c.listed);
    EXPECT_EQ(list.trimmed_row(3), "Total Records scanned were " + total +
                                       ".   Total Matches found were " +
                                       std::to_string(c.listed.size()) + ".");
  }
}

// The interactive scan takes the header's lengths as they stand, unlike the list search, which
// falls back on the length of the fields. It need not find the records, but it has to end after a
// few reads and reports whatever count the header claims.
TEST_F(TrawlScan, DamagedHeaderIsScannedWithinTheFile) {
  using tablelib::table_image;
  struct damaged {
    const char* what;
    // A plain function pointer is enough, because the lambdas below capture nothing.
    void (*damage)(table_image&);
    std::string total;
    std::vector<std::string> reports;
    std::string record_read;  // the log entry of one record read
    // Records read alone: those that lie in the file come in blocks.
    int records_read;
    std::vector<std::string> listed;
  };
  // The count is shown as a signed 32-bit number, so 2^31 becomes -2147483648, and a negative
  // count scans nothing. With a header length of -32768, record 538 would start at 537 times 61
  // less 32768, which is -11, and record 539 at byte 50, the first one inside the file.
  const damaged cases[] = {
      {"count of 2^31", [](table_image& t) { t.set_record_count(0x8000'0000); }, "-2147483648",
       {}, "read 61", 0, {}},
      {"count of 2^32 - 1", [](table_image& t) { t.set_record_count(0xFFFF'FFFF); }, "-1", {},
       "read 61", 0, {}},
      {"header alone", [](table_image& t) { t.bytes.resize(32); }, "3", {"100 record"},
       "read 61", 1, {}},
      // Records read from the start of the file: none begins with a blank.
      {"header length 0", [](table_image& t) { t.set_header_length(0); }, "3", {}, "read 61", 0,
       {}},
      // Taken as -1: record 1 lies before the start, record 2 at byte 60;
      // the scan goes on to the end of the file.
      {"header length 65535",
       [](table_image& t) { t.set_header_length(0xFFFF).set_record_count(1'000'000); },
       "1000000", {"25 record", "100 record", "100 record"}, "read 61", 2, {}},
      // Taken as -32768: one report for the 538 records before the start.
      {"header length 32768",
       [](table_image& t) { t.set_header_length(0x8000).set_record_count(1'000'000); },
       "1000000", {"25 record", "100 record", "100 record"}, "read 61", 2, {}},
      // Every record lies where record 1 does and holds not even its flag.
      {"record length 0",
       [](table_image& t) { t.set_record_length(0).set_record_count(1'000'000); }, "1000000", {},
       "read 0", 1, {}},
      // Records of one byte: each blank is an active record whose fields lie
      // past it, in bytes the read leaves zero.
      {"record length 1",
       [](table_image& t) { t.set_record_length(1).set_record_count(1'000'000); }, "1000000",
       {"100 record"}, "read 1", 1, {}},
      // Taken as -1, the records would run backwards over the header; record
      // 1, cut short by the end of the file, is reported and passed over.
      {"record length 65535",
       [](table_image& t) { t.set_record_length(0xFFFF).set_record_count(1'000'000); },
       "1000000", {"100 record"}, "read 65535", 1, {}},
  };
  for (const damaged& c : cases) {
    SCOPED_TRACE(c.what);
    table_image image =
        keyword_table_image({entry("ONE", {"A"}), entry("TWO", {"B"}), entry("THREE", {"A"})});
    c.damage(image);
    const trawl_case& r = run_case(image.bytes, {"A"});
    const recording_console& screen = r.screen;
    const memory_file_system& files = r.files;
    EXPECT_EQ(reports(screen), c.reports);
    // The log entry carries the record length under test, so a length of 0 is looked for as "read
    // 0" and 65535 as "read 65535".
    EXPECT_EQ(std::count(files.log.begin(), files.log.end(), c.record_read), c.records_read);
    EXPECT_NE(screen.output.find("Total Records being scanned are " + c.total + "."),
              std::string::npos);
    EXPECT_EQ(r.listed(), c.listed);
  }
}

TEST_F(TrawlScan, WideRecordsAreReadWhole) {
  // Wider than the five 12-character fields: the buffer follows the table.
  const std::vector<field_def> wide = {{"FILENAME", 'C', 12}, {"NOTES", 'C', 200},
                                       {"KEY_1", 'C', 100},   {"KEY_2", 'C', 90},
                                       {"KEY_3", 'C', 12},    {"KEY_4", 'C', 12}};
  // Values follow the field order, so the text for NOTES comes before the key words. The record is
  // 427 bytes long with its flag, seven times the usual 61.
  put_table({entry("WIDE.TXT", {std::string(200, 'n'), "ALPHA", std::string(90, 'b'), "C"})},
            wide);
  // KEY_2 holds 90 letters and a word of 12 finds it: the field's value is cut to 12 characters
  // before it is compared and listed.
  EXPECT_EQ(search({"ALPHA", std::string(12, 'b')}), std::vector<std::string>{"WIDE.TXT"});
  EXPECT_EQ(con.shot("read_key").trimmed_row(5),
            "Match: 1=> WIDE.TXT, ALPHA, bbbbbbbbbbbb, C,");
}

TEST_F(TrawlScan, CountsAllRecordsOfALargeTable) {
  // 40000 is more than a signed 16-bit number can hold, so a count kept in one would show up as
  // negative.
  std::vector<entry> records(40000, entry("SOME.TXT", {"X"}));
  // The only match is the last record, so the scan has to go through the whole table to find it.
  records.back() = entry("LAST.TXT", {"K"});
  put_table(records);
  EXPECT_EQ(search({"K"}), std::vector<std::string>{"LAST.TXT"});
  EXPECT_NE(con.output.find("Total Records being scanned are 40000."), std::string::npos);
  EXPECT_EQ(con.shot("read_key").trimmed_row(3),
            "Total Records scanned were 40000.   Total Matches found were 1.");
}

TEST_F(TrawlSelection, ShowsTotalsListAndHighlightBar) {
  put_table({entry("F1", {"K"}), entry("NO", {"X"}), entry("F2", {"K"}), entry("F3", {"K"})});
  EXPECT_EQ(search({"K"}), (std::vector<std::string>{"F1", "F2", "F3"}));
  const screen_shot& s = con.shot("read_key");
  EXPECT_EQ(s.trimmed_row(3), "Total Records scanned were 4.   Total Matches found were 3.");
  EXPECT_EQ(s.text_at(1, 4, 80), double_rule());
  EXPECT_EQ(s.trimmed_row(25), select_footer);
  // The bar is as wide as the line: 11 columns of label, two of name, three for the first key and
  // two for each of the three empty ones, 22 in all. Column 23 is normal again.
  EXPECT_TRUE(s.attribute_is(1, 5, 22, attribute_inverse));  // "Match: 1=> F1, K, , , "
  EXPECT_EQ(s.at(23, 5).attribute, attribute_normal);
  EXPECT_EQ(inverse_rows(s), std::vector<int>{5});
  EXPECT_EQ(s.text_at(5, 1, static_cast<int>(banner.size())), banner);
}

TEST_F(TrawlSelection, KeysMoveTheHighlight) {
  // An extended key arrives as two codes, a 0 and then its own, and each of them is one key read.
  constexpr std::uint8_t ext = 0;
  using namespace extended_key;
  struct moving {
    const char* what;
    std::vector<std::uint8_t> keys;  // before the Enter
    int line;
  };
  // The page keys move by one line like the arrows, and a move past either end leaves the bar
  // where it is. The last case mixes in keys without a meaning here; only its leading down arrow
  // counts.
  const moving cases[] = {
      {"none", {}, 1},
      {"down", {ext, down}, 2},
      {"page down twice", {ext, page_down, ext, page_down}, 3},
      {"end", {ext, end}, 5},
      {"end then home", {ext, end, ext, home}, 1},
      {"end then up", {ext, end, ext, up}, 4},
      {"end then page up", {ext, end, ext, page_up}, 4},
      {"home on the first", {ext, home}, 1},
      {"up on the first", {ext, up}, 1},
      {"page up on the first", {ext, page_up}, 1},
      {"down past the last", {ext, end, ext, down}, 5},
      {"page down past the last", {ext, end, ext, page_down}, 5},
      {"end on the last", {ext, end, ext, end}, 5},
      {"other keys", {ext, down, 'a', ' ', 8, 9, ext, 75, ext, 77, ext, 59, 'P'}, 2},
  };
  for (const moving& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> keys = c.keys;
    // The Enter shows which line the bar is on by what it views. The Escape then ends the
    // selection, unless the Enter was on the last line and has already ended it.
    keys.insert(keys.end(), {key_enter, key_escape});
    const recording_console& screen =
        run_case(keyword_table_image({entry("F1", {"K"}), entry("F2", {"K"}), entry("F3", {"K"}),
                                      entry("F4", {"K"}), entry("F5", {"K"})})
                     .bytes,
                 {"K"}, keys)
            .screen;
    ASSERT_EQ(screen.runs.size(), 1u);
    EXPECT_EQ(screen.runs[0].first, "PAGER.COM");
    EXPECT_EQ(screen.runs[0].second, "F" + std::to_string(c.line));
    // The screen at the Enter: one bar, on the line viewed.
    const int enter_read = static_cast<int>(c.keys.size()) + 1;
    EXPECT_EQ(inverse_rows(screen.shot("read_key", enter_read)), std::vector<int>{4 + c.line});
  }
}

TEST_F(TrawlSelection, EnterViewsAndComesBackOneLineFurther) {
  put_table({entry("F1", {"K"}), entry("F2", {"K"}), entry("F3", {"K"}), entry("F4", {"K"}),
             entry("F5", {"K"})});
  // Lines and keys are separate queues: the empty line queued further down still follows the K
  // directly and starts the scan.
  con.type_line("K");
  con.press_extended(extended_key::down);
  con.press_extended(extended_key::down);
  con.type_keys({key_enter, key_enter, key_enter});
  con.type_line("");
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(con.runs.size(), 3u);
  EXPECT_EQ(con.runs[0], (std::pair<std::string, std::string>{"PAGER.COM", "F3"}));
  EXPECT_EQ(con.runs[1].second, "F4");
  EXPECT_EQ(con.runs[2].second, "F5");
  // Two arrows of two codes each and three Enters make seven reads. An eighth would mean that the
  // list stayed up after its last line was viewed.
  EXPECT_EQ(con.key_reads, 7);  // the last Enter ends the selection
  EXPECT_FALSE(con.keys_ran_out);

  const auto run_at = std::find(con.events.begin(), con.events.end(), "run PAGER.COM|F3");
  ASSERT_NE(run_at, con.events.end());
  // The vectors are swapped before the viewer runs and swapped back after it. The flush comes in
  // between, so pending screen output is out before another program writes to the screen.
  EXPECT_EQ(std::vector<std::string>(run_at - 2, run_at + 2),
            (std::vector<std::string>{"swap_vectors", "flush", "run PAGER.COM|F3",
                                      "swap_vectors"}));
  // Reads 1 to 4 are the arrows and 5 the first Enter. At 6 the whole screen has been drawn again
  // and the bar is on F4, which is row 8.
  const screen_shot& back = con.shot("read_key", 6);  // after the first view
  EXPECT_EQ(inverse_rows(back), std::vector<int>{8});
  EXPECT_EQ(back.text_at(5, 1, static_cast<int>(banner.size())), banner);
  EXPECT_EQ(back.trimmed_row(25), select_footer);
  EXPECT_EQ(listed_names(back), (std::vector<std::string>{"F1", "F2", "F3", "F4", "F5"}));
  // The key-word screen follows at once.
  EXPECT_EQ(con.shot("read_line", 3).trimmed_row(3),
            std::string(19, ' ') + "Please enter the 1st key word:");
}

TEST_F(TrawlSelection, EscapeEndsWithoutViewing) {
  put_table({entry("F1", {"K"}), entry("F2", {"K"})});
  con.type_line("K");
  con.press_extended(extended_key::down);
  con.type_keys({key_escape});
  con.type_line("");
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(con.runs.empty());
  EXPECT_FALSE(con.keys_ran_out);
  const screen_shot& end = con.shot("clear", 3);  // the clear that ends the selection
  EXPECT_EQ(end.trimmed_row(25), select_footer);
  // Two codes for the arrow and one for Escape, which ends the selection at once without another
  // read.
  EXPECT_EQ(con.key_reads, 3);
  EXPECT_EQ(con.output.find("Dos error #"), std::string::npos);
}

TEST_F(TrawlSelection, MissingViewerIsReportedWhenTheSelectionEnds) {
  put_table({entry("F1", {"K"}), entry("F2", {"K"})});
  con.type_line("K");
  // Both runs answer with error 2. The bar still moves on after the first, as though the file had
  // been viewed, and the report waits until the list is left.
  con.script_run_errors({2, 2});
  con.type_keys({key_enter, key_enter});
  con.type_line("");
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(con.runs.size(), 2u);
  EXPECT_EQ(con.runs[1].second, "F2");
  EXPECT_EQ(inverse_rows(con.shot("read_key", 2)), std::vector<int>{6});
  // Written on the cleared screen and left there for three seconds, then
  // covered by the key-word screen.
  const screen_shot& end = con.shot("delay 3000");
  EXPECT_EQ(end.trimmed_row(1), "Dos error #2");
  EXPECT_EQ(end.trimmed_row(2), "Couldn't find the PAGER program");
  EXPECT_EQ(end.trimmed_row(3), "");
  EXPECT_NE(con.output.find("Dos error #2\nCouldn't find the PAGER program\n\n"),
            std::string::npos);
  const auto pause = std::find(con.events.begin(), con.events.end(), "delay 3000");
  ASSERT_NE(pause, con.events.end());
  // The clear must come after the pause and not before it, or the report would be gone before it
  // could be read.
  EXPECT_EQ(*std::next(pause), "clear");
}

TEST_F(TrawlSelection, RunsTheViewerOfTheDirectoryOrTheOneInstalledWithTrawl) {
  struct finding {
    const char* what;
    std::vector<std::string> viewers;  // files beside the table
    std::string program_directory;
    std::string run;
  };
  // The places are tried in order: the working directory in any case of the name, then
  // ../libexec/trawl seen from the program's directory, then that directory itself. If none has
  // the viewer, or no directory is known, the bare name is run and the failed run makes the
  // report.
  const finding cases[] = {
      {"the working directory's", {"PAGER.COM", "/opt/t/libexec/trawl/PAGER.COM"}, "/opt/t/bin",
       "PAGER.COM"},
      {"its name in any case", {"pager.com"}, "/opt/t/bin", "pager.com"},
      {"the installed one", {"/opt/t/libexec/trawl/PAGER.COM", "/opt/t/bin/PAGER.COM"},
       "/opt/t/bin", "/opt/t/bin/../libexec/trawl/PAGER.COM"},
      {"the one beside trawl", {"/b/bin/PAGER.COM"}, "/b/bin", "/b/bin/PAGER.COM"},
      {"none: the run reports it", {}, "/opt/t/bin", "PAGER.COM"},
      {"nowhere else known", {"/opt/t/libexec/trawl/PAGER.COM"}, "", "PAGER.COM"},
  };
  for (const finding& c : cases) {
    SCOPED_TRACE(c.what);
    // Builds its own files and console because run_case calls run_trawl without a program
    // directory.
    memory_file_system files;
    tablelib::use_file_system use(files);
    files.files["TRAWL.DBF"] = keyword_table_image({entry("F1", {"K"})}).bytes;
    // The memory files have no directories: the installed viewer is found
    // under the name trawl asks for.
    for (std::string name : c.viewers) {
      const std::size_t installed = name.find("/libexec/");
      // Turns /opt/t/libexec/trawl/PAGER.COM into /opt/t/bin/../libexec/trawl/PAGER.COM. The names
      // are compared as plain text, so a path that means the same would not be found.
      if (installed != std::string::npos) name.insert(installed, "/bin/..");
      // An empty file will do: the program only looks for the name, and the recording console
      // notes the run without starting anything.
      files.files[name] = {};
    }
    recording_console screen;
    screen.type_line("K");
    screen.type_line("");
    screen.type_keys({key_enter});
    screen.type_line("");
    EXPECT_EQ(run_trawl(screen, c.program_directory), 0);
    ASSERT_EQ(screen.runs.size(), 1u);
    EXPECT_EQ(screen.runs[0], (std::pair<std::string, std::string>{c.run, "F1"}));
  }
}

// The environment variable for one test, as it was afterwards.
class scoped_environment {
 public:
  scoped_environment(const char* name, const char* value) : name_(name) {
    // The value is copied at once, since the pointer from getenv may not survive the setenv below.
    if (const char* was = std::getenv(name)) was_ = was;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~scoped_environment() {
    if (was_) {
      ::setenv(name_, was_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time when it is destroyed, perhaps over a newer
  // value.
  scoped_environment(const scoped_environment&) = delete;
  scoped_environment& operator=(const scoped_environment&) = delete;

 private:
  // Kept as a pointer and not copied, so the name must outlive the object; string literals do.
  const char* name_;
  // Empty if the variable was not set, which differs from set to nothing: one is restored by
  // unsetting it, the other by an empty value.
  std::optional<std::string> was_;
};

TEST_F(TrawlSelection, RunsTheUsersViewerWhenTheDirectoryHasNone) {
  struct choice {
    const char* what;
    const char* trawl_viewer;  // null: unset
    bool viewer_in_directory;
    std::vector<std::string> command;  // run with the search path; else
    std::string run;                   // the program file run
  };
  const choice cases[] = {
      {"its words and the file's name", "less -R", false, {"less", "-R", "F1"}, ""},
      {"quoted as in a shell", R"('my viewer' --x=\\\ y)", false,
       {"my viewer", R"(--x=\ y)", "F1"}, ""},
      {"the directory's comes first", "less -R", true, {}, "PAGER.COM"},
      {"unset: the installed one", nullptr, false, {}, "/b/bin/PAGER.COM"},
      {"empty: the installed one", "", false, {}, "/b/bin/PAGER.COM"},
      {"blanks: the installed one", "  ", false, {}, "/b/bin/PAGER.COM"},
  };
  for (const choice& c : cases) {
    SCOPED_TRACE(c.what);
    // Both variables are restored at the end of each pass, so one case does not set the stage for
    // the next.
    const scoped_environment trawl_viewer("TRAWL_VIEWER", c.trawl_viewer);
    // Never read: the viewer of every other program is not trawl's.
    const scoped_environment pager("PAGER", "more");
    memory_file_system files;
    tablelib::use_file_system use(files);
    files.files["TRAWL.DBF"] = keyword_table_image({entry("F1", {"K"})}).bytes;
    files.files["/b/bin/PAGER.COM"] = {};
    if (c.viewer_in_directory) files.files["PAGER.COM"] = {};
    recording_console screen;
    screen.type_line("K");
    screen.type_line("");
    screen.type_keys({key_enter});
    screen.type_line("");
    EXPECT_EQ(run_trawl(screen, "/b/bin"), 0);
    if (c.command.empty()) {
      EXPECT_TRUE(screen.commands.empty());
      ASSERT_EQ(screen.runs.size(), 1u);
      EXPECT_EQ(screen.runs[0], (std::pair<std::string, std::string>{c.run, "F1"}));
    } else {
      EXPECT_TRUE(screen.runs.empty());
      ASSERT_EQ(screen.commands.size(), 1u);
      EXPECT_EQ(screen.commands[0], c.command);
    }
    EXPECT_EQ(screen.output.find("Dos error"), std::string::npos);
  }
}

TEST_F(TrawlSelection, UsersViewerWithAQuoteNeverClosedCannotStart) {
  const scoped_environment trawl_viewer("TRAWL_VIEWER", "'less -R");
  put_table({entry("F1", {"K"})});
  con.type_line("K");
  con.type_keys({key_enter});
  con.type_line("");
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(con.runs.empty());
  EXPECT_TRUE(con.commands.empty());
  // The setting cannot be split into words, so the start is tried with an empty command and fails.
  // It is reported as a viewer not found, and no other viewer is run in its place.
  EXPECT_NE(std::find(con.events.begin(), con.events.end(), "command "), con.events.end());
  EXPECT_NE(con.output.find("Dos error #2\nCouldn't find the PAGER program\n\n"),
            std::string::npos);
}

// A table written on DOS names a file copied to Linux, whose name is now
// UTF-8: where the stored bytes name no file, the name's text does.
TEST_F(TrawlSelection, HandsTheViewerTheNamesTextWhenItsBytesNameNoFile) {
  struct naming {
    const char* what;
    std::vector<std::string> files;
    std::string tail;
  };
  // The stored bytes are tried first, then the text they stand for, then that text ignoring case.
  // With no file at all the viewer is given the stored bytes, whereas a pick hands on the text.
  const naming cases[] = {
      {"the bytes name a file", {"CAF\x90.TXT", "CAFÉ.TXT"}, "CAF\x90.TXT"},
      {"the text names it", {"CAFÉ.TXT"}, "CAFÉ.TXT"},
      {"the text ignoring case", {"cafÉ.txt"}, "cafÉ.txt"},
      {"neither: the bytes", {}, "CAF\x90.TXT"},
  };
  for (const naming& c : cases) {
    SCOPED_TRACE(c.what);
    const recording_console& screen =
        run_case(keyword_table_image({entry("CAF\x90.TXT", {"K"})}).bytes, {"K", ""},
                 {key_enter}, [&](memory_file_system& files) {
                   for (const std::string& name : c.files) files.files[name] = {};
                 })
            .screen;
    ASSERT_EQ(screen.runs.size(), 1u);
    EXPECT_EQ(screen.runs[0].second, c.tail);
  }
}

TEST_F(TrawlSelection, NameBeginningWithADashReachesTheViewerAsAPath) {
  struct naming {
    const char* stored;
    std::vector<std::string> files;
    std::string tail;
  };
  // The prefix keeps the viewer from taking the name for an option. It is added after the search
  // for the file, so -notes.txt first becomes -NOTES.TXT, and it does not depend on the file being
  // there. A dash further inside the name needs none.
  const naming cases[] = {
      {"--help", {"--help"}, "./--help"},
      {"-notes.txt", {"-NOTES.TXT"}, "./-NOTES.TXT"},
      {"-", {}, "./-"},
      {"a-b", {}, "a-b"},
  };
  for (const naming& c : cases) {
    SCOPED_TRACE(c.stored);
    const recording_console& screen =
        run_case(keyword_table_image({entry(c.stored, {"K"})}).bytes, {"K", ""}, {key_enter},
                 [&](memory_file_system& files) {
                   for (const std::string& name : c.files) files.files[name] = {};
                 })
            .screen;
    ASSERT_EQ(screen.runs.size(), 1u);
    EXPECT_EQ(screen.runs[0].second, c.tail);
    // The list shows the name as stored.
    EXPECT_EQ(listed_names(screen.shot("read_key")), std::vector<std::string>{c.stored});
  }
}

TEST_F(TrawlSelection, HandsTheViewerTheFileTheNameFindsIgnoringCase) {
  struct naming {
    const char* what;
    std::vector<std::string> files;
    std::string tail;
  };
  // The exact name wins over any other spelling. Two files that differ from it only in case leave
  // the choice open, so the stored name is handed on and no guess is made.
  const naming cases[] = {
      {"the name as stored", {"NOTES.TXT", "notes.txt"}, "NOTES.TXT"},
      {"the one file of another case", {"notes.txt"}, "notes.txt"},
      {"two of other cases: the name as stored", {"notes.txt", "Notes.txt"}, "NOTES.TXT"},
      {"no such file: the name as stored", {}, "NOTES.TXT"},
  };
  for (const naming& c : cases) {
    SCOPED_TRACE(c.what);
    memory_file_system files;
    tablelib::use_file_system use(files);
    files.files["TRAWL.DBF"] = keyword_table_image({entry("NOTES.TXT", {"K"})}).bytes;
    for (const std::string& name : c.files) files.files[name] = {};
    recording_console screen;
    screen.type_line("K");
    screen.type_line("");
    screen.type_keys({key_enter});
    screen.type_line("");
    EXPECT_EQ(run_trawl(screen), 0);
    ASSERT_EQ(screen.runs.size(), 1u);
    EXPECT_EQ(screen.runs[0].second, c.tail);
  }
}

// A FILENAME field wider than 12 holds whole names: the list keeps its
// layout and shows the first twelve characters, the viewer gets them all.
TEST_F(TrawlSelection, WideFileNameFieldHandsTheViewerTheWholeName) {
  struct long_name {
    std::string stored;
    std::string listed;
    std::string tail;
  };
  const long_name cases[] = {
      {"a very long name.txt", "Match: 1=> a very long , K, , ,", "a very long name.txt"},
      {"sub/dir/\u00d6lwechsel.txt", "Match: 1=> sub/dir/\u00d6lwe, K, , ,",
       "sub/dir/\u00d6lwechsel.txt"},
      {std::string(254, 'n'), "Match: 1=> nnnnnnnnnnnn, K, , ,", std::string(254, 'n')},
  };
  std::vector<field_def> fields = trawl_fields;
  // Changes a copy, so the other tests keep the field of 12. The width has to hold the longest
  // name of the cases, which has 254 characters.
  fields[0].width = 254;
  for (const long_name& c : cases) {
    SCOPED_TRACE(c.listed);
    const recording_console& screen =
        run_case(keyword_table_image({entry(c.stored, {"K"})}, fields).bytes, {"K", ""},
                 {key_enter},
                 [&](memory_file_system& files) { files.files[c.tail] = {}; })
            .screen;
    EXPECT_EQ(screen.shot("read_key").trimmed_row(5), c.listed);
    ASSERT_EQ(screen.runs.size(), 1u);
    EXPECT_EQ(screen.runs[0].second, c.tail);
  }
}

class TrawlPick : public trawl_fixture {
 protected:
  // Starts with a text that no table here holds, so a pick that leaves it alone can be told from
  // one that clears it.
  std::string picked = "none yet";
};

TEST_F(TrawlPick, EnterHandsTheHighlightedNameOnInsteadOfViewingIt) {
  put_table({entry("F1", {"K"}), entry("F2", {"K"}), entry("F3", {"K"})});
  con.type_lines({"K", ""});
  con.press_extended(extended_key::down);
  con.type_keys({key_enter});
  // No empty line is scripted for another search: the pick returns from the list itself and not
  // through the first prompt.
  EXPECT_EQ(pick_with_trawl(con, picked), 0);
  EXPECT_EQ(picked, "F2");
  EXPECT_TRUE(con.runs.empty());
  // The caller ends the program once it has written the name.
  EXPECT_EQ(con.exit_code, std::nullopt);
  EXPECT_EQ(con.events.back(), "clear");
  EXPECT_EQ(fs.open_files(), 0);
  // Not even the closing pause of 500 is made, so the caller gets the name without waiting.
  EXPECT_TRUE(con.delays.empty());
  EXPECT_FALSE(con.keys_ran_out);
}

TEST_F(TrawlPick, ListSaysEnterPicksAndIsOtherwiseTheViewingList) {
  // Plays the same session as a pick or as a viewing run and returns copies of the screen and its
  // bar, because the console that owns the shots ends with the call.
  const auto list_of = [](bool picking) {
    memory_file_system files;
    tablelib::use_file_system use(files);
    files.files["TRAWL.DBF"] = keyword_table_image({entry("F1", {"K"}), entry("F2", {"K"})}).bytes;
    recording_console screen;
    screen.type_lines({"K", ""});
    screen.press_extended(extended_key::down);
    screen.type_keys({key_escape});
    screen.type_line("");
    std::string name;
    // The two runs give different codes after Escape, which are no concern here, so they are
    // dropped.
    static_cast<void>(picking ? pick_with_trawl(screen, name) : run_trawl(screen, ""));
    return std::pair{screen.shot("read_key", 3), inverse_rows(screen.shot("read_key", 3))};
  };
  const auto [picking, picking_bar] = list_of(true);
  const auto [viewing, viewing_bar] = list_of(false);
  EXPECT_EQ(picking.trimmed_row(25),
            "PRESS HOME, END, UP/DOWN ARROW TO SELECT: <RTN> TO PICK: <ESC> TO EXIT!");
  EXPECT_EQ(viewing.trimmed_row(25), select_footer);
  // Row 25 is left out: the footer's wording is the one difference allowed between the two lists.
  for (int row = 1; row <= 24; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(picking.trimmed_row(row), viewing.trimmed_row(row));
  }
  EXPECT_EQ(picking_bar, viewing_bar);
  EXPECT_EQ(picking_bar, std::vector<int>{6});
}

TEST_F(TrawlPick, HandsOnTheFileTheNameFindsElseItsText) {
  struct naming {
    const char* what;
    std::vector<std::string> files;
    std::string picked;
  };
  // The stored bytes come first and then their text ignoring case, as for the viewer. When neither
  // finds a file, the text in UTF-8 is handed on.
  const naming cases[] = {
      {"the bytes name a file", {"CAF\x90.TXT", "CAF\u00c9.TXT"}, "CAF\x90.TXT"},
      {"the text names one ignoring case", {"caf\u00c9.txt"}, "caf\u00c9.txt"},
      {"none: the text", {}, "CAF\u00c9.TXT"},
  };
  for (const naming& c : cases) {
    SCOPED_TRACE(c.what);
    memory_file_system files;
    // Takes over from the fixture's guard for one pass of the loop and gives way to it again at
    // the end.
    tablelib::use_file_system use(files);
    files.files["TRAWL.DBF"] = keyword_table_image({entry("CAF\x90.TXT", {"K"})}).bytes;
    for (const std::string& name : c.files) files.files[name] = {};
    recording_console screen;
    screen.type_lines({"K", ""});
    screen.type_keys({key_enter});
    EXPECT_EQ(pick_with_trawl(screen, picked), 0);
    EXPECT_EQ(picked, c.picked);
  }
}

TEST_F(TrawlPick, BlankNameIsPassedOverLikeAViewerThatCannotStart) {
  put_table({entry("", {"K"}), entry("F2", {"K"})});
  con.type_lines({"K", ""});
  // The first Enter is on the line without a name and only moves the bar; the second picks F2 on
  // row 6.
  con.type_keys({key_enter, key_enter});
  EXPECT_EQ(pick_with_trawl(con, picked), 0);
  EXPECT_EQ(picked, "F2");
  EXPECT_EQ(inverse_rows(con.shot("read_key", 2)), std::vector<int>{6});
}

TEST_F(TrawlPick, EndsWithOneWhenNothingIsPicked) {
  struct unpicked {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::uint8_t> keys;
    bool table = true;
  };
  // Leaving the list or finding nothing leads back to the key words, so those cases need one more
  // empty line to end. Without a table no line is read at all.
  const unpicked cases[] = {
      {"Enter alone at the first key word", {""}, {}},
      {"nothing found", {"X", "", ""}, {}},
      {"the list left with Esc", {"K", "", ""}, {key_escape}},
      {"no table", {}, {}, false},
  };
  for (const unpicked& c : cases) {
    SCOPED_TRACE(c.what);
    memory_file_system files;
    tablelib::use_file_system use(files);
    if (c.table) files.files["TRAWL.DBF"] = keyword_table_image({entry("F1", {"K"})}).bytes;
    recording_console screen;
    screen.type_lines(c.lines);
    for (const std::uint8_t key : c.keys) screen.type_keys({key});
    EXPECT_EQ(pick_with_trawl(screen, picked), 1);
    // Without a pick there is nothing for the caller to write, so the console is ended here with
    // the code returned, unlike after a successful pick.
    EXPECT_EQ(screen.exit_code, 1);
    EXPECT_EQ(picked, "");
    EXPECT_TRUE(screen.runs.empty());
    EXPECT_EQ(files.open_files(), 0);
  }
}

}  // namespace
