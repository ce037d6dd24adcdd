#pragma once

#include <string>
#include <string_view>

#include "console/console.h"

// The keyword search-and-view program on TRAWL.DBF in the current directory.
// program_directory is where the running trawl lies: when the working
// directory has no PAGER.COM, the viewer installed beside it is run. Ends
// through con.end_program and returns the exit code it passed there: 0, or
// failure_exit_code when the table could not be opened or closed.
int run_trawl(console& con, std::string_view program_directory = {});

// The same program as a picker (trawl --print): Enter on a list line hands
// its name on instead of viewing it. The table is then closed, the screen
// left blank, picked set to the name the viewer would have been given (the
// file found, else the name's text) and 0 returned without ending the
// program, so that the caller writes the name once the console has given
// the terminal back. Every other end goes through con.end_program as in
// run_trawl, with 1 in place of 0: nothing was picked.
int pick_with_trawl(console& con, std::string& picked);
