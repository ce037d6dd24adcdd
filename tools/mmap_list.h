#pragma once

// The job of `trawl --list` done as plainly as it can be done: the table
// mapped whole, its fields found by name in its directory, and the file
// name of every active record whose key fields equal the key words printed
// one a line, in record order. The reference that the benchmarks time and
// check every other reader of tables against; it trusts the table as far
// as its file reaches and no further.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// 0 when some record matched, 1 when none did, 2 when the table could not
// be read (error tells why). Each match's FILENAME, trailing blanks
// removed, is appended to out with a line end.
int mmap_list(const std::string& path, const std::vector<std::string_view>& words,
              std::string& out, std::string& error);
