#pragma once

// Lets test failures show a status as its number and its message.

#include <ostream>

#include "tablelib/tablelib.h"

void PrintTo(tk_status status, std::ostream* os);
