#pragma once

// A fresh directory for one test, under the system's temporary directory.

#include <filesystem>
#include <string_view>

namespace test_support {

// Made empty under a name beginning with the prefix, and removed with all
// it holds at the end of the scope; its path is empty when it could not be
// made, which a test asserts before using it.
class scratch_directory {
 public:
  explicit scratch_directory(std::string_view prefix = "trawl_test");
  ~scratch_directory();
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
