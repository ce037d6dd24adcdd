#include "console/console.h"
#include "trawlmk/trawlmk.h"

int main(int argc, char** argv) {
  static constexpr program_description trawlmk{
      "trawlmk", "", "Creates an empty TRAWL.DBF, replacing one that is there.", false};
  if (const auto code = start_program(argc, argv, trawlmk)) return *code;
  const auto con = open_line_console();
  return run_trawlmk(*con);
}
