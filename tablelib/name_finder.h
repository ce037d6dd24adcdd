#pragma once

// Names found ignoring case for a run that finds many: a search that hands
// on thousands of names stored in capitals would otherwise read their
// directory again for each one.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/status.h"

namespace tablelib {

// Finds each name as tk_find_file does (the exact name, else the one entry
// of its directory equal to it ignoring ASCII case), through the current
// file system, but reads each directory at most once: at the first of its
// names that the exact look does not find. Its entries are then kept, and
// every later name of that directory is answered from them without a look
// at the disk, so the finder sees the directory as it was then. For one run
// of a search; a screen that finds a name when asked uses tk_find_file.
class name_finder {
 public:
  tk_status find(std::string_view name, std::string& found);

 private:
  struct listing {
    // False when the directory could not be listed: its names are then
    // found one by one, as tk_find_file finds them.
    bool listed = false;
    std::vector<std::string> entries;
    // The entries hashed ignoring ASCII case, in open addressing: each slot
    // holds an entry's place plus one, 0 when empty. Building it costs less
    // than ordering the names, in a folder of tens of thousands.
    std::vector<std::uint32_t> slots;
  };
  std::map<std::string, listing, std::less<>> directories_;
};

}  // namespace tablelib
