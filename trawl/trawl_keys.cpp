#include "trawl/trawl_keys.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "console/console_layer.h"
#include "console/json.h"
#include "tablelib/keyword_table.h"
#include "tablelib/scan.h"
#include "tablelib/tablelib.h"
#include "text/case_fold.h"
#include "trawl/key_match.h"
#include "trawl/keyword_search.h"
#include "trawl/scripted_search.h"
#include "trawl/table_messages.h"

namespace trawl::detail {

namespace {

namespace keyword_table = tablelib::keyword_table;


// The words met, each with the number of records it was met in. Ignoring
// case, the spellings that fold alike are one word, shown as most of its
// records spell it (the first by their bytes where as many spell it
// another way). Most values recur: each value's bytes are decoded and
// folded once, and after that found by them.
class word_tally {
 public:
  // A spelling, or a word, and the records counted for it; each record
  // once, told by its serial number.
  struct tally {
    std::int64_t records = 0;
    std::uint64_t last = 0;

    void count(std::uint64_t record) {
      if (last == record) return;
      last = record;
      ++records;
    }
  };
  struct word : tally {
    std::map<std::string, tally, std::less<>> spellings;
  };
  // What a value's bytes stand for: no word when it is blank.
  struct value {
    word* counted = nullptr;
    tally* spelling = nullptr;
  };

  explicit word_tally(bool folded) : folded_(folded) {}

  // Before a record's values are had: the values found by their bytes are
  // kept to a bound, so that a table of a million different words costs
  // the room of its words and of no more than kept_values values besides.
  void next_record() {
    if (values_.size() >= kept_values) values_.clear();
  }

  // What key field k of the record in hand stands for; good until the
  // next record.
  const value& value_of(const keyword_search& search, std::size_t k) {
    const std::span<const std::uint8_t> bytes = search.key_bytes(k);
    const std::string_view stored(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (const auto known = values_.find(stored); known != values_.end()) return known->second;
    value v;
    search.key_text(k, text_);
    if (!text_.empty()) {
      if (folded_) text::fold_case(text_, key_);
      word& w = words_[folded_ ? key_ : text_];
      v.counted = &w;
      if (folded_) v.spelling = &w.spellings[text_];
    }
    return values_.emplace(std::string(stored), v).first->second;
  }

  // Each word counted as shown with its count, ordered by its text: by its UTF-8
  // bytes, which is the order of its characters.
  std::vector<std::pair<std::string, std::int64_t>> words() const {
    std::vector<std::pair<std::string, std::int64_t>> shown;
    for (const auto& [key, w] : words_) {
      // Met only where it could not be counted.
      if (w.records == 0) continue;
      if (!folded_) {
        shown.emplace_back(key, w.records);
        continue;
      }
      const auto most = std::max_element(
          w.spellings.begin(), w.spellings.end(),
          [](const auto& a, const auto& b) { return a.second.records < b.second.records; });
      shown.emplace_back(most->first, w.records);
    }
    std::sort(shown.begin(), shown.end());
    return shown;
  }

 private:
  static constexpr std::size_t kept_values = 1 << 16;

  struct bytes_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view bytes) const {
      return std::hash<std::string_view>{}(bytes);
    }
  };

  bool folded_;
  // Nodes stay where they are: the values point into the words.
  std::map<std::string, word, std::less<>> words_;
  std::unordered_map<std::string, value, bytes_hash, std::equal_to<>> values_;
  std::string text_;
  std::string key_;
};

void count_value(const word_tally::value& v, std::uint64_t record) {
  v.counted->count(record);
  if (v.spelling != nullptr) v.spelling->count(record);
}

// The words a matching record adds: in place n the word of KEY_n+1; in
// any place, each word of a key field that, added to the words searched
// for, still has a field of its own.
void count_record(const keyword_search& search, const command_line& line, word_tally& tally,
                  std::uint64_t record) {
  const std::size_t given = line.key_words.size();
  tally.next_record();
  if (!line.any_place) {
    const word_tally::value& v = tally.value_of(search, given);
    if (v.counted != nullptr) count_value(v, record);
    return;
  }
  std::array<const word_tally::value*, keyword_table::key_count> values{};
  for (std::size_t k = 0; k < keyword_table::key_count; ++k) values[k] = &tally.value_of(search, k);
  std::array<std::uint8_t, keyword_table::key_count + 1> places{};
  for (std::size_t i = 0; i < given; ++i) places[i] = search.word_places(i);
  for (std::size_t k = 0; k < keyword_table::key_count; ++k) {
    const word_tally::word* counted = values[k]->counted;
    if (counted == nullptr || counted->last == record) continue;
    std::uint8_t fields = 0;
    for (std::size_t j = k; j < keyword_table::key_count; ++j) {
      if (values[j]->counted == counted) fields = static_cast<std::uint8_t>(fields | (1U << j));
    }
    places[given] = fields;
    if (!place_for_each({places.data(), given + 1})) continue;
    for (std::size_t j = k; j < keyword_table::key_count; ++j) {
      if (values[j]->counted == counted) count_value(*values[j], record);
    }
  }
}

void append_word(std::string& text, std::string_view word, std::int64_t records,
                 list_format format) {
  if (format == list_format::json) {
    console_layer::json_writer json;
    json.begin_object().name("key").string(word).name("records").number(records).end_object();
    text += json.text();
    text += '\n';
    return;
  }
  // A key's text holds no tab or line end: controls read as their glyphs.
  text += word;
  text += '\t';
  text += console_layer::decimal_text(records);
  text += format == list_format::nul ? '\0' : '\n';
}

}  // namespace

int run_trawl_keys(const command_line& line, standard_streams& out) {
  word_tally tally(line.ignore_case);
  std::uint64_t matches = 0;
  const search_run run = run_scripted_search(line, out, [&](const keyword_search& search) {
    count_record(search, line, tally, ++matches);
  });
  if (run == search_run::not_run) return list_error_exit;
  std::string text;
  const auto words = tally.words();
  for (const auto& [word, records] : words) {
    text.clear();
    append_word(text, word, records, line.format);
    out.write_bytes(text);
  }
  out.flush();
  if (run == search_run::said) return list_error_exit;
  return words.empty() ? list_none_exit : list_found_exit;
}

}  // namespace trawl::detail
