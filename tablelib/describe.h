#pragma once

// What a table file says of itself, read as it is, whether or not tk_open
// would accept it, and the names of the files that belong beside it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/status.h"
#include "tablelib/table_code_page.h"
#include "tablelib/tablelib.h"

// Every descriptor of the field directory in file order, numbered on past
// the room of a field list. The first 128 are found by the 0x0D test
// alone, as tk_read_fields finds them; past the 128th, a directory without
// its terminator ends where the header's length (bytes 8-9) says. After a
// failed step, fields holds the entries read before it.
tk_status tk_list_fields(const tk_handle& table, std::vector<tk_field>& fields);

// One descriptor of a field directory as the file stores it.
struct tk_descriptor {
  std::string name;  // every byte before the first zero byte of the eleven
  char type = '\0';
  std::uint8_t width = 0;
  std::uint8_t decimals = 0;  // as stored, whatever the type
};

// What a table file says of itself, unfiltered: its header, its whole field
// directory found as tk_list_fields finds it, and the .cpg file beside it.
struct tk_description {
  std::string file;  // the name the file was found under
  std::uint8_t version = 0;
  bool dbase3 = false;  // a version tk_open accepts
  bool memo = false;    // the version's top bit: a memo file belongs beside it
  std::uint8_t year = 0;  // of the last update, since 1900
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::uint32_t record_count = 0;  // unsigned, as stored
  std::uint16_t header_length = 0;
  std::uint16_t record_length = 0;
  std::uint8_t language_driver = 0;
  std::vector<tk_descriptor> fields;
  bool terminated = false;  // the 0x0D byte ended the directory
  std::int64_t file_size = 0;
  // The first bytes after the last whole record of those the header
  // counts, at most tk_after_records_kept: an end-of-file mark, records
  // more than counted, or a record cut short.
  std::string after_records;
  // The .cpg file's first tk_cpg_limit bytes, when there is one that reads.
  bool has_cpg = false;
  std::string cpg;
  text::code_page cpg_page = text::code_page::none;     // what the .cpg names
  text::code_page driver_page = text::code_page::none;  // what byte 29 names
  text::code_page code_page = text::code_page::none;    // what tk_open decides
};

inline constexpr std::size_t tk_after_records_kept = 8;

// Reads the header, the field directory and the file's size of the table
// named file_name (found as tk_find_file finds it), opened for reading
// alone, whatever its version: a table tk_open refuses is described too.
// Results: 0; the open step's status; 100 for a file shorter than the
// header; the status of a failed read of the directory; 514.
tk_status tk_describe(std::string_view file_name, tk_description& description);

// The name of a file that belongs beside a table: the table's name with its
// extension, if any, made `extension` (".cpg", ".dbt").
std::string tk_companion_name(std::string_view table_name, std::string_view extension);
inline constexpr std::string_view tk_cpg_extension = ".cpg";
inline constexpr std::string_view tk_memo_extension = ".dbt";

