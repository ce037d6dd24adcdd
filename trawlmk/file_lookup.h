#pragma once

// Whether a name names a file, found as the viewer finds the file a record
// names: the exact name, else the one entry of its directory whose name
// equals it ignoring ASCII case.

#include <memory>
#include <string>
#include <string_view>

namespace trawlmk::detail {

class file_lookup {
 public:
  virtual ~file_lookup() = default;
  // False only for a name known to name no file: one whose directory
  // cannot be looked into, for a reason other than its absence, counts as
  // found, so that nothing is removed on a guess.
  virtual bool names_a_file(std::string_view name) = 0;
  // Where names are looked up, for messages that say where it looked.
  virtual std::string working_directory() = 0;
};

// Looks through the library's file system, each directory listed at most
// once however many names are looked up: for a run over a folder of
// thousands of files.
std::unique_ptr<file_lookup> open_directory_lookup();

}  // namespace trawlmk::detail
