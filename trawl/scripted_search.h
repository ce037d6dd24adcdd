#pragma once

// The search of the modes for scripts, whatever they make of the matches:
// the table opened, a header that the file cannot hold said first, every
// record the file holds walked, each record that cannot be read and each
// field the table lacks said on standard error in the words of the Linux
// tools, and the table closed.

#include <cstdint>
#include <functional>

#include "console/standard_streams.h"
#include "trawl/command_line.h"
#include "trawl/keyword_search.h"

namespace trawl::detail {

enum class search_run : std::uint8_t {
  done,     // every record the file holds was walked, and nothing was said
  said,     // walked, but something was said on standard error
  not_run,  // the table could not be searched at all (said)
};

// Calls on_match for each match of the command line's key words.
search_run run_scripted_search(const command_line& line, standard_streams& out,
                               const std::function<void(const keyword_search&)>& on_match);

}  // namespace trawl::detail
