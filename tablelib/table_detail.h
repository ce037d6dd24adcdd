#pragma once

// Internals shared by the table library's sources: memory taken only after
// the memory test, and the open marker's test.

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string_view>

#include "tablelib/files.h"
#include "tablelib/tablelib.h"

namespace tablelib::detail {

// The only places the library allocates. Memory is tested through the file
// seam first, so a test can refuse it, and a refusal must come back as a
// status rather than an exception: hence the non-throwing form. The handle
// types own their memory with the default deleters, so the block comes from
// the matching form of new.
template <class T>
[[nodiscard]] bool take_memory(std::unique_ptr<T>& out) {
  if (!current_file_system().has_room(sizeof(T))) return false;
  out.reset(new (std::nothrow) T());
  return out != nullptr;
}

template <class T>
[[nodiscard]] bool take_memory(std::unique_ptr<T[]>& out, std::size_t count) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return false;
  if (!current_file_system().has_room(count * sizeof(T))) return false;
  out.reset(new (std::nothrow) T[count]());
  return out != nullptr;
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

// Whether a handle is an open table.
inline bool is_open(const tk_table* table) {
  return table != nullptr && table->open_id == tk_open_marker;
}

}  // namespace tablelib::detail
