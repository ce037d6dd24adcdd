#pragma once

#include "console/console.h"

// The keyword search-and-view program on TRAWL.DBF in the current directory.
// Ends through con.end_program and returns the exit code it passed there.
int run_trawl(console& con);
