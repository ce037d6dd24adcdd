#pragma once

// The table creator: makes an empty TRAWL.DBF with the five key-word fields
// in the current directory, first copying a TRAWL.DBF that holds anything
// to TRAWL.BAK.

#include <cstdint>
#include <span>
#include <string_view>

class console;

// Runs the whole program on the console and returns the exit code it ended
// with (a real console has ended the process before that): 0 when the table
// was created, failure_exit_code when it was not.
int run_trawlmk(console& con);

namespace trawlmk::detail {

struct field_definition {
  std::string_view name;
  char type;
  std::uint8_t width;
  std::uint8_t decimals;
};

// The program with other definitions than its own fixed five (at most 128),
// so that a test can see it stop at a definition that fails its check.
int run_trawlmk(console& con, std::span<const field_definition> definitions);

}  // namespace trawlmk::detail
