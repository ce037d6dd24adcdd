#pragma once

// The structure lister: asks for a table name, lists the table's fields
// (number, name, type, width, decimals) and its record width. Given names
// on the command line, it lists, describes or checks those tables instead,
// for scripts.

#include <span>
#include <string>

#include "console/console.h"

class output_stream;

inline constexpr program_description dbfstru_description{
    "dbfstru", "[[--json | --check] FILE...]",
    "Lists the fields of a dBASE III table whose name it reads or is given.", false};

// Runs the whole program on the console and returns the exit code it ended
// with (a real console has ended the process before that): 0 when the
// table was listed, failure_exit_code when it could not be opened, its
// directory read or the table closed.
int run_dbfstru(console& con);

// The program given arguments (all but the program's name): lists each
// FILE on the console as the interactive listing does, with no prompt and
// no wait, or with --json writes one JSON object a table on out, or with
// --check reports what each table holds that is damaged or unusual. A
// table that cannot be read is reported on err and the next one follows.
// Ends the console with the exit code and returns it: 0 when every table
// was listed (checked and clean), 1 when one was not (had a finding), and
// for --check 2 when one could not be read; 2 for a usage error.
int run_dbfstru_files(console& con, std::span<const std::string> arguments, output_stream& out,
                      output_stream& err);
