// The built trawlmk's writing modes held up, killed or short of disk at
// each of their writing steps, and run beside each other: whatever
// happens, the table is whole, no record is lost, and the next writer
// leaves a table that dbfstru --check finds clean.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tablelib/fixed_text.h"
#include "tablelib/scan.h"
#include "tablelib/status_printer.h"
#include "tablelib/tablelib.h"
#include "testing/built_programs.h"
#include "testing/files.h"
#include "testing/keyword_table_image.h"
#include "testing/program_runner.h"
#include "testing/scratch_directory.h"

namespace fs = std::filesystem;

namespace {

using test_support::keyword_entry;
using test_support::program_outcome;
using test_support::program_run;
using test_support::read_file;

// One writing step of a run: the nth call of a kind.
struct step {
  const char* call;
  int nth;
};

std::string step_text(const step& s) { return std::string(s.call) + " " + std::to_string(s.nth); }

// The live records' file names of a table, in order, with their trailing
// blanks; empty when it does not open.
std::vector<std::string> live_names(const fs::path& table_path) {
  std::vector<std::string> names;
  tk_handle table;
  if (tk_open(table_path.string(), 0, table) != tk_status::ok) return names;
  tk_record_view record;
  if (tk_scan_begin(table) == tk_status::ok) {
    while (tk_scan_next(table, record) == tk_status::ok) {
      if (record.deletion_flag != 0) continue;
      char type = '\0';
      fixed_text<255> value;
      if (tk_get_field(table, "FILENAME", type, record.bytes, value) == tk_status::ok) {
        const std::string name = value.str();
        names.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
      }
    }
  }
  static_cast<void>(tk_close(table));
  return names;
}

class TrawlmkWritersEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = test_support::built_programs();
    if (bin_.empty()) GTEST_SKIP() << "TRAWL_BIN_DIR is not set";
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_FALSE(hook_dir_.path().empty());
  }

  // trawlmk run in the table's directory; with a step, the hook acts there.
  program_outcome trawlmk(std::vector<std::string> arguments, std::string input = "",
                          const step* at = nullptr, const char* action = "",
                          std::uint64_t file_size_limit = 0) const {
    program_run run("/usr/bin/env", dir_.path());
    const char* asan = std::getenv("ASAN_OPTIONS");
    run.arguments = {"LD_PRELOAD=" TRAWL_STEP_HOOK,
                     "ASAN_OPTIONS=" + std::string(asan == nullptr ? "" : asan) +
                         ":verify_asan_link_order=0",
                     "TRAWL_HOOK_DIR=" + hook_dir_.path().string()};
    if (at != nullptr) {
      run.arguments.push_back(std::string("TRAWL_HOOK_CALL=") + at->call);
      run.arguments.push_back("TRAWL_HOOK_NTH=" + std::to_string(at->nth));
      run.arguments.push_back(std::string("TRAWL_HOOK_ACTION=") + action);
    }
    if (file_size_limit != 0) {
      run.arguments.push_back("TRAWL_HOOK_FSIZE=" + std::to_string(file_size_limit));
    }
    run.arguments.push_back((bin_ / "trawlmk").string());
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    run.input = std::move(input);
    run.deadline = std::chrono::seconds(60);
    return test_support::run_program(run);
  }

  program_outcome dbfstru_check() const {
    program_run run(bin_ / "dbfstru", dir_.path());
    run.arguments = {"--check", "TRAWL.DBF"};
    return test_support::run_program(run);
  }

  fs::path table_path() const { return dir_.path() / "TRAWL.DBF"; }
  fs::path copy_path() const { return dir_.path() / "TRAWL.BAK"; }

  void put_table(const std::vector<keyword_entry>& entries) const {
    tablelib::table_image image = test_support::keyword_table_image(entries);
    image.bytes.push_back(0x1A);
    ASSERT_TRUE(test_support::write_file(table_path(), image.bytes));
  }

  // Waits until the hooked program stands at its step.
  bool paused() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(hook_dir_.path() / "paused")) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  void let_go() const { std::ofstream(hook_dir_.path() / "go") << "go"; }
  void reset_hook() const {
    fs::remove(hook_dir_.path() / "paused");
    fs::remove(hook_dir_.path() / "go");
  }

  // Whether some process waits for a lock on the file of that inode, as
  // the kernel lists it: "N: -> OFDLCK ADVISORY WRITE -1 MAJ:MIN:INODE 0 EOF".
  static bool someone_waits_on(ino_t inode) {
    const std::string tag = ":" + std::to_string(inode) + " ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream locks("/proc/locks");
      for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(tag) != std::string::npos) {
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  ino_t table_inode() const {
    struct stat info {};
    return ::stat(table_path().c_str(), &info) == 0 ? info.st_ino : 0;
  }

  fs::path bin_;
  test_support::scratch_directory dir_;
  test_support::scratch_directory hook_dir_;
};

const std::vector<keyword_entry> two_old = {{"OLD1.TXT", {"K"}}, {"OLD2.TXT", {"K"}}};
const std::string created_screen = " CREATING TRAWL.DBF \n TRAWL.DBF Successfully Created.\n";

// An adder held at each of its writing steps, with plain trawlmk started
// meanwhile: trawlmk waits for the adder's lock, so the added record is
// whole in the old table it keeps as TRAWL.BAK; the new table is empty.
TEST_F(TrawlmkWritersEndToEnd, PlainTrawlmkWaitsForAnAdderHeldAtEachStep) {
  const step steps[] = {{"pwrite", 1}, {"pwrite", 2}, {"fdatasync", 1}, {"pwrite", 3}};
  for (const step& s : steps) {
    SCOPED_TRACE("the adder held before " + step_text(s));
    reset_hook();
    put_table(two_old);
    program_outcome added;
    std::thread adder([&] { added = trawlmk({"--add", "NEW.TXT", "K"}, "", &s, "pause"); });
    ASSERT_TRUE(paused());
    const ino_t old_inode = table_inode();
    program_outcome made;
    std::thread maker([&] { made = trawlmk({}); });
    EXPECT_TRUE(someone_waits_on(old_inode)) << "trawlmk does not wait for the adder";
    let_go();
    adder.join();
    maker.join();

    EXPECT_EQ(added.exit_code, 0) << added.err;
    EXPECT_EQ(added.out, "1 record added to TRAWL.DBF.\n");
    EXPECT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(made.out, created_screen);
    EXPECT_EQ(made.err, "trawlmk: the old TRAWL.DBF (3 records) is kept as TRAWL.BAK\n");
    EXPECT_EQ(live_names(copy_path()),
              (std::vector<std::string>{"OLD1.TXT", "OLD2.TXT", "NEW.TXT"}));
    EXPECT_EQ(live_names(table_path()), std::vector<std::string>{});
    EXPECT_NE(table_inode(), old_inode);
  }
}

// Plain trawlmk held at each of its writing steps, with an adder started
// meanwhile: the adder waits for trawlmk's lock on the old table, finds
// the table it waited on replaced, and adds to the new one.
TEST_F(TrawlmkWritersEndToEnd, AnAdderWaitsForPlainTrawlmkHeldAtEachStepAndAddsToTheNewTable) {
  const step steps[] = {{"pwrite", 1}, {"fdatasync", 1}, {"rename", 1},
                        {"pwrite", 2}, {"fdatasync", 2}, {"rename", 2}};
  for (const step& s : steps) {
    SCOPED_TRACE("trawlmk held before " + step_text(s));
    reset_hook();
    put_table(two_old);
    fs::remove(copy_path());
    program_outcome made;
    std::thread maker([&] { made = trawlmk({}, "", &s, "pause"); });
    ASSERT_TRUE(paused());
    const ino_t old_inode = table_inode();
    program_outcome added;
    std::thread adder([&] { added = trawlmk({"--add", "NEW.TXT", "K"}); });
    EXPECT_TRUE(someone_waits_on(old_inode)) << "the adder does not wait for trawlmk";
    let_go();
    maker.join();
    adder.join();

    EXPECT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(made.out, created_screen);
    EXPECT_EQ(made.err, "trawlmk: the old TRAWL.DBF (2 records) is kept as TRAWL.BAK\n");
    EXPECT_EQ(added.exit_code, 0) << added.err;
    EXPECT_EQ(added.out, "1 record added to TRAWL.DBF.\n");
    EXPECT_EQ(live_names(table_path()), std::vector<std::string>{"NEW.TXT"});
    EXPECT_EQ(live_names(copy_path()), (std::vector<std::string>{"OLD1.TXT", "OLD2.TXT"}));
  }
}

// An adder that waited for a widening adds to the wider table: its
// records are laid out anew for it.
TEST_F(TrawlmkWritersEndToEnd, AnAdderThatWaitedForAWideningAddsToTheWiderTable) {
  put_table(two_old);
  const step held = {"rename", 2};
  program_outcome widened;
  std::thread widener(
      [&] { widened = trawlmk({"--filename-width", "30"}, "", &held, "pause"); });
  ASSERT_TRUE(paused());
  const ino_t old_inode = table_inode();
  program_outcome added;
  std::thread adder([&] { added = trawlmk({"--add", "NEW.TXT", "K"}); });
  EXPECT_TRUE(someone_waits_on(old_inode));
  let_go();
  widener.join();
  adder.join();

  EXPECT_EQ(widened.exit_code, 0) << widened.err;
  EXPECT_EQ(added.exit_code, 0) << added.err;
  EXPECT_EQ(added.out, "1 record added to TRAWL.DBF.\n");
  EXPECT_EQ(live_names(table_path()),
            (std::vector<std::string>{"OLD1.TXT", "OLD2.TXT", "NEW.TXT"}));
  const program_outcome check = dbfstru_check();
  EXPECT_EQ(check.exit_code, 0) << check.out;
  tk_handle table;
  ASSERT_EQ(tk_open(table_path().string(), 0, table), tk_status::ok);
  std::uint16_t length = 0;
  ASSERT_EQ(tk_record_length(table, length), tk_status::ok);
  EXPECT_EQ(length, 1 + 30 + 4 * 12);
  EXPECT_EQ(tk_close(table), tk_status::ok);
}

// A table written anew takes the permissions of the one it replaces, as
// a table emptied in place kept its own.
TEST_F(TrawlmkWritersEndToEnd, TheNewTableKeepsThePermissionsOfTheOld) {
  const std::vector<keyword_entry> one_deleted = {{"A.TXT", {"K"}}, {"B.TXT", {"K"}, '*'}};
  const std::vector<std::vector<std::string>> modes = {
      {}, {"--pack"}, {"--filename-width", "20"}};
  for (const std::vector<std::string>& arguments : modes) {
    SCOPED_TRACE(arguments.empty() ? "plain" : arguments[0]);
    put_table(one_deleted);
    fs::permissions(table_path(), fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::others_read);
    const program_outcome outcome = trawlmk(arguments);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(fs::status(table_path()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  }
}

// Each writing mode killed at each of its writing steps: the table opens
// as the old one or the new one, every record is in it or in TRAWL.BAK,
// and after the next add dbfstru --check finds nothing wrong.
TEST_F(TrawlmkWritersEndToEnd, KilledAtEachStepLeavesAWholeTable) {
  std::vector<keyword_entry> old;
  for (int n = 1; n <= 300; ++n) {
    old.push_back({"OLD" + std::to_string(n) + ".TXT", {"K"}, n % 50 == 0 ? '*' : ' '});
  }
  std::vector<std::string> old_live;
  for (const keyword_entry& e : old) {
    if (e.flag != '*') old_live.push_back(e.file_name);
  }
  std::string batch;
  for (int n = 1; n <= 50; ++n) batch += "NEW" + std::to_string(n) + ".TXT\tK\n";
  struct mode {
    const char* label;
    std::vector<std::string> arguments;
    std::string input;
    std::vector<step> steps;
  };
  const std::vector<step> rewrite_steps = {{"pwrite", 1}, {"pwrite", 2}, {"fdatasync", 1},
                                           {"rename", 1}, {"fdatasync", 2}, {"rename", 2},
                                           {"fsync", 2}};
  const mode modes[] = {
      {"--add", {"--add", "-"}, batch, {{"pwrite", 1}, {"pwrite", 2}, {"fdatasync", 1},
                                        {"pwrite", 3}}},
      {"plain", {}, "", rewrite_steps},
      {"--filename-width", {"--filename-width", "30"}, "", rewrite_steps},
      {"--pack", {"--pack"}, "", rewrite_steps},
  };
  for (const mode& m : modes) {
    for (const step& s : m.steps) {
      SCOPED_TRACE(std::string(m.label) + " killed before " + step_text(s));
      put_table(old);
      fs::remove(copy_path());

      const program_outcome killed = trawlmk(m.arguments, m.input, &s, "kill");
      ASSERT_EQ(killed.signal, SIGKILL) << killed.out << killed.err;

      const std::vector<std::string> names = live_names(table_path());
      std::vector<std::string> found = names;
      if (names.size() < old_live.size()) found = live_names(copy_path());
      ASSERT_GE(found.size(), old_live.size());
      EXPECT_EQ(std::vector<std::string>(found.begin(), found.begin() +
                                                           static_cast<std::ptrdiff_t>(old_live.size())),
                old_live);

      // A table replaced whole is the old one or the new one, clean as it
      // stands; what a killed add left is cut by the next writer.
      if (m.arguments.empty() || m.arguments[0] != "--add") {
        const program_outcome at_once = dbfstru_check();
        EXPECT_EQ(at_once.exit_code, 0) << at_once.out << at_once.err;
      }
      const program_outcome next = trawlmk({"--add", "AFTER.TXT", "K"});
      EXPECT_EQ(next.exit_code, 0) << next.err;
      const program_outcome check = dbfstru_check();
      EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
      EXPECT_EQ(check.out, "TRAWL.DBF: no findings\n");
    }
  }
}

// A disk that fills up, or a file-size limit, part way through a write:
// the mode fails, and the table is byte for byte as it was, its length
// included; nothing it began is left beside it.
TEST_F(TrawlmkWritersEndToEnd, AFullDiskOrAFileSizeLimitLeavesTheTableAsItWas) {
  std::vector<keyword_entry> old;
  for (int n = 1; n <= 100; ++n) old.push_back({"OLD" + std::to_string(n) + ".TXT", {"K"}, n % 10 == 0 ? '*' : ' '});
  std::string batch;
  for (int n = 1; n <= 60; ++n) batch += "NEW" + std::to_string(n) + ".TXT\tK\n";
  struct failure_case {
    const char* label;
    std::vector<std::string> arguments;
    std::string input;
    step at;
    const char* action;  // "" for the file-size limit alone
    std::string err_start;
  };
  const failure_case cases[] = {
      {"--add, the records", {"--add", "-"}, batch, {"pwrite", 1}, "full",
       "trawlmk: TRAWL.DBF: the disk is full, or the file has reached its size limit"},
      {"--add, the end-of-file mark", {"--add", "-"}, batch, {"pwrite", 2}, "full",
       "trawlmk: TRAWL.DBF: the disk is full, or the file has reached its size limit"},
      {"--add, the sync", {"--add", "-"}, batch, {"fdatasync", 1}, "full",
       "trawlmk: TRAWL.DBF: the disk is full, or the file has reached its size limit"},
      {"--add over the file-size limit", {"--add", "-"}, batch, {"none", 0}, "",
       "trawlmk: TRAWL.DBF: the disk is full, or the file has reached its size limit"},
      {"--pack", {"--pack"}, "", {"pwrite", 1}, "full", "trawlmk: TRAWL.DBF: the disk is full, or the file has reached its size limit"},
      {"--filename-width", {"--filename-width", "40"}, "", {"pwrite", 1}, "full",
       "trawlmk: TRAWL.DBF: the disk is full, or the file has reached its size limit"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.label);
    put_table(old);
    const std::string before = read_file(table_path());

    const program_outcome outcome =
        trawlmk(c.arguments, c.input, &c.at, c.action,
                *c.action == '\0' ? before.size() + 100 : 0);

    EXPECT_EQ(outcome.exit_code, 2) << outcome.out << outcome.err;
    EXPECT_TRUE(outcome.err.starts_with(c.err_start)) << outcome.err;
    EXPECT_EQ(read_file(table_path()), before);
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      EXPECT_EQ(entry.path().filename(), "TRAWL.DBF") << "left beside the table";
    }
  }
}

// Marks record n of the table deleted in place, as a writer does: under
// the table's lock, on the file that the name names once the lock is had.
bool mark_deleted(const fs::path& table_path, int n) {
  for (;;) {
    const int fd = ::open(table_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    struct stat held {};
    struct stat named {};
    if (::fcntl(fd, F_OFD_SETLKW, &whole) != 0 || ::fstat(fd, &held) != 0) {
      ::close(fd);
      return false;
    }
    if (::stat(table_path.c_str(), &named) != 0 || named.st_ino != held.st_ino) {
      ::close(fd);  // replaced while this one waited: the new table
      continue;
    }
    std::uint8_t header[32];
    bool done = ::pread(fd, header, sizeof header, 0) == sizeof header;
    const auto header_length = static_cast<off_t>(header[8] | header[9] << 8);
    const auto record_length = static_cast<off_t>(header[10] | header[11] << 8);
    const char flag = '*';
    done = done && ::pwrite(fd, &flag, 1, header_length + (n - 1) * record_length) == 1 &&
           ::fdatasync(fd) == 0;
    ::close(fd);
    return done;
  }
}

// An adder and a process that deletes an old record and packs the table,
// over and over and at once, beside a searcher that opens it again and
// again on 100,000 records: every count it sees is the old records still
// there and whole batches, each record it counts is whole, and at the end
// every batch is there once and every record not deleted is kept.
TEST_F(TrawlmkWritersEndToEnd, AnAdderAndAPackerBesideASearcher) {
  constexpr int existing = 100000;
  constexpr int runs = 12;
  constexpr int batch = 240;
  {
    std::vector<keyword_entry> records;
    records.reserve(existing);
    for (int n = 1; n <= existing; ++n) records.push_back({"OLD" + std::to_string(n), {"OLD"}});
    ASSERT_TRUE(
        test_support::write_file(table_path(), test_support::keyword_table_image(records).bytes));
  }
  const auto name_of = [](int run, int i) {
    char name[16];
    std::snprintf(name, sizeof name, "A%02d-%03d.TXT", run, i);
    return std::string(name);
  };

  std::atomic<int> running = 2;
  std::vector<std::string> failures;
  std::vector<std::string> packer_failures;
  std::thread adder([&] {
    for (int run = 0; run < runs; ++run) {
      std::string input;
      for (int i = 0; i < batch; ++i) input += name_of(run, i) + "\tADDED\n";
      const program_outcome outcome = trawlmk({"--add", "-"}, input);
      if (outcome.exit_code != 0 || outcome.out != "240 records added to TRAWL.DBF.\n") {
        failures.push_back(outcome.out + outcome.err);
      }
    }
    --running;
  });
  std::thread packer([&] {
    for (int run = 0; run < runs; ++run) {
      // One old record a run: the first, which the packs before dropped.
      if (!mark_deleted(table_path(), 1)) packer_failures.push_back("no record marked");
      const program_outcome outcome = trawlmk({"--pack"});
      if (outcome.exit_code != 0 || !outcome.out.ends_with("1 deleted record dropped.\n")) {
        packer_failures.push_back(outcome.out + outcome.err);
      }
    }
    --running;
  });

  std::vector<std::uint8_t> record(61);
  // Fewer old records than a batch go, so the count tells how many.
  const auto check = [&](tk_handle& table, int count) {
    const int gone = ((existing - count) % batch + batch) % batch;
    const int base = existing - gone;
    std::int16_t flag = -1;
    if (tk_read_record(table, base, record, flag) != tk_status::ok ||
        std::string(record.begin(), record.begin() + 10) != " OLD100000") {
      ADD_FAILURE() << "record " << base << " is not the last old one at the count " << count;
      return;
    }
    for (int n = base + 1; n <= count; ++n) {
      if (tk_read_record(table, n, record, flag) != tk_status::ok) {
        ADD_FAILURE() << "record " << n << " of " << count << " cannot be read";
        return;
      }
      const std::string text(record.begin(), record.end());
      const int i = (n - base - 1) % batch;
      const int run = std::atoi(text.substr(2, 2).c_str());
      const std::string expected = test_support::keyword_record({name_of(run, i), {"ADDED"}});
      if (text != expected) {
        ADD_FAILURE() << "record " << n << " of " << count << " is \"" << text << "\"";
        return;
      }
    }
  };
  int reads = 0;
  while (running > 0 && !HasFailure()) {
    tk_handle table;
    std::int32_t count = 0;
    if (tk_open(table_path().string(), 0, table) != tk_status::ok ||
        tk_record_count(table, count) != tk_status::ok) {
      ADD_FAILURE() << "the searcher cannot open the table";
      break;
    }
    check(table, count);
    EXPECT_EQ(tk_close(table), tk_status::ok);
    ++reads;
  }
  adder.join();
  packer.join();
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(packer_failures, std::vector<std::string>{});

  tk_handle table;
  ASSERT_EQ(tk_open(table_path().string(), 0, table), tk_status::ok);
  std::int32_t count = 0;
  ASSERT_EQ(tk_record_count(table, count), tk_status::ok);
  EXPECT_EQ(count, existing - runs + runs * batch);
  check(table, count);
  std::set<std::string> batches;
  for (int n = existing - runs + 1; n <= count; n += batch) {
    std::int16_t flag = -1;
    ASSERT_EQ(tk_read_record(table, n, record, flag), tk_status::ok);
    batches.insert(std::string(record.begin() + 1, record.begin() + 12));
  }
  EXPECT_EQ(batches.size(), static_cast<std::size_t>(runs));
  // The old records kept are those never marked, in order.
  std::int16_t flag = -1;
  ASSERT_EQ(tk_read_record(table, 1, record, flag), tk_status::ok);
  EXPECT_EQ(std::string(record.begin(), record.end()),
            test_support::keyword_record({"OLD" + std::to_string(runs + 1), {"OLD"}}));
  EXPECT_EQ(tk_close(table), tk_status::ok);
  std::printf("the searcher opened the table %d times\n", reads);
}

}  // namespace
