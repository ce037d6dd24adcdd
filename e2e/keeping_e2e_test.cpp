// Keeping an index of a real folder with the built programs, as a user
// does from a shell: index it in one line, run it again, mend the lines it
// refuses, rename after mv, prune after rm, remove; and a writer killed
// halfway through leaves a table that checks clean.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/built_programs.h"
#include "testing/files.h"
#include "testing/keyword_table_image.h"
#include "testing/program_runner.h"
#include "testing/scratch_directory.h"

namespace fs = std::filesystem;

namespace {

using test_support::program_outcome;
using test_support::read_file;

// The folder: the kind of files that packages leave in a doc folder, many
// with names longer than 12 bytes.
const std::vector<std::string> folder_files = [] {
  std::vector<std::string> names;
  for (const char* package :
       {"bash", "coreutils", "grep", "sed", "tar", "gzip", "less", "nano", "findutils"}) {
    const std::string p = package;
    for (const std::string& file :
         {std::string("README"), std::string("README.Debian"), std::string("changelog.Debian.gz"),
          std::string("copyright"), p + "-copyright"}) {
      names.push_back("doc/" + p + "/" + file);
    }
  }
  return names;
}();

class KeepingAnIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = test_support::built_programs();
    if (bin_.empty()) GTEST_SKIP() << "TRAWL_BIN_DIR is not set";
    ASSERT_FALSE(dir_.path().empty());
  }

  program_outcome run(const std::string& program, std::vector<std::string> arguments,
                      std::string input = "") const {
    test_support::program_run r(bin_ / program, dir_.path());
    r.arguments = std::move(arguments);
    r.input = std::move(input);
    return test_support::run_program(r);
  }
  program_outcome trawlmk(std::vector<std::string> arguments, std::string input = "") const {
    return run("trawlmk", std::move(arguments), std::move(input));
  }
  // A line of shell in the folder, with the programs first on the path.
  program_outcome shell(const std::string& line) const {
    test_support::program_run r("/bin/sh", dir_.path());
    r.arguments = {"-c", "PATH='" + bin_.string() + "':$PATH; " + line};
    return test_support::run_program(r);
  }

  void make_folder() const {
    for (const std::string& name : folder_files) {
      fs::create_directories((dir_.path() / name).parent_path());
      ASSERT_TRUE(test_support::write_file(dir_.path() / name, "text of " + name + "\n"));
    }
  }

  std::vector<std::string> listed(const std::string& key) const {
    const program_outcome out = run("trawl", {"--list", key});
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < out.out.size()) {
      const std::size_t end = out.out.find('\n', at);
      names.push_back(out.out.substr(at, end - at));
      at = end + 1;
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path table_path() const { return dir_.path() / "TRAWL.DBF"; }

  fs::path bin_;
  test_support::scratch_directory dir_;
};

constexpr const char* index_folder = "find doc -type f -printf '%p\\tNOTES\\n' | trawlmk --add -";

TEST_F(KeepingAnIndex, AFolderIndexedInOneLineAndKept) {
  make_folder();
  ASSERT_EQ(trawlmk({}).exit_code, 0);

  // Too long for the 12 bytes of a new table: ten refusals shown, the rest
  // counted, and the width that holds them all.
  std::size_t too_long = 0;
  std::size_t longest = 0;
  for (const std::string& name : folder_files) {
    if (name.size() > 12) ++too_long;
    longest = std::max(longest, name.size());
  }
  const std::string empty = read_file(table_path());
  const program_outcome refused = shell(index_folder);
  EXPECT_EQ(refused.exit_code, 2);
  const std::string width = std::to_string(longest);
  EXPECT_TRUE(refused.err.ends_with(
      "trawlmk: " + std::to_string(too_long) + " lines refused (" + std::to_string(too_long - 10) +
      " not shown), nothing added; the longest name is " + width +
      " bytes: trawlmk --filename-width " + width + " widens the table and keeps its records\n"))
      << refused.err;
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 11);
  EXPECT_EQ(read_file(table_path()), empty);

  ASSERT_EQ(trawlmk({"--filename-width", width}).exit_code, 0);
  const program_outcome added = shell(index_folder);
  EXPECT_EQ(added.exit_code, 0);
  EXPECT_EQ(added.out, std::to_string(folder_files.size()) + " records added to TRAWL.DBF.\n");
  EXPECT_EQ(added.err, "");

  // Again, and again from a tool that ends its lines in CR LF: nothing new.
  const std::string there =
      "0 records added to TRAWL.DBF, " + std::to_string(folder_files.size()) + " already there.\n";
  EXPECT_EQ(shell(index_folder).out, there);
  const program_outcome crlf =
      shell("find doc -type f -printf '%p\\tNOTES\\r\\n' | trawlmk --add -");
  EXPECT_EQ(crlf.out, there);
  EXPECT_EQ(crlf.exit_code, 0);

  // A name given in another case finds its file, as the viewer finds it; a
  // name of no file is added with a word.
  const program_outcome cased = trawlmk({"--add", "DOC/BASH/readme", "CASE"});
  EXPECT_EQ(cased.err, "trawlmk: \"DOC/BASH/readme\" names no file here; added all the same\n");
  const program_outcome lower = trawlmk({"--add", "doc/bash/readme", "CASE"});
  EXPECT_EQ(lower.err, "");
  EXPECT_EQ(lower.exit_code, 0);

  // mv, then --rename: the record follows the file.
  fs::rename(dir_.path() / "doc/sed/README", dir_.path() / "doc/sed/README.old");
  const program_outcome renamed = trawlmk({"--rename", "doc/sed/README", "doc/sed/README.old"});
  EXPECT_EQ(renamed.out, "1 record renamed in TRAWL.DBF.\n");
  EXPECT_EQ(renamed.exit_code, 0);
  EXPECT_EQ(renamed.err, "");

  // rm, then --prune: a dry run lists, the prune removes, once.
  fs::remove(dir_.path() / "doc/tar/copyright");
  fs::remove(dir_.path() / "doc/grep/grep-copyright");
  const std::string before_dry_run = read_file(table_path());
  // The names come in the order of their records: find's, then the added.
  const auto gone_names = [](const std::string& out) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < out.size();) {
      const std::size_t end = out.find('\n', at);
      lines.push_back(out.substr(at, end - at));
      at = end + 1;
    }
    if (!lines.empty()) lines.pop_back();
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  const std::vector<std::string> gone = {"DOC/BASH/readme", "doc/grep/grep-copyright",
                                         "doc/tar/copyright"};
  const program_outcome dry = trawlmk({"--prune", "--dry-run"});
  EXPECT_EQ(gone_names(dry.out), gone);
  EXPECT_TRUE(dry.out.ends_with("\n3 records would be removed from TRAWL.DBF.\n")) << dry.out;
  EXPECT_EQ(dry.exit_code, 0);
  EXPECT_EQ(read_file(table_path()), before_dry_run);
  const program_outcome pruned = trawlmk({"--prune"});
  EXPECT_EQ(gone_names(pruned.out), gone);
  EXPECT_TRUE(pruned.out.ends_with("\n3 records removed from TRAWL.DBF.\n")) << pruned.out;
  const program_outcome pruned_again = trawlmk({"--prune"});
  EXPECT_EQ(pruned_again.out, "0 records removed from TRAWL.DBF.\n");
  EXPECT_EQ(pruned_again.exit_code, 1);

  // --remove by name and key words, from arguments and from lines.
  EXPECT_EQ(trawlmk({"--remove", "doc/nano/README", "NOTES"}).exit_code, 0);
  const program_outcome removed =
      trawlmk({"--remove", "-"}, "doc/less/README\tNOTES\r\ndoc/less/copyright\n");
  EXPECT_EQ(removed.out, "2 records removed from TRAWL.DBF.\n");
  EXPECT_EQ(trawlmk({"--remove", "doc/less/README"}).exit_code, 1);

  std::set<std::string> expected(folder_files.begin(), folder_files.end());
  for (const char* name : {"doc/sed/README", "doc/tar/copyright", "doc/grep/grep-copyright",
                           "doc/nano/README", "doc/less/README", "doc/less/copyright"}) {
    expected.erase(name);
  }
  expected.insert("doc/sed/README.old");
  EXPECT_EQ(listed("NOTES"), std::vector<std::string>(expected.begin(), expected.end()));
  // The viewer is handed the file the name finds.
  EXPECT_EQ(listed("CASE"), std::vector<std::string>{"doc/bash/README"});

  const program_outcome check = run("dbfstru", {"--check", "TRAWL.DBF"});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

// Bad lines are named once each, with their numbers, and nothing of them
// goes in until they are mended.
TEST_F(KeepingAnIndex, BadLinesAreNamedAndNothingIsAddedUntilTheyAreMended) {
  ASSERT_EQ(trawlmk({"--filename-width", "40"}).exit_code, 0);
  ASSERT_TRUE(test_support::write_file(dir_.path() / "a.txt", std::string("a\n")));
  const std::string empty = read_file(table_path());
  const program_outcome refused =
      trawlmk({"--add", "-"}, "a.txt NOTES\na.txt\t\t\na.txt \tK\na.txt\tK\rX\n");
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "trawlmk: line 1: no tab: the name and the key words are separated by tabs\n"
            "trawlmk: line 2: no key word: no search can find this record\n"
            "trawlmk: line 3: \"a.txt \" ends in a blank, which a search and the viewer drop: it "
            "would not read back as given\n"
            "trawlmk: line 4: \"K\\rX\" holds a control character; KEY_1 holds 12 bytes of text\n"
            "trawlmk: 4 lines refused, nothing added\n");
  EXPECT_EQ(read_file(table_path()), empty);

  const program_outcome mended = trawlmk({"--add", "-"}, "a.txt\tNOTES\n a.txt\t\tSECOND\n");
  EXPECT_EQ(mended.exit_code, 0);
  EXPECT_EQ(mended.out, "2 records added to TRAWL.DBF.\n");
  EXPECT_EQ(mended.err,
            "trawlmk: line 2: KEY_1 is blank: only a search for key words in any place finds this "
            "record\n"
            "trawlmk: line 2: \" a.txt\" names no file here; added all the same\n");
}

// A file that may take no more bytes (ulimit -f 0) leaves the table as it
// was, whichever mode writes, and the mode says so in words.
TEST_F(KeepingAnIndex, AFullDiskLeavesTheTableAsItWas) {
  ASSERT_EQ(trawlmk({}).exit_code, 0);
  ASSERT_EQ(trawlmk({"--add", "A.TXT", "K"}).exit_code, 0);
  const std::string before = read_file(table_path());

  test_support::program_run add(bin_ / "trawlmk", dir_.path());
  add.arguments = {"--add", "B.TXT", "K"};
  add.no_file_growth = true;
  const program_outcome full = test_support::run_program(add);
  EXPECT_EQ(full.exit_code, 2);
  EXPECT_EQ(full.err,
            "trawlmk: TRAWL.DBF: the disk is full, or the file has reached its size limit; no "
            "record added\n");
  EXPECT_EQ(read_file(table_path()), before);

  test_support::program_run remove(bin_ / "trawlmk", dir_.path());
  remove.arguments = {"--remove", "A.TXT"};
  remove.no_file_growth = true;
  const program_outcome not_removed = test_support::run_program(remove);
  EXPECT_EQ(not_removed.exit_code, 2);
  EXPECT_EQ(not_removed.err,
            "trawlmk: TRAWL.DBF: the disk is full, or the file has reached its size limit; no "
            "record removed\n");
  EXPECT_EQ(read_file(table_path()), before);

  test_support::program_run unreported(bin_ / "trawlmk", dir_.path());
  unreported.arguments = {"--add", "C.TXT", "K"};
  unreported.out = test_support::stream_setup::full_device;
  const program_outcome no_output = test_support::run_program(unreported);
  EXPECT_EQ(no_output.exit_code, 1);
  EXPECT_EQ(no_output.err,
            "trawlmk: \"C.TXT\" names no file here; added all the same\n"
            "trawlmk: 1 record added, but standard output could not be written: No space left "
            "on device\n");
  EXPECT_EQ(read_file(table_path()).size(), before.size() + 61);
}

// Killed while it marks records deleted, a remover leaves every record
// whole: each one as it was or marked, the count and size unchanged, and
// dbfstru --check finds nothing. Run again, it finishes the job.
TEST_F(KeepingAnIndex, ARemoverKilledHalfwayLeavesATableThatChecksClean) {
  constexpr int records = 100000;
  std::vector<test_support::keyword_entry> entries;
  std::string lines;
  for (int n = 1; n <= records; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "F%06d.TXT", n);
    entries.push_back({name, {"K"}});
    if (n % 2 == 1) lines += std::string(name) + "\tK\n";
  }
  const std::string table = [&] {
    const auto bytes = test_support::keyword_table_image(entries).bytes;
    return std::string(bytes.begin(), bytes.end());
  }();
  ASSERT_TRUE(test_support::write_file(table_path(), table));
  ASSERT_TRUE(test_support::write_file(dir_.path() / "lines", lines));

  const std::size_t first_flag = 193;  // record 1, the first one marked
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::chdir(dir_.path().c_str()) != 0) ::_exit(127);
    const int in = ::open("lines", O_RDONLY);
    const int out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    const std::string program = (bin_ / "trawlmk").string();
    ::execl(program.c_str(), program.c_str(), "--remove", "-", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Killed as soon as the first mark is on the file.
  const int fd = ::open(table_path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  bool ended = false;
  for (char flag = ' '; flag != '*' && std::chrono::steady_clock::now() < deadline;) {
    ASSERT_EQ(::pread(fd, &flag, 1, static_cast<off_t>(first_flag)), 1);
    if (::waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
  }
  ::close(fd);
  if (!ended) {
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }

  const std::string after = read_file(table_path());
  ASSERT_EQ(after.size(), table.size());
  std::size_t marked = 0;
  for (std::size_t at = 0; at < table.size(); ++at) {
    if (after[at] == table[at]) continue;
    const std::size_t record = (at - first_flag) / 61;  // from 0
    ASSERT_TRUE(at >= first_flag && (at - first_flag) % 61 == 0 && after[at] == '*' &&
                record % 2 == 0)
        << "byte " << at << " changed";
    ++marked;
  }
  std::printf("killed after %zu of %d records were marked\n", marked, records / 2);
  const program_outcome check = run("dbfstru", {"--check", "TRAWL.DBF"});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;

  const program_outcome rest = trawlmk({"--remove", "-"}, lines);
  EXPECT_EQ(rest.exit_code, marked == records / 2 ? 1 : 0);
  EXPECT_EQ(rest.out, std::to_string(records / 2 - marked) +
                          (records / 2 - marked == 1 ? " record" : " records") +
                          " removed from TRAWL.DBF.\n");
  for (auto& e : entries) {
    const int n = std::atoi(e.file_name.substr(1, 6).c_str());
    if (n % 2 == 1) e.flag = '*';
  }
  const std::string done = read_file(table_path());
  const auto want = test_support::keyword_table_image(entries).bytes;
  // All but the date of the last change.
  EXPECT_EQ(done.substr(4), std::string(want.begin() + 4, want.end()));
}

// An adder and a remover at once on 100,000 records, while a reader opens
// the table again and again: the reader sees a count of whole batches
// added, and each record it reads is one that was written, its flag blank
// or, for one that a remover was given, `*`. At the end every batch is in
// once, every record given to the remover is marked, and no other is.
TEST_F(KeepingAnIndex, AnAdderAndARemoverBesideAReader) {
  constexpr int existing = 100000;
  constexpr int runs = 10;
  constexpr int batch = 200;
  std::vector<test_support::keyword_entry> entries;
  for (int n = 1; n <= existing; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "OLD%06d", n);
    entries.push_back({name, {"OLD"}});
  }
  ASSERT_TRUE(
      test_support::write_file(table_path(), test_support::keyword_table_image(entries).bytes));
  // The remover takes every 7th old record, a run's worth at a time.
  const auto removed = [](int n) { return n % 7 == 0; };
  const auto added_name = [](int run, int i) {
    char name[16];
    std::snprintf(name, sizeof name, "NEW%02d-%03d", run, i);
    return std::string(name);
  };

  std::vector<std::string> failures;
  std::thread adder([&] {
    for (int run = 0; run < runs; ++run) {
      std::string lines;
      for (int i = 0; i < batch; ++i) lines += added_name(run, i) + "\tNEW\n";
      const program_outcome out = trawlmk({"--add", "-"}, lines);
      if (out.out != std::to_string(batch) + " records added to TRAWL.DBF.\n")
        failures.push_back(out.out + out.err);
    }
  });
  std::thread remover([&] {
    for (int run = 0; run < runs; ++run) {
      std::string lines;
      for (int n = run * existing / runs + 1; n <= (run + 1) * existing / runs; ++n) {
        if (removed(n)) lines += entries[static_cast<std::size_t>(n - 1)].file_name + "\tOLD\n";
      }
      if (trawlmk({"--remove", "-"}, lines).exit_code != 0) failures.push_back("remove");
    }
  });

  std::atomic<bool> done = false;
  std::thread reader([&] {
    while (!done) {
      const std::string bytes = read_file(table_path());
      if (bytes.size() < 193) {
        ADD_FAILURE() << "a table of " << bytes.size() << " bytes";
        return;
      }
      const auto count = static_cast<std::size_t>(static_cast<unsigned char>(bytes[4]) |
                                                  static_cast<unsigned char>(bytes[5]) << 8 |
                                                  static_cast<unsigned char>(bytes[6]) << 16);
      if ((count - existing) % batch != 0 || 193 + count * 61 > bytes.size()) {
        ADD_FAILURE() << "a count of " << count << " in " << bytes.size() << " bytes";
        return;
      }
      for (std::size_t k = 0; k < count; ++k) {
        const char* record = bytes.data() + 193 + k * 61;
        const bool old = k < existing;
        const std::string name(record + 1, 10);
        const bool whole =
            old ? name == entries[k].file_name + " " &&
                      (record[0] == ' ' || (record[0] == '*' && removed(static_cast<int>(k + 1))))
                : name.starts_with("NEW") && record[0] == ' ';
        if (!whole) {
          ADD_FAILURE() << "record " << k + 1 << " of " << count << ": " << std::string(record, 61);
          return;
        }
      }
    }
  });
  adder.join();
  remover.join();
  done = true;
  reader.join();
  EXPECT_EQ(failures, std::vector<std::string>{});

  for (int n = 1; n <= existing; ++n) {
    if (removed(n)) entries[static_cast<std::size_t>(n - 1)].flag = '*';
  }
  const std::string after = read_file(table_path());
  const auto old_part = test_support::keyword_table_image(entries).bytes;
  // The old records as the remover left them; then the batches, each whole.
  EXPECT_EQ(after.substr(193, existing * std::size_t{61}),
            std::string(old_part.begin() + 193, old_part.begin() + 193 + existing * 61));
  std::set<std::string> added;
  for (std::size_t at = 193 + existing * std::size_t{61}; at + 61 <= after.size(); at += 61) {
    added.insert(after.substr(at + 1, 10));
  }
  EXPECT_EQ(added.size(), static_cast<std::size_t>(runs * batch));
  EXPECT_EQ(after.size(), 193 + (existing + runs * std::size_t{batch}) * 61 + 1);
  const program_outcome check = run("dbfstru", {"--check", "TRAWL.DBF"});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

// Every mode the program takes has its line in --help, before the exit
// statuses, and every mode it names there is one it takes.
TEST_F(KeepingAnIndex, HelpGivesEveryModeALineThenTheExitStatuses) {
  const program_outcome help = trawlmk({"--help"});
  ASSERT_EQ(help.exit_code, 0);
  const std::size_t statuses = help.out.find("\nExit status:\n  0  ");
  ASSERT_NE(statuses, std::string::npos) << help.out;
  EXPECT_NE(help.out.find("\n  1  ", statuses), std::string::npos);
  EXPECT_NE(help.out.find("\n  2  ", statuses), std::string::npos);
  const struct {
    std::string line;              // how --help begins it
    std::vector<std::string> run;  // a run of the mode, with no table here
  } modes[] = {
      {"      --add FILE [KEY]...  ", {"--add", "A.TXT", "K"}},
      {"      --add -  ", {"--add", "-"}},
      {"      --remove FILE [KEY]... ", {"--remove", "A.TXT"}},
      {"      --remove -  ", {"--remove", "-"}},
      {"      --rename OLD NEW  ", {"--rename", "A.TXT", "B.TXT"}},
      {"      --prune  ", {"--prune"}},
      {"      --prune --dry-run  ", {"--prune", "--dry-run"}},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(m.line);
    const std::size_t at = help.out.find("\n" + m.line);
    EXPECT_LT(at, statuses);
    // Taken: it looks for the table rather than refusing its arguments.
    const program_outcome run = trawlmk(m.run);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.err.starts_with("trawlmk: no TRAWL.DBF in ")) << run.err;
  }
}

}  // namespace
