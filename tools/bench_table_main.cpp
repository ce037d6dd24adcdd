/*
 * Checks the arguments and has bench_table::write make the file; it exits with 2 for bad usage and
 * 1 for a failed write.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "tablelib/keyword_table.h"
#include "tools/bench_table.h"

// trawl_bench_table PATH RECORDS: writes the benchmarks' keyword table of
// RECORDS records to PATH.
int main(int argc, char** argv) {
  const std::span<char*> args(argv, argc > 0 ? static_cast<std::size_t>(argc) : 0);
  char* end = nullptr;
  errno = 0;
  const unsigned long records = args.size() == 3 ? std::strtoul(args[2], &end, 10) : 0;
  // The count is tested first, as end is null without a parse. "12x" stops at the x, "" leaves end
  // at the start.
  if (args.size() != 3 || end == args[2] || *end != '\0' || errno != 0 || records > 0x7FFFFFFF) {
    std::fprintf(stderr, "usage: trawl_bench_table PATH RECORDS\n");
    return 2;
  }
  if (!bench_table::write(args[1], tablelib::keyword_table::field_count,
                          static_cast<std::uint32_t>(records))) {
    std::fprintf(stderr, "trawl_bench_table: cannot write %s\n", args[1]);
    return 1;
  }
  return 0;
}
