#pragma once

// The table library: dBASE III tables (.DBF) opened and read field by field
// and record by record. Every operation returns a tk_status and writes its
// out-values only where its contract says. Walking every record is in
// tablelib/scan.h, describing a file as it is in tablelib/describe.h, and
// every write to a table in tablelib/write.h.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tablelib/dbf_format.h"
#include "tablelib/fixed_text.h"
#include "tablelib/status.h"
#include "tablelib/table_code_page.h"

class console;

// The library's one global status: each file step stores its status here as
// it goes. Bookkeeping only; callers act on the returned status.
extern tk_status tk_last_status;

struct tk_field {
  fixed_text<tablelib::dbf::name_places> name;  // as stored in the file, not changed to capitals
  char type = '\0';
  std::uint8_t width = 0;
  std::uint8_t decimals = 0;
};

// Field entries numbered from 1, with room for the 128 fields a table may have.
class tk_field_list {
 public:
  static constexpr std::size_t capacity = 128;

  tk_field& operator[](std::size_t k) { return entries_[index(k)]; }
  const tk_field& operator[](std::size_t k) const { return entries_[index(k)]; }

 private:
  static std::size_t index(std::size_t k) {
    if (k < 1 || k > capacity) std::abort();  // a caller's bug, never the data's
    return k - 1;
  }
  std::array<tk_field, capacity> entries_{};
};

// The handle of an open table. Created only by tk_open, released by tk_close
// or by a tk_open that fails. Its layout is the library's own
// (tablelib/table.h); a caller holds it and hands it on.
struct tk_table;

// Releases a handle without seeing its layout, so that a tk_handle can be
// held and dropped where tk_table is not defined.
template <>
struct std::default_delete<tk_table> {
  void operator()(tk_table* table) const noexcept;
};

// The caller's handle variable: empty, or holding an open table.
using tk_handle = std::unique_ptr<tk_table>;

// The file-open mode tk_open hands the file layer: access in the low bits,
// sharing in the high nibble. 2 (read and write, compatibility sharing)
// unless a program sets another for the life of a guard; trawl sets 0x42
// (read and write, deny none).
inline constexpr std::uint8_t tk_default_file_mode = 0x02;
class tk_file_mode {
 public:
  explicit tk_file_mode(std::uint8_t mode);
  ~tk_file_mode();
  tk_file_mode(const tk_file_mode&) = delete;
  tk_file_mode& operator=(const tk_file_mode&) = delete;

  // The mode in force now.
  static std::uint8_t current();

 private:
  std::uint8_t previous_;
};

// Opens an existing table, found as tk_find_file finds it, for reading and
// writing in the file-open mode of tk_file_mode::current(), or for reading
// alone when writing is refused. mode only decides open_mode (0 -> 1,
// 1 -> 32, else 64). A .cpg file beside the table (its base name with .cpg,
// in any case) is read for its code page; whether it is there, readable or
// known never changes the status, nor tk_last_status.
tk_status tk_open(std::string_view file_name, std::int16_t mode, tk_handle& table);

// The code page decided at open, for text::value_text.
tk_status tk_table_code_page(const tk_handle& table, text::code_page& page);

// The field directory as stored, up to the 0x0D terminator, at most 128
// entries. record_length, day, month and year come from the header.
tk_status tk_read_fields(const tk_handle& table, std::uint16_t& record_length, std::uint8_t& day,
                         std::uint8_t& month, std::uint8_t& year, std::int16_t& field_count,
                         tk_field_list& fields);

// The name under which a file exists: the exact name, else the one entry of
// its directory whose name equals it ignoring ASCII case, so that a name
// spelled as the programs spell it finds a file copied under another case.
// No entry, or more than one, gives the exact name's status (2 when it
// does not exist). A name holding a NUL names no file (2).
tk_status tk_find_file(std::string_view name, std::string& found);

// Closes the file and releases the handle; nothing is written.
tk_status tk_close(tk_handle& table);

tk_status tk_find_field(const tk_handle& table, std::string_view name, char& type,
                        std::uint16_t& width, std::uint16_t& decimals, std::uint16_t& offset,
                        std::uint16_t& field_number);

// Where field field_number (from 1, in directory order) lies in a record:
// its offset, counted from the deletion flag at 0, and its width. 515 for a
// number the table has no field of, 506 when the table is not open; offset
// and width are written only on success. tk_find_field tells the same of a
// field by its name.
tk_status tk_field_place(const tk_handle& table, std::size_t field_number, std::uint16_t& offset,
                         std::uint8_t& width);

// Reads record record_number (from 1) into record, which must hold at least
// the table's record length. deletion_flag: 0 active, 1 deleted, -1 other.
tk_status tk_read_record(tk_handle& table, double record_number, std::span<std::uint8_t> record,
                         std::int16_t& deletion_flag);

// The record count the header held at open, as stored: signed 32-bit.
tk_status tk_record_count(const tk_handle& table, std::int32_t& count);
// The header's record length, the deletion flag included.
tk_status tk_record_length(const tk_handle& table, std::uint16_t& length);
// Where record record_number (from 1) begins in the file, whether or not the
// table holds it: header length + (n - 1) x record length. A position no
// file can reach gives tk_seek_error; a negative one is delivered as it is.
tk_status tk_record_position(const tk_handle& table, double record_number,
                             std::int64_t& position);

namespace tablelib::detail {
// Where the named field's value lies in a record buffer, and its type: what
// tk_get_field copies, with its status. A name kept in ten places, as a
// program asking for the same fields record after record keeps them, is
// read in one piece.
tk_status field_value(const tk_handle& table, std::string_view name,
                      std::span<const std::uint8_t> record, char& type, std::string_view& bytes);
tk_status field_value(const tk_handle& table, const fixed_text<dbf::name_places>& name,
                      std::span<const std::uint8_t> record, char& type, std::string_view& bytes);

template <class Name, std::size_t N>
tk_status get_field(const tk_handle& table, const Name& name, char& type,
                    std::span<const std::uint8_t> record, fixed_text<N>& value) {
  char found = '\0';
  std::string_view bytes;
  const tk_status status = field_value(table, name, record, found, bytes);
  if (status == tk_status::ok) {
    type = found;
    value = bytes;
  }
  tk_last_status = status;
  return status;
}
}  // namespace tablelib::detail

// Copies the value of the named field out of a record buffer into a text of
// any capacity, cut to it: the library's values have 255 places, and a
// program may copy straight into shorter ones of its own.
template <std::size_t N>
tk_status tk_get_field(const tk_handle& table, std::string_view field_name, char& type,
                       std::span<const std::uint8_t> record, fixed_text<N>& value) {
  return tablelib::detail::get_field(table, field_name, type, record, value);
}
// The same for a name kept in ten places. A template only so that a quoted
// name still takes the form above.
template <std::size_t N, std::size_t M>
  requires(M == tablelib::dbf::name_places)
tk_status tk_get_field(const tk_handle& table, const fixed_text<M>& field_name, char& type,
                       std::span<const std::uint8_t> record, fixed_text<N>& value) {
  return tablelib::detail::get_field(table, field_name, type, record, value);
}

// The message text of a status; a text that is not empty is written on a
// line of its own and the console then waits for Enter.
fixed_text<255> tk_status_text(tk_status code, console& con);

// The message text alone, without showing it.
fixed_text<255> tk_message(tk_status code);

// For a line of standard error: the message without the blanks around it,
// and with its number when with_number is set ("File Not Found (error 2)").
std::string tk_message_line(tk_status code, bool with_number);
