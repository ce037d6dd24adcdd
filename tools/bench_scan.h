#pragma once

// What the scan benchmarks share: the job every scan of the keyword table
// does, the baselines that do it without the library, and the timing that
// sets each scan beside them. The job: the deletion flag, and the first two
// key fields compared with two key words, trailing blanks aside; every scan
// of a table must find the same records. Each scan reports its time as
// multiples of the baselines' medians of the same run (x_pread, x_mmap,
// x_stdio, x_block), and print_medians closes the run with a table. Only a
// scan that fails or finds other records fails the run; no time does.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tablelib/dbf_format.h"
#include "tablelib/keyword_table.h"

namespace bench_scan {

namespace keyword_table = tablelib::keyword_table;

inline constexpr std::size_t header_length = tablelib::dbf::header_size +
                                             tablelib::dbf::descriptor_size *
                                                 keyword_table::field_count +
                                             1;
inline constexpr std::size_t record_length =
    1 + std::size_t{keyword_table::field_width} * keyword_table::field_count;
inline constexpr int repetitions = 7;

// The baselines' job on one record of the keyword table's layout.
bool matches(const std::uint8_t* record);

// Marks the run failed: a scan could not do its job.
void fail(benchmark::State& state, const char* why);
bool any_failed();

namespace detail {
// Records one scan's time and what it found; false when it found other
// records than the first scan of its table.
bool record_time(benchmark::State& state, const std::string& name, const std::string& table,
                 std::uint32_t records, double seconds, std::int64_t found,
                 const std::string& job);
}  // namespace detail

// Times `scan`, which gives the matches it found or -1 after a failure it
// reported, over each iteration, and sets the ratios to the baselines run
// so far on the same table. A scan of another job than the baselines'
// names it: it must find what the first scan of that job found.
template <class Scan>
void time_scans(benchmark::State& state, const std::string& name, const std::string& table,
                std::uint32_t records, Scan scan, const std::string& job = {}) {
  std::int64_t found = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    found = scan();
    if (found < 0) return;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  if (!detail::record_time(state, name, table, records, seconds, found, job)) {
    fail(state, "found other records than the first scan");
  }
}

// The baselines, each over the keyword table at path of `records` records.
// One pread of one record per record.
void pread_baseline(benchmark::State& state, std::string path, std::uint32_t records);
// The file mapped afresh for each scan: the least a scan of bytes that must
// come from the file each time can cost.
void mmap_baseline(benchmark::State& state, std::string path, std::uint32_t records);
// stdio reading record by record through a 64 KiB buffer, opened afresh.
void stdio_baseline(benchmark::State& state, std::string path, std::uint32_t records);
// Positioned reads of whole blocks of records, of the library's walk's
// size, each record matched where it lies in the block: the least a scan
// that reads the file through positioned reads can cost.
void block_baseline(benchmark::State& state, std::string path, std::uint32_t records);

// Registers a scan of a table of `records` records, timed as the others
// are; its name goes into the closing table in the order of first
// registration.
template <class Function, class... Arguments>
void register_scan(const std::string& name, std::uint32_t records, Function* function,
                   Arguments... arguments);

// Takes the option --short (the table of ten million records left out)
// from the arguments, before the benchmark library reads the rest.
bool take_short_option(int& argc, char** argv);

// The arguments to hand benchmark::Initialize: the repetitions of all the
// scans interleaved in random order, so that a load that comes and goes on
// a shared machine falls on every scan alike; the caller's own flags come
// after, and win.
std::vector<char*> benchmark_arguments(int argc, char** argv);

// The benchmarks' table sizes: 32,767 (the most the DOS program searched)
// and a million, and without --short ten million (610 MB: whether a record
// costs the same far past every cache).
inline constexpr std::uint32_t small_table = 32767;
inline constexpr std::uint32_t large_table = 1000000;
inline constexpr std::uint32_t huge_table = 10000000;
std::vector<std::uint32_t> table_sizes(bool short_run);

// The medians of every scan by table size, as milliseconds, nanoseconds a
// record and multiples of each baseline.
void print_medians(const std::vector<std::pair<std::uint32_t, std::string>>& tables);

namespace detail {
void remember_name(const std::string& name);
}  // namespace detail

template <class Function, class... Arguments>
void register_scan(const std::string& name, std::uint32_t records, Function* function,
                   Arguments... arguments) {
  detail::remember_name(name);
  benchmark::RegisterBenchmark((name + "/records:" + std::to_string(records)).c_str(), function,
                               arguments...)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(0.1)
      ->Repetitions(repetitions)
      ->ReportAggregatesOnly(true);
}

}  // namespace bench_scan
