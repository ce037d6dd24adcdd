#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "tablelib/dbf_format.h"
#include "tablelib/files.h"
#include "tablelib/table_detail.h"
#include "tablelib/tablelib.h"
#include "tablelib/write.h"

namespace {

namespace dbf = tablelib::dbf;

// The header bytes an append rewrites, in one write: the date of the last
// update (bytes 1-3) and the record count (bytes 4-7).
constexpr std::size_t stamp_at = dbf::year_at;
constexpr std::size_t stamp_size = dbf::record_count_at + 4 - stamp_at;

// Stores a step's status in tk_last_status on the way through.
tk_status noted(tk_status status) {
  tk_last_status = status;
  return status;
}

// After a failed step, while the count is still the old one: the file
// goes back to its length before the append, so no bytes of it stay past
// the table's end; the records went where the old end-of-file mark stood,
// so that is put back, over the byte that took its place: the file never
// grows on the way back, which a full disk or a size limit would refuse.
// A cut that fails leaves them to the next writer; the failure of the step
// is what the caller hears of.
void cut_back(tablelib::byte_file& file, std::int64_t end, bool marked, tk_status failure) {
  constexpr std::array<std::uint8_t, 1> end_mark = {dbf::end_of_file_mark};
  if (file.truncate(marked ? end + 1 : end) == tk_status::ok && marked &&
      file.seek(end) == tk_status::ok) {
    static_cast<void>(file.write(end_mark));
  }
  tk_last_status = failure;
}

// How often the lock is taken again on a new file put in place of the one
// that was locked, before the append gives up: each is a whole rewrite of
// the table by another writer during the wait.
constexpr int most_replacements = 16;

}  // namespace

tk_status tablelib::detail::read_header_again(
    const tk_table& t, std::array<std::uint8_t, dbf::header_size>& header) {
  std::size_t got = 0;
  tk_status status = noted(t.file->seek(0));
  if (status == tk_status::ok) status = noted(t.file->read(header, got));
  if (status == tk_status::short_read) return noted(tk_status::not_dbf_format);
  if (status != tk_status::ok) return status;
  const auto same = [&](std::size_t at, std::size_t size) {
    return std::equal(header.begin() + static_cast<std::ptrdiff_t>(at),
                      header.begin() + static_cast<std::ptrdiff_t>(at + size),
                      t.header.begin() + static_cast<std::ptrdiff_t>(at));
  };
  if (!same(dbf::version_at, 1) || !same(dbf::header_length_at, 4) ||
      dbf::load_i32le(header, dbf::record_count_at) < 0) {
    return noted(tk_status::not_dbf_format);
  }
  return tk_status::ok;
}

tk_status tablelib::detail::lock_named(tk_table& t, bool& replaced) {
  replaced = false;
  tk_status status = noted(t.file->lock());
  if (status != tk_status::ok) return status;
  for (int replacements = 0;; ++replacements) {
    bool same = false;
    status = noted(tablelib::current_file_system().is_named(t.name, *t.file, same));
    if (status == tk_status::ok && same) return status;
    if (status == tk_status::ok && replacements == most_replacements) {
      status = noted(tk_status::access_denied);
    }
    std::unique_ptr<tablelib::byte_file> fresh;
    if (status == tk_status::ok) {
      // The new table may have another case of the name, the old one gone.
      tablelib::file_system& files = tablelib::current_file_system();
      std::string found;
      if (files.find(t.name, found) == tk_status::ok) t.name = found;
      status = noted(files.open_existing(t.name, tk_file_mode::current(), fresh));
    }
    // The old file goes whatever happens, before the new one is locked:
    // were they one file after all, its own lock would keep it waiting.
    static_cast<void>(t.file->unlock());
    if (status != tk_status::ok) return status;
    static_cast<void>(t.file->close());
    t.file = std::move(fresh);
    replaced = true;
    status = noted(t.file->lock());
    if (status != tk_status::ok) return status;
  }
}

namespace {

// The append proper, under the lock.
tk_status append_locked(tk_table& t, std::span<const std::uint8_t> records, std::size_t count,
                        const console_date& today) {
  tablelib::byte_file& file = *t.file;
  // The records were laid out by the header read at open: they fit only a
  // table whose layout is still that one.
  std::array<std::uint8_t, dbf::header_size> header{};
  tk_status status = tablelib::detail::read_header_again(t, header);
  if (status != tk_status::ok) return status;
  const std::int32_t stored = dbf::load_i32le(header, dbf::record_count_at);
  if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - stored)) {
    return noted(tk_status::record_number_out_of_range);
  }
  const std::int64_t end = dbf::load_u16le(header, dbf::header_length_at) +
                           std::int64_t{stored} * dbf::load_u16le(header, dbf::record_length_at);

  // A file cut short of the records its header counts would get a gap of
  // zero bytes, read as records, before the new ones. Bytes past the
  // counted records and their end-of-file mark are what a writer killed
  // halfway left: no reader counts them, and they go before anything is
  // written, so that a failure below can cut back to where the table ends.
  std::int64_t size = 0;
  status = noted(file.size(size));
  if (status != tk_status::ok) return status;
  if (size < end) return noted(tk_status::not_dbf_format);
  if (size > end + 1) {
    status = noted(file.truncate(end));
    if (status != tk_status::ok) return status;
    size = end;
  }

  // Until the count says so, readers take what is written here for bytes
  // past the table's end; the disk gets it before it gets the count.
  constexpr std::array<std::uint8_t, 1> end_mark = {dbf::end_of_file_mark};
  status = noted(file.seek(end));
  if (status == tk_status::ok) status = noted(file.write(records));
  if (status == tk_status::ok) status = noted(file.write(end_mark));
  if (status == tk_status::ok) status = noted(file.sync());
  if (status != tk_status::ok) {
    cut_back(file, end, size > end, status);
    return status;
  }

  std::array<std::uint8_t, dbf::header_size> updated = header;
  dbf::store_date(updated, today.year, today.month, today.day);
  dbf::store_u32le(updated, dbf::record_count_at,
                   static_cast<std::uint32_t>(stored) + static_cast<std::uint32_t>(count));
  const auto stamp = [](const std::array<std::uint8_t, dbf::header_size>& h) {
    return std::span<const std::uint8_t>(h).subspan(stamp_at, stamp_size);
  };
  status = noted(file.seek(stamp_at));
  if (status == tk_status::ok) status = noted(file.write(stamp(updated)));
  if (status != tk_status::ok) {
    // A write that stopped part way may have left part of a count; the
    // old bytes go back if the file still takes them. The failure is what
    // the caller hears of.
    // Only a count known to be the old one lets the records go.
    if (file.seek(stamp_at) == tk_status::ok && file.write(stamp(header)) == tk_status::ok) {
      cut_back(file, end, size > end, status);
    }
    tk_last_status = status;
    return status;
  }
  std::copy_n(updated.begin() + stamp_at, stamp_size, t.header.begin() + stamp_at);
  t.record_count = dbf::load_i32le(t.header, dbf::record_count_at);
  return tk_status::ok;
}

bool same_fields(const tk_table& a, const tk_table& b) {
  if (a.field_count != b.field_count || a.code_page != b.code_page) return false;
  for (std::size_t k = 0; k < a.field_count; ++k) {
    const tk_field& x = a.fields[k];
    const tk_field& y = b.fields[k];
    if (x.name.view() != y.name.view() || x.type != y.type || x.width != y.width ||
        a.field_offsets[k] != b.field_offsets[k]) {
      return false;
    }
  }
  return dbf::load_u16le(a.header, dbf::record_length_at) ==
             dbf::load_u16le(b.header, dbf::record_length_at) &&
         dbf::load_u16le(a.header, dbf::header_length_at) ==
             dbf::load_u16le(b.header, dbf::header_length_at);
}

// The records laid out for the table `from` moved to the fields of the
// same names in `to`, as a table put in place of the one opened needs
// them: a text field may be wider or narrower, so long as no value is cut;
// a field `to` lacks, a type or number width that differs, or another code
// page would change what was given, and is refused (508, or 523 for a
// value its field cannot hold).
tk_status relaid(const tk_table& from, const tk_table& to, std::span<const std::uint8_t> records,
                 std::unique_ptr<std::uint8_t[]>& out, std::size_t& out_size) {
  const std::size_t from_length = dbf::load_u16le(from.header, dbf::record_length_at);
  const std::size_t to_length = dbf::load_u16le(to.header, dbf::record_length_at);
  if (to_length == 0 || !tablelib::detail::records_hold_fields(to) || from.code_page != to.code_page) {
    return noted(tk_status::not_dbf_format);
  }
  struct move {
    std::size_t from_at, from_width, to_at, to_width;
  };
  std::vector<move> moves;
  for (std::size_t j = 0; j < from.field_count; ++j) {
    const tk_field& f = from.fields[j];
    std::size_t k = 0;
    while (k < to.field_count && to.fields[k].name.view() != f.name.view()) ++k;
    if (k == to.field_count || to.fields[k].type != f.type ||
        (f.type != 'C' && to.fields[k].width != f.width)) {
      return noted(tk_status::not_dbf_format);
    }
    moves.push_back({from.field_offsets[j], f.width, to.field_offsets[k], to.fields[k].width});
  }
  const std::size_t count = records.size() / from_length;
  out_size = count * to_length;
  if (!tablelib::detail::take_memory(out, out_size)) return noted(tk_status::no_memory);
  for (std::size_t r = 0; r < count; ++r) {
    const auto old_record = records.subspan(r * from_length, from_length);
    std::uint8_t* record = out.get() + r * to_length;
    std::fill_n(record, to_length, std::uint8_t{' '});
    record[0] = old_record[0];
    for (const move& m : moves) {
      const std::size_t fits = std::min(m.from_width, m.to_width);
      for (std::size_t i = fits; i < m.from_width; ++i) {
        if (old_record[m.from_at + i] != ' ') return noted(tk_status::bad_field_width);
      }
      std::copy_n(old_record.begin() + static_cast<std::ptrdiff_t>(m.from_at), fits,
                  record + m.to_at);
    }
  }
  return tk_status::ok;
}

// The handle takes the table description of `fresh`, opened on the file it
// now holds the lock of; its own file, name and place stay, and a walk
// begun on the old layout is ended.
void adopt(tk_table& t, tk_table& fresh) {
  std::swap(t.header, fresh.header);
  std::swap(t.fields, fresh.fields);
  std::swap(t.field_offsets, fresh.field_offsets);
  std::swap(t.field_count, fresh.field_count);
  std::swap(t.buckets, fresh.buckets);
  std::swap(t.hash_method, fresh.hash_method);
  std::swap(t.code_page, fresh.code_page);
  t.record_count = dbf::load_i32le(t.header, dbf::record_count_at);
  t.scan.next = nullptr;
  t.scan.whole_end = nullptr;
  t.scan.exact = 0;
  t.scan.number = 0;
}

// After the lock was had on a table put in place of the one opened: the
// new table's description, and the records laid out for it.
tk_status follow_replacement(tk_table& t, std::span<const std::uint8_t>& records,
                             std::unique_ptr<std::uint8_t[]>& relaid_records) {
  tk_handle fresh;
  tk_status status = tk_status::ok;
  {
    // Read through a file of its own: the lock on the other keeps writers out.
    const tk_file_mode reading(tablelib::read_deny_none);
    status = noted(tk_open(t.name, 0, fresh));
  }
  if (status == tk_status::ok && !same_fields(t, *fresh)) {
    std::size_t size = 0;
    status = relaid(t, *fresh, records, relaid_records, size);
    if (status == tk_status::ok) records = {relaid_records.get(), size};
  }
  if (status == tk_status::ok) adopt(t, *fresh);
  if (fresh != nullptr) static_cast<void>(tk_close(fresh));  // only read
  return status;
}

}  // namespace

tk_status tablelib::detail::lock_same_layout(tk_table& t) {
  bool replaced = false;
  tk_status status = tablelib::detail::lock_named(t, replaced);
  if (status != tk_status::ok || !replaced) return status;
  tk_handle fresh;
  {
    // Read through a file of its own: the lock on the other keeps writers out.
    const tk_file_mode reading(tablelib::read_deny_none);
    status = noted(tk_open(t.name, 0, fresh));
  }
  if (status == tk_status::ok && !same_fields(t, *fresh)) status = noted(tk_status::not_dbf_format);
  if (status == tk_status::ok) adopt(t, *fresh);
  if (fresh != nullptr) static_cast<void>(tk_close(fresh));  // only read
  if (status != tk_status::ok) static_cast<void>(t.file->unlock());
  return status;
}

tk_status tablelib::detail::lock_following(tk_table& t, std::span<const std::uint8_t>& records,
                                           std::unique_ptr<std::uint8_t[]>& relaid_records,
                                           std::vector<tk_byte_range>& ranges) {
  bool replaced = false;
  tk_status status = tablelib::detail::lock_named(t, replaced);
  if (status != tk_status::ok || !replaced) return status;
  // Each range as the field it covers, by name, before the layout changes.
  std::vector<std::string> covered;
  for (const tk_byte_range& range : ranges) {
    std::size_t k = 0;
    while (k < t.field_count &&
           (t.field_offsets[k] != range.offset || t.fields[k].width != range.width)) {
      ++k;
    }
    if (k == t.field_count) status = noted(tk_status::not_dbf_format);
    if (status == tk_status::ok) covered.emplace_back(t.fields[k].name.view());
  }
  if (status == tk_status::ok) status = follow_replacement(t, records, relaid_records);
  for (std::size_t r = 0; status == tk_status::ok && r < ranges.size(); ++r) {
    std::size_t k = 0;
    while (k < t.field_count && t.fields[k].name.view() != covered[r]) ++k;
    if (k == t.field_count) {
      status = noted(tk_status::not_dbf_format);
    } else {
      ranges[r] = {t.field_offsets[k], t.fields[k].width};
    }
  }
  if (status != tk_status::ok) static_cast<void>(t.file->unlock());
  return status;
}

tk_status tk_append_records(tk_handle& table, std::span<const std::uint8_t> records,
                            console& con) {
  if (!tablelib::detail::is_open(table.get())) return tk_status::not_properly_opened;
  tk_table& t = *table;
  const std::uint16_t record_length = dbf::load_u16le(t.header, dbf::record_length_at);
  if (record_length == 0 || !tablelib::detail::records_hold_fields(t)) {
    return noted(tk_status::not_dbf_format);
  }
  if (records.size() % record_length != 0) return noted(tk_status::range_check);
  if (records.empty()) return tk_status::ok;

  const console_date today = con.get_date();
  const std::size_t count = records.size() / record_length;
  bool replaced = false;
  const tk_status locked = tablelib::detail::lock_named(t, replaced);
  if (locked != tk_status::ok) return locked;
  std::unique_ptr<std::uint8_t[]> relaid_records;
  tk_status status = replaced ? follow_replacement(t, records, relaid_records) : tk_status::ok;
  if (status == tk_status::ok) status = append_locked(t, records, count, today);
  // Closing the file gives the lock back as well, so a failed unlock
  // neither undoes the append nor keeps other writers out for long.
  static_cast<void>(t.file->unlock());
  tk_last_status = status;
  return status;
}
