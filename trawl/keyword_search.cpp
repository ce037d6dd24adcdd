#include "trawl/keyword_search.h"

#include <algorithm>

#include "tablelib/memory.h"
#include "tablelib/scan.h"
#include "text/blanks.h"

namespace trawl::detail {

namespace keyword_table = tablelib::keyword_table;

namespace {

// Read and write access, sharing mode deny-none.
constexpr std::uint8_t table_file_mode = 0x42;
constexpr std::int16_t table_open_mode = 1;

text::code_page page_of(const tk_handle& table) {
  text::code_page page = text::code_page::none;
  return tk_table_code_page(table, page) == tk_status::ok ? page : text::code_page::none;
}

std::uint16_t header_record_length(const tk_handle& table) {
  std::uint16_t length = 0;
  return tk_record_length(table, length) == tk_status::ok ? length : 0;
}

// Sized from the table itself: the record, at least its deletion flag's
// byte, and every field even where a damaged header's record length ends
// before them. Records are copied in only up to the record length, so the
// bytes past it stay zero.
std::size_t record_buffer_size(const tk_handle& table) {
  std::size_t size = std::max<std::size_t>(header_record_length(table), 1);
  std::uint16_t offset = 0;
  std::uint8_t width = 0;
  for (std::size_t number = 1; tk_field_place(table, number, offset, width) == tk_status::ok;
       ++number) {
    size = std::max<std::size_t>(size, std::size_t{offset} + width);
  }
  return size;
}

// Find is tk_find_file, or a run's finder.
template <class Find>
bool find_named_file_by(const file_name& name, std::string& found, Find find) {
  if (find(name.bytes.view(), found) == tk_status::ok) return true;
  return name.text != name.bytes.view() && find(name.text.view(), found) == tk_status::ok;
}

// The text handed on for a name that names no file.
std::string text_handed(const file_name& name) {
  std::string handed;
  for (const char c : name.text.view()) {
    if (c == '\0') {
      handed += "\uFFFD";
    } else {
      handed += c;
    }
  }
  return handed;
}

}  // namespace

tk_status open_keyword_table(tk_handle& table) {
  const tk_file_mode mode(table_file_mode);
  return tk_open(keyword_table::file_name, table_open_mode, table);
}

bool find_named_file(const file_name& name, std::string& found) {
  return find_named_file_by(name, found, tk_find_file);
}

bool find_named_file(const file_name& name, tablelib::name_finder& finder, std::string& found) {
  return find_named_file_by(name, found, [&finder](std::string_view n, std::string& f) {
    return finder.find(n, f);
  });
}

std::string handed_name(const file_name& name) {
  std::string handed;
  return find_named_file(name, handed) ? handed : text_handed(name);
}

std::string handed_name(const file_name& name, tablelib::name_finder& finder) {
  std::string handed;
  return find_named_file(name, finder, handed) ? handed : text_handed(name);
}

keyword_search::keyword_search(tk_handle& table, tk_walk walk)
    : table_(table), walk_(walk), text_(page_of(table)) {}

// A table too wide for the memory left is one that cannot be searched,
// rather than an end by the run-time. The walk's block is taken here too,
// and kept by the table for every search after; without room for it the
// walk reads record by record.
tk_status keyword_search::take_memory() {
  const std::size_t size = record_buffer_size(table_);
  if (!tablelib::take_memory(record_memory_, size)) return tk_status::no_memory;
  record_ = {record_memory_.get(), size};
  return tk_scan_begin(table_, tk_scan_block, walk_);
}

void keyword_search::start(std::span<const std::string_view> key_words, search_rule rule) {
  key_words_.clear();
  const std::size_t taken = std::min(key_words.size(), keyword_table::key_count);
  for (const std::string_view word : key_words.first(taken)) {
    key_words_.emplace_back(word, text_, rule.compared);
  }
  any_place_ = rule.any_place;
  std::int32_t count = 0;
  record_count_ = tk_record_count(table_, count) == tk_status::ok ? count : 0;
  if (tk_records_held held; walk_ == tk_walk::as_held &&
                            tk_held_records(table_, held) == tk_status::ok) {
    // Within 32 bits signed: a file of more records than that holds none
    // this program can make.
    record_count_ = static_cast<std::int32_t>(std::min<std::int64_t>(
        std::min<std::int64_t>(held.counted, held.in_file), 0x7FFFFFFF));
  }
  // Each field is found by name once: the same place serves every record.
  for (std::size_t k = 0; k < places_.size(); ++k) {
    char type = '\0';
    std::uint16_t width = 0;
    std::uint16_t decimals = 0;
    std::uint16_t offset = 0;
    std::uint16_t number = 0;
    const tk_status found = tk_find_field(table_, keyword_table::field_names[k], type, width,
                                          decimals, offset, number);
    places_[k] = {offset, width, found != tk_status::ok};
  }
  told_.fill(false);
  untold_ = static_cast<std::size_t>(
      std::count_if(places_.begin(), places_.end(), [](const field_place& p) { return p.missing; }));
  const field_place& key_1 = places_[keyword_table::first_key_field];
  const bool plain = !rule.any_place && rule.compared == letter_case::exact;
  quick_byte_ = !plain || key_words_.empty() || key_1.missing || key_1.width == 0
                    ? -1
                    : key_words_.front().first_byte();
  quick_at_ = key_1.offset;
  // The first word's bytes rule out most records in the other ways too, a
  // look at one byte of each field it may be in.
  filtered_ = false;
  filter_places_ = 0;
  if (!plain && !key_words_.empty()) {
    may_begin_.fill(false);
    key_words_.front().mark_first_bytes(may_begin_);
    filtered_ = std::find(may_begin_.begin(), may_begin_.end(), false) != may_begin_.end();
    const std::size_t fields = rule.any_place ? keyword_table::key_count : 1;
    for (std::size_t k = 0; k < fields; ++k) {
      const field_place& key = places_[keyword_table::first_key_field + k];
      // A field the table lacks, or of no width, reads as empty.
      if (!key.missing && key.width > 0) filter_at_[filter_places_++] = key.offset;
    }
  }
  run_left_ = 0;
  begun_ = tk_scan_begin(table_, tk_scan_block, walk_);
  walking_ = true;
  record_number_ = 0;
  loaded_ = false;
}

search_event keyword_search::next() {
  for (;;) {
    if (!loaded_) {
      if (!take_record()) return search_event::end;
      if (status_ != tk_status::ok) return search_event::unreadable;
    }
    if (loaded_ && report_missing_field()) return search_event::field_failed;
    const bool matched = loaded_ && record_matches();
    loaded_ = false;
    if (matched) return search_event::match;
  }
}

// The walk's next record, false when none is left. An active record is
// matched after it; anything else is passed over, a record the walk could
// not read whole among them (it comes with the flag -1).
bool keyword_search::take_record() {
  if (!walking_) return false;
  next_field_ = 0;
  if (begun_ != tk_status::ok) {
    walking_ = false;
    if (record_count_ < 1) return false;
    record_number_ = 1;
    status_ = begun_;
    tk_last_status = status_;
    loaded_ = false;
    return true;
  }
  for (;;) {
    if (take_from_run()) return true;
    tk_record_run run;
    if (tk_scan_run(table_, run) != tk_status::ok || run.count == 0) break;
    run_first_ = run.first;
    run_count_ = run.count;
    run_left_ = run.count;
    run_length_ = run.length;
    run_next_ = run.bytes;
  }
  // A record is always handed over with its number: none means the end.
  view_.number = 0;
  status_ = tk_scan_next(table_, view_);
  if (status_ == tk_status::end_of_file && view_.number == 0) {
    walking_ = false;
    return false;
  }
  record_number_ = view_.number;
  loaded_ = view_.deletion_flag == 0;
  // Taken from the view a part at a time: the whole of it, just stored,
  // would be read back in one piece the store cannot hand on.
  bytes_ = view_.bytes.data();
  if (view_.bytes.size() < record_.size()) {
    std::copy(view_.bytes.begin(), view_.bytes.end(), record_.begin());
    bytes_ = record_.data();
  }
  return true;
}

// The run's next record that may match, passing over in place those its
// bytes rule out: those not active, and, once every field the table lacks
// has been told, those whose KEY_1 begins with another byte than the first
// word's (or, compared another way, whose fields the first word may be in
// all begin with a byte it rules out). False when the run is done.
bool keyword_search::take_from_run() {
  const bool filter = untold_ == 0 && run_length_ >= record_.size() && filtered_;
  // The plain search's loop stays as lean as it was.
  return filter ? take_from_run_as<true>() : take_from_run_as<false>();
}

template <bool filtered>
bool keyword_search::take_from_run_as() {
  const std::uint8_t* next = run_next_;
  std::size_t left = run_left_;
  const std::size_t length = run_length_;
  // Bytes read in place must lie within the record.
  const bool in_place = length >= record_.size();
  const int quick = untold_ == 0 && in_place ? quick_byte_ : -1;
  const std::size_t at = quick_at_;
  while (left > 0) {
    const std::uint8_t* record = next;
    next += length;
    --left;
    if (record[0] != tablelib::dbf::active_flag) continue;
    if (quick >= 0 && record[at] != quick) continue;
    if (filtered && !may_match(record)) continue;
    run_next_ = next;
    run_left_ = left;
    record_number_ = run_first_ + static_cast<double>(run_count_ - left - 1);
    status_ = tk_status::ok;
    loaded_ = true;
    bytes_ = record;
    if (!in_place) {
      std::copy(record, record + length, record_.begin());
      bytes_ = record_.data();
    }
    return true;
  }
  run_left_ = 0;
  return false;
}

// A field the table lacks is lacking in every record: it is reported at
// the first active record, once, in the order of the fields.
bool keyword_search::report_missing_field() {
  if (untold_ == 0) return false;
  while (next_field_ < places_.size()) {
    const std::size_t k = next_field_++;
    if (!places_[k].missing || told_[k]) continue;
    told_[k] = true;
    --untold_;
    status_ = tk_status::not_found;
    tk_last_status = status_;
    field_ = k;
    return true;
  }
  return false;
}

std::span<const std::uint8_t> keyword_search::value(std::size_t k) const {
  const field_place& place = places_[k];
  if (place.missing) return {};
  const std::size_t width =
      k == keyword_table::file_name_field ? place.width : std::min(place.width, key_value_bytes);
  return {bytes_ + place.offset, width};
}

bool keyword_search::may_match(const std::uint8_t* record) const {
  for (std::size_t p = 0; p < filter_places_; ++p) {
    if (may_begin_[record[filter_at_[p]]]) return true;
  }
  return false;
}

// Key 1 first, stopping at the first key that differs, as most records do;
// in any place, stopping at the first word no field matches.
bool keyword_search::record_matches() {
  if (!any_place_) {
    for (std::size_t i = 0; i < key_words_.size(); ++i) {
      if (!key_words_[i].matches(value(keyword_table::first_key_field + i), scratch_)) {
        return false;
      }
    }
    return true;
  }
  for (std::size_t i = 0; i < key_words_.size(); ++i) {
    std::uint8_t places = 0;
    for (std::size_t k = 0; k < keyword_table::key_count; ++k) {
      if (key_words_[i].matches(value(keyword_table::first_key_field + k), scratch_)) {
        places = static_cast<std::uint8_t>(places | (1U << k));
      }
    }
    if (places == 0) return false;
    word_places_[i] = places;
  }
  return place_for_each({word_places_.data(), key_words_.size()});
}

void keyword_search::take_file_name(file_name& name) const {
  const std::span<const std::uint8_t> bytes = value(keyword_table::file_name_field);
  name.bytes = without_trailing_blanks(bytes);
  // The whole value is read, as a key field's is, and then trimmed.
  text::value_text(bytes, text_.page(), scratch_);
  text::trim_blanks(scratch_);
  name.text = scratch_;
}

void keyword_search::key_text(std::size_t k, std::string& text) const {
  field_text(value(keyword_table::first_key_field + k), text_.page(), text);
}

}  // namespace trawl::detail
