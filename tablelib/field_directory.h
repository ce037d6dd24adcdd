#pragma once

// The field directory: the descriptors between the header and the 0x0D
// terminator. tk_open, tk_read_fields, the field index and the listers of
// descriptors all read it here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "tablelib/dbf_format.h"
#include "tablelib/describe.h"
#include "tablelib/files.h"
#include "tablelib/tablelib.h"

namespace tablelib::detail {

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

// Descriptor k (from 0) of such bytes as stored: the name up to a zero byte
// in all eleven places, and the decimals whatever the type.
tk_descriptor descriptor_as_stored(std::span<const std::uint8_t> directory, std::size_t k);

// A field directory read whole from the bytes after the header.
struct whole_directory {
  std::unique_ptr<std::uint8_t[]> buffer;
  std::span<const std::uint8_t> bytes;
  std::size_t count = 0;  // descriptors
  bool terminated = false;
};

// The first 128 descriptors are found by the 0x0D test alone, as
// tk_read_fields and the index find them. Past the 128th, a directory
// without its terminator would run on into the records, so there the
// header's length says where it ends. After a failed read, the directory
// holds the descriptors that came before the failure.
tk_status read_whole_directory(byte_file& file, std::uint16_t header_length,
                               whole_directory& directory);

}  // namespace tablelib::detail
