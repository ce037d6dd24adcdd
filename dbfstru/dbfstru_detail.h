#pragma once

// What the lister's modes share.

#include <string>
#include <string_view>
#include <vector>

#include "tablelib/tablelib.h"

class console;

namespace dbfstru::detail {

// The heading line, a row for each field and the total line, as the
// interactive listing writes them.
void write_listing(console& con, const std::vector<tk_field>& fields, tk_code_page page);

// A name as a table shows it: its bytes read in the table's code page.
std::string shown_name(std::string_view stored, tk_code_page page);

// Reads the table named file_name whole and adds to findings, one line
// each, what it holds that is damaged or unusual. A status other than 0
// means the table could not be read through; what it found before then is
// not complete.
tk_status check_table(const std::string& file_name, std::vector<std::string>& findings);

}  // namespace dbfstru::detail
