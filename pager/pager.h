#pragma once

// PAGER.COM, the text-file viewer that trawl runs on a chosen file: the file
// on every row of the terminal but the last, and its name, the position and
// the keys on the last. On an 80x25 terminal that is rows 1 to 24 and row 25.
// Files of any size open at once: only the bytes around what is shown are
// read. The keys are those of the common pagers (h lists them); `/` and `?`
// search by regular expression, ignoring case unless the pattern holds a
// capital letter.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "pager/byte_source.h"

class console;

enum class [[nodiscard]] read_result : std::uint8_t{
    ok,          not_found, is_directory, not_permitted,
    not_regular,  // a device, a pipe or a socket: reading it may never end
    failed,
};

// Why a file cannot be shown, as the end of a sentence ("permission denied.").
std::string_view reason_text(read_result result);

// Where the viewer gets a file's bytes; tests hand it bytes from memory.
class text_reader {
 public:
  virtual ~text_reader() = default;
  // The file, open for reading; source is set only when the result is ok.
  virtual read_result open_file(std::string_view name,
                                std::unique_ptr<pager::byte_source>& source) = 0;
};

// Files of the process's file system.
text_reader& system_text_reader();

// Exit codes beside 0.
inline constexpr int pager_cannot_show_exit_code = 1;
inline constexpr int pager_usage_exit_code = 2;

// Shows the file until the user leaves it; a file that cannot be shown
// gets a message and a wait for a key, and one that looks binary a
// question first. Ends the program with 0, or with
// pager_cannot_show_exit_code for a file it could not show, and returns
// that code.
int run_pager(console& con, std::string_view file_name, text_reader& reader);

// The command line after the program's name: exactly one file name, or a
// usage message and pager_usage_exit_code.
int run_pager_command(console& con, std::span<const std::string_view> arguments,
                      text_reader& reader);

// The signals that end the viewer while it shows a file (a broken pipe
// and Ctrl-C too) end it by that signal, the terminal given back first.
// For main, once the screen is open; `ignored` tells which were ignored at
// start, and those stay ignored.
struct pager_start_signals {
  bool pipe_ignored = false;
  bool interrupt_ignored = false;
};
pager_start_signals pager_signals_at_start();
void pager_take_signals(const pager_start_signals& at_start);
