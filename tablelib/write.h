#pragma once

// Every write to a table: records added and changed where they stand, new
// tables created, and whole tables replaced or rewritten beside the old.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/status.h"
#include "tablelib/tablelib.h"

class console;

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
// only then writes the header's date (today, from the console). A record
// holds its old bytes or its new ones at every moment. After a failed
// step, the old bytes of what was written go back, records and date, so
// the table is as readers saw it before. changed is how many records were
// written: 0 unless the result is 0, when none changed nothing is written
// at all.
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

