/*
 * A program's path is its name joined to a directory that is looked up on the first call and kept
 * for the process's life.
 */
#include "testing/built_programs.h"

#include <cstdlib>

namespace test_support {

const std::filesystem::path& built_programs() {
  static const std::filesystem::path directory = [] {
    const char* bin = std::getenv("TRAWL_BIN_DIR");
    // A path cannot be built from a null pointer, so an unset variable becomes an empty path.
    return bin == nullptr ? std::filesystem::path() : std::filesystem::path(bin);
  }();
  return directory;
}

std::filesystem::path built_program(std::string_view name) {
  if (built_programs().empty()) return {};
  return built_programs() / name;
}

}  // namespace test_support
