/*
 * Reads the same records in four plain ways and keeps the times that the scans are compared with.
 * A baseline opens its table and hands time_scans a lambda that counts the matching records;
 * time_scans passes the mean time and the count to detail::record_time. That stores them in the
 * maps below under the scan's name and the table's path, and print_medians reads them back, so it
 * must come after the benchmarks have run. The maps and the failure flag are plain globals without
 * a lock, so scans must record one at a time.
 */
#include "tools/bench_scan.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "tablelib/scan.h"
#include "tablelib/tablelib.h"
#include "tools/bench_table.h"

namespace bench_scan {

namespace {

// Set by fail and not cleared again, so one failed scan marks the whole run even if later scans
// succeed.
bool failed = false;

std::string_view without_trailing_blanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The seconds of every repetition of every scan, by name and table.
std::map<std::pair<std::string, std::string>, std::vector<double>> scan_seconds;
// What the first scan of each table found; every other scan must agree.
std::map<std::string, std::int64_t> expected_matches;
// The scans in the order they were registered, for the closing table.
std::vector<std::string> scan_names;

// Takes a copy, since sorting must not reorder the caller's times. The values must not be empty;
// the callers pass entries of scan_seconds, which get their first time as soon as they are made.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  // An even count gives the mean of the two middle values: 1, 2, 4, 9 has middle 2 and gives (2 +
  // 4) / 2 = 3.
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The first of each pair must be the exact name the baseline passes to time_scans, because its
// times are looked up by it. The second names the counter and the column of the closing table.
constexpr std::array<std::pair<const char*, const char*>, 4> baselines = {{
    {"pread_baseline", "x_pread"},
    {"mmap_baseline", "x_mmap"},
    {"stdio_baseline", "x_stdio"},
    {"block_baseline", "x_block"},
}};

}  // namespace

bool matches(const std::uint8_t* record) {
  // Field k begins at byte 1 + width * k, past the flag byte: with fields of 12 bytes, field 1 is
  // bytes 13 to 24.
  const auto key = [record](std::size_t k) {
    return without_trailing_blanks({reinterpret_cast<const char*>(record) + 1 +
                                        std::size_t{keyword_table::field_width} * k,
                                    keyword_table::field_width});
  };
  // The flag is tested first, so a deleted record costs no key comparison. Case and leading blanks
  // count.
  return record[0] == tablelib::dbf::active_flag &&
         key(keyword_table::first_key_field) == bench_table::first_word &&
         key(keyword_table::first_key_field + 1) == bench_table::second_word;
}

// SkipWithError does not leave the calling function, so callers must return themselves. The scan
// lambdas return -1, which makes time_scans stop before it records a time.
void fail(benchmark::State& state, const char* why) {
  failed = true;
  state.SkipWithError(why);
}

bool any_failed() { return failed; }

// A scan registered for several table sizes keeps one name, hence the check for a name already
// held.
void detail::remember_name(const std::string& name) {
  if (std::find(scan_names.begin(), scan_names.end(), name) == scan_names.end()) {
    scan_names.push_back(name);
  }
}

bool detail::record_time(benchmark::State& state, const std::string& name,
                         const std::string& table, std::uint32_t records, double seconds,
                         std::int64_t found, const std::string& job) {
  // try_emplace keeps an entry that is already there, so the first count stands: after a first
  // scan that found 33, one that finds 32 is refused here, before its time can enter a median.
  const auto expected = expected_matches.try_emplace(table + '\n' + job, found).first->second;
  if (found != expected) return false;
  scan_seconds[{name, table}].push_back(seconds);
  for (const auto& [baseline, counter] : baselines) {
    // A baseline that has no times yet on this table leaves its counter unset. A baseline's own
    // time is already stored at this point, so its first ratio to itself is 1.
    const auto times = scan_seconds.find({baseline, table});
    if (times != scan_seconds.end()) state.counters[counter] = seconds / median(times->second);
  }
  // The rate would be records per second over all iterations; kInvert turns it into seconds per
  // record, so a million records in 5 ms show as 5 ns.
  state.counters["per_record"] = benchmark::Counter(
      static_cast<double>(records), benchmark::Counter::kIsIterationInvariantRate |
                                        benchmark::Counter::kInvert);
  return true;
}

void pread_baseline(benchmark::State& state, std::string path, std::uint32_t records) {
  // Opened outside the lambda, so the timed part is the reads and the matching alone.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(state, "open failed");
  std::array<std::uint8_t, record_length> record{};
  time_scans(state, "pread_baseline", path, records, [&]() -> std::int64_t {
    std::int64_t found = 0;
    for (std::uint32_t n = 0; n < records; ++n) {
      const auto at = static_cast<off_t>(header_length + record_length * n);
      // A short read is a failure too, since the buffer would still hold bytes of the record
      // before.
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

void mmap_baseline(benchmark::State& state, std::string path, std::uint32_t records) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(state, "open failed");
  struct stat info {};
  const std::size_t need = header_length + record_length * records;
  // Checked before mapping, because touching a mapped page that lies wholly past the end of the
  // file raises SIGBUS instead of returning an error.
  if (::fstat(fd, &info) != 0 || static_cast<std::size_t>(info.st_size) < need) {
    ::close(fd);
    return fail(state, "the table is shorter than its records");
  }
  time_scans(state, "mmap_baseline", path, records, [&]() -> std::int64_t {
    // Mapping and unmapping stay inside the timed lambda, so each scan pays for its own page
    // faults.
    void* map = ::mmap(nullptr, need, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      fail(state, "mmap failed");
      return -1;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(map) + header_length;
    std::int64_t found = 0;
    for (std::uint32_t n = 0; n < records; ++n) found += matches(bytes + record_length * n);
    ::munmap(map, need);
    return found;
  });
  ::close(fd);
}

void block_baseline(benchmark::State& state, std::string path, std::uint32_t records) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(state, "open failed");
  // Rounded down to whole records, so none straddles two blocks: 200 bytes would hold 3 records of
  // 61 bytes and read 183.
  constexpr std::size_t per_block = tk_scan_block / record_length;
  std::vector<std::uint8_t> block(per_block * record_length);
  time_scans(state, "block_baseline", path, records, [&]() -> std::int64_t {
    std::int64_t found = 0;
    for (std::uint32_t n = 0; n < records; n += per_block) {
      // The last block may be partly filled: 10 records at 4 a block are read as 4, 4 and 2.
      const std::size_t count = std::min<std::size_t>(per_block, records - n);
      const std::size_t size = count * record_length;
      const auto at = static_cast<off_t>(header_length + record_length * n);
      if (::pread(fd, block.data(), size, at) != static_cast<ssize_t>(size)) {
        fail(state, "reading a block failed");
        return -1;
      }
      for (std::size_t k = 0; k < count; ++k) found += matches(&block[record_length * k]);
    }
    return found;
  });
  ::close(fd);
}

void stdio_baseline(benchmark::State& state, std::string path, std::uint32_t records) {
  // Declared outside the lambda because the stream uses this memory until fclose; it also keeps
  // the allocation out of the time.
  std::vector<char> buffer(64 * 1024);
  std::array<std::uint8_t, record_length> record{};
  time_scans(state, "stdio_baseline", path, records, [&]() -> std::int64_t {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // The order matters: setvbuf must come before any other operation on the stream, so the seek
    // past the header is last.
    if (file == nullptr || std::setvbuf(file, buffer.data(), _IOFBF, buffer.size()) != 0 ||
        std::fseek(file, static_cast<long>(header_length), SEEK_SET) != 0) {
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

bool take_short_option(int& argc, char** argv) {
  bool short_run = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--short") {
      short_run = true;
    } else {
      // kept does not pass i, so shifting in place overwrites no argument still to be read: "prog
      // --short -x" becomes "prog -x" with argc 2.
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return short_run;
}

std::vector<char*> benchmark_arguments(int argc, char** argv) {
  // Static because the returned vector holds a pointer into this string, which must outlive the
  // call.
  static std::string interleaved = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> arguments(argv, argv + argc);
  arguments.insert(arguments.begin() + (argc > 0 ? 1 : 0), interleaved.data());
  // The closing null is an element but not an argument, so the argument count is the vector's size
  // less one.
  arguments.push_back(nullptr);
  return arguments;
}

std::vector<std::uint32_t> table_sizes(bool short_run) {
  std::vector<std::uint32_t> sizes = {small_table, large_table};
  if (!short_run) sizes.push_back(huge_table);
  return sizes;
}

// The string of each pair must be the same path the scans were given, since it is half of the key
// their times are stored under.
void print_medians(const std::vector<std::pair<std::uint32_t, std::string>>& tables) {
  std::printf("\nMedians of %d repetitions; each scan as multiples of the baselines:\n",
              repetitions);
  std::printf("%-20s %9s %10s %8s", "scan", "records", "ms", "ns/rec");
  for (const auto& baseline : baselines) std::printf(" %8s", baseline.second);
  std::printf("\n");
  for (const auto& [records, table] : tables) {
    for (const std::string& name : scan_names) {
      const auto times = scan_seconds.find({name, table});
      // A scan without a recorded time on this table, such as one filtered out, gets no row.
      if (times == scan_seconds.end()) continue;
      const double seconds = median(times->second);
      // For example, 0.005 s over 1,000,000 records prints as 5.00 ms and 5.00 ns a record.
      std::printf("%-20s %9u %10.2f %8.2f", name.c_str(), records, seconds * 1e3,
                  seconds * 1e9 / records);
      for (const auto& baseline : baselines) {
        const auto base = scan_seconds.find({baseline.first, table});
        if (base == scan_seconds.end()) {
          // The dash holds the column's place, so the ratios after it stay under their headings.
          std::printf(" %8s", "-");
        } else {
          std::printf(" %8.3f", seconds / median(base->second));
        }
      }
      std::printf("\n");
    }
  }
}

}  // namespace bench_scan
