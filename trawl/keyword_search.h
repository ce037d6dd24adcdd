#pragma once

// The one search of the keyword table, which the screen and --list both
// make: records 1 to N in file order, deleted ones passed over, and KEY_1
// to KEY_n of each active record compared with the n key words by
// key_word's rule (or, for --any, each word with every key field). It
// reports what it meets one step at a time, so that the screen can show
// each failure where it falls and --list can write each match as it comes. The records are walked where the library's walk holds
// them and the fields found by name once a search, so a record that does
// not match costs a comparison of its key bytes in place, and only a match
// has its values copied and decoded. Nothing is allocated per record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/dbf_format.h"
#include "tablelib/fixed_text.h"
#include "tablelib/keyword_table.h"
#include "tablelib/name_finder.h"
#include "tablelib/scan.h"
#include "tablelib/tablelib.h"
#include "trawl/key_match.h"

namespace trawl::detail {

// Opens TRAWL.DBF of the working directory, found as tk_find_file finds
// it, for reading and writing with sharing deny-none (other programs may
// keep it open meanwhile), or for reading alone when it may not be written.
tk_status open_keyword_table(tk_handle& table);

// The most bytes a field holds.
inline constexpr std::size_t field_bytes = 255;
// A key value is taken as its first 80 bytes, as the scan always took it.
inline constexpr std::size_t key_value_bytes = 80;

// A record's file name: its bytes without the trailing blanks, whole
// however wide the field, and their text in the table's page.
struct file_name {
  fixed_text<field_bytes> bytes;
  // A byte reads as at most three bytes of UTF-8.
  fixed_text<field_bytes * 3> text;

  [[nodiscard]] bool empty() const { return bytes.empty() && text.empty(); }
  void clear() {
    bytes.clear();
    text.clear();
  }
};

// The file the name names: the one its bytes name, else the one its text
// names (a name stored in a DOS page, of a file copied to Linux with a
// UTF-8 name), each found as tk_find_file finds it. False when neither is
// there.
bool find_named_file(const file_name& name, std::string& found);
// The same, each found by the finder of a run that hands on many names.
bool find_named_file(const file_name& name, tablelib::name_finder& finder, std::string& found);

// The name --list and --print hand on: the file the name names, else its
// text. A U+0000 of a text (a zero byte of the table, which names no file)
// is handed on as U+FFFD, so that it never ends a name early where names
// are ended by zero bytes.
std::string handed_name(const file_name& name);
std::string handed_name(const file_name& name, tablelib::name_finder& finder);

// What the search met at a step.
enum class search_event : std::uint8_t {
  match,         // the record matches; its values are at hand
  unreadable,    // the record could not be read (status); it is passed over
  field_failed,  // a value could not be had (field, status); it reads as empty
  end,           // no record is left
};

// How the words are compared: the screen's way is the default.
struct search_rule {
  // Each word may match any key field, as long as each has a field of its
  // own; otherwise word n matches KEY_n.
  bool any_place = false;
  letter_case compared = letter_case::exact;
};

class keyword_search {
 public:
  // The table must stay open, as it is, while the search lives. walk says
  // which records are searched: the screen's as counted, or those the file
  // holds, for the modes that tell a damaged header.
  explicit keyword_search(tk_handle& table, tk_walk walk = tk_walk::as_counted);

  // Takes the room for a record and for the walk's block, tested first and
  // without throwing; before any search. no_memory (514) when there is not
  // even room for one record.
  tk_status take_memory();

  // Starts a search from record 1 with up to 4 key words; with none,
  // every active record matches.
  void start(std::span<const std::string_view> key_words, search_rule rule = {});
  // Goes on to the next event.
  search_event next();

  // The header's record count, taken as signed as the library takes it;
  // as held, the records the walk covers.
  std::int32_t record_count() const { return record_count_; }
  const table_text& text() const { return text_; }

  // Of the record the last event is about.
  double record_number() const { return record_number_; }
  // After unreadable and field_failed.
  tk_status status() const { return status_; }
  // After field_failed: the field's place in keyword_table::field_names.
  std::size_t field() const { return field_; }

  // After a match.
  void take_file_name(file_name& name) const;
  // Key field k (from 0) as shown and compared: its text, trailing blanks
  // removed, cut to key_characters.
  void key_text(std::size_t k, std::string& text) const;
  // Key field k's bytes, as key_text reads them.
  std::span<const std::uint8_t> key_bytes(std::size_t k) const {
    return value(tablelib::keyword_table::first_key_field + k);
  }
  // With any_place, the key fields word i matches: bit k for KEY_k+1.
  std::uint8_t word_places(std::size_t i) const { return word_places_[i]; }

 private:
  // Where a field's value lies in a record, as the table's directory says.
  struct field_place {
    std::size_t offset = 0;
    std::size_t width = 0;
    bool missing = false;  // the table has no field of the name
  };

  bool take_record();
  bool take_from_run();
  template <bool filtered>
  bool take_from_run_as();
  bool report_missing_field();
  bool record_matches();
  bool may_match(const std::uint8_t* record) const;
  std::span<const std::uint8_t> value(std::size_t k) const;

  tk_handle& table_;
  tk_walk walk_;
  table_text text_;
  std::vector<key_word> key_words_;
  // A record's bytes where the walk's are shorter than the fields reach: a
  // damaged header's record length may end before them, and such a field
  // then gives zero bytes rather than a report for every record.
  std::unique_ptr<std::uint8_t[]> record_memory_;
  std::span<std::uint8_t> record_;
  std::array<field_place, tablelib::keyword_table::field_count> places_{};
  std::int32_t record_count_ = 0;
  // The status of the walk's beginning: one that failed is told as record
  // 1's, and the search then ends.
  tk_status begun_ = tk_status::ok;

  // The record in hand, as the walk handed it over, and where its bytes
  // lie: in the walk's block, or in record_ where the fields reach past
  // them. Either holds every field.
  tk_record_view view_;
  const std::uint8_t* bytes_ = nullptr;
  // The run of records the walk's block holds whole, and what is left of
  // it: most records are passed over there, on a look at two bytes.
  double run_first_ = 0;
  std::size_t run_count_ = 0;
  std::size_t run_left_ = 0;
  std::size_t run_length_ = 0;
  const std::uint8_t* run_next_ = nullptr;
  // The byte KEY_1 must begin with to match, and where it lies; -1 when
  // the first word tells none.
  int quick_byte_ = -1;
  std::size_t quick_at_ = 0;
  // Otherwise, when the first word tells: the bytes a key field that
  // matches it may begin with, and the fields it may be in.
  bool any_place_ = false;
  bool filtered_ = false;
  std::array<bool, 256> may_begin_{};
  std::array<std::size_t, tablelib::keyword_table::key_count> filter_at_{};
  std::size_t filter_places_ = 0;
  std::array<std::uint8_t, tablelib::keyword_table::key_count> word_places_{};
  double record_number_ = 0;
  bool loaded_ = false;  // active: its fields are to be matched
  bool walking_ = false;
  std::size_t next_field_ = 0;
  // Fields the table lacks, told this search: each at the first active
  // record, and then read as empty.
  std::array<bool, tablelib::keyword_table::field_count> told_{};
  std::size_t untold_ = 0;
  tk_status status_ = tk_status::ok;
  std::size_t field_ = 0;
  mutable std::string scratch_;  // a value's text where its bytes cannot decide
};

}  // namespace trawl::detail
