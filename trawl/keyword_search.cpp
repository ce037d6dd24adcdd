#include "trawl/keyword_search.h"

#include <algorithm>
#include <new>

#include "tablelib/files.h"

namespace trawl::detail {

namespace keyword_table = tablelib::keyword_table;

namespace {

// Read and write access, sharing mode deny-none.
constexpr std::uint8_t table_file_mode = 0x42;
constexpr std::int16_t table_open_mode = 1;

tk_code_page page_of(const tk_handle& table) {
  tk_code_page page = tk_code_page::none;
  return tk_table_code_page(table, page) == tk_status::ok ? page : tk_code_page::none;
}

std::uint16_t header_record_length(const tk_handle& table) {
  std::uint16_t length = 0;
  return tk_record_length(table, length) == tk_status::ok ? length : 0;
}

// Sized from the table itself: the record, at least its deletion flag's
// byte, and every field even where a damaged header's record length ends
// before them. Reads fill only the record length, so the bytes past it stay
// zero, and such a field gives zero bytes rather than a report for every
// record.
std::size_t record_buffer_size(const tk_handle& handle) {
  const tk_table& table = *handle;
  std::size_t size = std::max<std::size_t>(header_record_length(handle), 1);
  for (std::size_t k = 0; k < table.field_count; ++k) {
    size = std::max<std::size_t>(size, std::size_t{table.field_offsets[k]} + table.fields[k].width);
  }
  return size;
}

// Where the library places record n; a record count is at most 2^31 - 1, so
// every position the search asks for is one it can give.
std::int64_t record_position(const tk_handle& table, double record_number) {
  std::int64_t position = 0;
  return tk_record_position(table, record_number, position) == tk_status::ok ? position : 0;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

tk_status open_keyword_table(tk_handle& table) {
  const tk_file_mode mode(table_file_mode);
  return tk_open(keyword_table::file_name, table_open_mode, table);
}

bool find_named_file(const file_name& name, std::string& found) {
  if (tk_find_file(name.bytes, found) == tk_status::ok) return true;
  return name.text != name.bytes.view() && tk_find_file(name.text, found) == tk_status::ok;
}

std::string handed_name(const file_name& name) {
  std::string handed;
  if (find_named_file(name, handed)) return handed;
  for (const char c : name.text.view()) {
    if (c == '\0') {
      handed += "\uFFFD";
    } else {
      handed += c;
    }
  }
  return handed;
}

keyword_search::keyword_search(tk_handle& table)
    : table_(table), text_(page_of(table)) {
  std::copy(keyword_table::field_names.begin(), keyword_table::field_names.end(), names_.begin());
}

// A table too wide for the memory left is one that cannot be searched,
// rather than an end by the run-time.
tk_status keyword_search::take_memory() {
  const std::size_t size = record_buffer_size(table_);
  if (!tablelib::current_file_system().has_room(size)) return tk_status::no_memory;
  record_memory_.reset(new (std::nothrow) std::uint8_t[size]());
  if (record_memory_ == nullptr) return tk_status::no_memory;
  record_ = {record_memory_.get(), size};
  return tk_status::ok;
}

void keyword_search::start(std::span<const std::string_view> key_words) {
  key_words_.clear();
  for (const std::string_view word : key_words) key_words_.emplace_back(word, text_);
  std::int32_t count = 0;
  record_count_ = tk_record_count(table_, count) == tk_status::ok ? count : 0;
  first_record_at_ = record_position(table_, 1);
  record_step_ = record_position(table_, 2) - first_record_at_;
  missing_.fill(false);
  record_number_ = 0;
  next_record_ = 1.0;
  loaded_ = false;
}

search_event keyword_search::next() {
  for (;;) {
    if (!loaded_) {
      // Written so that a NaN ends the search too.
      if (!(next_record_ >= 1 && next_record_ <= record_count_)) return search_event::end;
      read_record();
      if (status_ != tk_status::ok) return search_event::unreadable;
    }
    if (loaded_ && take_next_value()) return search_event::field_failed;
    const bool matched = loaded_ && record_matches();
    loaded_ = false;
    if (matched) return search_event::match;
  }
}

// An active record's values are taken one by one after it; anything else is
// passed over. A refused read leaves a zero-filled buffer, whose flag is -1.
void keyword_search::read_record() {
  record_number_ = next_record_;
  std::int16_t deletion_flag = -1;
  status_ = tk_read_record(table_, record_number_, record_, deletion_flag);
  tk_last_status = status_;
  next_record_ = following_record();
  values_.fill({});
  next_field_ = 0;
  loaded_ = deletion_flag == 0;
}

// Takes the values still to be taken; false when all are in hand, true at a
// value that could not be had. A field the table lacks is lacking in every
// record: it is reported at the first one, and then reads as empty.
bool keyword_search::take_next_value() {
  while (next_field_ < names_.size()) {
    const std::size_t k = next_field_++;
    if (missing_[k]) continue;
    char type = '\0';
    std::string_view bytes;
    const tk_status status = tablelib::detail::field_value(table_, names_[k], record_, type, bytes);
    tk_last_status = status;
    if (status != tk_status::ok) {
      missing_[k] = status == tk_status::not_found;
      status_ = status;
      field_ = k;
      return true;
    }
    values_[k] = k == keyword_table::file_name_field ? bytes : bytes.substr(0, key_value_bytes);
  }
  return false;
}

bool keyword_search::record_matches() {
  for (std::size_t i = 0; i < key_words_.size(); ++i) {
    if (!key_words_[i].matches(bytes_of(values_[keyword_table::first_key_field + i]), scratch_)) {
      return false;
    }
  }
  return true;
}

// The record to read after the one in hand, or 0 when the search is to end.
// A damaged header may claim far more records than the file holds, and
// every record that cannot be read costs a report: one for each record of a
// count of millions would keep the screen's scan busy for days. So a
// stretch of records lying wholly outside the file costs one report, and
// the search goes on at the next record that can lie inside it, or ends
// when no later record can. Records within the file are read one by one.
double keyword_search::following_record() const {
  const std::int64_t first = first_record_at_;
  const std::int64_t step = record_step_;
  // A record length of 0 puts every record where the first one is, and one
  // taken as negative runs them backwards over the header: neither holds a
  // row of records, and reading on would read the same bytes again.
  if (step <= 0) return 0;
  const std::int64_t position = record_position(table_, record_number_);
  if (position < 0) {
    // Before the start, where the library refuses to go; the first record
    // beginning at 0 or later is the next that can be read.
    return static_cast<double>((-first + step - 1) / step + 1);
  }
  // Not one byte delivered: the record begins at or past the end of the
  // file, and so does every later one. A record cut short whose bytes all
  // happen to be zero looks the same, but it is the last one the file can
  // hold anyway.
  const bool nothing_delivered = std::all_of(record_.begin(), record_.end(),
                                             [](std::uint8_t byte) { return byte == 0; });
  if (status_ == tk_status::short_read && nothing_delivered) return 0;
  return record_number_ + 1.0;
}

void keyword_search::take_file_name(file_name& name) const {
  const std::string_view value = values_[keyword_table::file_name_field];
  name.bytes = without_trailing_blanks(bytes_of(value));
  // The whole value is read, as a key field's is, and then trimmed.
  tk_value_text(bytes_of(value), text_.page(), scratch_);
  scratch_.erase(scratch_.find_last_not_of(' ') + 1);
  name.text = scratch_;
}

void keyword_search::key_text(std::size_t k, std::string& text) const {
  field_text(bytes_of(values_[keyword_table::first_key_field + k]), text_.page(), text);
}

}  // namespace trawl::detail
