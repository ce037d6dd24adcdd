#include "console/console.h"
#include "trawl/trawl.h"

int main(int argc, char** argv) {
  static constexpr program_description trawl{
      "trawl", "", "Finds text files by key words kept in TRAWL.DBF and shows them.", true};
  if (const auto code = start_program(argc, argv, trawl)) return *code;
  const auto con = open_screen_console();
  return run_trawl(*con, running_program_directory());
}
