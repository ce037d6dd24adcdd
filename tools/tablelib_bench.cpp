// Costs of the table library on tables of the keyword table's shape, read
// through the real file layer, beside the ways of doing a scan's job
// without it that tools/bench_scan.h holds (one positioned read per
// record, stdio through a 64 KiB buffer, a map of the whole file, and
// positioned reads of whole blocks). Every scan does the same job and must
// find the same records; a table of medians closes the run. With --short,
// the table of ten million records is left out.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tablelib/keyword_table.h"
#include "tablelib/scan.h"
#include "tablelib/tablelib.h"
#include "tools/bench_scan.h"
#include "tools/bench_table.h"

namespace fs = std::filesystem;

namespace {

namespace dbf = tablelib::dbf;
namespace keyword_table = tablelib::keyword_table;

using bench_scan::fail;
using bench_scan::matches;
using bench_scan::time_scans;

constexpr std::string_view first_word = bench_table::first_word;
constexpr std::string_view second_word = bench_table::second_word;

// The folder of the generated tables, made at start and removed at the end.
fs::path table_dir;

std::string table_path(std::size_t fields, std::uint32_t records) {
  char name[48];
  std::snprintf(name, sizeof name, "T%zu_%u.DBF", fields, records);
  return (table_dir / name).string();
}

std::string_view without_trailing_blanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The library's scan, as trawl makes it: every record read, and of each
// active one the five values copied out by name, the key values trimmed and
// compared. With values false, records are only read and their flags
// looked at.
void library_scan(benchmark::State& state, std::string name, std::string path,
                  std::uint32_t records, bool values) {
  tk_handle table;
  if (tk_open(path, 0, table) != tk_status::ok) return fail(state, "tk_open failed");
  std::uint16_t record_length = 0;
  if (tk_record_length(table, record_length) != tk_status::ok) {
    return fail(state, "tk_record_length failed");
  }
  std::vector<std::uint8_t> record(record_length);
  // Kept as trawl keeps them.
  std::array<fixed_text<dbf::name_places>, keyword_table::field_count> names;
  std::copy(keyword_table::field_names.begin(), keyword_table::field_names.end(), names.begin());
  std::array<fixed_text<255>, keyword_table::field_count> value;
  time_scans(state, name, path, records, [&]() -> std::int64_t {
    std::int64_t found = 0;
    for (std::uint32_t n = 1; n <= records; ++n) {
      std::int16_t deletion_flag = 0;
      if (tk_read_record(table, n, record, deletion_flag) != tk_status::ok) {
        fail(state, "tk_read_record failed");
        return -1;
      }
      if (deletion_flag != 0) continue;
      if (!values) {
        found += matches(record.data());
        continue;
      }
      for (std::size_t k = 0; k < keyword_table::field_count; ++k) {
        char type = '\0';
        if (tk_get_field(table, names[k], type, record, value[k]) !=
            tk_status::ok) {
          fail(state, "tk_get_field failed");
          return -1;
        }
      }
      const std::size_t key = keyword_table::first_key_field;
      found += without_trailing_blanks(value[key]) == first_word &&
               without_trailing_blanks(value[key + 1]) == second_word;
    }
    return found;
  });
  if (tk_close(table) != tk_status::ok) fail(state, "tk_close failed");
}

// The walk of tk_scan_next, with blocks of block_bytes: every record
// handed over in place, and of each active one the key words compared in
// place, as the baselines compare them.
void cursor_walk(benchmark::State& state, std::string name, std::string path,
                 std::uint32_t records, std::size_t block_bytes) {
  tk_handle table;
  if (tk_open(path, 0, table) != tk_status::ok) return fail(state, "tk_open failed");
  time_scans(state, name, path, records, [&]() -> std::int64_t {
    if (tk_scan_begin(table, block_bytes) != tk_status::ok) {
      fail(state, "tk_scan_begin failed");
      return -1;
    }
    std::int64_t found = 0;
    std::uint32_t walked = 0;
    tk_record_view record;
    for (tk_status status; (status = tk_scan_next(table, record)) != tk_status::end_of_file;) {
      if (status != tk_status::ok) {
        fail(state, "tk_scan_next failed");
        return -1;
      }
      ++walked;
      if (record.deletion_flag == 0) found += matches(record.bytes.data());
    }
    if (walked != records) {
      fail(state, "the walk ended early");
      return -1;
    }
    return found;
  });
  if (tk_close(table) != tk_status::ok) fail(state, "tk_close failed");
}

// The same walk taken in runs (tk_scan_run) wherever the block holds
// records whole, as trawl takes it, and record by record elsewhere.
void cursor_runs(benchmark::State& state, std::string path, std::uint32_t records) {
  tk_handle table;
  if (tk_open(path, 0, table) != tk_status::ok) return fail(state, "tk_open failed");
  time_scans(state, "cursor_runs", path, records, [&]() -> std::int64_t {
    if (tk_scan_begin(table) != tk_status::ok) {
      fail(state, "tk_scan_begin failed");
      return -1;
    }
    std::int64_t found = 0;
    std::uint32_t walked = 0;
    for (;;) {
      tk_record_run run;
      if (tk_scan_run(table, run) != tk_status::ok) {
        fail(state, "tk_scan_run failed");
        return -1;
      }
      for (std::size_t k = 0; k < run.count; ++k) found += matches(run.bytes + k * run.length);
      walked += static_cast<std::uint32_t>(run.count);
      if (run.count > 0) continue;
      tk_record_view record;
      const tk_status status = tk_scan_next(table, record);
      if (status == tk_status::end_of_file) break;
      if (status != tk_status::ok) {
        fail(state, "tk_scan_next failed");
        return -1;
      }
      ++walked;
      if (record.deletion_flag == 0) found += matches(record.bytes.data());
    }
    if (walked != records) {
      fail(state, "the walk ended early");
      return -1;
    }
    return found;
  });
  if (tk_close(table) != tk_status::ok) fail(state, "tk_close failed");
}

// tk_open reads the header and the directory and builds the index; each
// open is paired with its tk_close.
void open_and_close(benchmark::State& state, std::string path) {
  for (auto _ : state) {
    tk_handle table;
    if (tk_open(path, 0, table) != tk_status::ok) return fail(state, "tk_open failed");
    if (tk_close(table) != tk_status::ok) return fail(state, "tk_close failed");
  }
}

// One lookup an iteration, going round the table's names.
void find_field(benchmark::State& state, std::string path, std::size_t field_count) {
  tk_handle table;
  if (tk_open(path, 0, table) != tk_status::ok) return fail(state, "tk_open failed");
  const std::vector<std::string> names = bench_table::field_names(field_count);
  std::size_t next = 0;
  for (auto _ : state) {
    char type = '\0';
    std::uint16_t width = 0;
    std::uint16_t decimals = 0;
    std::uint16_t offset = 0;
    std::uint16_t number = 0;
    if (tk_find_field(table, names[next], type, width, decimals, offset, number) !=
        tk_status::ok) {
      return fail(state, "tk_find_field failed");
    }
    benchmark::DoNotOptimize(offset);
    if (++next == names.size()) next = 0;
  }
  if (tk_close(table) != tk_status::ok) fail(state, "tk_close failed");
}

bool make_tables(const std::vector<std::pair<std::size_t, std::uint32_t>>& shapes) {
  std::string pattern = (fs::temp_directory_path() / "tablelib_bench.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  table_dir = pattern;
  for (const auto& [fields, records] : shapes) {
    if (!bench_table::write(table_path(fields, records), fields, records)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool short_run = bench_scan::take_short_option(argc, argv);
  std::vector<char*> arguments = bench_scan::benchmark_arguments(argc, argv);
  int count = static_cast<int>(arguments.size()) - 1;
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;

  constexpr std::uint32_t wide_records = 100;
  constexpr std::size_t fields = keyword_table::field_count;
  const std::vector<std::uint32_t> sizes = bench_scan::table_sizes(short_run);
  std::vector<std::pair<std::size_t, std::uint32_t>> shapes = {{128, wide_records}};
  for (const std::uint32_t records : sizes) shapes.emplace_back(fields, records);
  if (!make_tables(shapes)) {
    std::fprintf(stderr, "cannot write the benchmark tables\n");
    if (!table_dir.empty()) fs::remove_all(table_dir);
    return 1;
  }

  benchmark::RegisterBenchmark("tk_open/fields:5", open_and_close,
                               table_path(fields, bench_scan::small_table));
  benchmark::RegisterBenchmark("tk_open/fields:128", open_and_close, table_path(128, wide_records));
  benchmark::RegisterBenchmark("tk_find_field/fields:5", find_field,
                               table_path(fields, bench_scan::small_table), fields);
  benchmark::RegisterBenchmark("tk_find_field/fields:128", find_field,
                               table_path(128, wide_records), 128);
  std::vector<std::pair<std::uint32_t, std::string>> tables;
  for (const std::uint32_t records : sizes) {
    const std::string path = table_path(fields, records);
    tables.emplace_back(records, path);
    using bench_scan::register_scan;
    // The baselines first: the library's scans report against them. One
    // pread a record would take most of a minute over the largest table,
    // and tells nothing new there.
    if (records != bench_scan::huge_table) {
      register_scan("pread_baseline", records, bench_scan::pread_baseline, path, records);
    }
    register_scan("mmap_baseline", records, bench_scan::mmap_baseline, path, records);
    register_scan("stdio_baseline", records, bench_scan::stdio_baseline, path, records);
    register_scan("block_baseline", records, bench_scan::block_baseline, path, records);
    register_scan("read_record_only", records, library_scan, std::string("read_record_only"),
                  path, records, false);
    register_scan("cursor_walk", records, cursor_walk, std::string("cursor_walk"), path, records,
                  tk_scan_block);
    register_scan("cursor_runs", records, cursor_runs, path, records);
    // The walk with blocks of other sizes, beside the one chosen.
    if (records == bench_scan::large_table) {
      for (const std::size_t kib : {128, 512, 1024, 4096}) {
        const std::string name = "cursor_walk_" + std::to_string(kib) + "k";
        register_scan(name, records, cursor_walk, name, path, records, kib * 1024);
      }
    }
    register_scan("pass", records, library_scan, std::string("pass"), path, records, true);
  }

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench_scan::print_medians(tables);
  fs::remove_all(table_dir);
  return bench_scan::any_failed() ? 1 : 0;
}
