#include "tablelib/field_directory.h"

#include <algorithm>
#include <string_view>

#include "tablelib/describe.h"
#include "tablelib/table_detail.h"

namespace tablelib::detail {

namespace {

// A 16-bit header length holds at most this many descriptors; one block
// more takes in the terminator of the largest directory.
constexpr std::size_t most_descriptors = (0xFFFF - dbf::header_size) / dbf::descriptor_size;
constexpr std::size_t whole_directory_bytes = (most_descriptors + 1) * dbf::descriptor_size;

}  // namespace

std::size_t descriptor_count(std::span<const std::uint8_t> directory, std::size_t most,
                             bool& ended) {
  ended = false;
  std::size_t count = 0;
  for (; count < most; ++count) {
    const std::size_t at = dbf::descriptor_size * count;
    if (directory.size() - at < dbf::descriptor_size) return count;
    if (directory[at] == dbf::header_terminator) break;
  }
  ended = true;
  return count;
}

tk_field descriptor_entry(std::span<const std::uint8_t> directory, std::size_t k) {
  const auto block = directory.subspan(dbf::descriptor_size * k, dbf::descriptor_size);
  // The name runs to the first zero byte; a name of the full ten places has
  // none among them, and the eleventh byte is never part of it.
  const auto name_end = std::find(block.begin(), block.begin() + dbf::name_places, std::uint8_t{0});
  tk_field entry;
  entry.name = std::string_view(reinterpret_cast<const char*>(block.data()),
                                static_cast<std::size_t>(name_end - block.begin()));
  entry.type = static_cast<char>(block[dbf::type_at]);
  entry.width = block[dbf::width_at];
  entry.decimals = entry.type == 'N' ? block[dbf::decimals_at] : 0;
  return entry;
}

tk_descriptor descriptor_as_stored(std::span<const std::uint8_t> directory, std::size_t k) {
  const auto block = directory.subspan(dbf::descriptor_size * k, dbf::descriptor_size);
  const auto name_end = std::find(block.begin(), block.begin() + dbf::name_area, std::uint8_t{0});
  tk_descriptor d;
  d.name.assign(reinterpret_cast<const char*>(block.data()),
                static_cast<std::size_t>(name_end - block.begin()));
  d.type = static_cast<char>(block[dbf::type_at]);
  d.width = block[dbf::width_at];
  d.decimals = block[dbf::decimals_at];
  return d;
}

tk_status read_whole_directory(byte_file& file, std::uint16_t header_length,
                               whole_directory& directory) {
  if (!take_memory(directory.buffer, whole_directory_bytes)) return tk_status::no_memory;
  tk_status status = file.seek(dbf::header_size);
  tk_last_status = status;
  if (status != tk_status::ok) return status;
  std::size_t got = 0;
  status = file.read({directory.buffer.get(), whole_directory_bytes}, got);
  // The end of the file ends the directory, as it ends tk_read_fields'.
  if (status == tk_status::short_read) status = tk_status::ok;
  tk_last_status = status;

  const auto bytes = std::span<const std::uint8_t>(directory.buffer.get(), got);
  bool ended = false;
  std::size_t count = descriptor_count(bytes, most_descriptors + 1, ended);
  // The terminator of a new table stands in a block cut short by the end
  // of the file; any other such block ends the directory without one.
  const std::size_t after = count * dbf::descriptor_size;
  directory.terminated = after < got && bytes[after] == dbf::header_terminator;
  if (!directory.terminated && count > tk_field_list::capacity) {
    const std::size_t within_header =
        header_length < dbf::header_size
            ? 0
            : (header_length - dbf::header_size) / dbf::descriptor_size;
    count = std::min(count, std::max(tk_field_list::capacity, within_header));
  }
  directory.bytes = bytes;
  directory.count = count;
  return status;
}

}  // namespace tablelib::detail
