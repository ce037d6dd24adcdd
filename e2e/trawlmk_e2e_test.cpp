// Runs the built trawlmk with its options in a fresh directory: records
// added from a pipe, and adders running beside each other and beside a
// reader.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tablelib/dbf_format.h"
#include "tablelib/fixed_text.h"
#include "tablelib/status_printer.h"
#include "tablelib/table_image.h"
#include "tablelib/tablelib.h"
#include "testing/built_programs.h"
#include "testing/files.h"
#include "testing/keyword_table_image.h"
#include "testing/program_runner.h"
#include "testing/scratch_directory.h"
#include "testing/terminal_session.h"

namespace fs = std::filesystem;

namespace {

using test_support::read_file;
using test_support::program_outcome;
using test_support::program_run;
using test_support::run_program;

class TrawlmkEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = test_support::built_programs();
    if (bin_.empty()) GTEST_SKIP() << "TRAWL_BIN_DIR is not set";
    ASSERT_FALSE(dir_.path().empty());
  }

  program_outcome trawlmk(std::vector<std::string> arguments, std::string input = "") const {
    program_run run(bin_ / "trawlmk", dir_.path());
    run.arguments = std::move(arguments);
    run.input = std::move(input);
    return run_program(run);
  }

  fs::path table_path() const { return dir_.path() / "TRAWL.DBF"; }

  fs::path bin_;
  test_support::scratch_directory dir_;
};

TEST_F(TrawlmkEndToEnd, AddsTheLinesOfAPipeAndRefusesWhatDoesNotFit) {
  ASSERT_EQ(trawlmk({"--filename-width", "30"}).exit_code, 0);
  const std::string empty = read_file(table_path());
  fs::create_directory(dir_.path() / "notes");
  for (const char* name : {"notes/bread.txt", "notes/soup of the day.txt", "ROSES.TXT"}) {
    ASSERT_TRUE(test_support::write_file(dir_.path() / name, std::string("text\n")));
  }

  const program_outcome refused = trawlmk(
      {"--add", "-"}, "notes/bread.txt\tKITCHEN\nnotes/a name longer than thirty.txt\tK\n");
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "trawlmk: line 2: \"notes/a name longer than thirty.txt\" is 35 bytes; FILENAME "
            "holds 30\n"
            "trawlmk: 1 line refused, nothing added; the longest name is 35 bytes: trawlmk "
            "--filename-width 35 widens the table and keeps its records\n");
  EXPECT_EQ(read_file(table_path()), empty);

  const program_outcome added =
      trawlmk({"--add", "-"}, "notes/bread.txt\tKITCHEN\tBREAD\nnotes/soup of the day.txt\tKITCHEN\n");
  EXPECT_EQ(added.exit_code, 0);
  EXPECT_EQ(added.out, "2 records added to TRAWL.DBF.\n");
  EXPECT_EQ(added.err, "");
  const program_outcome one = trawlmk({"--add", "ROSES.TXT", "GARDEN"});
  EXPECT_EQ(one.out, "1 record added to TRAWL.DBF.\n");

  tk_handle table;
  ASSERT_EQ(tk_open(table_path().string(), 0, table), tk_status::ok);
  std::int32_t count = 0;
  ASSERT_EQ(tk_record_count(table, count), tk_status::ok);
  ASSERT_EQ(count, 3);
  std::vector<std::uint8_t> record(1 + 30 + 4 * 12);
  std::vector<std::string> names;
  for (int n = 1; n <= count; ++n) {
    std::int16_t flag = -1;
    ASSERT_EQ(tk_read_record(table, n, record, flag), tk_status::ok);
    EXPECT_EQ(flag, 0);
    char type = '\0';
    fixed_text<255> value;
    ASSERT_EQ(tk_get_field(table, "FILENAME", type, record, value), tk_status::ok);
    names.push_back(value.str());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"notes/bread.txt               ",
                                             "notes/soup of the day.txt     ",
                                             "ROSES.TXT                     "}));
  EXPECT_EQ(tk_close(table), tk_status::ok);
  const std::string bytes = read_file(table_path());
  EXPECT_EQ(bytes.back(), '\x1A');
}

// While another writer holds the table's lock, an adder waits for it (the
// kernel lists it as blocked on the table) and has written nothing; once
// the lock is given back it adds its record.
TEST_F(TrawlmkEndToEnd, AnAdderWaitsForTheLockOfAnotherWriter) {
  ASSERT_EQ(trawlmk({}).exit_code, 0);
  const std::string empty = read_file(table_path());
  const int fd = ::open(table_path().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLKW, &whole), 0);
  struct stat info {};
  ASSERT_EQ(::fstat(fd, &info), 0);

  program_outcome outcome;
  std::thread adder([&] { outcome = trawlmk({"--add", "A.TXT", "K"}); });
  // A waiter's line in /proc/locks: "N: -> OFDLCK ADVISORY WRITE -1 MAJ:MIN:INODE 0 EOF".
  const std::string inode = ":" + std::to_string(info.st_ino) + " ";
  const auto waiting = [&] {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + test_support::default_deadline;
  bool waited = false;
  while (!(waited = waiting()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(waited) << "no adder waits for the lock";
  EXPECT_EQ(read_file(table_path()), empty);

  ::close(fd);  // gives the lock back
  adder.join();
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out, "1 record added to TRAWL.DBF.\n");
  EXPECT_EQ(read_file(table_path()).size(), 193u + 61 + 1);
}

// Two adders at once, each adding batches of its own from a pipe, while a
// reader opens the table again and again: every time the reader finds the
// count of some number of whole batches, and every record it counts is
// whole. At the end every batch is there once, in one piece.
TEST_F(TrawlmkEndToEnd, TwoAddersAndAReaderAtOnce) {
  constexpr int existing = 100000;
  constexpr int runs = 15;
  struct adder {
    char tag;
    int batch;
  };
  constexpr adder adders[] = {{'A', 240}, {'B', 130}};
  {
    std::vector<test_support::keyword_entry> records;
    records.reserve(existing);
    for (int n = 1; n <= existing; ++n) records.push_back({"OLD" + std::to_string(n), {"OLD"}});
    ASSERT_TRUE(
        test_support::write_file(table_path(), test_support::keyword_table_image(records).bytes));
  }
  // A record's file name says whose it is: adder, run and place in the batch.
  const auto name_of = [](char tag, int run, int i) {
    char name[16];
    std::snprintf(name, sizeof name, "%c%02d-%03d.TXT", tag, run, i);
    return std::string(name);
  };

  std::atomic<int> adders_running = 2;
  // Each pair of runs starts together, so that the two reach the table at
  // about the same moment.
  std::barrier start_together(2);
  std::vector<std::thread> threads;
  std::vector<std::string> failures[2];
  for (int a = 0; a < 2; ++a) {
    threads.emplace_back([&, a] {
      for (int run = 0; run < runs; ++run) {
        std::string input;
        for (int i = 0; i < adders[a].batch; ++i) {
          input += name_of(adders[a].tag, run, i) + "\tADDED\t" + adders[a].tag + "\n";
        }
        start_together.arrive_and_wait();
        const program_outcome outcome = trawlmk({"--add", "-"}, input);
        const std::string expected = std::to_string(adders[a].batch) + " records added to TRAWL.DBF.\n";
        if (outcome.exit_code != 0 || outcome.out != expected) {
          failures[a].push_back(outcome.out + outcome.err);
        }
      }
      --adders_running;
    });
  }

  // The counts a reader may see: the old count and whole batches of each.
  std::set<int> possible;
  for (int i = 0; i <= runs; ++i) {
    for (int j = 0; j <= runs; ++j) possible.insert(existing + i * adders[0].batch + j * adders[1].batch);
  }
  std::set<int> seen;
  int reads = 0;
  std::vector<std::uint8_t> record(61);
  const auto check_records = [&](tk_handle& table, int count) {
    // The records after the old ones must come in whole batches, each in
    // order.
    char tag = 0;
    int run = -1;
    int next = 0;
    int batch = 0;
    for (int n = existing + 1; n <= count; ++n) {
      std::int16_t flag = -1;
      if (tk_read_record(table, n, record, flag) != tk_status::ok) {
        ADD_FAILURE() << "record " << n << " of " << count << " cannot be read";
        return;
      }
      const std::string text(record.begin(), record.end());
      if (next == batch) {
        tag = text[1];
        run = std::atoi(text.substr(2, 2).c_str());
        next = 0;
        batch = tag == 'B' ? adders[1].batch : adders[0].batch;
      }
      const std::string expected =
          test_support::keyword_record({name_of(tag, run, next), {"ADDED", std::string(1, tag)}});
      if (text != expected) {
        ADD_FAILURE() << "record " << n << " of " << count << " is \"" << text << "\", not \""
                      << expected << "\"";
        return;
      }
      ++next;
    }
    EXPECT_EQ(next, batch) << "a batch cut short at the count " << count;
  };
  while (adders_running > 0 && !HasFailure()) {
    tk_handle table;
    std::int32_t count = 0;
    if (tk_open(table_path().string(), 0, table) != tk_status::ok ||
        tk_record_count(table, count) != tk_status::ok) {
      ADD_FAILURE() << "the reader cannot open the table";
      break;
    }
    EXPECT_TRUE(possible.contains(count)) << "count " << count;
    seen.insert(count);
    check_records(table, count);
    EXPECT_EQ(tk_close(table), tk_status::ok);
    ++reads;
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures[0], std::vector<std::string>{});
  EXPECT_EQ(failures[1], std::vector<std::string>{});

  tk_handle table;
  ASSERT_EQ(tk_open(table_path().string(), 0, table), tk_status::ok);
  std::int32_t count = 0;
  ASSERT_EQ(tk_record_count(table, count), tk_status::ok);
  EXPECT_EQ(count, existing + runs * (adders[0].batch + adders[1].batch));
  check_records(table, count);
  // Every batch once: the first record of each names a run of its adder.
  std::set<std::string> firsts;
  for (int n = existing + 1; n <= count; ++n) {
    std::int16_t flag = -1;
    ASSERT_EQ(tk_read_record(table, n, record, flag), tk_status::ok);
    const std::string text(record.begin() + 1, record.begin() + 12);
    if (text.ends_with("-000.TXT")) firsts.insert(text);
  }
  EXPECT_EQ(firsts.size(), static_cast<std::size_t>(2 * runs));
  EXPECT_EQ(tk_close(table), tk_status::ok);
  EXPECT_EQ(read_file(table_path()).size(),
            193 + static_cast<std::size_t>(count) * 61 + 1);
  std::printf("the reader opened the table %d times and saw %zu counts\n", reads, seen.size());
}

}  // namespace
