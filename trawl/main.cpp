#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/console_layer.h"
#include "console/standard_streams.h"
#include "trawl/command_line.h"
#include "trawl/trawl.h"
#include "trawl/table_messages.h"
#include "trawl/trawl_keys.h"
#include "trawl/trawl_list.h"

namespace {

constexpr std::string_view options_help =
    "      --print    pick a file on the screen and write its name, not view it\n"
    "      --list     write the names of the files whose key words are KEY...\n"
    "      --keys     write the words of the key field after KEY..., with counts\n"
    "      --any      match the KEYs in any key fields, not KEY n in KEY_n\n"
    "  -i             compare the key words ignoring case (or --ignore-case)\n"
    "  -0, --null     end each line with a zero byte, not a line end\n"
    "      --json     write each line as a JSON object\n"
    "      --         end the options: every argument after it is a KEY\n";

constexpr std::string_view exit_codes_help =
    "  0    the screen was left, a file was picked, or --list or --keys found some\n"
    "  1    nothing was picked or found, or the screen could not open TRAWL.DBF\n"
    "  2    a usage error, or --list, --keys or --print could not read TRAWL.DBF\n"
    "  255  ended by Ctrl-C\n";

constexpr int print_error_exit = 2;

void report(std::string_view line) { trawl::detail::report_line(*open_standard_streams(), line); }

// What --print says of a damaged table once the terminal is its own again.
// The screen ends the process itself wherever it ends without a pick, so
// this is said on the way out, and the exit code made an error's.
std::vector<std::string> table_told;

void tell_table_at_exit() {
  if (table_told.empty()) return;
  for (const std::string& line : table_told) report(line);
  _exit(print_error_exit);
}

// The screen on the controlling terminal, the picked name on standard
// output once the terminal is given back. A table that cannot be searched
// is said as --list says it, without a screen.
int print_picked(const program_description& trawl) {
  const int answer = take_controlling_terminal();
  if (answer < 0) return cannot_start(trawl, "--print needs a controlling terminal");
  if (const auto code = require_terminal(trawl)) return *code;
  std::vector<std::string> lines;
  if (!trawl::detail::look_at_table(lines)) {
    for (const std::string& line : lines) report(line);
    return print_error_exit;
  }
  table_told = std::move(lines);
  if (!table_told.empty() && std::atexit(tell_table_at_exit) != 0) {
    tell_table_at_exit();
  }
  std::string picked;
  int code = 0;
  {
    const auto con = open_screen_console();
    code = pick_with_trawl(*con, picked);
  }
  if (code != 0) return code;
  picked += '\n';
  if (!console_layer::write_all(answer, picked)) {
    if (errno == EPIPE) console_layer::output_failed("--print");
    report(trawl::detail::write_failure_line("the name picked", errno));
    return print_error_exit;
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments decide whether the screen is shown, and where: --list
  // needs no terminal, and --print takes the controlling one.
  static constexpr program_description trawl{
      "trawl",
      "[--print]\n--list [--any] [-i] [--null | --json] KEY [KEY [KEY [KEY]]]\n"
      "--keys [--any] [-i] [--null | --json] [KEY [KEY [KEY]]]",
      "Finds text files by key words kept in TRAWL.DBF and shows them.",
      false,
      options_help,
      exit_codes_help};
  if (const auto code = start_program(argc, argv, trawl)) return *code;
  trawl::detail::command_line line;
  if (argc > 1) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    std::string message;
    if (!trawl::detail::parse_command_line(arguments, line, message)) {
      return usage_error(*open_standard_streams(), trawl, message);
    }
  }
  if (line.mode == trawl::detail::run_mode::print) return print_picked(trawl);
  if (line.mode == trawl::detail::run_mode::screen) {
    if (const auto code = require_terminal(trawl)) return *code;
    const auto con = open_screen_console();
    return run_trawl(*con, running_program_directory());
  }
  // Ctrl-C ends it with 255 as it ends every program.
  console_layer::take_signals();
  // A reader that has gone ends it quietly, as it ends the other tools;
  // the table was only read, so nothing is lost by ending at a failed write.
  report_output_failure_as(trawl::detail::write_failure_message("the list"),
                           trawl::detail::list_error_exit);
  const auto out = open_standard_streams();
  if (line.mode == trawl::detail::run_mode::keys) return trawl::detail::run_trawl_keys(line, *out);
  return trawl::detail::run_trawl_list(line, *out);
}
