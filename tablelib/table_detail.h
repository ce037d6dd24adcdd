#pragma once

// Internals shared by the table library's sources: memory taken only after
// the memory test, and the open marker's test.

#include <cstddef>
#include <limits>
#include <memory>
#include <new>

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

// Whether the table as opened leaves room for records where its header
// says they go: after the whole directory, each record holding every field.
inline bool records_hold_fields(const tk_table& t) {
  const std::size_t directory_end = dbf::descriptor_offset(t.field_count + std::size_t{1}) + 1;
  std::size_t widths = 1;  // the deletion flag
  for (std::size_t k = 0; k < t.field_count; ++k) widths += t.fields[k].width;
  return dbf::load_u16le(t.header, dbf::header_length_at) >= directory_end &&
         dbf::load_u16le(t.header, dbf::record_length_at) >= widths;
}

// Whether a handle is an open table.
inline bool is_open(const tk_table* table) {
  return table != nullptr && table->open_id == tk_open_marker;
}

}  // namespace tablelib::detail
