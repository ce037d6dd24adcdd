#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/mmap_list.h"

// trawl_mmap_list TABLE WORD...: the file names of the table's active
// records whose key fields equal the words, one a line; exit 0 on a match,
// 1 on none, 2 on an error.
int main(int argc, char** argv) {
  const std::span<char*> args(argv, argc > 0 ? static_cast<std::size_t>(argc) : 0);
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: trawl_mmap_list TABLE WORD...\n");
    return 2;
  }
  const std::vector<std::string_view> words(args.begin() + 2, args.end());
  std::string out;
  std::string error;
  const int status = mmap_list(args[1], words, out, error);
  if (status == 2) {
    std::fprintf(stderr, "trawl_mmap_list: %s: %s\n", args[1], error.c_str());
    return status;
  }
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    return 2;
  }
  return status;
}
