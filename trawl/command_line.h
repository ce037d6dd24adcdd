#pragma once

// What trawl is asked to do by its arguments: the full-screen search of a
// run without arguments, the screen as a picker (--print), the search
// alone (--list), or the key words a table holds (--keys).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trawl::detail {

enum class run_mode : std::uint8_t { screen, print, list, keys };

// How --list and --keys write each line.
enum class list_format : std::uint8_t {
  lines,  // the text and a line end
  nul,    // the text and a zero byte (--null, -0)
  json,   // a JSON object and a line end (--json)
};

struct command_line {
  run_mode mode = run_mode::screen;
  list_format format = list_format::lines;
  // For --list and --keys: each word may stand in any key field, each
  // field standing for one word (--any), rather than word n in KEY_n.
  bool any_place = false;
  // For --list and --keys: words compared after case folding (-i).
  bool ignore_case = false;
  // For --list 1 to 4, for --keys 0 to 3, each a UTF-8 text of 1 to 12
  // characters.
  std::vector<std::string> key_words;
};

// Judges the arguments that follow the program's name. Options may stand
// anywhere before "--"; every other argument is a key word. False, with a
// message naming the argument at fault, for a usage error.
bool parse_command_line(std::span<const std::string_view> arguments, command_line& line,
                        std::string& message);

}  // namespace trawl::detail
