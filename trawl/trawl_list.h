#pragma once

// trawl --list: the screen's search of TRAWL.DBF without the screen, for
// scripts and pipes. Every match is written, in record order and with no
// limit, as the name trawl would hand on; the exit code says what was
// found, as grep's does.

#include <string>
#include <string_view>
#include <vector>

#include "console/standard_streams.h"
#include "trawl/command_line.h"

namespace trawl::detail {

inline constexpr int list_found_exit = 0;
inline constexpr int list_none_exit = 1;
inline constexpr int list_error_exit = 2;

// Searches with line.key_words and writes each match on out's standard
// output as line.format says;
// gives list_found_exit, list_none_exit, or list_error_exit when the table
// could not be opened, its header claims what the file does not hold, or
// something in it could not be read (each reported on standard error; the
// search goes on past it, over the records the file holds whole).
int run_trawl_list(const command_line& line, standard_streams& out);

// Opens the table as --list does and closes it again, for a mode that must
// learn first what --list says before its search: lines gets those lines
// (none for a table that is whole). False when the table could not be
// opened or looked at.
bool look_at_table(std::vector<std::string>& lines);

}  // namespace trawl::detail
