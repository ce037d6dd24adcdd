#pragma once

// trawl --keys: the key words a table holds, so that a user sees what to
// search for (and a shell what to complete). With n key words given, the
// distinct values of KEY_n+1 among the live records whose KEY_1 to KEY_n
// match them, each with the number of those records; ordered by the
// word's text, blank values left out. Each word listed, added as the next
// key word of --list, finds as many records as it is listed with.

#include "trawl/command_line.h"
#include "trawl/trawl_list.h"

namespace trawl::detail {

// Lists as line.format says; gives list_found_exit when a word was
// listed, list_none_exit when none was, list_error_exit when the table
// could not be opened or something in it could not be read (reported on
// standard error; the search goes on past it).
int run_trawl_keys(const command_line& line, standard_streams& out);

}  // namespace trawl::detail
