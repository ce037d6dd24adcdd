#pragma once

// Where the tests find the programs of the build: the directory the test
// runner names in TRAWL_BIN_DIR.

#include <filesystem>
#include <string_view>

namespace test_support {

// The directory, read from the environment once; empty when it is not set.
const std::filesystem::path& built_programs();

// The program of that name there; empty when the directory is not known.
std::filesystem::path built_program(std::string_view name);

}  // namespace test_support
