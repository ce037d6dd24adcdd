#include "console/console.h"
#include "dbfstru/dbfstru.h"

int main() {
  const auto con = open_line_console();
  return run_dbfstru(*con);
}
