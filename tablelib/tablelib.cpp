#include "tablelib/tablelib.h"

#include "tablelib/files.h"

tk_status tk_last_status = tk_status::ok;

tk_table::tk_table() = default;
tk_table::~tk_table() = default;
