#pragma once

// The structure lister: asks for a table name, lists the table's fields
// (number, name, type, width, decimals) and its record width. Given names
// on the command line, it lists, describes or checks those tables instead,
// for scripts.

#include <span>
#include <string>

#include "console/console.h"

class standard_streams;

inline constexpr program_description dbfstru_description{
    "dbfstru", "[[--json] [--check [--strict]] FILE...]",
    "Lists the fields of a dBASE III table whose name it reads or is given.", false,
    "      (none)     ask for a table's name, then list its fields\n"
    "      FILE...    list the fields of each FILE (or FILE.dbf), asking nothing\n"
    "      --json     each FILE as a line of JSON; with --check, its findings\n"
    "      --check    read each FILE whole: \"FILE: damage: ...\", \"FILE: note: ...\"\n"
    "      --strict   with --check, count notes as damage\n"
    "      --         end the options, so that a FILE may begin with a hyphen\n",
    "  0  every FILE listed or described; with --check, none has damage\n"
    "  1  a FILE not listed or described; with --check, one has damage\n"
    "  2  with --check, a FILE that cannot be read; a usage error\n"};

// Runs the whole program on the console and returns the exit code it ended
// with (a real console has ended the process before that): 0 when the
// table was listed, failure_exit_code when it could not be opened, its
// directory read or the table closed.
int run_dbfstru(console& con);

// The program given arguments (all but the program's name): lists each
// FILE on the console as the interactive listing does, with no prompt and
// no wait, or with --json writes one JSON object a table on standard output, or with
// --check reports what each table holds that is damage or worth a note
// (with --json as one JSON object a table there). A table that cannot be
// read is reported on standard error and the next one follows. Ends the console with
// the exit code and returns it: 0 when every table was listed (checked
// without damage), 1 when one was not (had damage, or with --strict a
// note), and for --check 2 when one could not be read; 2 for a usage error.
int run_dbfstru_files(console& con, std::span<const std::string> arguments,
                      standard_streams& streams);
