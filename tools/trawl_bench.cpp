// The full pass of trawl's own search, as --list makes it (the table
// opened, every record walked and matched with the key words ALPHA and
// BETA, every match written), in this process, beside the baselines of
// tools/bench_scan.h on the same tables in the same run: the map of the
// whole file and the block reads that are the floor of any scan through
// positioned reads. With --short, the table of ten million records is left
// out.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tablelib/keyword_table.h"
#include "tools/bench_scan.h"
#include "tools/bench_table.h"
#include "trawl/command_line.h"
#include "trawl/trawl_list.h"

namespace fs = std::filesystem;

namespace {

// What --list writes, counted and dropped: one line a match.
class counting_output : public trawl::detail::list_output {
 public:
  std::int64_t lines = 0;
  bool reported = false;

  void write(std::string_view bytes) override {
    lines += std::count(bytes.begin(), bytes.end(), '\n');
  }
  void flush() override {}
  void report(std::string_view) override { reported = true; }
};

// trawl --list ALPHA BETA in the folder of the table, which names it
// TRAWL.DBF as trawl looks for it.
void trawl_pass(benchmark::State& state, std::string folder, std::uint32_t records) {
  std::error_code error;
  const fs::path before = fs::current_path(error);
  fs::current_path(folder, error);
  if (error) return bench_scan::fail(state, "cannot enter the table's folder");
  trawl::detail::command_line line;
  line.mode = trawl::detail::run_mode::list;
  line.key_words = {std::string(bench_table::first_word), std::string(bench_table::second_word)};
  const std::string table = (fs::path(folder) / tablelib::keyword_table::file_name).string();
  bench_scan::time_scans(state, "trawl_pass", table, records, [&]() -> std::int64_t {
    counting_output out;
    const int code = trawl::detail::run_trawl_list(line, out);
    if (out.reported || code == trawl::detail::list_error_exit) {
      bench_scan::fail(state, "trawl --list reported a failure");
      return -1;
    }
    return out.lines;
  });
  fs::current_path(before, error);
}

}  // namespace

int main(int argc, char** argv) {
  const bool short_run = bench_scan::take_short_option(argc, argv);
  std::vector<char*> arguments = bench_scan::benchmark_arguments(argc, argv);
  int count = static_cast<int>(arguments.size()) - 1;
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;

  std::string pattern = (fs::temp_directory_path() / "trawl_bench.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot make the benchmark's folder\n");
    return 1;
  }
  const fs::path dir = pattern;
  std::vector<std::pair<std::uint32_t, std::string>> tables;
  for (const std::uint32_t records : bench_scan::table_sizes(short_run)) {
    const fs::path folder = dir / std::to_string(records);
    const std::string table = (folder / tablelib::keyword_table::file_name).string();
    std::error_code error;
    fs::create_directory(folder, error);
    if (error || !bench_table::write(table, tablelib::keyword_table::field_count, records)) {
      std::fprintf(stderr, "cannot write the benchmark tables\n");
      fs::remove_all(dir);
      return 1;
    }
    tables.emplace_back(records, table);
    // The baselines first: the pass reports against them.
    using bench_scan::register_scan;
    register_scan("mmap_baseline", records, bench_scan::mmap_baseline, table, records);
    register_scan("block_baseline", records, bench_scan::block_baseline, table, records);
    register_scan("trawl_pass", records, trawl_pass, folder.string(), records);
  }

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench_scan::print_medians(tables);
  fs::remove_all(dir);
  return bench_scan::any_failed() ? 1 : 0;
}
