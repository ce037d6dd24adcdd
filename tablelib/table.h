#pragma once

// The layout of a table's handle: what tk_open fills, the walk's cursor and
// the field index. For the library's sources, for tests that look inside a
// handle, and for a caller that reads it or keeps its spare members; the
// programs hold it through tk_handle and use the operations alone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tablelib/dbf_format.h"
#include "tablelib/table_code_page.h"
#include "tablelib/tablelib.h"

namespace tablelib {
class byte_file;
}

namespace tablelib::detail {

// The deletion flag of a record whose first byte is `first`.
constexpr std::int16_t deletion_flag(std::uint8_t first) {
  return first == dbf::active_flag ? 0 : first == dbf::deleted_flag ? 1 : -1;
}

// Where a walk over the records stands. It lives in the handle, so the
// block lasts as long as the table is open and no walk outlives its table.
struct scan_state {
  std::unique_ptr<std::uint8_t[]> block;
  std::size_t capacity = 0;  // bytes of block
  std::size_t records_per_block = 0;
  std::uint16_t length = 0;  // the bytes of a record, as the walk reads it
  // Where record n begins: start + (n - 1) x step. As tk_read_record finds
  // records, both are the header's lengths taken as signed.
  std::int64_t start = 0;
  std::int64_t step = 0;
  double last = 0;  // the number of the walk's last record
  // The next record that the block's read delivered whole, and the end of
  // such records: these are handed over with no step.
  std::uint8_t* next = nullptr;
  std::uint8_t* whole_end = nullptr;
  // Records after those in the stretch the block was read for, that its
  // read did not deliver: each is read on its own.
  std::size_t exact = 0;
  // The number of the record handed over next; 0 when no walk goes on.
  // Whole, so that counting costs an integer step.
  std::int64_t number = 0;
};

}  // namespace tablelib::detail

// The handle of an open table. Created only by tk_open, released by tk_close
// or by a tk_open that fails. Callers may read it, header included, and
// change nothing but the spare members.
struct tk_table {
  std::int16_t open_id = 0;
  std::unique_ptr<tablelib::byte_file> file;
  // The name the file was opened under, as found.
  std::string name;
  double record_count = 0;
  double current_record = 0;
  // Zeroed at open and left to the caller; the library never reads them.
  double spare_value_1 = 0;
  double spare_value_2 = 0;
  std::uint8_t spare_flag = 0;
  std::uint8_t open_mode = 0;
  std::array<std::uint8_t, 256> buckets{};
  std::uint8_t hash_method = 0;
  std::unique_ptr<tk_field[]> fields;
  std::unique_ptr<std::uint16_t[]> field_offsets;
  std::uint8_t field_count = 0;
  std::array<std::uint8_t, tablelib::dbf::header_size> header{};
  // The page the values are in, decided at open: a .cpg file beside the
  // table that names a known page, else the language driver (header byte 29).
  text::code_page code_page = text::code_page::none;
  // The walk of tk_scan_begin and tk_scan_next.
  tablelib::detail::scan_state scan;

  tk_table();
  tk_table(const tk_table&) = delete;
  tk_table& operator=(const tk_table&) = delete;
  // A table that was never closed closes its file without reporting.
  ~tk_table();
};

