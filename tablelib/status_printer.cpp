/*
 * Writes a status as its number and quoted message, as in 2 (" File Not Found ").
 */
#include "tablelib/status_printer.h"

void PrintTo(tk_status status, std::ostream* os) {
  *os << tk_code(status) << " (\"" << tk_message(status).view() << "\")";
}
