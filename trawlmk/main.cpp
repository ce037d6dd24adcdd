#include "console/console.h"
#include "trawlmk/trawlmk.h"

int main() {
  const auto con = open_line_console();
  return run_trawlmk(*con);
}
