#pragma once

// The development tool that fills the demo's keyword table: it appends the
// records of a plain-text list to a TRAWL.DBF made by trawlmk, through the
// table library's append, as every writer of records does.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class console;

struct demo_record {
  bool deleted = false;
  std::string file_name;
  std::vector<std::string> keys;  // 1 to 4
};

enum class [[nodiscard]] fill_status : std::uint8_t {
  ok,
  bad_list,   // the record list breaks its format
  bad_table,  // not an intact keyword table
  io_error,
};

// One record a line: "[*] FILENAME KEY_1 [KEY_2 [KEY_3 [KEY_4]]]", words
// parted by blanks, each at most 12 characters; a leading "*" marks the
// record deleted. Blank lines and lines starting with "#" are skipped.
// error names the line of a failure.
fill_status parse_records(std::string_view list, std::vector<demo_record>& records,
                          std::string& error);

// The record as stored: the flag byte, then each field blank-padded.
std::vector<std::uint8_t> record_bytes(const demo_record& record);

// Adds the records after the table's last one as tk_append_records adds
// them (under its lock; records, end-of-file mark, sync, then the count and
// the date from con), once the table is found to be an intact keyword table.
fill_status append_records(const std::string& table_path, std::span<const demo_record> records,
                           console& con, std::string& error);
