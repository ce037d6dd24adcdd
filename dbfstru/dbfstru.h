#pragma once

// The structure lister: asks for a table name, lists the table's fields
// (number, name, type, width, decimals) and its record width.

class console;

// Runs the whole program on the console and returns the exit code it ended
// with (a real console has ended the process before that): 0 when the
// table was listed, failure_exit_code when it could not be opened, its
// directory read or the table closed.
int run_dbfstru(console& con);
