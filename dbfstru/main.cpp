#include "console/console.h"
#include "dbfstru/dbfstru.h"

int main(int argc, char** argv) {
  static constexpr program_description dbfstru{
      "dbfstru", "", "Lists the fields of a dBASE III table whose name it reads.", false};
  if (const auto code = start_program(argc, argv, dbfstru)) return *code;
  const auto con = open_line_console();
  return run_dbfstru(*con);
}
