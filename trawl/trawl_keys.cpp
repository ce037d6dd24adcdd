#include "trawl/trawl_keys.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_layer.h"
#include "console/json.h"
#include "tablelib/keyword_table.h"
#include "tablelib/tablelib.h"
#include "text/case_fold.h"
#include "trawl/key_match.h"
#include "trawl/keyword_search.h"

namespace trawl::detail {

namespace {

namespace keyword_table = tablelib::keyword_table;

void report_table(list_output& out, std::string_view what, tk_status status) {
  std::string line = "trawl: ";
  line += keyword_table::file_name;
  line += ": ";
  line += what;
  line += tk_message_line(status, true);
  out.report(line);
}

// The words met, each with the number of records it was met in. Ignoring
// case, the spellings that fold alike are one word, shown as most of its
// records spell it (the first by their bytes where as many spell it
// another way).
class word_tally {
 public:
  explicit word_tally(bool folded) : folded_(folded) {}

  // The word of a key field, text as key_text gives it; for a record, one
  // call for each word counted.
  const std::string& key_of(const std::string& text) {
    if (!folded_) return text;
    text::fold_case(text, key_);
    return key_;
  }
  void count(const std::string& key, std::span<const std::string> spellings) {
    word& w = words_[key];
    ++w.records;
    if (!folded_) return;
    for (std::size_t i = 0; i < spellings.size(); ++i) {
      if (std::find(spellings.begin(), spellings.begin() + static_cast<std::ptrdiff_t>(i),
                    spellings[i]) == spellings.begin() + static_cast<std::ptrdiff_t>(i)) {
        ++w.spellings[spellings[i]];
      }
    }
  }

  // Each word as shown with its count, ordered by its text: by its UTF-8
  // bytes, which is the order of its characters.
  std::vector<std::pair<std::string, std::int64_t>> words() const {
    std::vector<std::pair<std::string, std::int64_t>> shown;
    for (const auto& [key, w] : words_) {
      if (!folded_) {
        shown.emplace_back(key, w.records);
        continue;
      }
      const auto most = std::max_element(
          w.spellings.begin(), w.spellings.end(),
          [](const auto& a, const auto& b) { return a.second < b.second; });
      shown.emplace_back(most->first, w.records);
    }
    std::sort(shown.begin(), shown.end());
    return shown;
  }

 private:
  struct word {
    std::int64_t records = 0;
    std::map<std::string, std::int64_t> spellings;
  };
  bool folded_;
  std::map<std::string, word, std::less<>> words_;
  std::string key_;
};

// The words a matching record adds: in place n the text of KEY_n+1; in
// any place, each word of a key field that, added to the words searched
// for, still has a field of its own.
void count_record(const keyword_search& search, const command_line& line, word_tally& tally,
                  std::array<std::string, keyword_table::key_count>& texts,
                  std::array<std::string, keyword_table::key_count>& keys) {
  const std::size_t given = line.key_words.size();
  if (!line.any_place) {
    search.key_text(given, texts[0]);
    if (!texts[0].empty()) tally.count(tally.key_of(texts[0]), {texts.data(), 1});
    return;
  }
  for (std::size_t k = 0; k < keyword_table::key_count; ++k) {
    search.key_text(k, texts[k]);
    keys[k] = tally.key_of(texts[k]);
  }
  std::array<std::uint8_t, keyword_table::key_count + 1> places{};
  for (std::size_t i = 0; i < given; ++i) places[i] = search.word_places(i);
  std::array<std::string, keyword_table::key_count> spellings;
  for (std::size_t k = 0; k < keyword_table::key_count; ++k) {
    const std::string& key = keys[k];
    // Each word once a record, at the first field that holds it.
    if (key.empty() || std::find(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(k),
                                 key) != keys.begin() + static_cast<std::ptrdiff_t>(k)) {
      continue;
    }
    std::uint8_t fields = 0;
    std::size_t spelled = 0;
    for (std::size_t j = k; j < keyword_table::key_count; ++j) {
      if (keys[j] != key) continue;
      fields = static_cast<std::uint8_t>(fields | (1U << j));
      spellings[spelled++] = texts[j];
    }
    places[given] = fields;
    if (place_for_each({places.data(), given + 1})) tally.count(key, {spellings.data(), spelled});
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

int run_trawl_keys(const command_line& line, list_output& out) {
  tk_handle table;
  const tk_status opened = open_keyword_table(table);
  tk_last_status = opened;
  if (opened != tk_status::ok) {
    report_table(out, "", opened);
    return list_error_exit;
  }

  bool failed = false;
  word_tally tally(line.ignore_case);
  {
    keyword_search search(table);
    if (const tk_status memory = search.take_memory(); memory != tk_status::ok) {
      report_table(out, "", memory);
      static_cast<void>(tk_close(table));  // the failure told is the memory's
      return list_error_exit;
    }
    const std::vector<std::string_view> words(line.key_words.begin(), line.key_words.end());
    search.start(words, {line.any_place,
                         line.ignore_case ? letter_case::ignored : letter_case::exact});
    std::array<std::string, keyword_table::key_count> texts;
    std::array<std::string, keyword_table::key_count> keys;
    for (search_event event; (event = search.next()) != search_event::end;) {
      switch (event) {
        case search_event::unreadable:
          failed = true;
          report_table(out,
                       "record " +
                           console_layer::decimal_text(
                               static_cast<std::int64_t>(search.record_number())) +
                           ": ",
                       search.status());
          break;
        case search_event::field_failed:
          failed = true;
          report_table(out,
                       "field " + std::string(keyword_table::field_names[search.field()]) + ": ",
                       search.status());
          break;
        case search_event::match:
          count_record(search, line, tally, texts, keys);
          break;
        case search_event::end:
          break;
      }
    }
  }
  const tk_status closed = tk_close(table);
  tk_last_status = closed;
  if (closed != tk_status::ok) {
    failed = true;
    report_table(out, "", closed);
  }
  std::string text;
  const auto words = tally.words();
  for (const auto& [word, records] : words) {
    text.clear();
    append_word(text, word, records, line.format);
    out.write(text);
  }
  out.flush();
  if (failed) return list_error_exit;
  return words.empty() ? list_none_exit : list_found_exit;
}

}  // namespace trawl::detail
