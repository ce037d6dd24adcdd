#pragma once

// Memory taken only after the memory test: the way the library, and a
// program reading a table, allocate a block whose size a table decides.

#include <cstddef>
#include <limits>
#include <memory>
#include <new>

#include "tablelib/files.h"

namespace tablelib {

// Memory is tested through the file seam first, so a test can refuse it,
// and a refusal must come back as a status rather than an exception: hence
// the non-throwing form. The owners hold their memory with the default
// deleters, so the block comes from the matching form of new. What is
// taken is value-initialised; a refusal tested before the allocation
// leaves out as it was.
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

}  // namespace tablelib
