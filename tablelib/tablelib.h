#pragma once

// The table library: dBASE III tables (.DBF) opened, read field by field and
// record by record, and created. Every operation returns a tk_status and
// writes its out-values only where its contract says.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/dbf_format.h"
#include "tablelib/fixed_text.h"
#include "tablelib/status.h"
#include "tablelib/table_code_page.h"

class console;

namespace tablelib {
class byte_file;
}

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

// How many bytes of records one read of a walk (tk_scan_begin) asks for:
// larger than the read-ahead window, so each goes to the file as asked,
// and small enough to stay in the processor's cache while it is walked.
inline constexpr std::size_t tk_scan_block = 256 * 1024;

namespace tablelib::detail {

// The deletion flag of a record whose first byte is `first`.
constexpr std::int16_t deletion_flag(std::uint8_t first) {
  return first == dbf::active_flag ? 0 : first == dbf::deleted_flag ? 1 : -1;
}

// Where a walk over the records stands. It lives in the handle, so the
// block lasts as long as the table is open and no walk outlives its table.
struct scan_state {
  std::unique_ptr<std::uint8_t[]> block;
  std::size_t capacity = 0;  // bytes of block
  std::size_t records_per_block = 0;
  std::uint16_t length = 0;  // the bytes of a record, as the walk reads it
  // Where record n begins: start + (n - 1) x step. As tk_read_record finds
  // records, both are the header's lengths taken as signed.
  std::int64_t start = 0;
  std::int64_t step = 0;
  double last = 0;  // the number of the walk's last record
  // The next record that the block's read delivered whole, and the end of
  // such records: these are handed over with no step.
  std::uint8_t* next = nullptr;
  std::uint8_t* whole_end = nullptr;
  // Records after those in the stretch the block was read for, that its
  // read did not deliver: each is read on its own.
  std::size_t exact = 0;
  // The number of the record handed over next; 0 when no walk goes on.
  // Whole, so that counting costs an integer step.
  std::int64_t number = 0;
};

}  // namespace tablelib::detail

// The handle of an open table. Created only by tk_open, released by tk_close
// or by a tk_open that fails. Callers may read it, header included, and
// change nothing but the spare members.
struct tk_table {
  std::int16_t open_id = 0;
  std::unique_ptr<tablelib::byte_file> file;
  // The name the file was opened under, as found.
  std::string name;
  double record_count = 0;
  double current_record = 0;
  // Zeroed at open and left to the caller; the library never reads them.
  double spare_value_1 = 0;
  double spare_value_2 = 0;
  std::uint8_t spare_flag = 0;
  std::uint8_t open_mode = 0;
  std::array<std::uint8_t, 256> buckets{};
  std::uint8_t hash_method = 0;
  std::unique_ptr<tk_field[]> fields;
  std::unique_ptr<std::uint16_t[]> field_offsets;
  std::uint8_t field_count = 0;
  std::array<std::uint8_t, tablelib::dbf::header_size> header{};
  // The page the values are in, decided at open: a .cpg file beside the
  // table that names a known page, else the language driver (header byte 29).
  text::code_page code_page = text::code_page::none;
  // The walk of tk_scan_begin and tk_scan_next.
  tablelib::detail::scan_state scan;

  tk_table();
  tk_table(const tk_table&) = delete;
  tk_table& operator=(const tk_table&) = delete;
  // A table that was never closed closes its file without reporting.
  ~tk_table();
};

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

// The caller's handle variable: empty, or holding an open table.
using tk_handle = std::unique_ptr<tk_table>;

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

// Every descriptor of the field directory in file order, numbered on past
// the room of a field list. The first 128 are found by the 0x0D test
// alone, as tk_read_fields finds them; past the 128th, a directory without
// its terminator ends where the header's length (bytes 8-9) says. After a
// failed step, fields holds the entries read before it.
tk_status tk_list_fields(const tk_handle& table, std::vector<tk_field>& fields);

// One descriptor of a field directory as the file stores it.
struct tk_descriptor {
  std::string name;  // every byte before the first zero byte of the eleven
  char type = '\0';
  std::uint8_t width = 0;
  std::uint8_t decimals = 0;  // as stored, whatever the type
};

// What a table file says of itself, unfiltered: its header, its whole field
// directory found as tk_list_fields finds it, and the .cpg file beside it.
struct tk_description {
  std::string file;  // the name the file was found under
  std::uint8_t version = 0;
  bool dbase3 = false;  // a version tk_open accepts
  bool memo = false;    // the version's top bit: a memo file belongs beside it
  std::uint8_t year = 0;  // of the last update, since 1900
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::uint32_t record_count = 0;  // unsigned, as stored
  std::uint16_t header_length = 0;
  std::uint16_t record_length = 0;
  std::uint8_t language_driver = 0;
  std::vector<tk_descriptor> fields;
  bool terminated = false;  // the 0x0D byte ended the directory
  std::int64_t file_size = 0;
  // The first bytes after the last whole record of those the header
  // counts, at most tk_after_records_kept: an end-of-file mark, records
  // more than counted, or a record cut short.
  std::string after_records;
  // The .cpg file's first tk_cpg_limit bytes, when there is one that reads.
  bool has_cpg = false;
  std::string cpg;
  text::code_page cpg_page = text::code_page::none;     // what the .cpg names
  text::code_page driver_page = text::code_page::none;  // what byte 29 names
  text::code_page code_page = text::code_page::none;    // what tk_open decides
};

inline constexpr std::size_t tk_after_records_kept = 8;

// Reads the header, the field directory and the file's size of the table
// named file_name (found as tk_find_file finds it), opened for reading
// alone, whatever its version: a table tk_open refuses is described too.
// Results: 0; the open step's status; 100 for a file shorter than the
// header; the status of a failed read of the directory; 514.
tk_status tk_describe(std::string_view file_name, tk_description& description);

// The name of a file that belongs beside a table: the table's name with its
// extension, if any, made `extension` (".cpg", ".dbt").
std::string tk_companion_name(std::string_view table_name, std::string_view extension);
inline constexpr std::string_view tk_cpg_extension = ".cpg";
inline constexpr std::string_view tk_memo_extension = ".dbt";

// The name under which a file exists: the exact name, else the one entry of
// its directory whose name equals it ignoring ASCII case, so that a name
// spelled as the programs spell it finds a file copied under another case.
// No entry, or more than one, gives the exact name's status (2 when it
// does not exist). A name holding a NUL names no file (2).
tk_status tk_find_file(std::string_view name, std::string& found);

// Closes the file and releases the handle; nothing is written.
tk_status tk_close(tk_handle& table);

// Builds the field-name index of a table that tk_open is opening, and its
// field directory, from the bytes that follow the header in the file: the
// descriptors up to the 0x0D terminator or the end of those bytes, at most
// 128.
tk_status tk_build_index(tk_table& table, std::span<const std::uint8_t> directory);

// Hash method 1 to 8 of a name (its first 10 characters): -126 to 126.
std::int16_t tk_hash(int method, std::string_view name);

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

// One record as a walk hands it over: its number, its deletion flag as
// tk_read_record gives it, and its record-length bytes, as tk_read_record
// would fill a buffer with them. The bytes lie in the walk's own block:
// they stay valid until the next step of the walk, tk_scan_begin or
// tk_close.
struct tk_record_view {
  double number = 0;
  std::int16_t deletion_flag = -1;
  std::span<const std::uint8_t> bytes;
};

// How a walk takes a header that claims what its file cannot hold.
enum class tk_walk : std::uint8_t {
  // As tk_read_record reads them: records 1 to the record count read at
  // open, at the header's record length (the screen's scan).
  as_counted,
  // The records the file holds whole, as tk_held_records finds them: the
  // header's count, or as many as the file holds when it holds fewer, at
  // the length the fields take when the header's record length is shorter.
  as_held,
};

// What a header says of its records against what its file holds, for a
// program that tells a damaged header rather than act on it.
struct tk_records_held {
  std::uint32_t counted = 0;      // the header's record count, unsigned as stored
  std::uint16_t stored_length = 0;  // the header's record length
  std::uint16_t fields_length = 0;  // the deletion flag and the fields after it
  std::uint16_t length = 0;  // the larger of the two: what a record is read as
  // The whole records of that length between the header length and the end
  // of the file, whatever the count says.
  std::int64_t in_file = 0;

  // A count the file cannot hold, or fields that reach past the records.
  [[nodiscard]] bool damaged() const {
    return counted > in_file || stored_length < fields_length;
  }
};

// Fills held from the header read at open and the file's size now; 506
// when the table is not open, else the status of the size step.
tk_status tk_held_records(const tk_handle& table, tk_records_held& held);

// Begins a walk over the table's records, from record 1 on, for a program
// that visits every one: tk_scan_next then hands them over in turn, without
// a copy. walk says which records, at what length. The file is read afresh, in reads of about block_bytes each, so a
// record changed before the walk began is seen as it is now; a record may
// come from a read made earlier in the same walk, at most block_bytes
// before it. The block is taken once and kept until tk_close. When memory
// for it is refused, the walk reads each record on its own; 514 when even
// one record's room is refused, and 506 when the table is not open (or
// the status of the size step of tk_held_records). A walk begun again
// starts over at record 1.
tk_status tk_scan_begin(tk_handle& table, std::size_t block_bytes = tk_scan_block,
                        tk_walk walk = tk_walk::as_counted);

namespace tablelib::detail {
tk_status scan_step(tk_handle& table, tk_record_view& record);
}  // namespace tablelib::detail

// Hands over the walk's next record and returns its status: 0, or for a
// record that could not be read whole the status that tk_read_record gives
// for it, with no bytes and the flag -1: a record cut short is no record
// to match or show, only one to report. Records come in order up to the
// walk's last, and a walk as_counted follows the rules of a scan over a
// header that claims what the file does not hold, so that a damaged table
// costs a few reports rather than millions:
// - a record length of 0, or of 32768 or more (taken as negative), holds no
//   row of records: record 1 is handed over, and the walk ends;
// - a record that would begin before the start of the file is handed over
//   with the status of the refused position, and the walk goes on at the
//   first record that begins at 0 or later;
// - a short read (100) that delivered not one byte other than zero ends the
//   walk after that record: every later record lies past the end too.
// Once the walk has ended, or before any began, the status is 502 and
// record is left as it was; 506 when the table is not open. Each record
// handed over is stored in tk_last_status and current_record, as
// tk_read_record stores it.
inline tk_status tk_scan_next(tk_handle& table, tk_record_view& record) {
  // Records the block holds whole cost no call: the walk of a million of
  // them is bound by the reads.
  if (table != nullptr && table->scan.next != table->scan.whole_end &&
      table->open_id == tk_open_marker) {
    tablelib::detail::scan_state& scan = table->scan;
    const std::uint8_t* bytes = scan.next;
    scan.next += scan.length;
    const auto number = static_cast<double>(scan.number++);
    record.number = number;
    record.deletion_flag = tablelib::detail::deletion_flag(bytes[0]);
    record.bytes = {bytes, scan.length};
    table->current_record = number;
    tk_last_status = tk_status::ok;
    return tk_status::ok;
  }
  return tablelib::detail::scan_step(table, record);
}

// The records that follow in a walk's block, all of them read whole, handed
// over at once to a program that passes over most records on a look at
// their bytes: record k (from 0) is record number first + k, its length
// bytes at bytes + k x length, and its deletion flag its first byte's.
struct tk_record_run {
  double first = 0;
  std::size_t count = 0;
  std::size_t length = 0;
  const std::uint8_t* bytes = nullptr;
};

// Hands over the walk's next records that its last block read delivered
// whole, if any, and moves the walk past them: tk_scan_next then goes on
// after the last. Their bytes stay valid as tk_scan_next's do. A run of no
// records when there is none to hand over now (tk_scan_next reads on, or
// the walk has ended). tk_last_status and current_record are stored as
// tk_scan_next would store them for the run's last record. 506 when the
// table is not open.
inline tk_status tk_scan_run(tk_handle& table, tk_record_run& run) {
  if (table == nullptr || table->open_id != tk_open_marker) return tk_status::not_properly_opened;
  tablelib::detail::scan_state& scan = table->scan;
  const std::size_t count =
      scan.length == 0 ? 0 : static_cast<std::size_t>(scan.whole_end - scan.next) / scan.length;
  run = {static_cast<double>(scan.number), count, scan.length, scan.next};
  if (count == 0) return tk_status::ok;
  scan.next = scan.whole_end;
  scan.number += static_cast<std::int64_t>(count);
  table->current_record = static_cast<double>(scan.number - 1);
  tk_last_status = tk_status::ok;
  return tk_status::ok;
}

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

// Adds records after the last one of an open table, beside readers and
// other writers: records holds whole records of the table's record length,
// deletion flags included, laid out by the directory read at open. Under an
// exclusive lock on the file it reads the header afresh (other writers may
// have added records since the open), writes the records after the last
// one the header counts, then the end-of-file mark, puts both on the disk,
// and only then writes the header's record count and date (today, from the
// console) in one write. A reader thus sees the old count or the new one,
// never a record not yet written, and a failure at any step leaves the
// count as it was: a header write that fails part way is written back,
// and the file is cut back to the length it had. Bytes that a writer
// killed halfway left after the counted records are cut before the
// records are written. When the lock was had, the file is checked to be
// still the one of the name it was opened under: a writer that held the
// lock meanwhile may have put a new table in its place, which is then
// opened and locked instead (as the open did, in the mode in force now,
// found by its name in any case), and the handle takes its description.
// When its fields differ, the records go to the fields of the same names
// (a text field may be wider or narrower, so long as no value is cut);
// a field it lacks, a type, number width or code page that differs is 508,
// a value cut 523, and nothing is added.
// On success the handle's header and record count are the new ones.
// Results: 0 success (nothing is done for no records); 506 not open; 201
// records are not whole records; 508 the header no longer describes the
// table that was opened (its version or lengths changed) or counts records
// the file does not hold; 526 the count would pass the largest signed
// 32-bit number; else the status of the lock, name check, open, seek,
// read, size, truncate, write or sync step that failed.
tk_status tk_append_records(tk_handle& table, std::span<const std::uint8_t> records,
                            console& con);

// Says, record by record, what tk_edit_records changes.
class tk_record_editor {
 public:
  virtual ~tk_record_editor() = default;
  // record holds record `number` (from 1) as the file holds it now, its
  // deletion flag first. Changing its bytes (the flag to blank or '*', the
  // values) and returning true has them written; false leaves the record
  // as it is.
  virtual bool edit(std::int32_t number, std::span<std::uint8_t> record) = 0;
  // An editor whose choice depends on all the records is first shown each
  // of them, in order and under the same lock, before any edit.
  virtual bool looks_first() const { return false; }
  virtual void look(std::int32_t /*number*/, std::span<const std::uint8_t> /*record*/) {}
};

// Changes records where they stand, beside readers and other writers.
// Under an exclusive lock on the file it reads the header afresh and every
// record it counts now (twice for an editor that looks first), hands each
// to the editor, writes back those changed, puts them on the disk, and
// only then writes the header's date (today, from the console). A record holds its old bytes or its new ones at every
// moment. After a failed step, the old bytes of what was written go back,
// records and date, so the table is as readers saw it before. changed is
// how many records were written: 0 unless the result is 0, when none
// changed nothing is written at all.
// Results: 0; 506 not open; 508 the header no longer describes the table
// that was opened, or counts records the file does not hold; 201 an edit
// left a deletion flag other than blank or '*' (nothing is written); 514;
// else the status of the lock, seek, read, write or sync step that failed.
tk_status tk_edit_records(tk_handle& table, tk_record_editor& editor, console& con,
                          std::size_t& changed);

// Bytes of a record, from offset (the deletion flag at 0).
struct tk_byte_range {
  std::uint16_t offset = 0;
  std::uint16_t width = 0;
};

// Appends, as tk_append_records does, those of the records whose compared
// bytes equal no live record's (deletion flag blank) nor an earlier one's
// of the same records. One hold of the exclusive lock spans the look at
// the records and the append, so writers running the same records at once
// add them once. On success added tells, record by record, which were
// added; it is empty otherwise.
// Results: those of tk_append_records, and of a walk as tk_edit_records
// makes; 508 as well for a range outside the record.
tk_status tk_append_new_records(tk_handle& table, std::span<const std::uint8_t> records,
                                std::span<const tk_byte_range> compared, console& con,
                                std::vector<bool>& added);

// Tests one field definition and, when it passes, fills entry.
tk_status tk_check_field(std::string_view name, char type, std::uint8_t width,
                         std::uint8_t decimals, tk_field& entry);

// Writes a new, empty table of the n fields fields[1..n]; the date of the
// header comes from the console.
tk_status tk_create(std::string_view file_name, std::int16_t n, tk_field_list& fields,
                    console& con);

// Before a file is replaced by a new table: copies it whole to copy_name,
// in place of any older copy, unless it is missing, empty (zero length) or
// an empty table (no records counted, nothing but end-of-file marks after
// its directory). The file is only read, but it must be one that may be
// written, as its replacement must: otherwise the open's status (5 for a
// read-only file) and no copy. The copy is on the disk before this
// returns 0. After any other status no copy was put in place of an older
// one, unless only bringing its new name to the disk failed.
tk_status tk_keep_copy(std::string_view file_name, std::string_view copy_name);

// What a replacement or a rewrite of a whole table found and did.
struct tk_rewrite_result {
  bool replaced = false;       // a file was there and the new table took its place
  std::string replaced_name;   // the name it was found under, whatever its case
  bool kept = false;           // it was copied to the copy name first
  std::int32_t old_records = 0;  // the records its header counted; 0 for another file
  std::int32_t kept_records = 0;
  std::int32_t dropped_records = 0;
  // A value that its new field cannot hold: its record (from 1), the
  // field and the value as stored, without its trailing blanks; or a
  // field that cannot move at all (no record).
  std::int32_t refused_record = 0;
  std::string refused_field;
  std::string refused_value;
};

// Puts a new, empty table of the n fields fields[1..n] in place of the file
// that file_name names (found as tk_find_file finds it), or where none is.
// Under the exclusive lock that tk_append_records takes on the old file,
// held to the end: the old file is kept as tk_keep_copy keeps it, the new
// table is written as tk_create writes it under a name of its own (the
// extension .$$$), put on the disk, and renamed to file_name; an old file
// under another case of the name is then removed. An appender that waited
// for the lock adds to the new table. After a failure the old file is
// as it was, and so is an older copy when the copy failed. Results: 0;
// the status of the step that failed (5 for an old file that may not be
// written).
tk_status tk_replace_table(std::string_view file_name, std::string_view copy_name,
                           std::int16_t n, tk_field_list& fields, console& con,
                           tk_rewrite_result& result);

// Rewrites the table that file_name names with the directory fields[1..n]
// (n = 0 keeps its own), each record's values moved to the field of the
// same name (blank where it has none; a character field may change width),
// in order, deletion flags included; with drop_deleted the deleted records
// are left out, and a table with none is left as it is. Locked, written
// beside, synced and renamed over the old one as tk_replace_table does,
// which is first copied whole to copy_name; the new header is dated today
// and keeps the old language driver. Results: 0; 523 for a value that its
// narrower field cannot hold (refused_* say which); 504 for a field of the
// old table that the new directory lacks, or whose type differs, or that
// is not text and changes width (refused_field names it); 2 when there is
// no table; else the status of the step that failed, the table as it was.
tk_status tk_rewrite_table(std::string_view file_name, std::string_view copy_name,
                           std::int16_t n, const tk_field_list& fields, bool drop_deleted,
                           console& con, tk_rewrite_result& result);

// The message text of a status; a text that is not empty is written on a
// line of its own and the console then waits for Enter.
fixed_text<255> tk_status_text(tk_status code, console& con);

// The message text alone, without showing it.
fixed_text<255> tk_message(tk_status code);

// For a line of standard error: the message without the blanks around it,
// and with its number when with_number is set ("File Not Found (error 2)").
std::string tk_message_line(tk_status code, bool with_number);
