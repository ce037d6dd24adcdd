#include "testing/scratch_directory.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace test_support {

scratch_directory::scratch_directory(std::string_view prefix) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + ".XXXXXX")).string();
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

scratch_directory::~scratch_directory() {
  // A test that failed half-way may leave anything inside; what cannot be
  // removed is left rather than ending the run.
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace test_support
