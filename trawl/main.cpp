#include "console/console.h"
#include "trawl/trawl.h"

int main() {
  const auto con = open_screen_console();
  return run_trawl(*con);
}
