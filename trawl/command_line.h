#pragma once

// What trawl is asked to do by its arguments: the full-screen search of a
// run without arguments, the screen as a picker (--print), or the search
// alone (--list).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trawl::detail {

enum class run_mode : std::uint8_t { screen, print, list };

// How --list writes each match.
enum class list_format : std::uint8_t {
  lines,  // the name and a line end
  nul,    // the name and a zero byte (--null, -0)
  json,   // a JSON object and a line end (--json)
};

struct command_line {
  run_mode mode = run_mode::screen;
  list_format format = list_format::lines;
  // For --list: 1 to 4, each a UTF-8 text of 1 to 12 characters.
  std::vector<std::string> key_words;
};

// Judges the arguments that follow the program's name. Options may stand
// anywhere before "--"; every other argument is a key word. False, with a
// message naming the argument at fault, for a usage error.
bool parse_command_line(std::span<const std::string_view> arguments, command_line& line,
                        std::string& message);

}  // namespace trawl::detail
