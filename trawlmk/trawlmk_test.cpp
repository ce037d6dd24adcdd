/*
 * Runs the table creator and its options against files, a console, streams and a file look-up that
 * live in memory, and compares whole table images, exact messages, exit codes and the log of file
 * steps. creator_run drives the program without arguments, options_run drives it with them. A test
 * prepares the files and plans any fault first, then calls run(), which puts the memory files in
 * use for the length of the call. Expected tables are built apart from the program by the image
 * helpers, and options_run keeps the files as they were before the run to build them from.
 */
#include "trawlmk/trawlmk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/fake_console.h"
#include "console/fake_standard_streams.h"
#include "tablelib/dbf_format.h"
#include "tablelib/files.h"
#include "tablelib/memory_files.h"
#include "tablelib/status_printer.h"
#include "tablelib/table_image.h"
#include "tablelib/tablelib.h"
#include "testing/file_faults.h"
#include "testing/keyword_table_image.h"
#include "trawlmk/file_lookup.h"

namespace {

using console_testing::fake_console;
using console_testing::fake_standard_streams;
using tablelib::file_step;
using tablelib::memory_file_system;

// The first thing the creator prints, also when it fails later; the expected console text of a
// creator run therefore begins with it.
const std::string title = " CREATING TRAWL.DBF \n";

// TRAWL.DBF as it must come out, dated 9 March 2024: five character fields
// of width 12, no records, the terminator and five end-of-file marks.
memory_file_system::bytes expected_table() {
  // The year is counted from 1900, as the header of a table stores it: 124 is 2024. Tests that
  // compare with this image set the console's date to the same day.
  return test_support::new_keyword_table_image().set_date(124, 3, 9).bytes;
}

// The creator without arguments and without streams, on its own files and console. Both are public
// so that a test can put files in place or plan a failure before run() and look at what is left
// after it.
struct creator_run {
  int run() {
    // The memory files are in use just until run() returns. A test that calls run_trawlmk itself
    // has to make such an object of its own first.
    tablelib::use_file_system use{files};
    return run_trawlmk(con);
  }

  memory_file_system files;
  fake_console con;
};

// A table of records as another tool leaves it.
memory_file_system::bytes table_of_records() {
  return test_support::keyword_table_image({{"NOTES.TXT"}, {"PLAN.TXT"}}).bytes;
}

// TRAWL.BAK holds `kept`, or there is none; no half-made copy is left.
void expect_copy(const memory_file_system& files,
                 const std::optional<memory_file_system::bytes>& kept) {
  if (kept) {
    // ASSERT leaves this helper at once when the copy is missing; without it, at() below would
    // throw and hide the reason. The caller goes on after such a failure.
    ASSERT_TRUE(files.files.contains("TRAWL.BAK"));
    EXPECT_EQ(files.files.at("TRAWL.BAK"), *kept);
  } else {
    EXPECT_FALSE(files.files.contains("TRAWL.BAK"));
  }
  // The copy is written under this name and renamed to TRAWL.BAK when it is whole, so a leftover
  // means that a run stopped halfway without cleaning up.
  EXPECT_FALSE(files.files.contains("TRAWL.BAK.$$$"));
  EXPECT_EQ(files.open_files(), 0);
}

// Whatever TRAWL.DBF was before, the run ends with the same new table. The cases differ in whether
// the old bytes are worth a copy: a missing file, a file of no length and a table without records
// are not, and anything else is, even when it is not a table.
TEST(Trawlmk, CreatesTheKeywordTableKeepingWhatItReplaces) {
  struct create_case {
    const char* label;
    std::optional<memory_file_system::bytes> existing;  // none: no file before
    std::optional<memory_file_system::bytes> older_copy;
    bool kept;  // TRAWL.BAK is then what TRAWL.DBF was
  };
  const memory_file_system::bytes empty_table = expected_table();
  memory_file_system::bytes other_empty_table = empty_table;
  // 32 bytes of header, five field descriptors of 32 and the terminator make 193; one mark brings
  // it to 194, where expected_table() has 198. The difference in marks must not make an empty
  // table count as one that holds something.
  other_empty_table.resize(194);  // one end-of-file mark, as other tools write
  memory_file_system::bytes count_of_zero = table_of_records();
  // The count is 2, so clearing its low byte makes it 0 while both records still stand after the
  // header. A creator that trusted the count alone would throw them away without a copy.
  count_of_zero[tablelib::dbf::record_count_at] = 0;
  memory_file_system::bytes cut_in_its_directory = empty_table;
  // 100 bytes hold the header of 32 and two whole descriptors, which is 96, and four bytes of the
  // third. Such a file cannot be read as a table, so it is kept.
  cut_in_its_directory.resize(100);
  const memory_file_system::bytes older(300, 0x42);
  // In the rows with an older copy, `kept` decides its fate: false leaves the older bytes in
  // TRAWL.BAK, true replaces them with what TRAWL.DBF held.
  const create_case cases[] = {
      {"no file before", std::nullopt, std::nullopt, false},
      {"zero length", memory_file_system::bytes{}, std::nullopt, false},
      {"empty table", empty_table, std::nullopt, false},
      {"empty table of another tool", other_empty_table, std::nullopt, false},
      {"empty table, older copy left alone", empty_table, older, false},
      {"table with records", table_of_records(), std::nullopt, true},
      {"records the header does not count", count_of_zero, std::nullopt, true},
      {"table cut inside its directory", cut_in_its_directory, std::nullopt, true},
      {"another file", memory_file_system::bytes(1000, 0xAB), std::nullopt, true},
      {"older copy replaced", table_of_records(), older, true},
      {"larger than one step of the copy", memory_file_system::bytes(40000, 0x20), std::nullopt,
       true},
  };
  for (const create_case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new run for each case, since files, console output and the step log would otherwise carry
    // over into the next one.
    creator_run r;
    r.con.set_date({2024, 3, 9});
    if (c.existing) r.files.files["TRAWL.DBF"] = *c.existing;
    if (c.older_copy) r.files.files["TRAWL.BAK"] = *c.older_copy;

    EXPECT_EQ(r.run(), 0);

    EXPECT_EQ(r.con.output, title + " TRAWL.DBF Successfully Created.\n");
    // Success does not wait for the user; the failing runs further down read one line.
    EXPECT_EQ(r.con.line_reads, 0);
    EXPECT_EQ(r.con.exit_code, 0);
    EXPECT_EQ(r.files.files["TRAWL.DBF"], expected_table());
    // When nothing was worth keeping, TRAWL.BAK must be what it was before: the older copy, or no
    // file at all.
    expect_copy(r.files, c.kept ? c.existing : c.older_copy);
  }
}

// Under the adders' lock, the copy is whole on the disk, under its own
// name, before the new table is written beside the old one, put on the
// disk and renamed over it; the old one is never emptied in place.
TEST(Trawlmk, CopiesThenWritesBesideAndRenamesUnderTheLock) {
  // The order is read from the log of file steps. The comparisons form a chain, so a step that is
  // missing breaks one of them instead of passing unseen.
  creator_run r;
  r.files.files["TRAWL.DBF"] = table_of_records();

  EXPECT_EQ(r.run(), 0);

  const auto step = [&](const std::string& name) {
    // The index of the first such step, or the size of the log when there is none. On the left of
    // a comparison a missing step is thus larger than any real index, and the comparison fails.
    return std::find(r.files.log.begin(), r.files.log.end(), name) - r.files.log.begin();
  };
  const auto last = [&](const std::string& name) {
    // The index of the last such step. base() points one past the entry found, hence the 1 taken
    // off; a missing step gives -1, which fails on the right of a comparison.
    return std::find(r.files.log.rbegin(), r.files.log.rend(), name).base() -
           r.files.log.begin() - 1;
  };
  // Index 1 is the second step of the run: just one step may come before the lock, so the old
  // table is not read for the copy until the lock is held.
  EXPECT_EQ(r.files.log.at(1), "lock");
  EXPECT_LT(step("sync"), step("rename TRAWL.BAK.$$$ TRAWL.BAK"));
  EXPECT_LT(step("rename TRAWL.BAK.$$$ TRAWL.BAK"), step("create TRAWL.$$$"));
  // The first sync belongs to the copy and the last one to the new table, which is why this line
  // and the next use last() where the first comparison uses step().
  EXPECT_LT(step("create TRAWL.$$$"), last("sync"));
  EXPECT_LT(last("sync"), step("rename TRAWL.$$$ TRAWL.DBF"));
  EXPECT_LT(step("rename TRAWL.$$$ TRAWL.DBF"), last("unlock"));
  // An index equal to the size of the log means that the step is not there: TRAWL.DBF itself is
  // not created anew, it appears through the rename.
  EXPECT_EQ(step("create TRAWL.DBF"), static_cast<std::ptrdiff_t>(r.files.log.size()));
  EXPECT_FALSE(r.files.files.contains("TRAWL.$$$"));
}

// A table copied under another case is the one replaced and kept: one
// table of the name stays, and the run says where the records went.
TEST(Trawlmk, ReplacesATableFoundIgnoringCaseAndSaysWhereItsRecordsAre) {
  struct replace_case {
    const char* label;
    std::string name;
    memory_file_system::bytes existing;
    std::string err;
  };
  const replace_case cases[] = {
      {"records, lower case", "trawl.dbf", table_of_records(),
       "trawlmk: the old trawl.dbf (2 records) is kept as TRAWL.BAK\n"},
      {"one record", "TRAWL.DBF", test_support::keyword_table_image({{"A.TXT"}}).bytes,
       "trawlmk: the old TRAWL.DBF (1 record) is kept as TRAWL.BAK\n"},
      {"empty table, lower case", "trawl.dbf", expected_table(), ""},
      {"another file", "TRAWL.DBF", memory_file_system::bytes(100, 0xAB), ""},
  };
  for (const replace_case& c : cases) {
    SCOPED_TRACE(c.label);
    creator_run r;
    r.con.set_date({2024, 3, 9});
    r.files.files[c.name] = c.existing;
    fake_standard_streams streams;
    tablelib::use_file_system use{r.files};

    // This form takes streams, so the line about kept records can be seen; creator_run calls the
    // one without them.
    EXPECT_EQ(run_trawlmk(r.con, streams), 0);

    EXPECT_EQ(r.con.output, title + " TRAWL.DBF Successfully Created.\n");
    // The line appears when the table was kept and held records. The file of 100 other bytes is
    // kept too, but has no records to count, so nothing is said about it.
    EXPECT_EQ(streams.error, c.err);
    EXPECT_EQ(r.files.files.at("TRAWL.DBF"), expected_table());
    // One file is left when an empty trawl.dbf was replaced: no copy, and the old name is gone.
    // The other three rows leave TRAWL.DBF and TRAWL.BAK, among them the file that is no table,
    // which is copied without a word.
    EXPECT_EQ(r.files.files.size(), c.err.empty() && c.name == "trawl.dbf" ? 1u : 2u);
    if (!c.err.empty()) {
      EXPECT_EQ(r.files.files.at("TRAWL.BAK"), c.existing);
    }
  }
}

// Each step up to the copy put in place fails in turn: when the copy
// cannot be made, the table and an older copy stay as they were, no new
// table is begun, and the run ends as one that cannot create the table.
TEST(Trawlmk, CopyThatCannotBeMadeTouchesNothing) {
  // The last step at which a failure still belongs to the copy. Once it is done, TRAWL.BAK is the
  // new copy and the expectations below would no longer hold.
  const std::string copied = "rename TRAWL.BAK.$$$ TRAWL.BAK";
  const memory_file_system::bytes older(300, 0x42);
  for (const bool with_older_copy : {false, true}) {
    // Fills both the clean run and the failing ones, so that their steps come in the same order up
    // to the fault and an index into the clean log fits both.
    const auto files_before = [&](memory_file_system& files) {
      files.files["TRAWL.DBF"] = table_of_records();
      if (with_older_copy) files.files["TRAWL.BAK"] = older;
    };
    std::vector<std::string> steps;
    {
      creator_run clean;
      files_before(clean.files);
      ASSERT_EQ(clean.run(), 0);
      // The steps to fail are taken from a run that succeeds, not from a list written here, so a
      // step added to the copy later is tried without a change to this test.
      steps = clean.files.log;
    }
    const auto last = std::find(steps.begin(), steps.end(), copied);
    ASSERT_NE(last, steps.end());
    // The limit is included: the rename that puts the copy in place must be able to fail too.
    for (std::size_t i = 0; i <= static_cast<std::size_t>(last - steps.begin()); ++i) {
      const test_support::file_fault* kind = test_support::fault_of(steps[i]);
      // A step without a row in the fault table stops the test here, so that a new kind of step
      // cannot go untried unnoticed. A row may also say that its step cannot fail, and that step
      // is passed over.
      ASSERT_NE(kind, nullptr) << "no fault row for the step " << steps[i];
      if (!kind->can_fail) continue;
      SCOPED_TRACE(testing::Message() << "step " << i + 1 << ' ' << steps[i]
                                      << (with_older_copy ? ", older copy" : ""));
      creator_run r;
      files_before(r.files);
      // fail() counts steps of one kind, while i is a place in the whole log, so it is turned into
      // a place among steps of the same kind. If the fifth step of the log is the second read, the
      // fault is planned for read number 2.
      r.files.fail(kind->step, test_support::nth_of_its_kind(steps, i), kind->status,
                   kind->moved);

      EXPECT_EQ(r.run(), 1);

      // The message of the status that was planned comes first, then the line end of the wait that
      // follows it, then the failure line. The wait is the one line read counted below.
      EXPECT_EQ(r.con.output, title + tk_message(kind->status).str() +
                                  "\n Can`t Create Database. \n");
      EXPECT_EQ(r.con.line_reads, 1);
      EXPECT_EQ(r.con.exit_code, 1);
      EXPECT_EQ(r.files.files.at("TRAWL.DBF"), table_of_records());
      // No trace of the new table in the log: the run stopped at the copy and did not go on to
      // write beside the old table.
      EXPECT_EQ(std::find(r.files.log.begin(), r.files.log.end(), "create TRAWL.$$$"),
                r.files.log.end());
      expect_copy(r.files, with_older_copy ? std::optional(older) : std::nullopt);
    }
  }
}

// Its replacement would be refused: so is the copy, as before there was one.
TEST(Trawlmk, ReadOnlyTableIsNeitherCopiedNorReplaced) {
  creator_run r;
  r.files.files["TRAWL.DBF"] = table_of_records();
  // Set before the run, so the refusal comes from the file itself and not from a planned fault.
  r.files.read_only.insert("TRAWL.DBF");

  EXPECT_EQ(r.run(), 1);

  EXPECT_EQ(r.con.output, title + " File Access Denied \n Can`t Create Database. \n");
  EXPECT_EQ(r.con.exit_code, 1);
  EXPECT_EQ(r.files.files.at("TRAWL.DBF"), table_of_records());
  // One file and no create step: the refusal comes before a copy is begun, not after a half-made
  // one has been cleaned away.
  EXPECT_EQ(r.files.files.size(), 1u);
  EXPECT_EQ(r.files.count(file_step::create), 0);
}

// There is no table before these runs and so no copy to make: the first create and the first
// writes already belong to the new table.
TEST(Trawlmk, FailedCreationShowsTheMessageAndTheFailureLine) {
  struct failure_case {
    file_step step;
    int nth;
    tk_status status;
    std::size_t moved;
    const char* message;
  };
  const failure_case cases[] = {
      {file_step::create, 1, tk_status::access_denied, 0, " File Access Denied "},
      {file_step::write, 1, tk_status::short_write, 10, " Disk Write Error "},
      {file_step::write, 4, tk_status::short_write, 0, " Disk Write Error "},
  };
  for (const failure_case& c : cases) {
    // The label is put together from the status and the number of the step, because two rows share
    // the same message.
    SCOPED_TRACE(testing::PrintToString(c.status) + " at step " + std::to_string(c.nth));
    creator_run r;
    r.files.fail(c.step, c.nth, c.status, c.moved);

    EXPECT_EQ(r.run(), 1);

    EXPECT_EQ(r.con.output, title + c.message + "\n Can`t Create Database. \n");
    EXPECT_EQ(r.con.line_reads, 1);
    EXPECT_EQ(r.con.exit_code, 1);
    // The handles must be given back on the failing paths as well as on the good one.
    EXPECT_EQ(r.files.open_files(), 0);
  }
}

// The second name fails for its small letters. The third definition is wrong in its name, type and
// width, so going on past the second would show another message and wait a second time.
TEST(Trawlmk, StopsAtTheFirstDefinitionThatFailsItsCheck) {
  const trawlmk::detail::field_definition definitions[] = {
      {"NAME", 'C', 10, 0},
      {"bad", 'C', 10, 0},
      {"ALSO BAD", 'X', 0, 0},
  };
  creator_run r;
  // Needed here because run_trawlmk is called directly with other definitions, not through
  // creator_run::run().
  tablelib::use_file_system use{r.files};

  EXPECT_EQ(trawlmk::detail::run_trawlmk(r.con, definitions), 1);

  // One message, one wait, and neither a file nor the failure line.
  EXPECT_EQ(r.con.output, title + " Illegal character in field name \n");
  EXPECT_EQ(r.con.line_reads, 1);
  EXPECT_EQ(r.con.exit_code, 1);
  EXPECT_TRUE(r.files.log.empty());
}

}  // namespace

namespace {

using tablelib::field_def;
namespace dbf = tablelib::dbf;

// The files that names name: every name unless told otherwise. Each name
// asked about is kept.
struct fake_lookup final : trawlmk::detail::file_lookup {
  // The name is noted before the answer is given, so `asked` has the names in the order of the
  // questions, whether found or not. `present` counts only when `everything` is false.
  bool names_a_file(std::string_view name) override {
    asked.emplace_back(name);
    return everything || present.contains(name);
  }
  // A fixed text, so that the message about a missing table can be compared whole.
  std::string working_directory() override { return "/home/ann/notes"; }
  bool everything = true;
  // With std::less<> the set can be searched by a string_view without making a string of it.
  std::set<std::string, std::less<>> present;
  std::vector<std::string> asked;
};

// trawlmk with arguments, on a table of these fields and records (none: no
// table), dated 30 November 2025.
struct options_run {
  // Without arguments this gives a keyword table with one live record, which is the count of 1
  // that a later test looks for. An empty list of fields means no TRAWL.DBF at all.
  explicit options_run(std::vector<field_def> fields = tablelib::keyword_fields(),
                       std::vector<std::string> records = {" OLD.TXT     KITCHEN"}) {
    if (!fields.empty()) table() = tablelib::make_table(fields, records).bytes;
    // The day that table_with() and changed_table() write into their images; a test that sets
    // another date has to build its expected table by other means.
    con.set_date({2025, 11, 30});
  }

  int run(std::vector<std::string_view> arguments) {
    // The files are kept as they stand at the call, so a test changes them before run(), and
    // table_with() is of use only after it. A second run() would overwrite what the first one
    // kept.
    before = files.files;
    tablelib::use_file_system use{files};
    return trawlmk::detail::run_trawlmk(con, arguments, streams, lookup);
  }

  // The index operator makes an empty TRAWL.DBF when there is none. In a test that wants no table,
  // calling this before run() would therefore change what is tried.
  memory_file_system::bytes& table() { return files.files["TRAWL.DBF"]; }
  // The table as it was, with these records after its last one, counted,
  // and dated today.
  memory_file_system::bytes table_with(const std::vector<std::string>& added) {
    // Starts from the image kept by run(), not from the present table. That image must end with
    // its last record: an end-of-file mark already in it would be left standing in front of the
    // added records.
    tablelib::table_image image{before.at("TRAWL.DBF")};
    for (const std::string& record : added) {
      image.bytes.insert(image.bytes.end(), record.begin(), record.end());
    }
    image.bytes.push_back(dbf::end_of_file_mark);
    const std::uint32_t count = dbf::load_u32le(image.bytes, dbf::record_count_at);
    // The new count is the one in the old header plus the records given: 1 and 4 make 5. It is not
    // worked out from the length of the file.
    image.set_record_count(count + static_cast<std::uint32_t>(added.size())).set_date(125, 11, 30);
    return image.bytes;
  }
  // True when the log has a write to any file, so it also tells of a write that put back the same
  // bytes, which comparing the table would miss.
  bool wrote() const {
    return std::any_of(files.log.begin(), files.log.end(),
                       [](const std::string& step) { return step.starts_with("write"); });
  }

  memory_file_system files;
  // The same type as files.files, since run() assigns the one to the other.
  std::map<std::string, memory_file_system::bytes, std::less<>> before;
  fake_console con;
  fake_standard_streams streams;
  fake_lookup lookup;
};

using test_support::keyword_record;

// One record from the command line. The fields are not trimmed at the front, a value may fill its
// 12 bytes to the last, and a dash means standard input only when it stands alone as the file
// name: in the last row it is a key word.
TEST(TrawlmkAdd, AddsTheRecordOfItsArguments) {
  struct add_case {
    const char* label;
    std::vector<std::string_view> arguments;
    test_support::keyword_entry added;
  };
  const add_case cases[] = {
      {"four key words", {"--add", "NOTES.TXT", "KITCHEN", "BREAD", "RYE", "OLD"},
       {"NOTES.TXT", {"KITCHEN", "BREAD", "RYE", "OLD"}}},
      {"leading blanks kept, a value of 12", {"--add", "a name.txt", " LEAD", "TWELVE BYTES"},
       {"a name.txt", {" LEAD", "TWELVE BYTES"}}},
      {"a file name of dashes", {"--add", "-x-", "-"}, {"-x-", {"-"}}},
  };
  for (const add_case& c : cases) {
    SCOPED_TRACE(c.label);
    options_run r;

    EXPECT_EQ(r.run(c.arguments), 0);

    EXPECT_EQ(r.streams.output, "1 record added to TRAWL.DBF.\n");
    // The modes with arguments answer through the streams, and the console shows nothing; it
    // serves just to end the program.
    EXPECT_EQ(r.con.output, "");
    EXPECT_EQ(r.streams.error, "");
    EXPECT_EQ(r.con.exit_code, 0);
    EXPECT_EQ(r.table(), r.table_with({keyword_record(c.added)}));
    // The values came as arguments, so standard input is left unread. A read here would make the
    // program wait at a terminal.
    EXPECT_EQ(r.streams.input_reads, 0);
    EXPECT_EQ(r.files.open_files(), 0);
  }
}

// Lines from any tool: LF or CR LF line ends, the last line with or
// without one.
TEST(TrawlmkAdd, AddsEveryLineOfStandardInputToTheTableFoundIgnoringCase) {
  options_run r;
  // The table is moved to a name in small letters, with no TRAWL.DBF beside it, so the search has
  // to ignore case to find it.
  r.files.files["trawl.dbf"] = r.table();
  r.files.files.erase("TRAWL.DBF");
  r.streams.input =
      "a file.txt\tKITCHEN\tBREAD\n"
      "B.TXT\tK\r\n"
      "C.TXT\tSOUP\t\tHOT\tWINTER\n"
      "LAST.TXT\tX\r";

  EXPECT_EQ(r.run({"--add", "-"}), 0);

  // The answer gives the usual name of the table even though the file found is trawl.dbf.
  EXPECT_EQ(r.streams.output, "4 records added to TRAWL.DBF.\n");
  EXPECT_EQ(r.streams.error, "");
  // table_with() looks for TRAWL.DBF in `before`, so the image is entered there under that name as
  // well.
  r.before["TRAWL.DBF"] = r.before.at("trawl.dbf");
  EXPECT_EQ(r.files.files.at("trawl.dbf"),
            r.table_with({keyword_record({"a file.txt", {"KITCHEN", "BREAD"}}),
                          keyword_record({"B.TXT", {"K"}}),
                          keyword_record({"C.TXT", {"SOUP", "", "HOT", "WINTER"}}),
                          keyword_record({"LAST.TXT", {"X"}})}));
  // Adding to trawl.dbf must not leave a second table under the other spelling.
  EXPECT_FALSE(r.files.files.contains("TRAWL.DBF"));
}

// Empty input is no error for --add: the exit code is 0, where --remove and --rename give 1 when
// nothing matched. The date in the header stays as it was too, since the bytes are compared whole.
TEST(TrawlmkAdd, NoLinesAddNothingAndTouchNoByte) {
  options_run r;
  EXPECT_EQ(r.run({"--add", "-"}), 0);
  EXPECT_EQ(r.streams.output, "0 records added to TRAWL.DBF.\n");
  EXPECT_EQ(r.table(), r.before.at("TRAWL.DBF"));
  EXPECT_FALSE(r.wrote());
}

// A record whose five values a live record holds already is not added
// again, nor one given twice; a deleted record does not count.
TEST(TrawlmkAdd, AddsNoRecordThatIsThereAlready) {
  // Of the five lines, the first matches the live record and the fourth repeats the second: those
  // are the 2 already there. GONE.TXT matches just a deleted record, and the last line has one key
  // word more than OLD.TXT had, so with NEW.TXT that makes 3 added.
  options_run r(tablelib::keyword_fields(),
                {keyword_record({"OLD.TXT", {"KITCHEN"}}),
                 keyword_record({"GONE.TXT", {"K"}, '*'})});
  r.streams.input =
      "OLD.TXT\tKITCHEN\nNEW.TXT\tK\nGONE.TXT\tK\nNEW.TXT\tK\nOLD.TXT\tKITCHEN\tBREAD\n";

  EXPECT_EQ(r.run({"--add", "-"}), 0);

  EXPECT_EQ(r.streams.output, "3 records added to TRAWL.DBF, 2 already there.\n");
  EXPECT_EQ(r.table(), r.table_with({keyword_record({"NEW.TXT", {"K"}}),
                                     keyword_record({"GONE.TXT", {"K"}}),
                                     keyword_record({"OLD.TXT", {"KITCHEN", "BREAD"}})}));

  // The same lines again change nothing.
  const memory_file_system::bytes once = r.table();
  // A fresh run on the table that the first one left: now all five lines find their record, also
  // the repeated one, and the table is not written, not even for its date.
  options_run again;
  again.table() = once;
  again.streams.input = r.streams.input;
  EXPECT_EQ(again.run({"--add", "-"}), 0);
  EXPECT_EQ(again.streams.output, "0 records added to TRAWL.DBF, 5 already there.\n");
  EXPECT_EQ(again.table(), once);
  EXPECT_FALSE(again.wrote());
}

// Each refused line is named once, with the first thing wrong in it and
// its line of standard input; nothing of the input is added, and no byte
// of the table is written.
TEST(TrawlmkAdd, RefusesRecordsThatWouldNotReadBackAndAddsNothing) {
  // Errors are compared whole, which fixes their order, their number and how odd characters are
  // shown. Rows with arguments have no line number in the message and no closing count; rows with
  // lines of input have both.
  struct refusal_case {
    const char* label;
    std::vector<std::string_view> arguments;
    std::string input;
    std::uint8_t language_driver;
    std::string errors;
  };
  const std::string refused_2 = "trawlmk: 2 lines refused, nothing added\n";
  const refusal_case cases[] = {
      {"a key word too long", {"--add", "A.TXT", "OK", "KITCHEN SINKS"}, "", 0,
       "trawlmk: \"KITCHEN SINKS\" is 13 bytes; KEY_2 holds 12\n"},
      {"a character the page lacks", {"--add", "日.TXT", "K"}, "", 0x02,
       "trawlmk: \"日.TXT\" has a character cp850 lacks; FILENAME holds 12 bytes of cp850\n"},
      {"a tab in an argument", {"--add", "A\tB.TXT", "K"}, "", 0,
       "trawlmk: \"A\\tB.TXT\" holds a control character; FILENAME holds 12 bytes of text\n"},
      {"a C1 control", {"--add", "A.TXT", "\u0085K"}, "", 0,
       "trawlmk: \"\\u0085K\" holds a control character; KEY_1 holds 12 bytes of text\n"},
      {"not UTF-8", {"--add", "\xFF.TXT", "K"}, "", 0,
       "trawlmk: \"\\xFF.TXT\" is not UTF-8; FILENAME holds 12 bytes of text\n"},
      {"trailing blanks", {"--add", "A.TXT ", "K"}, "", 0,
       "trawlmk: \"A.TXT \" ends in a blank, which a search and the viewer drop: it would not "
       "read back as given\n"},
      {"no key word in the arguments", {"--add", "A.TXT"}, "", 0,
       "trawlmk: no key word: no search can find this record\n"},
      {"lines, each refusal once with its number", {"--add", "-"},
       "GOOD.TXT\tK\nBAD\x01.TXT\tK \nALSO OK.TXT\tK\nKEY.TXT\tBLANK \n", 0,
       "trawlmk: line 2: \"BAD\\x01.TXT\" holds a control character; FILENAME holds 12 bytes "
       "of text\n"
       "trawlmk: line 4: \"BLANK \" ends in a blank, which a search and the viewer drop: it "
       "would not read back as given\n" + refused_2},
      {"a CR inside a line", {"--add", "-"}, "A.TXT\tK\rX\n", 0,
       "trawlmk: line 1: \"K\\rX\" holds a control character; KEY_1 holds 12 bytes of text\n"
       "trawlmk: 1 line refused, nothing added\n"},
      {"no tab, no key word", {"--add", "-"}, "a.txt NOTES\nB.TXT\t\t\nC.TXT\tK\n", 0,
       "trawlmk: line 1: no tab: the name and the key words are separated by tabs\n"
       "trawlmk: line 2: no key word: no search can find this record\n" + refused_2},
      {"five key words", {"--add", "-"}, "A.TXT\t1\t2\t3\t4\n" "B.TXT\t1\t2\t3\t4\t5\n", 0,
       "trawlmk: line 2: more than four key words\ntrawlmk: 1 line refused, nothing added\n"},
      {"no file name", {"--add", "-"}, "\tKITCHEN\nA.TXT\tK\n\n   \tK\n", 0,
       "trawlmk: line 1: no file name\ntrawlmk: line 3: no file name\n"
       "trawlmk: line 4: no file name\ntrawlmk: 3 lines refused, nothing added\n"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.label);
    options_run r;
    // Written before run(), so the changed byte is part of the image that the table must still
    // equal afterwards.
    r.table()[dbf::language_driver_at] = c.language_driver;
    r.streams.input = c.input;

    EXPECT_EQ(r.run(c.arguments), 2);

    EXPECT_EQ(r.streams.error, c.errors);
    EXPECT_EQ(r.streams.output, "");
    EXPECT_EQ(r.con.exit_code, 2);
    EXPECT_EQ(r.table(), r.before.at("TRAWL.DBF"));
    // Good lines stand before and after refused ones in some rows; no write at all means that the
    // whole input is checked before the first record is added.
    EXPECT_FALSE(r.wrote());
    EXPECT_EQ(r.files.open_files(), 0);
  }
}

// Ten refusals are shown, the rest counted; the last line names the width
// that holds the longest name, whatever else a line was refused for.
TEST(TrawlmkAdd, SaysWhatWouldHoldNamesTooLong) {
  // The closing line is matched by its end, and the number of lines is counted apart, so the ten
  // refusals shown need not be spelled out.
  struct width_case {
    const char* label;
    std::vector<std::string_view> arguments;
    std::string input;
    std::string last_error;
    std::size_t error_lines;
  };
  std::string many;
  // Numbers from 101 to 156 keep these names at one length, 12 + 3 + 4 = 19 bytes, which is too
  // long for a field of 12.
  for (int n = 1; n <= 56; ++n) many += "folder/file " + std::to_string(100 + n) + ".txt\tNOTES\n";
  many += "the longest name of them all, 37.text\tNOT\x01\n";
  // One byte more than widest_file_name, so there is no width to advise and the message gives the
  // limit instead.
  const std::string longer_than_any(255, 'n');
  // 57 refusals less the 10 shown leave 47, and 10 lines with the closing one make 11. An argument
  // gives its one refusal and the closing line, hence 2.
  const width_case cases[] = {
      {"many lines", {"--add", "-"}, many,
       "trawlmk: 57 lines refused (47 not shown), nothing added; the longest name is 37 bytes: "
       "trawlmk --filename-width 37 widens the table and keeps its records",
       11},
      {"the arguments", {"--add", "a very long name.txt", "X"}, "",
       "trawlmk: nothing added; the name is 20 bytes: trawlmk --filename-width 20 widens the "
       "table and keeps its records",
       2},
      {"more than any table holds", {"--add", longer_than_any, "X"}, "",
       "trawlmk: nothing added; the name is 255 bytes, more than a FILENAME can hold (254)", 2},
  };
  for (const width_case& c : cases) {
    SCOPED_TRACE(c.label);
    options_run r;
    r.streams.input = c.input;

    EXPECT_EQ(r.run(c.arguments), 2);

    const std::string& errors = r.streams.error;
    EXPECT_EQ(static_cast<std::size_t>(std::count(errors.begin(), errors.end(), '\n')),
              c.error_lines);
    EXPECT_TRUE(errors.ends_with(c.last_error + "\n")) << errors;
    EXPECT_FALSE(r.wrote());
  }
}

// Warnings do not refuse: the exit code is 0 and 12 + 2 = 14 records are added, although twelve
// names have no file and one record has a blank KEY_1.
TEST(TrawlmkAdd, WarnsOfWhatASearchOrTheViewerCannotFind) {
  options_run r;
  r.lookup.everything = false;
  r.lookup.present = {"HERE.TXT", "Öl.txt"};
  r.table()[dbf::language_driver_at] = 0x02;  // code page 850
  for (int n = 1; n <= 12; ++n) r.streams.input += "GONE" + std::to_string(n) + ".TXT\tK\n";
  r.streams.input += "HERE.TXT\t\tSECOND\nÖl.txt\tK\n";

  EXPECT_EQ(r.run({"--add", "-"}), 0);

  EXPECT_EQ(r.streams.output, "14 records added to TRAWL.DBF.\n");
  std::string warnings =
      "trawlmk: line 13: KEY_1 is blank: only a search for key words in any place finds this "
      "record\n";
  // Ten of the twelve missing names are shown and the other two counted, the same limit as for
  // refused lines.
  for (int n = 1; n <= 10; ++n) {
    warnings += "trawlmk: line " + std::to_string(n) + ": \"GONE" + std::to_string(n) +
                ".TXT\" names no file here; added all the same\n";
  }
  warnings += "trawlmk: 2 more names name no file here\n";
  EXPECT_EQ(r.streams.error, warnings);
  // A name is looked for by its bytes in the table's page, then by its text.
  EXPECT_NE(std::find(r.lookup.asked.begin(), r.lookup.asked.end(), "\x99l.txt"),
            r.lookup.asked.end());
}

// The records are in the table by the time the answer fails to be written, so the exit code is 1
// and not 2, which stands for nothing changed. The message repeats the count, as the answer was
// lost.
TEST(TrawlmkAdd, AStandardOutputThatCannotBeWrittenIsSaidAfterTheAdd) {
  options_run r;
  r.streams.output_fails = true;

  EXPECT_EQ(r.run({"--add", "A.TXT", "K"}), 1);

  EXPECT_EQ(r.streams.error,
            "trawlmk: 1 record added, but standard output could not be written: No space left on "
            "device\n");
  EXPECT_EQ(r.table(), r.table_with({keyword_record({"A.TXT", {"K"}})}));
}

// The page of a .cpg beside the table, else of byte 29, else UTF-8; the
// width counts the bytes in that page.
TEST(TrawlmkAdd, WritesValuesInTheTablesCodePage) {
  struct page_case {
    const char* label;
    const char* cpg;  // null: none
    std::uint8_t language_driver;
    std::string file_name;
    std::string key;
  };
  // The file name has 11 letters. In UTF-8 the first one takes two bytes, so the value fills the
  // 12 of FILENAME exactly; in code page 850 or 1252 it takes one, and a blank is left at the end.
  const page_case cases[] = {
      {"none named: UTF-8", nullptr, 0, "\xC3\x96LWECHSEL.T", "\xC3\x84RGER"},
      {"byte 29: code page 850", nullptr, 0x02, "\x99LWECHSEL.T", "\x8ERGER"},
      {"a .cpg wins over byte 29", "1252", 0x02, "\xD6LWECHSEL.T", "\xC4RGER"},
      {"a .cpg naming UTF-8", "UTF-8\n", 0x02, "\xC3\x96LWECHSEL.T", "\xC3\x84RGER"},
  };
  for (const page_case& c : cases) {
    SCOPED_TRACE(c.label);
    options_run r;
    r.table()[dbf::language_driver_at] = c.language_driver;
    // A null pointer means no .cpg file; a string_view must not be made from it, so the test for
    // null comes first. The text is stored as it is, with the line end that the last row has.
    if (c.cpg != nullptr) {
      const std::string_view text = c.cpg;
      r.files.files["TRAWL.cpg"] = memory_file_system::bytes(text.begin(), text.end());
    }

    EXPECT_EQ(r.run({"--add", "ÖLWECHSEL.T", "ÄRGER"}), 0);

    EXPECT_EQ(r.table(), r.table_with({keyword_record({c.file_name, {c.key}})}));
  }
}

// The widths come from the table's own fields, not from the usual 12. The key of 20 bytes fills
// KEY_1, one letter fills KEY_2, and the sixth field, which is no keyword field, gets no value.
TEST(TrawlmkAdd, TakesFieldsOfAnyWidth) {
  options_run r({{"FILENAME", 'C', 40}, {"KEY_1", 'C', 20}, {"KEY_2", 'C', 1},
                 {"KEY_3", 'C', 12}, {"KEY_4", 'C', 12}, {"NOTE", 'C', 5}},
                {});
  EXPECT_EQ(r.run({"--add", "sub/dir/a long name of thirty.txt", "A KEY WORD OF TWENTY", "Z"}),
            0);
  EXPECT_EQ(r.table(), r.table_with({tablelib::make_record(
                           {{"FILENAME", 'C', 40}, {"KEY_1", 'C', 20}, {"KEY_2", 'C', 1},
                            {"KEY_3", 'C', 12}, {"KEY_4", 'C', 12}, {"NOTE", 'C', 5}},
                           {"sub/dir/a long name of thirty.txt", "A KEY WORD OF TWENTY", "Z"})}));
}

// The table must open and hold the five character fields; every step of
// the append that fails leaves its message and the table as it was.
TEST(TrawlmkAdd, ReportsTheTableItCannotAddToAndAddsNothing) {
  struct table_case {
    const char* label;
    std::vector<field_def> fields;  // empty: no table
    file_step failing;
    // 0 plans no fault, and the step and status of that row are then without effect. Otherwise it
    // is the number of the step among those of its kind.
    int nth;
    tk_status status;
    bool read_only;
    std::string errors;
    std::uint16_t record_length = 0;  // 0: as the fields make it
  };
  std::vector<field_def> numeric_key = tablelib::keyword_fields();
  // Index 0 is FILENAME, so index 3 is KEY_3. The field has the right name and width, and its type
  // alone makes the table unfit.
  numeric_key[3] = {"KEY_3", 'N', 12, 0};
  std::vector<field_def> missing_keys = tablelib::keyword_fields();
  // FILENAME, KEY_1 and KEY_2 remain; the two missing fields are each named on a line of their
  // own.
  missing_keys.resize(3);
  // The last row sets a record length of 50, while five fields of 12 and the byte of the deletion
  // flag need 61. The program must notice this from the header before it works out where a new
  // record goes.
  const table_case cases[] = {
      {"no table", {}, file_step::open, 0, tk_status::ok, false,
       "trawlmk: no TRAWL.DBF in /home/ann/notes (trawlmk with no argument creates one)\n"},
      {"fields missing", missing_keys, file_step::open, 0, tk_status::ok, false,
       "trawlmk: TRAWL.DBF: no character field KEY_3; not a keyword table\n"
       "trawlmk: TRAWL.DBF: no character field KEY_4; not a keyword table\n"},
      {"a field of another type", numeric_key, file_step::open, 0, tk_status::ok, false,
       "trawlmk: TRAWL.DBF: no character field KEY_3; not a keyword table\n"},
      {"a table that may only be read", tablelib::keyword_fields(), file_step::open, 0,
       tk_status::ok, true,
       "trawlmk: TRAWL.DBF: permission denied: it may not be written; no record added\n"},
      {"the records not read", tablelib::keyword_fields(), file_step::read, 3,
       tk_device_error(11), false, "trawlmk: TRAWL.DBF: input/output error; no record added\n"},
      {"the records not written", tablelib::keyword_fields(), file_step::write, 1,
       tk_status::short_write, false,
       "trawlmk: TRAWL.DBF: the disk is full, or the file has reached its size limit; no record "
       "added\n"},
      {"the count not written", tablelib::keyword_fields(), file_step::write, 3,
       tk_status::short_write, false,
       "trawlmk: TRAWL.DBF: the disk is full, or the file has reached its size limit; no record "
       "added\n"},
      {"records narrower than the fields", tablelib::keyword_fields(), file_step::open, 0,
       tk_status::ok, false,
       "trawlmk: TRAWL.DBF: damaged: its records are shorter than its fields (dbfstru --check "
       "tells more)\n",
       50},
  };
  for (const table_case& c : cases) {
    SCOPED_TRACE(c.label);
    options_run r(c.fields);
    // Done only for a row that asks for it, and that row has a table; table() would otherwise make
    // an empty file in the row that wants none.
    if (c.record_length != 0) dbf::store_u16le(r.table(), dbf::record_length_at, c.record_length);
    if (c.read_only) r.files.read_only.insert("TRAWL.DBF");
    if (c.nth != 0) r.files.fail(c.failing, c.nth, c.status);

    EXPECT_EQ(r.run({"--add", "A.TXT", "K"}), 2);

    EXPECT_EQ(r.streams.error, c.errors);
    EXPECT_EQ(r.streams.output, "");
    // The program must end the console once and as its last act, on whichever path it failed; a
    // second end would be a path that went on after its error.
    EXPECT_EQ(r.con.events.back(), "end 2");
    EXPECT_EQ(std::count_if(r.con.events.begin(), r.con.events.end(),
                            [](const std::string& e) { return e.starts_with("end"); }),
              1);
    // The row without a table has nothing kept in `before`, and at() would throw.
    if (!c.fields.empty()) {
      const auto& before = r.before.at("TRAWL.DBF");
      // Compares the length that the table had before. Bytes past it are not looked at, since an
      // append that failed partway may have left some there; with the count still 1 they are no
      // record.
      EXPECT_TRUE(std::equal(before.begin(), before.end(), r.table().begin()));
      EXPECT_EQ(dbf::load_u32le(r.table(), dbf::record_count_at), 1u);
    }
    EXPECT_EQ(r.files.open_files(), 0);
  }
}

// The input is read to its end before the table is opened, so a read that fails leaves the log of
// file steps empty.
TEST(TrawlmkAdd, UnreadableInputAddsNothing) {
  options_run r;
  r.streams.input_fails = true;
  EXPECT_EQ(r.run({"--add", "-"}), 2);
  EXPECT_EQ(r.streams.error, "trawlmk: standard input: Input/output error; no record added\n");
  EXPECT_TRUE(r.files.log.empty());
}

TEST(TrawlmkOptions, RefusesArgumentsItDoesNotTakeWithoutTouchingAFile) {
  struct usage_case {
    std::vector<std::string_view> arguments;
    std::string first_error;
  };
  // 12 and 255 lie just outside the range. The number must be digits alone, so a sign is refused,
  // and the form with an equals sign and nothing after it is reported as an empty value. A dash or
  // --dry-run without its option in front is an unknown argument.
  const usage_case cases[] = {
      {{"--add"}, "trawlmk: --add takes a file name and key words, or -"},
      {{"--add", "-", "A.TXT"}, "trawlmk: --add - reads the records from standard input alone"},
      {{"--add", "A.TXT", "1", "2", "3", "4", "5"}, "trawlmk: --add takes at most four key words"},
      {{"--filename-width"}, "trawlmk: --filename-width takes one number, from 13 to 254"},
      {{"--filename-width", "40", "--add"},
       "trawlmk: --filename-width takes one number, from 13 to 254"},
      {{"--filename-width", "12"}, "trawlmk: --filename-width takes a number from 13 to 254, not \"12\""},
      {{"--filename-width", "255"},
       "trawlmk: --filename-width takes a number from 13 to 254, not \"255\""},
      {{"--filename-width", "+40"},
       "trawlmk: --filename-width takes a number from 13 to 254, not \"+40\""},
      {{"--filename-width="}, "trawlmk: --filename-width takes a number from 13 to 254, not \"\""},
      {{"--filename-width=40", "x"}, "trawlmk: too many arguments"},
      {{"-"}, "trawlmk: unknown argument \"-\""},
      {{"TRAWL.DBF", "--add"}, "trawlmk: unknown argument \"TRAWL.DBF\""},
      {{"--remove"}, "trawlmk: --remove takes a file name and key words, or -"},
      {{"--remove", "-", "K"}, "trawlmk: --remove - reads the records from standard input alone"},
      {{"--rename", "A.TXT"}, "trawlmk: --rename takes two names, OLD and NEW"},
      {{"--rename", "A.TXT", "B.TXT", "C.TXT"}, "trawlmk: --rename takes two names, OLD and NEW"},
      {{"--prune", "A.TXT"}, "trawlmk: --prune takes nothing but --dry-run"},
      {{"--prune", "--dry-run", "--dry-run"}, "trawlmk: --prune takes nothing but --dry-run"},
      {{"--dry-run"}, "trawlmk: unknown argument \"--dry-run\""},
  };
  for (const usage_case& c : cases) {
    SCOPED_TRACE(c.first_error);
    options_run r;

    EXPECT_EQ(r.run(c.arguments), 2);

    // The usage text after the error is spelled out in full, so a change to the options in
    // trawlmk_description has to be made here as well.
    EXPECT_EQ(r.streams.error,
              c.first_error +
                  "\nUsage: trawlmk [--filename-width N]\n"
                  "       trawlmk --add FILE [KEY]... | --add -\n"
                  "       trawlmk --remove FILE [KEY]... | --remove -\n"
                  "       trawlmk --rename OLD NEW\n"
                  "       trawlmk --prune [--dry-run]\n"
                  "       trawlmk --pack\n"
                  "       trawlmk --help | --version\n");
    EXPECT_EQ(r.con.output, "");
    EXPECT_EQ(r.con.exit_code, 2);
    // The arguments are judged before the table is looked for: not one file step may be logged.
    EXPECT_TRUE(r.files.log.empty());
  }
}

// Both ends of the range and both ways to write the option. With no table there are no records to
// keep, so the run is the plain creation, with its screen text on the console.
TEST(TrawlmkOptions, FilenameWidthMakesTheTableWithThatWidth) {
  struct width_case {
    std::vector<std::string_view> arguments;
    std::uint8_t width;
  };
  const width_case cases[] = {
      {{"--filename-width", "13"}, 13},
      {{"--filename-width", "254"}, 254},
      {{"--filename-width=40"}, 40},
  };
  for (const width_case& c : cases) {
    SCOPED_TRACE(c.width);
    // An empty list of fields, written with its type so that it is not taken for the default
    // table.
    options_run r(std::vector<field_def>{});
    // Replaces the date that options_run has set, to agree with the date given to the expected
    // image below.
    r.con.set_date({2024, 3, 9});

    EXPECT_EQ(r.run(c.arguments), 0);

    EXPECT_EQ(r.con.output, title + " TRAWL.DBF Successfully Created.\n");
    std::vector<field_def> fields = tablelib::keyword_fields();
    fields[0].width = c.width;
    EXPECT_EQ(r.table(), tablelib::make_new_table(fields).set_date(124, 3, 9).bytes);
    EXPECT_EQ(r.streams.error, "");
  }
}

// The table with some records' flags and names changed, dated today.
memory_file_system::bytes changed_table(const std::vector<test_support::keyword_entry>& records) {
  // Differs from kept_table() in its date even when the records are the same. Comparing with
  // kept_table() thus also shows that the date was not touched, and comparing with this one that
  // it was.
  return test_support::keyword_table_image(records).set_date(125, 11, 30).bytes;
}

// The tests refer to these by index. 0 and 1 share a name and differ in key words, 3 has that name
// but is deleted, and 4 differs from 0 only in the case of its name. Changing the order changes
// what those tests mean.
const std::vector<test_support::keyword_entry> kept_records = {
    {"NOTES.TXT", {"KITCHEN"}},        {"NOTES.TXT", {"KITCHEN", "BREAD"}},
    {"PLAN.TXT", {"GARDEN"}},          {"NOTES.TXT", {"OLD"}, '*'},
    {"notes.txt", {"KITCHEN"}},
};

memory_file_system::bytes kept_table() {
  return test_support::keyword_table_image(kept_records).bytes;
}

// A live record named by its file alone, or by its file and all its key
// words; deleted records and other names are left alone.
TEST(TrawlmkRemove, MarksDeletedTheLiveRecordsNamed) {
  // Names are compared with their case, so NOTES.TXT takes 0 and 1 and leaves 4. Key words given
  // must match the whole set in order: KITCHEN alone takes 0 and not 1, which has BREAD as well.
  // In the last row one line matches nothing, and the exit code is still 0 because others did.
  struct remove_case {
    const char* label;
    std::vector<std::string_view> arguments;
    std::string input;
    std::vector<std::size_t> removed;  // from 0
    std::string output;
    int exit_code;
  };
  const remove_case cases[] = {
      {"every record of a file", {"--remove", "NOTES.TXT"}, "", {0, 1},
       "2 records removed from TRAWL.DBF.\n", 0},
      {"the record of these key words", {"--remove", "NOTES.TXT", "KITCHEN"}, "", {0},
       "1 record removed from TRAWL.DBF.\n", 0},
      {"the key words in their order", {"--remove", "NOTES.TXT", "BREAD", "KITCHEN"}, "", {},
       "0 records removed from TRAWL.DBF.\n", 1},
      {"a deleted record only", {"--remove", "NOTES.TXT", "OLD"}, "", {},
       "0 records removed from TRAWL.DBF.\n", 1},
      {"lines as --add takes them", {"--remove", "-"},
       "PLAN.TXT\tGARDEN\r\nnotes.txt\nNONE.TXT\tK\n", {2, 4},
       "2 records removed from TRAWL.DBF.\n", 0},
  };
  for (const remove_case& c : cases) {
    SCOPED_TRACE(c.label);
    options_run r;
    r.table() = kept_table();
    r.streams.input = c.input;

    EXPECT_EQ(r.run(c.arguments), c.exit_code);

    EXPECT_EQ(r.streams.output, c.output);
    EXPECT_EQ(r.streams.error, "");
    std::vector<test_support::keyword_entry> want = kept_records;
    // Removing sets the flag and leaves the values in place, so the expected table has the same
    // length and order of records.
    for (const std::size_t k : c.removed) want[k].flag = '*';
    // When nothing matched, the table keeps even its old date, hence the undated image.
    EXPECT_EQ(r.table(), c.removed.empty() ? kept_table() : changed_table(want));
    EXPECT_EQ(r.wrote(), !c.removed.empty());
    EXPECT_EQ(r.files.open_files(), 0);
  }
}

// Whatever the writing mode, a step that fails leaves the table as it was
// and says so in words.
TEST(TrawlmkRemove, AFailedStepOfAnyWritingModeLeavesTheTable) {
  struct failure_case {
    std::vector<std::string_view> arguments;
    file_step step;
    int nth;
    std::string error;
  };
  // The writes fail at different points. In the --rename row one write has gone through before the
  // second fails, so the table must be brought back to its old bytes, not just left alone.
  const failure_case cases[] = {
      {{"--remove", "NOTES.TXT"}, file_step::write, 1,
       "trawlmk: TRAWL.DBF: the disk is full, or the file has reached its size limit; no record "
       "removed\n"},
      {{"--remove", "NOTES.TXT"}, file_step::sync, 1,
       "trawlmk: TRAWL.DBF: the disk is full, or the file has reached its size limit; no record "
       "removed\n"},
      {{"--rename", "NOTES.TXT", "N.TXT"}, file_step::write, 2,
       "trawlmk: TRAWL.DBF: the disk is full, or the file has reached its size limit; no record "
       "renamed\n"},
      {{"--prune"}, file_step::lock, 1,
       "trawlmk: TRAWL.DBF: permission denied: it may not be written; no record removed\n"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.error);
    options_run r;
    r.table() = kept_table();
    // Makes every file look gone, so that --prune has records to remove; the other rows ignore it
    // apart from a warning.
    r.lookup.everything = false;
    // A lock fails as a refusal and the other steps as a full disk, which is why the expected
    // words differ between the rows.
    r.files.fail(c.step, c.nth,
                 c.step == file_step::lock ? tk_status::access_denied : tk_status::short_write, 3);

    EXPECT_EQ(r.run(c.arguments), 2);

    EXPECT_EQ(r.streams.error, c.error);
    EXPECT_EQ(r.streams.output, "");
    EXPECT_EQ(r.table(), kept_table());
    EXPECT_EQ(r.files.open_files(), 0);
  }
}

TEST(TrawlmkRename, RenamesEveryLiveRecordOfTheOldName) {
  options_run r;
  r.table() = kept_table();
  // The new name has no file, which brings a warning but does not stop the renaming.
  r.lookup.everything = false;

  EXPECT_EQ(r.run({"--rename", "NOTES.TXT", "gdn/note.txt"}), 0);

  EXPECT_EQ(r.streams.output, "2 records renamed in TRAWL.DBF.\n");
  EXPECT_EQ(r.streams.error,
            "trawlmk: \"gdn/note.txt\" names no file here; renamed all the same\n");
  std::vector<test_support::keyword_entry> want = kept_records;
  // Records 0 and 1 are renamed. The deleted record 3 keeps the old name, so taking its flag away
  // would bring it back under NOTES.TXT. The new name has exactly 12 bytes, as many as the field
  // holds.
  want[0].file_name = want[1].file_name = "gdn/note.txt";
  EXPECT_EQ(r.table(), changed_table(want));

  // Onto a name whose record with the same key words is there: that one
  // is kept once, and the other marked deleted.
  options_run onto;
  // Under the new name record 0 would equal record 4, as both have KITCHEN alone; record 1 has
  // BREAD too and stays different.
  onto.table() = kept_table();
  EXPECT_EQ(onto.run({"--rename", "NOTES.TXT", "notes.txt"}), 0);
  EXPECT_EQ(onto.streams.output,
            "1 record renamed in TRAWL.DBF, 1 removed as already there under the new name.\n");
  want = kept_records;
  // The record given up keeps its old name and gets the flag; record 4, which was there before, is
  // left as it is.
  want[0].flag = '*';
  want[1].file_name = "notes.txt";
  EXPECT_EQ(onto.table(), changed_table(want));

  options_run none;
  none.table() = kept_table();
  // No live record has the old name: exit code 1, and the table stays byte for byte the same.
  EXPECT_EQ(none.run({"--rename", "GONE.TXT", "B.TXT"}), 1);
  EXPECT_EQ(none.streams.output, "0 records renamed in TRAWL.DBF.\n");
  EXPECT_EQ(none.table(), kept_table());
}

// The new name passes the same checks as a value of --add, with NEW or OLD in the message where a
// line number would stand. The old name must at least not be empty.
TEST(TrawlmkRename, RefusesANewNameAsAddRefusesIt) {
  struct refusal_case {
    std::string_view old_name;
    std::string_view new_name;
    std::string errors;
  };
  const refusal_case cases[] = {
      {"NOTES.TXT", "a very long name.txt",
       "trawlmk: NEW: \"a very long name.txt\" is 20 bytes; FILENAME holds 12\n"
       "trawlmk: nothing renamed; the name is 20 bytes: trawlmk --filename-width 20 widens the "
       "table and keeps its records\n"},
      {"NOTES.TXT", "B.TXT ",
       "trawlmk: NEW: \"B.TXT \" ends in a blank, which a search and the viewer drop: it would "
       "not read back as given\n"},
      {"", "B.TXT", "trawlmk: OLD: no file name\n"},
  };
  for (const refusal_case& c : cases) {
    // The expected error names the case, as the rows have no label.
    SCOPED_TRACE(c.errors);
    options_run r;
    r.table() = kept_table();

    EXPECT_EQ(r.run({"--rename", c.old_name, c.new_name}), 2);

    EXPECT_EQ(r.streams.error, c.errors);
    EXPECT_EQ(r.table(), kept_table());
    EXPECT_FALSE(r.wrote());
  }
}

// Each name is looked up once, as the viewer finds it; a dry run only
// lists, and does so on a table that may only be read.
TEST(TrawlmkPrune, MarksDeletedTheRecordsOfFilesThatAreGone) {
  for (const bool dry_run : {false, true}) {
    SCOPED_TRACE(dry_run ? "--dry-run" : "for real");
    options_run r;
    r.table() = kept_table();
    r.lookup.everything = false;
    r.lookup.present = {"PLAN.TXT"};
    // A dry run that tried to write the table would be refused here and could not end with 0.
    if (dry_run) r.files.read_only.insert("TRAWL.DBF");

    std::vector<std::string_view> arguments = {"--prune"};
    if (dry_run) arguments.push_back("--dry-run");
    EXPECT_EQ(r.run(arguments), 0);

    // Two names are listed and three records counted, because NOTES.TXT stands in two live
    // records. The list is the same for both modes; the wording of the last line differs.
    EXPECT_EQ(r.streams.output,
              std::string("NOTES.TXT\nnotes.txt\n3 records ") +
                  (dry_run ? "would be removed" : "removed") + " from TRAWL.DBF.\n");
    EXPECT_EQ(r.streams.error, "");
    std::vector<test_support::keyword_entry> want = kept_records;
    // The records without a file are 0, 1 and 4. Record 2 has its file, and record 3 was marked
    // deleted already.
    want[0].flag = want[1].flag = want[4].flag = '*';
    EXPECT_EQ(r.table(), dry_run ? kept_table() : changed_table(want));
    // Three questions for five records: a name met again is not looked up a second time, and the
    // names come in the order in which they first appear in the table.
    EXPECT_EQ(r.lookup.asked, (std::vector<std::string>{"NOTES.TXT", "PLAN.TXT", "notes.txt"}));
  }

  // The look-up finds every name unless told otherwise, so nothing is gone: exit code 1 for no
  // match, and no write.
  options_run none;
  none.table() = kept_table();
  EXPECT_EQ(none.run({"--prune"}), 1);
  EXPECT_EQ(none.streams.output, "0 records removed from TRAWL.DBF.\n");
  EXPECT_EQ(none.table(), kept_table());
  EXPECT_FALSE(none.wrote());
}

}  // namespace
