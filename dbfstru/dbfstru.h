#pragma once

// The structure lister: asks for a table name, lists the table's fields
// (number, name, type, width, decimals) and its record width.

class console;

// Runs the whole program on the console and returns the exit code it ended
// with (always 0; a real console has ended the process before that).
int run_dbfstru(console& con);
