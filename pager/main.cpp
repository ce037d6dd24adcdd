/*
 * Runs the viewer on the words after the program's name and returns its exit code, unless
 * start_program settles the run with a code before the screen opens.
 */
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/release.h"
#include "pager/pager.h"

int main(int argc, char** argv) {
  static constexpr program_description pager{
      trawl_viewer_name, "FILE", "Shows one text file a screen at a time (h lists the keys).",
      true,
      "      FILE       the file to show; q leaves it, h lists the keys\n",
      "  0      the file was shown and left, or a binary one not shown\n"
      "  1      the file could not be shown (missing, a directory, unreadable),\n"
      "         or there is no terminal that can place the cursor\n"
      "  2      a usage error\n"
      "  128+N  ended by signal N: SIGTERM, SIGHUP, SIGPIPE or SIGINT (Ctrl-C)\n"};
  if (const auto code = start_program(argc, argv, pager)) return *code;
  // Taken before the screen opens, so that pager_take_signals gets the state from before it.
  const pager_start_signals at_start = pager_signals_at_start();
  const std::unique_ptr<console> con = open_screen_console();
  pager_take_signals(at_start);
  // argc may be 0 when a program is started with an empty argument vector.
  const std::span<char*> all(argv, argc > 0 ? static_cast<std::size_t>(argc) : 0);
  // {"PAGER.COM", "N.TXT"} gives {"N.TXT"}; an empty vector skips nothing, as begin() + 1 would
  // pass its end.
  const std::vector<std::string_view> arguments(all.begin() + (all.empty() ? 0 : 1), all.end());
  return run_pager_command(*con, arguments, system_text_reader());
}
