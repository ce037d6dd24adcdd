// The full pass of trawl's own search, as --list makes it (the table
// opened, every record walked and matched with the key words ALPHA and
// BETA, every match written), in this process, beside the baselines of
// tools/bench_scan.h on the same tables in the same run: the map of the
// whole file and the block reads that are the floor of any scan through
// positioned reads. Beside them at a million records, the same pass with
// --any and with --ignore-case (alpha and beta), each checked against a
// plain count of what it must find. With --short, the table of ten million
// records is left out.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
class counting_output : public standard_streams {
 public:
  std::int64_t lines = 0;
  bool reported = false;

  void write_bytes(std::string_view bytes) override {
    lines += std::count(bytes.begin(), bytes.end(), '\n');
  }
  void write_text(std::string_view text) override { write_bytes(text); }
  void flush() override {}
  bool write_line(std::string_view, std::string&) override {
    ++lines;
    return true;
  }
  void error_bytes(std::string_view) override { reported = true; }
  void error_text(std::string_view) override { reported = true; }
  bool read_input(std::string&, std::string&) override { return false; }
};

// How trawl --list compares, and what the run is called.
struct comparing {
  const char* name;
  bool any_place;
  bool ignore_case;
};

constexpr comparing in_place = {"trawl_pass", false, false};
constexpr comparing any_place = {"trawl_any", true, false};
constexpr comparing ignoring_case = {"trawl_ignore_case", false, true};

std::string folded_ascii(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// The live records that match the two words the way `how` compares, read
// as plainly as can be: the benchmark's tables hold ASCII alone, in the
// keyword table's layout.
std::int64_t plain_count(const std::string& table, std::uint32_t records,
                         const comparing& how, const std::vector<std::string>& words) {
  std::ifstream in(table, std::ios::binary);
  std::string record(bench_scan::record_length, '\0');
  in.seekg(static_cast<std::streamoff>(bench_scan::header_length));
  std::int64_t found = 0;
  const auto length = static_cast<std::streamsize>(record.size());
  for (std::uint32_t n = 0; n < records && in.read(record.data(), length); ++n) {
    if (record[0] != ' ') continue;
    std::vector<std::string> keys;
    for (std::size_t k = 1; k <= tablelib::keyword_table::key_count; ++k) {
      std::string key = record.substr(1 + k * tablelib::keyword_table::field_width,
                                      tablelib::keyword_table::field_width);
      key.erase(key.find_last_not_of(' ') + 1);
      keys.push_back(how.ignore_case ? folded_ascii(key) : key);
    }
    std::vector<bool> taken(keys.size());
    bool all = true;
    for (std::size_t i = 0; all && i < words.size(); ++i) {
      const std::string word = how.ignore_case ? folded_ascii(words[i]) : words[i];
      if (!how.any_place) {
        all = keys[i] == word;
        continue;
      }
      // The two words differ, so any field that holds one will do.
      const auto at = std::find(keys.begin(), keys.end(), word);
      all = at != keys.end() && !taken[static_cast<std::size_t>(at - keys.begin())];
      if (all) taken[static_cast<std::size_t>(at - keys.begin())] = true;
    }
    found += all ? 1 : 0;
  }
  return found;
}

// trawl --list ALPHA BETA in the folder of the table, which names it
// TRAWL.DBF as trawl looks for it; with --any or -i, alpha and beta.
void trawl_pass(benchmark::State& state, std::string folder, std::uint32_t records,
                comparing how) {
  std::error_code error;
  const fs::path before = fs::current_path(error);
  fs::current_path(folder, error);
  if (error) return bench_scan::fail(state, "cannot enter the table's folder");
  trawl::detail::command_line line;
  line.mode = trawl::detail::run_mode::list;
  line.any_place = how.any_place;
  line.ignore_case = how.ignore_case;
  line.key_words = {std::string(bench_table::first_word), std::string(bench_table::second_word)};
  if (how.ignore_case) {
    for (std::string& word : line.key_words) word = folded_ascii(word);
  }
  const std::string table = (fs::path(folder) / tablelib::keyword_table::file_name).string();
  const bool plain = !how.any_place && !how.ignore_case;
  const std::int64_t expected =
      plain ? -1
            : plain_count(table, records, how,
                          {std::string(bench_table::first_word),
                           std::string(bench_table::second_word)});
  bench_scan::time_scans(
      state, how.name, table, records,
      [&]() -> std::int64_t {
        counting_output out;
        const int code = trawl::detail::run_trawl_list(line, out);
        if (out.reported || code == trawl::detail::list_error_exit) {
          bench_scan::fail(state, "trawl --list reported a failure");
          return -1;
        }
        if (expected >= 0 && out.lines != expected) {
          bench_scan::fail(state, "trawl --list found other records than the plain count");
          return -1;
        }
        return out.lines;
      },
      plain ? std::string() : how.name);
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
    register_scan("trawl_pass", records, trawl_pass, folder.string(), records, in_place);
    if (records == bench_scan::large_table) {
      for (const comparing how : {any_place, ignoring_case}) {
        register_scan(how.name, records, trawl_pass, folder.string(), records, how);
      }
    }
  }

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench_scan::print_medians(tables);
  fs::remove_all(dir);
  return bench_scan::any_failed() ? 1 : 0;
}
