// Costs of the table library on tables of the keyword table's shape, read
// through the real file layer, beside three ways of doing a scan's job
// without it: one positioned read per record, stdio reading through a
// 64 KiB buffer, and a map of the whole file. Every scan does the same job
// (the deletion flag, and the first two key fields compared with two key
// words, trailing blanks aside) and must find the same records. Each scan
// reports its time as multiples of the baselines' medians (x_pread, x_mmap,
// x_stdio), and a table of medians closes the run. Only a scan that fails
// or finds other records fails the run; no time does. With --short, the
// table of ten million records is left out.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tablelib/keyword_table.h"
#include "tablelib/tablelib.h"
#include "tools/bench_table.h"

namespace fs = std::filesystem;

namespace {

namespace dbf = tablelib::dbf;
namespace keyword_table = tablelib::keyword_table;

constexpr std::uint8_t field_width = keyword_table::field_width;
constexpr std::size_t keyword_header_length = dbf::header_length_for(keyword_table::field_count);
constexpr std::size_t keyword_record_length = keyword_table::record_length;
constexpr int repetitions = 5;

constexpr std::string_view first_word = bench_table::first_word;
constexpr std::string_view second_word = bench_table::second_word;

// The folder of the generated tables, made at start and removed at the end.
fs::path table_dir;

std::string table_path(std::size_t fields, std::uint32_t records) {
  char name[48];
  std::snprintf(name, sizeof name, "T%zu_%u.DBF", fields, records);
  return (table_dir / name).string();
}

// Whether a benchmark could not do its job or found other records than the
// first scan of its table: the run then ends in failure. Times never fail.
bool any_failed = false;

void fail(benchmark::State& state, const char* why) {
  any_failed = true;
  state.SkipWithError(why);
}

std::string_view without_trailing_blanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The baselines' job on one record of the keyword table's layout.
bool matches(const std::uint8_t* record) {
  const auto key = [record](std::size_t k) {
    return without_trailing_blanks(
        {reinterpret_cast<const char*>(record) + 1 + field_width * k, field_width});
  };
  return record[0] == dbf::active_flag && key(keyword_table::first_key_field) == first_word &&
         key(keyword_table::first_key_field + 1) == second_word;
}

// The seconds of every repetition of every scan, by name and table.
std::map<std::pair<std::string, std::string>, std::vector<double>> scan_seconds;
// What the first scan of each table found; every other scan must agree.
std::map<std::string, std::int64_t> expected_matches;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

constexpr std::array<std::pair<const char*, const char*>, 3> baselines = {{
    {"pread_baseline", "x_pread"},
    {"mmap_baseline", "x_mmap"},
    {"stdio_baseline", "x_stdio"},
}};

// Times `scan`, which gives the matches it found or -1 after a failure it
// reported, over each iteration; records the time of one scan and sets the
// ratios to the baselines run so far.
template <class Scan>
void time_scans(benchmark::State& state, const std::string& name, const std::string& path,
                std::uint32_t records, Scan scan) {
  std::int64_t found = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    found = scan();
    if (found < 0) return;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  const auto expected = expected_matches.try_emplace(path, found).first->second;
  if (found != expected) return fail(state, "found other records than the first scan");
  scan_seconds[{name, path}].push_back(seconds);
  for (const auto& [baseline, counter] : baselines) {
    const auto times = scan_seconds.find({baseline, path});
    if (times != scan_seconds.end()) state.counters[counter] = seconds / median(times->second);
  }
  state.counters["per_record"] = benchmark::Counter(
      static_cast<double>(records), benchmark::Counter::kIsIterationInvariantRate |
                                        benchmark::Counter::kInvert);
}

// One pread of one record per record.
void pread_baseline(benchmark::State& state, std::string path, std::uint32_t records) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(state, "open failed");
  std::array<std::uint8_t, keyword_record_length> record{};
  time_scans(state, "pread_baseline", path, records, [&]() -> std::int64_t {
    std::int64_t found = 0;
    for (std::uint32_t n = 0; n < records; ++n) {
      const auto at = static_cast<off_t>(keyword_header_length + keyword_record_length * n);
      if (::pread(fd, record.data(), record.size(), at) != static_cast<ssize_t>(record.size())) {
        fail(state, "reading a record failed");
        return -1;
      }
      found += matches(record.data());
    }
    return found;
  });
  ::close(fd);
}

// The file mapped afresh for each scan: the least a scan of bytes that must
// come from the file each time can cost.
void mmap_baseline(benchmark::State& state, std::string path, std::uint32_t records) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(state, "open failed");
  struct stat info {};
  const std::size_t need = keyword_header_length + keyword_record_length * records;
  if (::fstat(fd, &info) != 0 || static_cast<std::size_t>(info.st_size) < need) {
    ::close(fd);
    return fail(state, "the table is shorter than its records");
  }
  time_scans(state, "mmap_baseline", path, records, [&]() -> std::int64_t {
    void* map = ::mmap(nullptr, need, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      fail(state, "mmap failed");
      return -1;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(map) + keyword_header_length;
    std::int64_t found = 0;
    for (std::uint32_t n = 0; n < records; ++n) found += matches(bytes + keyword_record_length * n);
    ::munmap(map, need);
    return found;
  });
  ::close(fd);
}

// Positioned reads of whole blocks of records, of the walk's size, each
// record matched where it lies in the block: the least a scan that reads
// the file through positioned reads can cost.
void block_baseline(benchmark::State& state, std::string path, std::uint32_t records) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(state, "open failed");
  constexpr std::size_t per_block = tk_scan_block / keyword_record_length;
  std::vector<std::uint8_t> block(per_block * keyword_record_length);
  time_scans(state, "block_baseline", path, records, [&]() -> std::int64_t {
    std::int64_t found = 0;
    for (std::uint32_t n = 0; n < records; n += per_block) {
      const std::size_t count = std::min<std::size_t>(per_block, records - n);
      const std::size_t size = count * keyword_record_length;
      const auto at = static_cast<off_t>(keyword_header_length + keyword_record_length * n);
      if (::pread(fd, block.data(), size, at) != static_cast<ssize_t>(size)) {
        fail(state, "reading a block failed");
        return -1;
      }
      for (std::size_t k = 0; k < count; ++k) found += matches(&block[keyword_record_length * k]);
    }
    return found;
  });
  ::close(fd);
}

// stdio reading record by record through a 64 KiB buffer, opened afresh for
// each scan.
void stdio_baseline(benchmark::State& state, std::string path, std::uint32_t records) {
  std::vector<char> buffer(64 * 1024);
  std::array<std::uint8_t, keyword_record_length> record{};
  time_scans(state, "stdio_baseline", path, records, [&]() -> std::int64_t {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr || std::setvbuf(file, buffer.data(), _IOFBF, buffer.size()) != 0 ||
        std::fseek(file, static_cast<long>(keyword_header_length), SEEK_SET) != 0) {
      if (file != nullptr) std::fclose(file);
      fail(state, "opening the table failed");
      return -1;
    }
    std::int64_t found = 0;
    for (std::uint32_t n = 0; n < records; ++n) {
      if (std::fread(record.data(), 1, record.size(), file) != record.size()) {
        std::fclose(file);
        fail(state, "reading a record failed");
        return -1;
      }
      found += matches(record.data());
    }
    std::fclose(file);
    return found;
  });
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

// The scans in the order they were registered, for the closing table.
std::vector<std::string> scan_names;

void print_medians(const std::vector<std::uint32_t>& sizes) {
  std::printf("\nMedians of %d repetitions; each scan as multiples of the baselines:\n",
              repetitions);
  std::printf("%-20s %9s %10s %8s %8s %8s %8s\n", "scan", "records", "ms", "ns/rec", "x_pread",
              "x_mmap", "x_stdio");
  for (const std::uint32_t records : sizes) {
    const std::string path = table_path(keyword_table::field_count, records);
    for (const std::string& name : scan_names) {
      const auto times = scan_seconds.find({name, path});
      if (times == scan_seconds.end()) continue;
      const double seconds = median(times->second);
      std::printf("%-20s %9u %10.2f %8.2f", name.c_str(), records, seconds * 1e3,
                  seconds * 1e9 / records);
      for (const auto& baseline : baselines) {
        const auto base = scan_seconds.find({baseline.first, path});
        if (base == scan_seconds.end()) {
          std::printf(" %8s", "-");
        } else {
          std::printf(" %8.3f", seconds / median(base->second));
        }
      }
      std::printf("\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // --short is ours; the rest are the benchmark library's.
  bool short_run = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--short") {
      short_run = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  constexpr std::uint32_t small = 32767;
  constexpr std::uint32_t large = 1000000;
  // 610 MB: whether a record costs the same far past every cache.
  constexpr std::uint32_t huge = 10000000;
  constexpr std::uint32_t wide_records = 100;
  constexpr std::size_t fields = keyword_table::field_count;
  std::vector<std::uint32_t> sizes = {small, large};
  if (!short_run) sizes.push_back(huge);
  std::vector<std::pair<std::size_t, std::uint32_t>> shapes = {{128, wide_records}};
  for (const std::uint32_t records : sizes) shapes.emplace_back(fields, records);
  if (!make_tables(shapes)) {
    std::fprintf(stderr, "cannot write the benchmark tables\n");
    if (!table_dir.empty()) fs::remove_all(table_dir);
    return 1;
  }

  benchmark::RegisterBenchmark("tk_open/fields:5", open_and_close, table_path(fields, small));
  benchmark::RegisterBenchmark("tk_open/fields:128", open_and_close, table_path(128, wide_records));
  benchmark::RegisterBenchmark("tk_find_field/fields:5", find_field, table_path(fields, small),
                               fields);
  benchmark::RegisterBenchmark("tk_find_field/fields:128", find_field,
                               table_path(128, wide_records), 128);
  for (const std::uint32_t records : sizes) {
    const std::string suffix = "/records:" + std::to_string(records);
    const std::string path = table_path(fields, records);
    const auto scan = [&](const std::string& name, auto* function, auto... more) {
      if (std::find(scan_names.begin(), scan_names.end(), name) == scan_names.end()) {
        scan_names.push_back(name);
      }
      benchmark::RegisterBenchmark((name + suffix).c_str(), function, more...)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->MinTime(0.1)
          ->Repetitions(repetitions)
          ->ReportAggregatesOnly(true);
    };
    // The baselines first: the library's scans report against them. One
    // pread a record would take most of a minute over the largest table,
    // and tells nothing new there.
    if (records != huge) scan("pread_baseline", pread_baseline, path, records);
    scan("mmap_baseline", mmap_baseline, path, records);
    scan("stdio_baseline", stdio_baseline, path, records);
    scan("block_baseline", block_baseline, path, records);
    scan("read_record_only", library_scan, std::string("read_record_only"), path, records, false);
    scan("cursor_walk", cursor_walk, std::string("cursor_walk"), path, records, tk_scan_block);
    // The walk with blocks of other sizes, beside the one chosen.
    if (records == large) {
      for (const std::size_t kib : {128, 512, 1024, 4096}) {
        const std::string name = "cursor_walk_" + std::to_string(kib) + "k";
        scan(name, cursor_walk, name, path, records, kib * 1024);
      }
    }
    scan("pass", library_scan, std::string("pass"), path, records, true);
  }

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_medians(sizes);
  fs::remove_all(table_dir);
  return any_failed ? 1 : 0;
}
