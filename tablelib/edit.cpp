// Records changed where they stand, and records added only when no record
// already holds their values: both decide under the exclusive lock, from
// the records the file holds then, so two writers never decide on what
// the other is about to change.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/console.h"
#include "tablelib/dbf_format.h"
#include "tablelib/files.h"
#include "tablelib/scan.h"
#include "tablelib/table_detail.h"
#include "tablelib/tablelib.h"
#include "tablelib/write.h"

namespace {

namespace dbf = tablelib::dbf;
using tablelib::detail::is_open;
using tablelib::detail::records_hold_fields;

// The header bytes an edit rewrites: the date of the last update.
constexpr std::size_t date_at = dbf::year_at;
constexpr std::size_t date_size = dbf::day_at + 1 - date_at;

tk_status noted(tk_status status) {
  tk_last_status = status;
  return status;
}

// The exclusive lock that every writer of the table takes, as an append
// takes it: both operations decide only once they hold it, on the table
// its name names then.
tk_status lock_table(tk_table& t) { return tablelib::detail::lock_same_layout(t); }

// Reads every record the header counts, in blocks of whole records, and
// hands each to `visit(number, bytes)` in a block that it may change.
template <class Visit>
tk_status walk_locked(tk_table& t, const std::array<std::uint8_t, dbf::header_size>& header,
                      Visit&& visit) {
  const std::int64_t count = dbf::load_i32le(header, dbf::record_count_at);
  const std::size_t length = dbf::load_u16le(header, dbf::record_length_at);
  const std::int64_t first = dbf::load_u16le(header, dbf::header_length_at);
  if (count == 0) return tk_status::ok;
  const std::size_t per_block = std::max<std::size_t>(1, tk_scan_block / length);
  const std::size_t block_records =
      static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(per_block)));
  std::unique_ptr<std::uint8_t[]> block;
  if (!tablelib::detail::take_memory(block, block_records * length)) {
    return noted(tk_status::no_memory);
  }
  for (std::int64_t next = 1; next <= count;) {
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::int64_t>(count - next + 1, static_cast<std::int64_t>(block_records)));
    const std::span<std::uint8_t> bytes(block.get(), n * length);
    std::size_t got = 0;
    tk_status status = noted(t.file->seek(first + (next - 1) * static_cast<std::int64_t>(length)));
    if (status == tk_status::ok) status = noted(t.file->read(bytes, got));
    // Records the header counts and the file does not hold: no edit of a
    // table that is not what it says.
    if (status == tk_status::short_read) return noted(tk_status::not_dbf_format);
    if (status != tk_status::ok) return status;
    for (std::size_t k = 0; k < n; ++k) {
      if (!visit(static_cast<std::int32_t>(next) + static_cast<std::int32_t>(k),
                 bytes.subspan(k * length, length))) {
        return noted(tk_status::range_check);
      }
    }
    next += static_cast<std::int64_t>(n);
  }
  return tk_status::ok;
}

// Records next to each other that an edit changed, written in one step.
struct changed_run {
  std::int64_t position = 0;
  std::vector<std::uint8_t> before;
  std::vector<std::uint8_t> after;
  std::int32_t last = 0;  // the number of its last record
};

tk_status write_at(tablelib::byte_file& file, std::int64_t position,
                   std::span<const std::uint8_t> bytes) {
  tk_status status = noted(file.seek(position));
  if (status == tk_status::ok) status = noted(file.write(bytes));
  return status;
}

// After a failed step: the old bytes of every run written or begun, and of
// the date, go back and to the disk, if the file still takes them. The
// failure is what the caller hears of.
void write_back(tablelib::byte_file& file, const std::vector<changed_run>& runs,
                std::size_t runs_begun, std::span<const std::uint8_t> old_date) {
  for (std::size_t k = 0; k < runs_begun; ++k) {
    static_cast<void>(write_at(file, runs[k].position, runs[k].before));
  }
  if (!old_date.empty()) static_cast<void>(write_at(file, date_at, old_date));
  static_cast<void>(file.sync());
}

tk_status edit_locked(tk_table& t, tk_record_editor& editor, const console_date& today,
                      std::size_t& changed) {
  std::array<std::uint8_t, dbf::header_size> header{};
  tk_status status = tablelib::detail::read_header_again(t, header);
  if (status != tk_status::ok) return status;
  const std::int64_t first = dbf::load_u16le(header, dbf::header_length_at);
  const std::size_t length = dbf::load_u16le(header, dbf::record_length_at);

  if (editor.looks_first()) {
    status = walk_locked(t, header, [&](std::int32_t number, std::span<std::uint8_t> record) {
      editor.look(number, record);
      return true;
    });
    if (status != tk_status::ok) return status;
  }

  std::vector<changed_run> runs;
  std::vector<std::uint8_t> before(length);
  std::size_t records = 0;
  status = walk_locked(t, header, [&](std::int32_t number, std::span<std::uint8_t> record) {
    std::copy(record.begin(), record.end(), before.begin());
    if (!editor.edit(number, record)) {
      // Nothing is written for a record the editor left alone, even
      // where it changed the bytes it was shown.
      std::copy(before.begin(), before.end(), record.begin());
      return true;
    }
    if (record[0] != dbf::active_flag && record[0] != dbf::deleted_flag) return false;
    ++records;
    if (runs.empty() || runs.back().last + 1 != number) {
      runs.push_back(
          {first + std::int64_t{number - 1} * static_cast<std::int64_t>(length), {}, {}, number});
    }
    changed_run& run = runs.back();
    run.before.insert(run.before.end(), before.begin(), before.end());
    run.after.insert(run.after.end(), record.begin(), record.end());
    run.last = number;
    return true;
  });
  if (status != tk_status::ok || runs.empty()) return status;

  // Until the sync, a crash may keep any of the records as they were; each
  // holds its old bytes or its new ones.
  tablelib::byte_file& file = *t.file;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    status = write_at(file, runs[k].position, runs[k].after);
    if (status != tk_status::ok) {
      write_back(file, runs, k + 1, {});
      return noted(status);
    }
  }
  status = noted(file.sync());
  if (status != tk_status::ok) {
    write_back(file, runs, runs.size(), {});
    return noted(status);
  }
  std::array<std::uint8_t, dbf::header_size> dated = header;
  dbf::store_date(dated, today.year, today.month, today.day);
  const auto date = std::span<const std::uint8_t>(dated).subspan(date_at, date_size);
  status = write_at(file, date_at, date);
  if (status != tk_status::ok) {
    write_back(file, runs, runs.size(),
               std::span<const std::uint8_t>(header).subspan(date_at, date_size));
    return noted(status);
  }
  std::copy(date.begin(), date.end(), t.header.begin() + date_at);
  changed = records;
  return tk_status::ok;
}

// The compared bytes of a record, as one key, into a text kept from record
// to record so that a walk over millions takes no memory for each.
void key_of(std::span<const std::uint8_t> record, std::span<const tk_byte_range> compared,
            std::string& key) {
  key.clear();
  for (const tk_byte_range& range : compared) {
    key.append(reinterpret_cast<const char*>(record.data()) + range.offset, range.width);
    key += '\0';
  }
}

bool ranges_fit(std::span<const tk_byte_range> compared, std::size_t length) {
  return std::all_of(compared.begin(), compared.end(), [&](const tk_byte_range& range) {
    return std::size_t{range.offset} + range.width <= length;
  });
}

}  // namespace

tk_status tk_edit_records(tk_handle& table, tk_record_editor& editor, console& con,
                          std::size_t& changed) {
  changed = 0;
  if (!is_open(table.get())) return tk_status::not_properly_opened;
  tk_table& t = *table;
  if (!records_hold_fields(t)) return noted(tk_status::not_dbf_format);
  const console_date today = con.get_date();
  const tk_status locked = lock_table(t);
  if (locked != tk_status::ok) return locked;
  const tk_status status = edit_locked(t, editor, today, changed);
  // As for an append: closing the file gives the lock back as well.
  static_cast<void>(t.file->unlock());
  tk_last_status = status;
  return status;
}

tk_status tk_append_new_records(tk_handle& table, std::span<const std::uint8_t> records,
                                std::span<const tk_byte_range> compared, console& con,
                                std::vector<bool>& added) {
  added.clear();
  if (!is_open(table.get())) return tk_status::not_properly_opened;
  tk_table& t = *table;
  const std::size_t length = dbf::load_u16le(t.header, dbf::record_length_at);
  if (!records_hold_fields(t) || !ranges_fit(compared, length)) {
    return noted(tk_status::not_dbf_format);
  }
  if (records.size() % length != 0) return noted(tk_status::range_check);
  if (records.empty()) return tk_status::ok;

  // The lock is held from the look at what is there to the end of the
  // append, whose own lock of the same open file changes nothing, and whose
  // unlock gives it back. A table put in place of the one opened while this
  // one waited is the one added to, the records laid out for it.
  std::vector<tk_byte_range> ranges(compared.begin(), compared.end());
  std::unique_ptr<std::uint8_t[]> relaid_records;
  tk_status status = tablelib::detail::lock_following(t, records, relaid_records, ranges);
  if (status != tk_status::ok) return status;
  compared = ranges;
  const std::size_t held_length = dbf::load_u16le(t.header, dbf::record_length_at);

  // What is looked for is the records given, each at its first place: the
  // memory grows with them, not with the table.
  const std::size_t count = records.size() / held_length;
  std::unordered_map<std::string, std::size_t> given;
  std::vector<bool> taken(count, false);
  std::string key;
  for (std::size_t k = 0; k < count; ++k) {
    key_of(records.subspan(k * held_length, held_length), compared, key);
    taken[k] = given.emplace(key, k).second;
  }

  std::array<std::uint8_t, dbf::header_size> header{};
  status = tablelib::detail::read_header_again(t, header);
  if (status == tk_status::ok) {
    status = walk_locked(t, header, [&](std::int32_t, std::span<std::uint8_t> record) {
      if (record[0] != dbf::active_flag) return true;
      key_of(record, compared, key);
      if (const auto found = given.find(key); found != given.end()) taken[found->second] = false;
      return true;
    });
  }
  if (status != tk_status::ok) {
    static_cast<void>(t.file->unlock());
    tk_last_status = status;
    return status;
  }

  std::vector<std::uint8_t> fresh;
  for (std::size_t k = 0; k < count; ++k) {
    if (!taken[k]) continue;
    const std::span<const std::uint8_t> record = records.subspan(k * held_length, held_length);
    fresh.insert(fresh.end(), record.begin(), record.end());
  }
  status = tk_append_records(table, fresh, con);
  static_cast<void>(t.file->unlock());
  tk_last_status = status;
  if (status == tk_status::ok) added = std::move(taken);
  return status;
}
