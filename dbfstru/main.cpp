/*
 * Lets start_program end the run first, then starts the prompting lister when no arguments are
 * given, else the one for scripts.
 */
#include <string>
#include <vector>

#include "console/console.h"
#include "console/output_stream.h"
#include "dbfstru/dbfstru.h"

int main(int argc, char** argv) {
  if (const auto code = start_program(argc, argv, dbfstru_description)) return *code;
  const auto con = open_line_console();
  if (argc > 1) {
    // argv[0], the program's name, is left out.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto out = open_standard_output();
    const auto err = open_standard_error();
    return run_dbfstru_files(*con, arguments, *out, *err);
  }
  return run_dbfstru(*con);
}
