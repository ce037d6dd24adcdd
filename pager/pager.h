#pragma once

// PAGER.COM, the text-file viewer that trawl runs on a chosen file: the file
// a screen at a time on rows 1 to 24, its name and position on row 25.
// A file that is all valid UTF-8 is shown as UTF-8 (wide characters take
// two columns, marks none), any other byte by byte in code page 437; control
// bytes show as their code page 437 glyphs. Tabs stop every 8 columns, lines
// end at "\n" (a "\r" before it is dropped) and a line longer than 80
// columns wraps onto the next rows.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

class console;

enum class [[nodiscard]] read_result : std::uint8_t {
  ok,
  not_found,
  is_directory,
  not_permitted,
  not_regular,  // a device, a pipe or a socket: reading it may never end
  too_large,
  failed,
};

// The viewer keeps the whole file in memory, with an index of its screen
// rows; the bound keeps both small.
inline constexpr std::size_t pager_max_file_size = std::size_t{8} << 20;

// Where the viewer gets a file's bytes; tests hand it bytes from memory.
class text_reader {
 public:
  virtual ~text_reader() = default;
  // The whole file. bytes is written only when the result is ok.
  virtual read_result read_file(std::string_view name, std::vector<std::uint8_t>& bytes) = 0;
};

// Files of the process's file system.
text_reader& system_text_reader();

// Shows the file until the user leaves it with Esc or Q; a file that cannot
// be shown gets a message and a wait for a key. Ends the program with exit
// code 0 and returns that code.
int run_pager(console& con, std::string_view file_name, text_reader& reader);

// The command line after the program's name: exactly one file name.
int run_pager_command(console& con, std::span<const std::string_view> arguments,
                      text_reader& reader);
