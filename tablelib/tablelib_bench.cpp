// Costs of the table library on tables of the keyword table's shape, read
// through the real file layer, beside the floor that the system sets: one
// positioned read per record. A pass reports its time as a multiple of that
// floor's (x_pread); the design target is about 1.3.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tablelib/keyword_table.h"
#include "tablelib/table_image.h"
#include "tablelib/tablelib.h"

namespace fs = std::filesystem;

namespace {

namespace dbf = tablelib::dbf;

namespace keyword_table = tablelib::keyword_table;

constexpr std::uint8_t field_width = keyword_table::field_width;

// FILENAME, KEY_1 to KEY_4, then FLD006 upward: all C of width 12.
std::vector<std::string> field_names(std::size_t count) {
  std::vector<std::string> names(keyword_table::field_names.begin(),
                                 keyword_table::field_names.end());
  names.resize(std::min(count, names.size()));
  for (std::size_t k = names.size() + 1; k <= count; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "FLD%03zu", k);
    names.emplace_back(name);
  }
  return names;
}

// Writes a table of count C fields of width 12 with records: the header
// from the table-image builder, the records streamed in chunks, as a million
// of them would not fit in one image comfortably.
bool write_table(const std::string& path, std::size_t field_count, std::uint32_t records) {
  const std::vector<std::string> names = field_names(field_count);
  std::vector<tablelib::field_def> fields;
  for (const std::string& name : names) fields.push_back({name, 'C', field_width});
  tablelib::table_image image = tablelib::make_table(fields);
  image.set_date(124, 3, 5).set_record_count(records);  // 2024-03-05
  const std::vector<std::uint8_t>& head = image.bytes;
  const std::uint16_t record_length = image.record_length();

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());

  std::vector<std::uint8_t> chunk;
  constexpr std::size_t chunk_bytes = 1 << 20;
  chunk.reserve(chunk_bytes + record_length);
  std::vector<std::string> values(field_count);
  for (std::uint32_t n = 1; ok && n <= records; ++n) {
    char value[32];
    for (std::size_t k = 0; k < field_count; ++k) {
      if (k == 0) {
        std::snprintf(value, sizeof value, "F%07u.TXT", n % 10000000u);
      } else {
        std::snprintf(value, sizeof value, "K%zu_%u", k, n % 97u);
      }
      values[k] = value;
    }
    const std::string record = tablelib::make_record(fields, values);
    chunk.insert(chunk.end(), record.begin(), record.end());
    if (chunk.size() >= chunk_bytes || n == records) {
      ok = ::write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
      chunk.clear();
    }
  }
  const std::uint8_t end_of_data = dbf::end_of_file_mark;
  ok = ok && ::write(fd, &end_of_data, 1) == 1;
  return ::close(fd) == 0 && ok;
}

// The folder of the generated tables, made at start and removed at the end.
fs::path table_dir;

std::string table_path(std::size_t fields, std::uint32_t records) {
  char name[48];
  std::snprintf(name, sizeof name, "T%zu_%u.DBF", fields, records);
  return (table_dir / name).string();
}

// The fastest pass over each file by one read per record, in seconds. On a
// busy machine the slower repetitions mostly measure the neighbours.
std::map<std::string, double> floor_seconds;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// tk_open builds the index; each open is paired with its tk_close.
void open_and_close(benchmark::State& state, std::string path) {
  for (auto _ : state) {
    tk_handle table;
    if (tk_open(path, 0, table) != tk_status::ok) return state.SkipWithError("tk_open failed");
    if (tk_close(table) != tk_status::ok) return state.SkipWithError("tk_close failed");
  }
}

void find_field(benchmark::State& state, std::string path, std::size_t field_count) {
  tk_handle table;
  if (tk_open(path, 0, table) != tk_status::ok) return state.SkipWithError("tk_open failed");
  const std::vector<std::string> names = field_names(field_count);
  for (auto _ : state) {
    for (const std::string& name : names) {
      char type = '\0';
      std::uint16_t width = 0;
      std::uint16_t decimals = 0;
      std::uint16_t offset = 0;
      std::uint16_t number = 0;
      if (tk_find_field(table, name, type, width, decimals, offset, number) != tk_status::ok) {
        return state.SkipWithError("tk_find_field failed");
      }
      benchmark::DoNotOptimize(offset);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
  if (tk_close(table) != tk_status::ok) state.SkipWithError("tk_close failed");
}

// What a keyword scan does: every record, and five values out of each.
// x_pread is its time as a multiple of the pread baseline's over the same
// file, which runs first.
void full_pass(benchmark::State& state, std::string path, bool get_fields) {
  tk_handle table;
  if (tk_open(path, 0, table) != tk_status::ok) return state.SkipWithError("tk_open failed");
  const double count = table->record_count;
  const std::size_t record_length = dbf::load_u16le(table->header, dbf::record_length_at);
  std::vector<std::uint8_t> record(record_length);
  fixed_text<255> value;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (double n = 1; n <= count; ++n) {
      std::int16_t deletion_flag = 0;
      if (tk_read_record(table, n, record, deletion_flag) != tk_status::ok) {
        return state.SkipWithError("tk_read_record failed");
      }
      if (!get_fields) continue;
      for (std::string_view name : keyword_table::field_names) {
        char type = '\0';
        if (tk_get_field(table, name, type, record, value) != tk_status::ok) {
          return state.SkipWithError("tk_get_field failed");
        }
        benchmark::DoNotOptimize(value);
      }
    }
  }
  const double seconds = seconds_since(start) / static_cast<double>(state.iterations());
  const auto floor = floor_seconds.find(path);
  if (floor != floor_seconds.end()) state.counters["x_pread"] = seconds / floor->second;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
  if (tk_close(table) != tk_status::ok) state.SkipWithError("tk_close failed");
}

// The floor: one pread of one record per record, nothing else. With
// separate_seek, an lseek and a read per record instead, which tells how much
// of a pass the second system call costs.
void pread_baseline(benchmark::State& state, std::string path, std::uint32_t records,
                    bool separate_seek) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return state.SkipWithError("open failed");
  const std::size_t header_length = dbf::header_size + dbf::descriptor_size * 5 + 1;
  const std::size_t record_length = 1 + field_width * std::size_t{5};
  const auto want = static_cast<ssize_t>(record_length);
  std::vector<std::uint8_t> record(record_length);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (std::uint32_t n = 0; n < records; ++n) {
      const auto at = static_cast<off_t>(header_length + record_length * n);
      const bool ok = separate_seek ? ::lseek(fd, at, SEEK_SET) == at &&
                                          ::read(fd, record.data(), record_length) == want
                                    : ::pread(fd, record.data(), record_length, at) == want;
      if (!ok) {
        ::close(fd);
        return state.SkipWithError("reading a record failed");
      }
      benchmark::DoNotOptimize(record.data());
    }
  }
  const double seconds = seconds_since(start) / static_cast<double>(state.iterations());
  const auto floor = floor_seconds.find(path);
  if (separate_seek) {
    if (floor != floor_seconds.end()) state.counters["x_pread"] = seconds / floor->second;
  } else if (floor == floor_seconds.end() || seconds < floor->second) {
    floor_seconds[path] = seconds;
  }
  state.SetItemsProcessed(state.iterations() * records);
  ::close(fd);
}

bool make_tables(const std::vector<std::pair<std::size_t, std::uint32_t>>& shapes) {
  std::string pattern = (fs::temp_directory_path() / "tablelib_bench.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  table_dir = pattern;
  for (const auto& [fields, records] : shapes) {
    if (!write_table(table_path(fields, records), fields, records)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  constexpr std::uint32_t small = 32767;
  constexpr std::uint32_t large = 1000000;
  constexpr std::uint32_t wide_records = 100;
  if (!make_tables({{5, small}, {5, large}, {128, wide_records}})) {
    std::fprintf(stderr, "cannot write the benchmark tables\n");
    if (!table_dir.empty()) fs::remove_all(table_dir);
    return 1;
  }

  benchmark::RegisterBenchmark("tk_open/fields:5", open_and_close, table_path(5, small));
  benchmark::RegisterBenchmark("tk_open/fields:128", open_and_close, table_path(128, wide_records));
  benchmark::RegisterBenchmark("tk_find_field/fields:5", find_field, table_path(5, small), 5);
  benchmark::RegisterBenchmark("tk_find_field/fields:128", find_field,
                               table_path(128, wide_records), 128);
  for (const std::uint32_t records : {small, large}) {
    const std::string suffix = "/records:" + std::to_string(records);
    const std::string path = table_path(5, records);
    // The baseline first: the others report their time as a multiple of it.
    benchmark::RegisterBenchmark(("pread_baseline" + suffix).c_str(), pread_baseline, path, records,
                                 false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("lseek_read_baseline" + suffix).c_str(), pread_baseline, path,
                                 records, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("read_record_only" + suffix).c_str(), full_pass, path, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("pass" + suffix).c_str(), full_pass, path, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(table_dir);
  return 0;
}
