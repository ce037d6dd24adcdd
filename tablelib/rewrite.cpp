// Whole-table replacements: a new empty table put in place of the one
// there, and a table rewritten with another directory or without its
// deleted records. Each holds the lock the appenders take on the table
// being replaced for its whole run, writes the new table beside it under a
// name of its own, puts it on the disk, keeps a copy of the old one and
// only then renames the new one into place: a reader, an appender or a
// crash meets the old table or the new one, never a mix.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "tablelib/dbf_format.h"
#include "tablelib/describe.h"
#include "tablelib/files.h"
#include "tablelib/scan.h"
#include "tablelib/table_detail.h"
#include "tablelib/tablelib.h"
#include "tablelib/write.h"

namespace {

namespace dbf = tablelib::dbf;
using tablelib::byte_file;

constexpr std::string_view temporary_extension = ".$$$";

// How often the lock is taken again on a file put in place of the one that
// was locked, before giving up: each is a whole replacement by another
// writer during the wait.
constexpr int most_replacements = 16;

tk_status noted(tk_status status) {
  tk_last_status = status;
  return status;
}

// Opens the table's file as it is found now, for writing, and holds its
// lock; when the name names another file once the lock is had (another
// writer replaced the table meanwhile), that one is locked instead. A
// missing table is file_not_found or path_not_found, and no file.
tk_status hold_lock(std::string_view file_name, std::unique_ptr<byte_file>& file,
                    std::string& found) {
  tablelib::file_system& files = tablelib::current_file_system();
  for (int replaced = 0;; ++replaced) {
    if (files.find(file_name, found) != tk_status::ok) found = file_name;
    std::unique_ptr<byte_file> opened;
    tk_status status = noted(files.open_for_writing(found, opened));
    if (status != tk_status::ok) return status;
    status = noted(opened->lock());
    bool same = false;
    if (status == tk_status::ok) status = noted(files.is_named(found, *opened, same));
    if (status == tk_status::ok && same) {
      file = std::move(opened);
      return status;
    }
    if (status == tk_status::ok && replaced == most_replacements) {
      status = noted(tk_status::access_denied);
    }
    // Closing gives the lock back.
    static_cast<void>(opened->close());
    if (status != tk_status::ok) return status;
  }
}

// Lets go of the old table's file: the status is only recorded, the
// operation's own is what the caller hears of.
void let_go(std::unique_ptr<byte_file>& file) {
  if (file == nullptr) return;
  static_cast<void>(file->unlock());
  static_cast<void>(file->close());
  file.reset();
}

// The record count of a dBASE table; 0 for a file of any other kind.
tk_status counted_records(byte_file& file, std::int32_t& records) {
  records = 0;
  std::array<std::uint8_t, dbf::header_size> header{};
  std::size_t got = 0;
  tk_status status = noted(file.seek(0));
  if (status == tk_status::ok) status = noted(file.read(header, got));
  if (status == tk_status::short_read) return noted(tk_status::ok);
  if (status != tk_status::ok) return status;
  if (dbf::is_dbase3_version(header[dbf::version_at])) {
    records = std::max(dbf::load_i32le(header, dbf::record_count_at), std::int32_t{0});
  }
  return status;
}

// Puts the new table, whole on the disk under its own name, in place of the
// old one. An old table found under another case of the name goes too: one
// table of that name stays.
tk_status put_in_place(std::string_view temporary, std::string_view file_name,
                       const std::string& found, byte_file* old) {
  tablelib::file_system& files = tablelib::current_file_system();
  const bool had_table = old != nullptr;
  // Whoever could read or write the old table can the new one: it takes
  // its permissions, as the old table emptied in place kept its own.
  std::uint32_t bits = 0;
  if (had_table && old->permissions(bits) == tk_status::ok) {
    static_cast<void>(files.set_permissions(temporary, bits));  // the best it can do
  }
  tk_status status = noted(files.rename(temporary, file_name));
  if (status == tk_status::ok && had_table && found != file_name) {
    // The new table is in place whatever this says; a name left behind is
    // only one that the exact name hides.
    static_cast<void>(files.remove(found));
  }
  return status;
}

// Where a field of the new directory takes its value from in an old record.
struct field_source {
  std::uint16_t from = 0;
  std::uint8_t from_width = 0;  // 0: the old table has no such field
  std::uint16_t to = 0;
  std::uint8_t to_width = 0;
  std::string name;
};

// The fields the rewrite writes, and where each comes from.
struct layout {
  std::int16_t count = 0;
  tk_field_list fields;
  std::uint16_t record_length = 0;
  std::vector<field_source> sources;
  bool same_records = false;  // each record is copied as it is
};

tk_status plan_layout(const tk_handle& table, std::int16_t n, const tk_field_list& fields,
                      layout& plan, tk_rewrite_result& result) {
  std::uint16_t old_length = 0;
  std::uint8_t day = 0;
  std::uint8_t month = 0;
  std::uint8_t year = 0;
  std::int16_t old_count = 0;
  tk_field_list old_fields;
  tk_status status =
      tk_read_fields(table, old_length, day, month, year, old_count, old_fields);
  if (status != tk_status::ok) return status;
  plan.same_records = n == 0;
  plan.count = n == 0 ? old_count : n;
  if (plan.count < 1) return noted(tk_status::field_count_out_of_range);
  std::uint32_t length = 1;
  for (std::size_t k = 1; k <= static_cast<std::size_t>(plan.count); ++k) {
    plan.fields[k] = n == 0 ? old_fields[k] : fields[k];
    length += plan.fields[k].width;
  }
  plan.record_length = n == 0 ? old_length : static_cast<std::uint16_t>(length);
  if (plan.same_records) return tk_status::ok;

  // A field of the old table that the new one lacks would lose its
  // values: refused.
  for (std::size_t k = 1; k <= static_cast<std::size_t>(old_count); ++k) {
    bool placed = false;
    for (std::size_t j = 1; j <= static_cast<std::size_t>(plan.count) && !placed; ++j) {
      placed = plan.fields[j].name.view() == old_fields[k].name.view();
    }
    if (!placed) {
      result.refused_field = old_fields[k].name.str();
      return noted(tk_status::invalid_field_name_or_type);
    }
  }
  std::uint16_t at = 1;
  for (std::size_t k = 1; k <= static_cast<std::size_t>(plan.count); ++k) {
    const tk_field& field = plan.fields[k];
    field_source source;
    source.to = at;
    source.to_width = field.width;
    source.name = field.name.str();
    char type = '\0';
    std::uint16_t width = 0;
    std::uint16_t decimals = 0;
    std::uint16_t offset = 0;
    std::uint16_t number = 0;
    if (tk_find_field(table, source.name, type, width, decimals, offset, number) ==
        tk_status::ok) {
      // Only text moves to a field of another width; any other value
      // keeps its width and type.
      if (type != field.type || (type != 'C' && width != field.width) ||
          offset + width > old_length) {
        result.refused_field = source.name;
        return noted(tk_status::invalid_field_name_or_type);
      }
      source.from = offset;
      source.from_width = static_cast<std::uint8_t>(width);
    }
    plan.sources.push_back(source);
    at = static_cast<std::uint16_t>(at + field.width);
  }
  return tk_status::ok;
}

// An old record in the new layout; false, with the value refused, when a
// value does not fit its narrower field.
bool laid_out(const layout& plan, std::span<const std::uint8_t> old_record,
              std::span<std::uint8_t> record, const field_source*& refused) {
  if (plan.same_records) {
    std::copy(old_record.begin(), old_record.end(), record.begin());
    return true;
  }
  std::fill(record.begin(), record.end(), std::uint8_t{' '});
  record[0] = old_record[0];  // the deletion flag, whatever it holds
  for (const field_source& source : plan.sources) {
    const auto value = old_record.subspan(source.from, source.from_width);
    const std::size_t fits = std::min<std::size_t>(source.from_width, source.to_width);
    if (std::any_of(value.begin() + static_cast<std::ptrdiff_t>(fits), value.end(),
                    [](std::uint8_t b) { return b != ' ' && b != 0; })) {
      refused = &source;
      return false;
    }
    std::copy_n(value.begin(), fits, record.begin() + source.to);
  }
  return true;
}

// The header and directory of the new table.
std::vector<std::uint8_t> head_of(const layout& plan, std::span<const std::uint8_t> old_header,
                                  std::uint32_t records, const console_date& today) {
  const auto count = static_cast<std::size_t>(plan.count);
  std::vector<std::uint8_t> head(dbf::header_length_for(count), 0);
  bool memo = false;
  for (std::size_t k = 1; k <= count; ++k) {
    tablelib::detail::store_descriptor(
        plan.fields[k], std::span(head).subspan(dbf::descriptor_offset(k), dbf::descriptor_size));
    memo = memo || plan.fields[k].type == 'M';
  }
  head[dbf::version_at] = memo ? dbf::version_with_memo : dbf::version_plain;
  dbf::store_date(head, today.year, today.month, today.day);
  dbf::store_u32le(head, dbf::record_count_at, records);
  dbf::store_u16le(head, dbf::header_length_at, static_cast<std::uint16_t>(head.size()));
  dbf::store_u16le(head, dbf::record_length_at, plan.record_length);
  // The values keep their code page.
  head[dbf::language_driver_at] = old_header[dbf::language_driver_at];
  head.back() = dbf::header_terminator;
  return head;
}

// Writes through a block, so that a table of small records takes few
// writes; a record longer than the block goes on its own.
class block_writer {
 public:
  explicit block_writer(byte_file& file) : file_(file) {}

  tk_status put(std::span<const std::uint8_t> bytes) {
    if (used_ + bytes.size() > block_.size()) {
      const tk_status status = flush();
      if (status != tk_status::ok) return status;
    }
    if (bytes.size() > block_.size()) return noted(file_.write(bytes));
    std::copy(bytes.begin(), bytes.end(), block_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ += bytes.size();
    return tk_status::ok;
  }

  tk_status flush() {
    if (used_ == 0) return tk_status::ok;
    const tk_status status = noted(file_.write(std::span(block_).first(used_)));
    used_ = 0;
    return status;
  }

 private:
  byte_file& file_;
  std::array<std::uint8_t, 16 * 1024> block_{};
  std::size_t used_ = 0;
};

// One walk over the old records: how many are deleted, or, with a writer,
// each kept record written in the new layout.
tk_status walk(tk_handle& table, const layout& plan, bool drop_deleted, block_writer* writer,
               tk_rewrite_result& result) {
  tk_status status = noted(tk_scan_begin(table));
  if (status != tk_status::ok) return status;
  std::unique_ptr<std::uint8_t[]> room;
  if (!tablelib::detail::take_memory(room, plan.record_length)) {
    return noted(tk_status::no_memory);
  }
  const std::span<std::uint8_t> record(room.get(), plan.record_length);
  result.kept_records = 0;
  result.dropped_records = 0;
  tk_record_view view;
  while ((status = tk_scan_next(table, view)) != tk_status::end_of_file) {
    // A record that cannot be read whole cannot be carried over.
    if (status != tk_status::ok) return status;
    if (drop_deleted && view.deletion_flag == 1) {
      ++result.dropped_records;
      continue;
    }
    ++result.kept_records;
    if (writer == nullptr) continue;
    const field_source* refused = nullptr;
    if (!laid_out(plan, view.bytes, record, refused)) {
      result.refused_record = static_cast<std::int32_t>(view.number);
      result.refused_field = refused->name;
      const auto value = view.bytes.subspan(refused->from, refused->from_width);
      result.refused_value.assign(value.begin(), value.end());
      result.refused_value.erase(result.refused_value.find_last_not_of(" \0", std::string::npos, 2) + 1);
      return noted(tk_status::bad_field_width);
    }
    status = writer->put(record);
    if (status != tk_status::ok) return status;
  }
  return noted(tk_status::ok);
}

// Writes the rewritten table to the file named temporary, and puts it on
// the disk.
tk_status write_rewritten(std::string_view temporary, tk_handle& table, const layout& plan,
                          bool drop_deleted, std::uint32_t records, const console_date& today,
                          tk_rewrite_result& result) {
  std::unique_ptr<byte_file> file;
  tk_status status = noted(tablelib::current_file_system().create(temporary, file));
  if (status != tk_status::ok) return status;
  {
    block_writer writer(*file);
    const std::vector<std::uint8_t> head = head_of(plan, table->header, records, today);
    status = writer.put(head);
    if (status == tk_status::ok) status = walk(table, plan, drop_deleted, &writer, result);
    if (status == tk_status::ok && static_cast<std::uint32_t>(result.kept_records) != records) {
      // The table changed under the lock: not one of ours.
      status = noted(tk_status::general_error);
    }
    // A table of no records ends as a new one does.
    const std::size_t marks = records == 0 ? dbf::new_table_trailer : 1;
    for (std::size_t i = 0; status == tk_status::ok && i < marks; ++i) {
      constexpr std::array<std::uint8_t, 1> mark = {dbf::end_of_file_mark};
      status = writer.put(mark);
    }
    if (status == tk_status::ok) status = writer.flush();
  }
  if (status == tk_status::ok) status = noted(file->sync());
  const tk_status closed = file->close();
  if (status == tk_status::ok) status = noted(closed);
  return status;
}

}  // namespace

tk_status tk_replace_table(std::string_view file_name, std::string_view copy_name,
                           std::int16_t n, tk_field_list& fields, console& con,
                           tk_rewrite_result& result) {
  result = {};
  tablelib::file_system& files = tablelib::current_file_system();
  std::unique_ptr<byte_file> old;
  std::string found;
  tk_status status = hold_lock(file_name, old, found);
  if (status == tk_status::file_not_found || status == tk_status::path_not_found) {
    // Nothing to replace; creating tells of a missing directory.
    status = noted(tk_status::ok);
  } else if (status == tk_status::ok) {
    result.replaced = true;
    result.replaced_name = found;
    status = counted_records(*old, result.old_records);
    if (status == tk_status::ok) {
      status = noted(tablelib::detail::keep_copy_of(*old, copy_name, result.kept));
    }
  }
  if (status != tk_status::ok) {
    let_go(old);
    return noted(status);
  }

  const std::string temporary = tk_companion_name(file_name, temporary_extension);
  status = tablelib::detail::create_table(temporary, n, fields, con, true);
  if (status == tk_status::ok) status = put_in_place(temporary, file_name, found, old.get());
  // A failed creation may have left part of a table; it is no one's.
  if (status != tk_status::ok) static_cast<void>(files.remove(temporary));
  let_go(old);
  return noted(status);
}

tk_status tk_rewrite_table(std::string_view file_name, std::string_view copy_name,
                           std::int16_t n, const tk_field_list& fields, bool drop_deleted,
                           console& con, tk_rewrite_result& result) {
  result = {};
  tablelib::file_system& files = tablelib::current_file_system();
  std::unique_ptr<byte_file> old;
  std::string found;
  tk_status status = hold_lock(file_name, old, found);
  if (status != tk_status::ok) return status;
  result.replaced_name = found;

  // The table is read through a file of its own: the lock held on the
  // other keeps every writer out meanwhile.
  tk_handle table;
  {
    const tk_file_mode reading(tablelib::read_deny_none);
    status = tk_open(found, 0, table);
  }
  layout plan;
  if (status == tk_status::ok) {
    status = noted(tk_record_count(table, result.old_records));
  }
  if (status == tk_status::ok) status = plan_layout(table, n, fields, plan, result);
  // Which records go is known before anything is written; when none would,
  // packing leaves the table as it is.
  if (status == tk_status::ok) status = walk(table, plan, drop_deleted, nullptr, result);
  const bool nothing_to_do = drop_deleted && n == 0 && result.dropped_records == 0;
  if (status != tk_status::ok || nothing_to_do) {
    if (table != nullptr) static_cast<void>(tk_close(table));
    let_go(old);
    return noted(status);
  }

  const std::string temporary = tk_companion_name(file_name, temporary_extension);
  const auto records = static_cast<std::uint32_t>(result.kept_records);
  status = write_rewritten(temporary, table, plan, drop_deleted, records, con.get_date(), result);
  if (status == tk_status::ok) {
    status = noted(tablelib::detail::keep_copy_of(*old, copy_name, result.kept));
  }
  if (status == tk_status::ok) status = put_in_place(temporary, file_name, found, old.get());
  if (status == tk_status::ok) {
    result.replaced = true;
  } else {
    static_cast<void>(files.remove(temporary));
  }
  static_cast<void>(tk_close(table));
  let_go(old);
  return noted(status);
}
