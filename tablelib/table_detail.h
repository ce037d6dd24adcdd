#pragma once

// Internals shared by the table library's sources: memory taken only after
// the memory test, and the directory parser that tk_open, tk_read_fields
// and any lister of descriptors share.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <span>

#include "tablelib/dbf_format.h"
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

// Whether a handle is an open table.
inline bool is_open(const tk_table* table) {
  return table != nullptr && table->open_id == tk_open_marker;
}

// The bytes a full directory takes after the header: tk_field_list's room
// of descriptors. The directory is read in one read of at most this many.
inline constexpr std::size_t directory_bytes = dbf::descriptor_size * tk_field_list::capacity;

// The directory in the bytes that follow the header: how many descriptors
// come before the block that begins with the terminator, at most `most`.
// Only whole blocks count, so a block cut short by the end of the bytes
// ends the directory too; `ended` tells whether the terminator or the limit
// was met inside the bytes rather than their end.
std::size_t descriptor_count(std::span<const std::uint8_t> directory, std::size_t most,
                             bool& ended);

// Descriptor k (from 0) of such bytes as an entry of a field directory.
tk_field descriptor_entry(std::span<const std::uint8_t> directory, std::size_t k);

}  // namespace tablelib::detail
