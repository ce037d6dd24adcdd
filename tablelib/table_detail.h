#pragma once

// Internals shared by the table library's sources: memory taken only after
// the memory test (tablelib/memory.h), and the open marker's test.

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "tablelib/dbf_format.h"
#include "tablelib/files.h"
#include "tablelib/memory.h"
#include "tablelib/table.h"
#include "tablelib/tablelib.h"
#include "tablelib/write.h"

namespace tablelib::detail {

// Every allocation of the library's sources goes through it.
using tablelib::take_memory;

// Whether the table as opened leaves room for records where its header
// says they go: after the whole directory, each record holding every field.
inline bool records_hold_fields(const tk_table& t) {
  const std::size_t directory_end = dbf::descriptor_offset(t.field_count + std::size_t{1}) + 1;
  std::size_t widths = 1;  // the deletion flag
  for (std::size_t k = 0; k < t.field_count; ++k) widths += t.fields[k].width;
  return dbf::load_u16le(t.header, dbf::header_length_at) >= directory_end &&
         dbf::load_u16le(t.header, dbf::record_length_at) >= widths;
}

// A field's descriptor as a table stores it: descriptor holds
// dbf::descriptor_size bytes, the reserved ones written as zero.
void store_descriptor(const tk_field& field, std::span<std::uint8_t> descriptor);

// Copies a file whole to copy_name unless it holds nothing worth keeping,
// as tk_keep_copy does, from an open file: kept tells whether it did.
tk_status keep_copy_of(byte_file& original, std::string_view copy_name, bool& kept);

// tk_create, and with synced set the new table is on the disk before its
// file is closed: a table about to be renamed into place.
tk_status create_table(std::string_view file_name, std::int16_t n, tk_field_list& fields,
                       console& con, bool synced);

// Takes the exclusive lock on an open table's file for a writer, and
// makes sure it is the file its name names now: another writer may have
// renamed a new table over it while this one waited. Then that table,
// found by its name in any case, is opened and locked in its place (the
// handle's header and fields stay those read at open: replaced tells the
// caller to read them afresh). On failure no lock is held.
tk_status lock_named(tk_table& t, bool& replaced);

// The header as the file holds it now, for a writer under the lock: still
// the layout the handle was opened on (version, header and record length),
// its count not negative; 508 otherwise.
tk_status read_header_again(const tk_table& t,
                            std::array<std::uint8_t, dbf::header_size>& header);

// lock_named for a writer whose work was laid out on the table as opened:
// a table put in its place is followed only when its fields lie where the
// old one's did (508 otherwise, nothing held).
tk_status lock_same_layout(tk_table& t);

// lock_named for an append of records laid out on the table as opened,
// with ranges of their bytes (each a whole field) to compare: a table put
// in its place is followed, the records laid out anew for its fields as an
// append lays them (relaid_records holding them) and the ranges moved to
// the same fields. 508 for a range that is no whole field or a field the
// new table lacks; on failure nothing is held.
tk_status lock_following(tk_table& t, std::span<const std::uint8_t>& records,
                         std::unique_ptr<std::uint8_t[]>& relaid_records,
                         std::vector<tk_byte_range>& ranges);

// Whether a handle is an open table.
inline bool is_open(const tk_table* table) {
  return table != nullptr && table->open_id == tk_open_marker;
}

}  // namespace tablelib::detail
