// trawl --list handing on names stored in capitals, as a table from DOS
// holds them, in a folder of many files named in lower case: each name is
// found ignoring case. Timed beside the same search of a table that holds
// the names exactly, in a folder like it, which finds each name by a look
// at it alone; the closing line gives the one as a multiple of the other.
// Both must hand on every name as the file's own. --short changes nothing
// here: the folders are small enough for every run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/keyword_table.h"
#include "tablelib/table_image.h"
#include "tools/bench_scan.h"
#include "trawl/command_line.h"
#include "trawl/trawl_list.h"

namespace fs = std::filesystem;

namespace {

constexpr int folder_files = 40000;
constexpr int matches = 5000;
constexpr std::string_view first_word = "NOTES";
constexpr std::string_view second_word = "X";

std::string lower_name(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "f%05d.txt", n);
  return name;
}

std::string upper_name(int n) {
  std::string name = lower_name(n);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// The folder's files, empty, and its TRAWL.DBF: every eighth file a
// match, its name stored in capitals or exactly.
bool make_folder(const fs::path& folder, bool capitals) {
  std::error_code error;
  fs::create_directory(folder, error);
  if (error) return false;
  for (int n = 0; n < folder_files; ++n) {
    const int fd = ::open((folder / lower_name(n)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
  }
  const std::vector<tablelib::field_def> fields = tablelib::keyword_fields();
  std::vector<std::string> records;
  for (int m = 0; m < matches; ++m) {
    const int n = m * (folder_files / matches);
    records.push_back(tablelib::make_record(
        fields, {capitals ? upper_name(n) : lower_name(n), std::string(first_word),
                 std::string(second_word)}));
  }
  const tablelib::table_image table = tablelib::make_table(fields, records);
  std::ofstream out(folder / tablelib::keyword_table::file_name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(table.bytes.data()),
            static_cast<std::streamsize>(table.bytes.size()));
  return static_cast<bool>(out.flush());
}

// What --list writes, dropped; the lines that name a file of the folder
// as it is named there are counted.
class checking_output : public standard_streams {
 public:
  std::int64_t found = 0;
  bool failed = false;

  void write_bytes(std::string_view bytes) override {
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
      const std::string_view line = bytes.substr(at, end - at);
      found += line.size() == lower_name(0).size() && line.front() == 'f';
      at = end + 1;
    }
  }
  void write_text(std::string_view text) override { write_bytes(text); }
  void flush() override {}
  bool write_line(std::string_view, std::string&) override { return true; }
  void error_bytes(std::string_view) override { failed = true; }
  void error_text(std::string_view) override { failed = true; }
  bool read_input(std::string&, std::string&) override { return false; }
};

std::map<std::string, std::vector<double>> seconds_of;
bool any_failed = false;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void list_pass(benchmark::State& state, std::string name, std::string folder) {
  std::error_code error;
  const fs::path before = fs::current_path(error);
  fs::current_path(folder, error);
  if (error) {
    any_failed = true;
    return state.SkipWithError("cannot enter the folder");
  }
  trawl::detail::command_line line;
  line.mode = trawl::detail::run_mode::list;
  line.key_words = {std::string(first_word), std::string(second_word)};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    checking_output out;
    const int code = trawl::detail::run_trawl_list(line, out);
    if (out.failed || code != trawl::detail::list_found_exit || out.found != matches) {
      any_failed = true;
      state.SkipWithError("trawl --list did not hand on every name as the file's own");
      break;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  seconds_of[name].push_back(seconds);
  fs::current_path(before, error);
}

}  // namespace

int main(int argc, char** argv) {
  bench_scan::take_short_option(argc, argv);
  std::vector<char*> arguments = bench_scan::benchmark_arguments(argc, argv);
  int count = static_cast<int>(arguments.size()) - 1;
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;

  std::string pattern = (fs::temp_directory_path() / "names_bench.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot make the benchmark's folder\n");
    return 1;
  }
  const fs::path dir = pattern;
  const std::string exact = (dir / "exact").string();
  const std::string capitals = (dir / "capitals").string();
  if (!make_folder(exact, false) || !make_folder(capitals, true)) {
    std::fprintf(stderr, "cannot write the benchmark's folders\n");
    fs::remove_all(dir);
    return 1;
  }
  for (const auto& [name, folder] : {std::pair{"list_exact_names", exact},
                                     std::pair{"list_names_in_capitals", capitals}}) {
    benchmark::RegisterBenchmark(name, list_pass, std::string(name), folder)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.1)
        ->Repetitions(bench_scan::repetitions)
        ->ReportAggregatesOnly(true);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(dir);

  if (!any_failed && seconds_of.size() == 2) {
    const double exact_ms = median(seconds_of["list_exact_names"]) * 1e3;
    const double capitals_ms = median(seconds_of["list_names_in_capitals"]) * 1e3;
    std::printf("\ntrawl --list, %d matches in a folder of %d files, medians of %d:\n", matches,
                folder_files, bench_scan::repetitions);
    std::printf("%-24s %10.2f ms\n%-24s %10.2f ms %8.3f x exact\n", "names stored exactly",
                exact_ms, "names in capitals", capitals_ms, capitals_ms / exact_ms);
  }
  return any_failed ? 1 : 0;
}
