#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tablelib/dbf_format.h"
#include "tablelib/files.h"
#include "tablelib/table_detail.h"
#include "tablelib/tablelib.h"
#include "tablelib/write.h"

namespace {

namespace dbf = tablelib::dbf;
using tablelib::byte_file;

// The bytes of one step, on the stack: keeping a copy takes no memory that
// could be refused.
using chunk = std::array<std::uint8_t, 16 * 1024>;

// Fills the buffer from the file's position; the end of the file is no
// failure, only fewer bytes (got).
tk_status read_chunk(byte_file& file, chunk& buffer, std::size_t& got) {
  const tk_status status = file.read(buffer, got);
  return status == tk_status::short_read ? tk_status::ok : status;
}

// Whether a new table would lose anything of the file: it would not of an
// empty file, nor of an empty table, whose header counts no records and
// after whose directory come at most end-of-file marks. Everything else is
// kept, whatever it is: a table of records, a damaged one (its header or
// directory cut short, a record count of 0 beside records), another file.
tk_status worth_keeping(byte_file& file, chunk& buffer, bool& keep) {
  keep = false;
  std::uint64_t at = 0;  // where the buffer's bytes begin in the file
  std::uint64_t records_at = 0;
  for (;;) {
    std::size_t got = 0;
    const tk_status status = read_chunk(file, buffer, got);
    if (status != tk_status::ok) return status;
    if (at == 0) {
      if (got == 0) return tk_status::ok;
      const auto bytes = std::span<const std::uint8_t>(buffer);
      if (got < dbf::header_size || dbf::load_u32le(bytes, dbf::record_count_at) != 0) {
        keep = true;
        return tk_status::ok;
      }
      records_at = dbf::load_u16le(bytes, dbf::header_length_at);
      // Not even the terminator: no directory of a table.
      if (records_at <= dbf::header_size) {
        keep = true;
        return tk_status::ok;
      }
    }
    for (std::size_t i = 0; i < got; ++i) {
      if (at + i >= records_at && buffer[i] != dbf::end_of_file_mark) {
        keep = true;
        return tk_status::ok;
      }
    }
    at += got;
    if (got < buffer.size()) break;
  }
  keep = at < records_at;  // ends inside its own directory
  return tk_status::ok;
}

tk_status copy_whole(byte_file& from, byte_file& to, chunk& buffer) {
  tk_status status = from.seek(0);
  tk_last_status = status;
  while (status == tk_status::ok) {
    std::size_t got = 0;
    status = read_chunk(from, buffer, got);
    if (status != tk_status::ok || got == 0) break;
    status = to.write(std::span<const std::uint8_t>(buffer).first(got));
    tk_last_status = status;
    if (got < buffer.size()) break;
  }
  // On the disk before the original may be emptied.
  if (status == tk_status::ok) status = to.sync();
  return status;
}

// Written whole under a name of its own, then put in place of copy_name:
// a copy that fails halfway leaves an older copy as it was.
tk_status write_copy(byte_file& original, std::string_view copy_name, chunk& buffer) {
  tablelib::file_system& files = tablelib::current_file_system();
  const std::string temporary = std::string(copy_name) + ".$$$";
  std::unique_ptr<byte_file> copy;
  tk_status status = files.create(temporary, copy);
  tk_last_status = status;
  if (status != tk_status::ok) return status;
  status = copy_whole(original, *copy, buffer);
  // A close can be where the system first reports that the data did not
  // reach the disk.
  const tk_status closed = copy->close();
  if (status == tk_status::ok) status = closed;
  if (status == tk_status::ok) status = files.rename(temporary, copy_name);
  // The step that failed is what the caller reports; a half-made copy left
  // behind would only mislead.
  if (status != tk_status::ok) static_cast<void>(files.remove(temporary));
  return status;
}

}  // namespace

tk_status tablelib::detail::keep_copy_of(byte_file& original, std::string_view copy_name,
                                         bool& kept) {
  kept = false;
  chunk buffer;
  bool keep = false;
  tk_status status = original.seek(0);
  if (status == tk_status::ok) status = worth_keeping(original, buffer, keep);
  if (status == tk_status::ok && keep) {
    status = write_copy(original, copy_name, buffer);
    kept = status == tk_status::ok;
  }
  return status;
}

tk_status tk_keep_copy(std::string_view file_name, std::string_view copy_name) {
  std::unique_ptr<byte_file> original;
  tk_status status = tablelib::current_file_system().open_for_writing(file_name, original);
  if (status == tk_status::file_not_found || status == tk_status::path_not_found) {
    tk_last_status = tk_status::ok;
    return tk_status::ok;  // nothing to keep
  }
  if (status == tk_status::ok) {
    bool kept = false;
    status = tablelib::detail::keep_copy_of(*original, copy_name, kept);
    const tk_status closed = original->close();
    if (status == tk_status::ok) status = closed;
  }
  tk_last_status = status;
  return status;
}
