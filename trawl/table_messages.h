#pragma once

// The lines trawl writes on standard error in the modes for scripts, in
// the form of the Linux tools ("trawl: TRAWL.DBF: what happened") and in
// their words: the DOS error numbers belong to the screens.

#include <string>
#include <string_view>
#include <vector>

#include "console/standard_streams.h"
#include "tablelib/scan.h"
#include "tablelib/tablelib.h"

namespace trawl::detail {

// What a failed step of the table library comes to, as a system error is
// said ("Permission denied", "Input/output error").
std::string status_words(tk_status status);

// "trawl: TRAWL.DBF: " and the message.
std::string table_line(std::string_view message);

// Why the table could not be opened: where it was looked for when it is
// not there, else what refused it.
std::string open_failure_line(tk_status status);

// What a header claims that its file cannot hold, with the figures: a line
// each, none for a header that fits its file.
std::vector<std::string> header_damage_lines(const tk_records_held& held);

// The lines of header_damage_lines for an open table, its file's size
// taken now: false when even that could not be learnt, lines then saying
// why.
bool header_lines(const tk_handle& table, std::vector<std::string>& lines);

// "trawl: cannot write WHAT", to which the system's words are added.
std::string write_failure_message(std::string_view what);
// "trawl: cannot write WHAT: " and the system's words for error_number.
std::string write_failure_line(std::string_view what, int error_number);

// One of these lines on standard error, its line end added: as the bytes
// it is made of, as trawl has always written them.
void report_line(standard_streams& streams, std::string_view line);

}  // namespace trawl::detail
