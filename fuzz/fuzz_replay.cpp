// Runs a fuzz target over saved inputs (files, or every file of folders), so
// the corpora and every reproducer found so far replay as a regression test
// without a fuzzing engine.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "testing/files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int replay(const std::filesystem::path& file) {
  const std::string bytes = test_support::read_file(file);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return LLVMFuzzerTestOneInput(data, bytes.size());
}

}  // namespace

// A path that is neither a folder nor a file fails the run: a replay that
// quietly read nothing would pass while testing nothing.
int main(int argc, char** argv) {
  std::size_t count = 0;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        if (entry.is_regular_file()) {
          static_cast<void>(replay(entry.path()));
          ++count;
        }
      }
    } else if (std::filesystem::is_regular_file(path)) {
      static_cast<void>(replay(path));
      ++count;
    } else {
      std::fprintf(stderr, "no such file or folder: %s\n", path.c_str());
      status = 1;
    }
  }
  std::printf("replayed %zu inputs\n", count);
  return count > 0 ? status : 1;
}
