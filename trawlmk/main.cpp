#include <string_view>
#include <vector>

#include "console/console.h"
#include "trawlmk/trawlmk.h"

int main(int argc, char** argv) {
  static constexpr program_description trawlmk{
      "trawlmk", "[--filename-width N | --add FILE [KEY]... | --add -]",
      "Creates an empty TRAWL.DBF, replacing one that is there, or adds records to it.", false};
  if (const auto code = start_program(argc, argv, trawlmk)) return *code;
  const auto con = open_line_console();
  if (argc <= 1) return run_trawlmk(*con);
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const auto streams = open_standard_streams();
  return run_trawlmk(*con, arguments, *streams);
}
