/*
 * Returns at once if start_program gives an exit code; otherwise opens the console and streams and
 * passes run_trawlmk whatever arguments follow the program name.
 */
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/standard_streams.h"
#include "trawlmk/trawlmk.h"

int main(int argc, char** argv) {
  if (const auto code = start_program(argc, argv, trawlmk_description)) return *code;
  const auto con = open_line_console();
  const auto streams = open_standard_streams();
  if (argc <= 1) return run_trawlmk(*con, *streams);
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  return run_trawlmk(*con, arguments, *streams);
}
