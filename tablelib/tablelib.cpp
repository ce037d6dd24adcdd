#include "tablelib/tablelib.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/dbf_format.h"
#include "tablelib/field_directory.h"
#include "tablelib/files.h"
#include "tablelib/table_code_page.h"
#include "tablelib/table_detail.h"
#include "text/code_page.h"

tk_status tk_last_status = tk_status::ok;

namespace dbf = tablelib::dbf;
using tablelib::detail::is_open;

namespace {

std::uint8_t file_mode_in_force = tk_default_file_mode;

std::uint8_t open_mode_code(std::int16_t mode) {
  switch (mode) {
    case 0:
      return 1;
    case 1:
      return 32;
    default:
      return 64;
  }
}

std::int16_t deletion_flag_of(std::span<const std::uint8_t> record) {
  return record.empty() ? -1 : tablelib::detail::deletion_flag(record[0]);
}

tk_status record_position(const tk_table& table, double record_number, std::int64_t& position) {
  // Both lengths count as signed 16-bit here, as the format's other readers
  // take them, so that every reader finds a record at the same place; a
  // negative position is the seek's to refuse.
  const double at = (record_number - 1) * dbf::load_i16le(table.header, dbf::record_length_at) +
                    dbf::load_i16le(table.header, dbf::header_length_at);
  constexpr double limit = 0x1p63;
  // Written so that a NaN is out of range too.
  if (!(at >= -limit && at < limit)) return tk_seek_error;
  position = static_cast<std::int64_t>(at);
  return tk_status::ok;
}

using cpg_head = std::array<std::uint8_t, tk_cpg_limit + 1>;

// The first tk_cpg_limit bytes of the .cpg file beside a table, when there
// is one that reads. The file is only a hint beside the table, so its
// absence or any failure to read it is no error.
bool read_cpg(tablelib::file_system& files, std::string_view table_name, cpg_head& head,
              std::size_t& got) {
  std::string found;
  if (files.find(tk_companion_name(table_name, tk_cpg_extension), found) != tk_status::ok) {
    return false;
  }
  std::unique_ptr<tablelib::byte_file> file;
  if (files.open_existing(found, tablelib::read_deny_none, file) != tk_status::ok) return false;
  got = 0;
  const tk_status status = file->read(std::span(head).first(tk_cpg_limit), got);
  static_cast<void>(file->close());  // a file only read loses nothing
  return status == tk_status::ok || status == tk_status::short_read;
}

// One byte more than is read: a full read may be the start of a longer
// line, and a longer span says that the file goes on.
text::code_page page_of_cpg(const cpg_head& head, std::size_t got) {
  return tk_code_page_of_cpg(std::span(head).first(got < tk_cpg_limit ? got : head.size()));
}

// The page a table's values are read in: its .cpg file's, else its
// language driver's.
text::code_page decided_page(text::code_page cpg_page, std::uint8_t driver) {
  return cpg_page != text::code_page::none ? cpg_page : tk_code_page_of_driver(driver);
}

}  // namespace

tk_file_mode::tk_file_mode(std::uint8_t mode) : previous_(file_mode_in_force) {
  file_mode_in_force = mode;
}
tk_file_mode::~tk_file_mode() { file_mode_in_force = previous_; }
std::uint8_t tk_file_mode::current() { return file_mode_in_force; }

tk_table::tk_table() = default;

tk_table::~tk_table() {
  // Only tk_close reports; a table that was never closed just lets go of
  // its file.
  if (file) static_cast<void>(file->close());
}

namespace {

// The status of a directory's read: a read cut short by the end of the
// file ends the directory, and a failure past the directory's end concerns
// none of its bytes.
tk_status directory_status(tk_status read, std::span<const std::uint8_t> directory) {
  if (read == tk_status::short_read) return tk_status::ok;
  bool ended = false;
  static_cast<void>(tablelib::detail::descriptor_count(directory, tk_field_list::capacity,
                                                       ended));  // only where it ends matters
  return ended ? tk_status::ok : read;
}

}  // namespace

// The 0x0D byte alone ends the directory; a list holds no more than its
// room, so a longer directory is read only that far.
tk_status tk_read_fields(const tk_handle& table, std::uint16_t& record_length, std::uint8_t& day,
                         std::uint8_t& month, std::uint8_t& year, std::int16_t& field_count,
                         tk_field_list& fields) {
  field_count = 0;
  if (!is_open(table.get())) return tk_status::not_properly_opened;
  const tk_table& t = *table;
  record_length = dbf::load_u16le(t.header, dbf::record_length_at);
  day = t.header[dbf::day_at];
  month = t.header[dbf::month_at];
  year = t.header[dbf::year_at];

  tk_status status = t.file->seek(dbf::header_size);
  tk_last_status = status;
  if (status != tk_status::ok) return status;
  std::array<std::uint8_t, tablelib::detail::directory_bytes> directory;
  std::size_t got = 0;
  status = t.file->read(directory, got);
  const auto bytes = std::span<const std::uint8_t>(directory).first(got);
  bool ended = false;
  const std::size_t count =
      tablelib::detail::descriptor_count(bytes, tk_field_list::capacity, ended);
  for (std::size_t k = 0; k < count; ++k) {
    fields[k + 1] = tablelib::detail::descriptor_entry(bytes, k);
  }
  field_count = static_cast<std::int16_t>(count);
  status = directory_status(status, bytes);
  tk_last_status = status;
  return status;
}

tk_status tk_list_fields(const tk_handle& table, std::vector<tk_field>& fields) {
  fields.clear();
  if (!is_open(table.get())) return tk_status::not_properly_opened;
  const tk_table& t = *table;

  tablelib::detail::whole_directory directory;
  const tk_status status =
      tablelib::detail::read_whole_directory(*t.file, dbf::load_u16le(t.header, dbf::header_length_at), directory);
  if (!tablelib::current_file_system().has_room(directory.count * sizeof(tk_field))) {
    return tk_status::no_memory;
  }
  fields.reserve(directory.count);
  for (std::size_t k = 0; k < directory.count; ++k) {
    fields.push_back(tablelib::detail::descriptor_entry(directory.bytes, k));
  }
  return status;
}

tk_status tk_describe(std::string_view file_name, tk_description& description) {
  tablelib::file_system& files = tablelib::current_file_system();
  std::string found;
  if (files.find(file_name, found) != tk_status::ok) found = file_name;
  std::unique_ptr<tablelib::byte_file> file;
  tk_status status = files.open_existing(found, tablelib::read_deny_none, file);
  tk_last_status = status;
  if (status != tk_status::ok) return status;

  std::array<std::uint8_t, dbf::header_size> header{};
  std::size_t got = 0;
  status = file->read(header, got);
  tablelib::detail::whole_directory directory;
  if (status == tk_status::ok) {
    status = tablelib::detail::read_whole_directory(*file, dbf::load_u16le(header, dbf::header_length_at), directory);
  }
  std::int64_t size = 0;
  if (status == tk_status::ok) status = file->size(size);
  // Where the last whole record of those counted ends; 2^32 records of
  // 2^16 bytes after a 16-bit header length fit with room to spare.
  const std::int64_t start = dbf::load_u16le(header, dbf::header_length_at);
  const std::int64_t length = dbf::load_u16le(header, dbf::record_length_at);
  const std::int64_t counted = dbf::load_u32le(header, dbf::record_count_at);
  const std::int64_t whole =
      length == 0 || size < start ? counted : std::min(counted, (size - start) / length);
  const std::int64_t records_end = start + whole * length;
  std::array<std::uint8_t, tk_after_records_kept> after{};
  std::size_t after_got = 0;
  if (status == tk_status::ok && records_end < size) {
    status = file->seek(records_end);
    if (status == tk_status::ok) status = file->read(after, after_got);
    if (status == tk_status::short_read) status = tk_status::ok;
  }
  if (status == tk_status::ok && !files.has_room(directory.count * sizeof(tk_descriptor))) {
    status = tk_status::no_memory;
  }
  // Only read: a failing close loses nothing, and the read's status is
  // what the caller needs.
  static_cast<void>(file->close());
  tk_last_status = status;
  if (status != tk_status::ok) return status;

  tk_description d;
  d.file = found;
  d.version = header[dbf::version_at];
  d.dbase3 = dbf::is_dbase3_version(d.version);
  d.memo = dbf::marks_memo_file(d.version);
  d.year = header[dbf::year_at];
  d.month = header[dbf::month_at];
  d.day = header[dbf::day_at];
  d.record_count = dbf::load_u32le(header, dbf::record_count_at);
  d.header_length = dbf::load_u16le(header, dbf::header_length_at);
  d.record_length = dbf::load_u16le(header, dbf::record_length_at);
  d.language_driver = header[dbf::language_driver_at];
  d.fields.reserve(directory.count);
  for (std::size_t k = 0; k < directory.count; ++k) {
    d.fields.push_back(tablelib::detail::descriptor_as_stored(directory.bytes, k));
  }
  d.terminated = directory.terminated;
  d.file_size = size;
  d.after_records.assign(reinterpret_cast<const char*>(after.data()), after_got);
  cpg_head cpg{};
  std::size_t cpg_got = 0;
  d.has_cpg = read_cpg(files, found, cpg, cpg_got);
  if (d.has_cpg) {
    d.cpg.assign(reinterpret_cast<const char*>(cpg.data()), cpg_got);
    d.cpg_page = page_of_cpg(cpg, cpg_got);
  }
  d.driver_page = tk_code_page_of_driver(d.language_driver);
  d.code_page = decided_page(d.cpg_page, d.language_driver);
  description = std::move(d);
  return tk_status::ok;
}

std::string tk_companion_name(std::string_view table_name, std::string_view extension) {
  const std::size_t entry = table_name.rfind('/') + 1;  // 0 without a slash
  const std::size_t dot = table_name.rfind('.');
  const std::size_t base_end =
      dot != std::string_view::npos && dot >= entry ? dot : table_name.size();
  return std::string(table_name.substr(0, base_end)) + std::string(extension);
}

tk_status tk_open(std::string_view file_name, std::int16_t mode, tk_handle& table) {
  tk_handle opening;
  if (!tablelib::detail::take_memory(opening)) return tk_status::no_memory;
  table = std::move(opening);
  tk_table& t = *table;

  // A name found ignoring case is opened as found; otherwise the open step
  // itself tells why the name gives no file.
  const fixed_text<255> name = file_name;
  tablelib::file_system& files = tablelib::current_file_system();
  std::string found;
  if (files.find(name, found) != tk_status::ok) found = name.view();
  tk_status status = files.open_existing(found, tk_file_mode::current(), t.file);
  tk_last_status = status;
  // The header and the directory after it come in one read. The header
  // must come whole; the directory ends where the file does, and a table
  // of another kind has none.
  std::array<std::uint8_t, dbf::header_size + tablelib::detail::directory_bytes> head;
  std::span<const std::uint8_t> directory;
  if (status == tk_status::ok) {
    std::size_t got = 0;
    status = t.file->read(head, got);
    if (got >= dbf::header_size) {
      std::copy_n(head.begin(), dbf::header_size, t.header.begin());
      directory = std::span<const std::uint8_t>(head).first(got).subspan(dbf::header_size);
      status = dbf::is_dbase3_version(t.header[dbf::version_at])
                   ? directory_status(status, directory)
                   : tk_status::ok;
    }
    tk_last_status = status;
  }
  if (status == tk_status::ok && !dbf::is_dbase3_version(t.header[dbf::version_at])) {
    status = tk_status::invalid_operation;
  }
  if (status == tk_status::ok) {
    t.current_record = 0;
    t.name = found;
    t.open_id = tk_open_marker;
    t.record_count = dbf::load_i32le(t.header, dbf::record_count_at);
    t.open_mode = open_mode_code(mode);
    t.spare_flag = 0;
    t.spare_value_1 = 0;
    t.spare_value_2 = 0;
    status = tk_build_index(t, directory);
  }
  if (status == tk_status::ok) {
    cpg_head cpg{};
    std::size_t got = 0;
    const text::code_page named =
        read_cpg(files, found, cpg, got) ? page_of_cpg(cpg, got) : text::code_page::none;
    t.code_page = decided_page(named, t.header[dbf::language_driver_at]);
  }
  if (status != tk_status::ok) {
    t.open_id = 0;
    // The open's own status is what the caller needs; a failing close of
    // a file we only read adds nothing.
    if (t.file) static_cast<void>(t.file->close());
    t.file.reset();
    table.reset();
  }
  return status;
}

tk_status tk_find_file(std::string_view name, std::string& found) {
  const tk_status status = tablelib::current_file_system().find(name, found);
  tk_last_status = status;
  return status;
}

tk_status tk_close(tk_handle& table) {
  if (!is_open(table.get())) return tk_status::not_properly_opened;
  tk_table& t = *table;

  // An append writes its header when it adds, so there is nothing to write
  // back: the header read at open could only undo what another program has
  // written since (records added, or the file emptied), and a table only
  // read keeps its modification time.
  const tk_status status = t.file->close();
  tk_last_status = status;
  t.file.reset();
  t.open_id = 0;
  table.reset();
  return status;
}

tk_status tk_read_record(tk_handle& table, double record_number, std::span<std::uint8_t> record,
                         std::int16_t& deletion_flag) {
  if (!is_open(table.get())) return tk_status::not_properly_opened;
  tk_table& t = *table;

  const std::uint16_t length = dbf::load_u16le(t.header, dbf::record_length_at);
  if (record.size() < length) {
    tk_last_status = tk_status::range_check;
    return tk_status::range_check;
  }
  const std::span<std::uint8_t> bytes = record.first(length);

  tk_status status = tk_status::end_of_file;
  std::size_t got = 0;
  // Written so that a NaN is out of range too.
  if (record_number >= 1 && record_number <= t.record_count) {
    t.current_record = record_number;
    std::int64_t position = 0;
    status = record_position(t, record_number, position);
    if (status == tk_status::ok) status = t.file->seek(position);
    tk_last_status = status;
    if (status == tk_status::ok) status = t.file->read(bytes, got);
  }
  // What no read delivered is zero bytes. A read writes only the bytes it
  // delivers, so the rest is cleared after it: a record read whole costs
  // no clearing.
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(got, bytes.size())), bytes.end(),
            std::uint8_t{0});
  deletion_flag = deletion_flag_of(bytes);
  tk_last_status = status;
  return status;
}

tk_status tk_record_count(const tk_handle& table, std::int32_t& count) {
  if (!is_open(table.get())) return tk_status::not_properly_opened;
  count = dbf::load_i32le(table->header, dbf::record_count_at);
  return tk_status::ok;
}

tk_status tk_table_code_page(const tk_handle& table, text::code_page& page) {
  if (!is_open(table.get())) return tk_status::not_properly_opened;
  page = table->code_page;
  return tk_status::ok;
}

tk_status tk_record_length(const tk_handle& table, std::uint16_t& length) {
  if (!is_open(table.get())) return tk_status::not_properly_opened;
  length = dbf::load_u16le(table->header, dbf::record_length_at);
  return tk_status::ok;
}

tk_status tk_record_position(const tk_handle& table, double record_number,
                             std::int64_t& position) {
  if (!is_open(table.get())) return tk_status::not_properly_opened;
  return record_position(*table, record_number, position);
}

tk_status tk_held_records(const tk_handle& table, tk_records_held& held) {
  if (!is_open(table.get())) return tk_status::not_properly_opened;
  const tk_table& t = *table;
  std::int64_t size = 0;
  const tk_status status = t.file->size(size);
  tk_last_status = status;
  if (status != tk_status::ok) return status;
  tk_records_held h;
  h.counted = dbf::load_u32le(t.header, dbf::record_count_at);
  h.stored_length = dbf::load_u16le(t.header, dbf::record_length_at);
  std::size_t reach = 1;
  for (std::size_t k = 0; k < t.field_count; ++k) {
    reach = std::max<std::size_t>(reach, std::size_t{t.field_offsets[k]} + t.fields[k].width);
  }
  // 128 fields of 255 bytes after the flag stay well inside 16 bits.
  h.fields_length = static_cast<std::uint16_t>(std::min<std::size_t>(reach, 0xFFFF));
  h.length = std::max(h.stored_length, h.fields_length);
  // Records begin where tk_read_record finds record 1; a header length
  // taken as negative puts them before the file, where none is held.
  const std::int64_t start = dbf::load_i16le(t.header, dbf::header_length_at);
  h.in_file = start >= 0 && size > start ? (size - start) / h.length : 0;
  held = h;
  return tk_status::ok;
}

namespace {

// Where record n of the walk begins, as record_position finds it for a
// walk as counted.
tk_status walk_position(const tablelib::detail::scan_state& scan, double number,
                        std::int64_t& position) {
  const double at = (number - 1) * static_cast<double>(scan.step) + static_cast<double>(scan.start);
  constexpr double limit = 0x1p63;
  if (!(at >= -limit && at < limit)) return tk_seek_error;
  position = static_cast<std::int64_t>(at);
  return tk_status::ok;
}

// Takes a block for count records of length bytes, without throwing; a
// block already as large is kept.
bool take_block(tablelib::detail::scan_state& scan, std::size_t count, std::size_t length) {
  const std::size_t bytes = std::max<std::size_t>(count * length, 1);
  if (scan.capacity >= bytes) return true;
  scan.block.reset();
  scan.capacity = 0;
  if (!tablelib::detail::take_memory(scan.block, bytes)) return false;
  scan.capacity = bytes;
  return true;
}

void end_walk(tablelib::detail::scan_state& scan) {
  scan.number = 0;
  scan.next = scan.whole_end;
  scan.exact = 0;
}

// Reads the walk's next record on its own into slot, as tk_read_record
// reads one, and moves the walk on by the rules of tk_scan_next.
tk_status read_alone(tk_table& t, std::uint8_t* slot, tk_record_view& record) {
  tablelib::detail::scan_state& scan = t.scan;
  const auto number = static_cast<double>(scan.number);
  const std::span<std::uint8_t> bytes(slot, scan.length);
  t.current_record = number;
  std::int64_t position = 0;
  tk_status status = walk_position(scan, number, position);
  const bool placed = status == tk_status::ok;
  if (placed) status = t.file->seek(position);
  std::size_t got = 0;
  if (status == tk_status::ok) status = t.file->read(bytes, got);
  tk_last_status = status;
  got = std::min(got, bytes.size());
  record.number = number;
  record.deletion_flag = status == tk_status::ok ? deletion_flag_of(bytes) : -1;
  record.bytes = status == tk_status::ok ? std::span<const std::uint8_t>(bytes)
                                         : std::span<const std::uint8_t>();

  const bool nothing_delivered = std::all_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got),
                                             [](std::uint8_t byte) { return byte == 0; });
  if (scan.step <= 0) {
    end_walk(scan);
  } else if (placed && position < 0) {
    // The first record that begins at 0 or later is the next one that can
    // be read; the ones between would each cost the same refusal.
    scan.number = (-scan.start + scan.step - 1) / scan.step + 1;
  } else if (status == tk_status::short_read && nothing_delivered) {
    // A record cut short whose bytes all happen to be zero looks the same,
    // but it is the last one the file can hold anyway.
    end_walk(scan);
  } else {
    ++scan.number;
  }
  return status;
}

}  // namespace

tk_status tk_scan_begin(tk_handle& table, std::size_t block_bytes, tk_walk walk) {
  if (!is_open(table.get())) return tk_status::not_properly_opened;
  tk_table& t = *table;
  tablelib::detail::scan_state& scan = t.scan;
  scan.number = 0;
  scan.exact = 0;
  scan.next = nullptr;
  scan.whole_end = nullptr;
  scan.start = dbf::load_i16le(t.header, dbf::header_length_at);
  if (walk == tk_walk::as_held) {
    tk_records_held held;
    const tk_status status = tk_held_records(table, held);
    if (status != tk_status::ok) return status;
    scan.length = held.length;
    scan.step = held.length;
    scan.last = static_cast<double>(std::min<std::int64_t>(held.counted, held.in_file));
  } else {
    scan.length = dbf::load_u16le(t.header, dbf::record_length_at);
    scan.step = dbf::load_i16le(t.header, dbf::record_length_at);
    scan.last = t.record_count;
  }
  // Records that form no row in the file are read one by one.
  const std::size_t length = scan.length;
  const std::size_t per_block =
      scan.step > 0 ? std::max<std::size_t>(block_bytes / length, 1) : 1;
  if (take_block(scan, per_block, length)) {
    scan.records_per_block = per_block;
  } else if (take_block(scan, 1, length)) {
    scan.records_per_block = 1;
  } else {
    return tk_status::no_memory;
  }
  scan.number = 1;
  return tk_status::ok;
}

tk_status tablelib::detail::scan_step(tk_handle& table, tk_record_view& record) {
  if (!is_open(table.get())) return tk_status::not_properly_opened;
  tk_table& t = *table;
  scan_state& scan = t.scan;
  // Written so that a NaN is out of range too.
  if (!(scan.number >= 1 && static_cast<double>(scan.number) <= scan.last)) {
    end_walk(scan);
    return tk_status::end_of_file;
  }
  if (scan.exact > 0) {
    --scan.exact;
    std::uint8_t* slot = scan.next;
    scan.next += scan.length;
    scan.whole_end = scan.next;
    return read_alone(t, slot, record);
  }

  // A new stretch of records, read in one block where they form a row
  // inside the file; with room for one record only, each is read alone.
  std::uint8_t* block = scan.block.get();
  std::int64_t position = 0;
  if (scan.records_per_block == 1 || scan.step <= 0 ||
      walk_position(scan, static_cast<double>(scan.number), position) != tk_status::ok ||
      position < 0) {
    return read_alone(t, block, record);
  }
  const auto count = static_cast<std::size_t>(
      std::min(static_cast<double>(scan.records_per_block),
               scan.last - static_cast<double>(scan.number) + 1));
  const std::size_t length = scan.length;
  std::size_t got = 0;
  tk_status status = t.file->seek(position);
  if (status == tk_status::ok) status = t.file->read({block, count * length}, got);
  // A read cut short by the end of the file delivered the records before
  // it whole; any other failure leaves every record of the stretch to be
  // read on its own, so that each unreadable one gets its own status.
  const std::size_t whole = status == tk_status::ok           ? count
                            : status == tk_status::short_read ? std::min(got / length, count)
                                                              : 0;
  scan.exact = count - whole;
  scan.next = block;
  scan.whole_end = block + whole * length;
  if (whole == 0) return scan_step(table, record);
  return tk_scan_next(table, record);
}
