#pragma once

#include <string_view>

#include "console/console.h"

// The keyword search-and-view program on TRAWL.DBF in the current directory.
// program_directory is where the running trawl lies: when the working
// directory has no PAGER.COM, the viewer installed beside it is run. Ends
// through con.end_program and returns the exit code it passed there: 0, or
// failure_exit_code when the table could not be opened or closed.
int run_trawl(console& con, std::string_view program_directory = {});
