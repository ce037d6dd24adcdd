/*
 * Answers whether a name names a file from the status a name_finder returns. The finder lives as
 * long as its lookup object, so names asked of one object share it.
 */
#include "trawlmk/file_lookup.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "tablelib/name_finder.h"
#include "tablelib/status.h"

namespace trawlmk::detail {

namespace {

class directory_lookup final : public file_lookup {
 public:
  bool names_a_file(std::string_view name) override {
    std::string found;
    const tk_status status = finder_.find(name, found);
    // Only an answer that the file or its directory is not there counts
    // as gone.
    return status != tk_status::file_not_found && status != tk_status::path_not_found;
  }

  std::string working_directory() override {
    std::string path(4096, '\0');
    if (::getcwd(path.data(), path.size()) == nullptr) return "the working directory";
    // The path ends at its first zero byte; without the cut the string would stay 4096 bytes long.
    path.resize(std::strlen(path.c_str()));
    return path;
  }

 private:
  tablelib::name_finder finder_;
};

}  // namespace

std::unique_ptr<file_lookup> open_directory_lookup() {
  return std::make_unique<directory_lookup>();
}

}  // namespace trawlmk::detail
