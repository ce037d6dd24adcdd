#pragma once

// A walk over every record of an open table, read in large blocks and
// handed over without a copy.

#include <cstddef>
#include <cstdint>
#include <span>

#include "tablelib/status.h"
#include "tablelib/tablelib.h"

// How many bytes of records one read of a walk (tk_scan_begin) asks for:
// larger than the read-ahead window, so each goes to the file as asked,
// and small enough to stay in the processor's cache while it is walked.
inline constexpr std::size_t tk_scan_block = 256 * 1024;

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
// a copy. walk says which records, at what length. The file is read afresh,
// in reads of about block_bytes each, so a record changed before the walk
// began is seen as it is now; a record may come from a read made earlier in
// the same walk, at most block_bytes before it. The block is taken once and
// kept until tk_close. When memory for it is refused, the walk reads each
// record on its own; 514 when even one record's room is refused, and 506
// when the table is not open (or the status of the size step of
// tk_held_records). A walk begun again starts over at record 1.
tk_status tk_scan_begin(tk_handle& table, std::size_t block_bytes = tk_scan_block,
                        tk_walk walk = tk_walk::as_counted);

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
tk_status tk_scan_next(tk_handle& table, tk_record_view& record);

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
tk_status tk_scan_run(tk_handle& table, tk_record_run& run);
