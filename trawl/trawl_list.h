#pragma once

// trawl --list: the screen's search of TRAWL.DBF without the screen, for
// scripts and pipes. Every match is written, in record order and with no
// limit, as the name trawl would hand on; the exit code says what was
// found, as grep's does.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "trawl/command_line.h"

namespace trawl::detail {

inline constexpr int list_found_exit = 0;
inline constexpr int list_none_exit = 1;
inline constexpr int list_error_exit = 2;

// Where --list writes.
class list_output {
 public:
  virtual ~list_output() = default;
  // To standard output, in order. A write that fails ends the program:
  // quietly when the reader has gone, else with list_error_exit after
  // saying why on standard error.
  virtual void write(std::string_view bytes) = 0;
  // Everything written is out.
  virtual void flush() = 0;
  // One line of standard error, its line end added.
  virtual void report(std::string_view line) = 0;
};

// The process's standard output, buffered, and standard error.
std::unique_ptr<list_output> open_standard_output();

// Searches with line.key_words and writes each match as line.format says;
// gives list_found_exit, list_none_exit, or list_error_exit when the table
// could not be opened, its header claims what the file does not hold, or
// something in it could not be read (each reported on standard error; the
// search goes on past it, over the records the file holds whole).
int run_trawl_list(const command_line& line, list_output& out);

// Opens the table as --list does and closes it again, for a mode that must
// learn first what --list says before its search: lines gets those lines
// (none for a table that is whole). False when the table could not be
// opened or looked at.
bool look_at_table(std::vector<std::string>& lines);

}  // namespace trawl::detail
