/*
 * Ends with the code start_program gives, if it gives one; otherwise command-line names go to the
 * scripted modes, and no arguments at all to the prompting lister.
 */
#include <string>
#include <vector>

#include "console/console.h"
#include "console/standard_streams.h"
#include "dbfstru/dbfstru.h"

int main(int argc, char** argv) {
  if (const auto code = start_program(argc, argv, dbfstru_description)) return *code;
  const auto con = open_line_console();
  if (argc > 1) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto streams = open_standard_streams();
    return run_dbfstru_files(*con, arguments, *streams);
  }
  return run_dbfstru(*con);
}
