/*
 * Splits input text into records, finds the keyword table's fields, and checks and encodes values
 * for them. For values bound for a table, find_layout has to succeed first, since it fills in the
 * place and the page that check_value is given. The records hold views into the input, not copies,
 * so that text must outlive them.
 */
#include "trawlmk/given_records.h"

#include <string>
#include <string_view>
#include <vector>

#include "console/screen_text.h"
#include "text/control.h"
#include "text/utf8.h"

namespace trawlmk::detail {

namespace {

namespace keyword_table = tablelib::keyword_table;

constexpr char field_separator = '\t';

// C0 controls, DEL and the C1 controls, as UTF-8 text holds them.
bool holds_control(std::string_view text) {
  while (!text.empty()) {
    const text::utf8_step step = text::decode_utf8(text);
    // A malformed byte is passed over here, since check_value tests for UTF-8 separately. Stepping
    // by whole characters keeps the later bytes of a longer character from being taken for C1
    // controls.
    if (step.kind != text::utf8_kind::valid) {
      text.remove_prefix(1);
      continue;
    }
    const char32_t c = step.code_point;
    if (text::is_control(c)) return true;
    text.remove_prefix(step.length);
  }
  return false;
}

}  // namespace

std::vector<given_record> records_of(std::string_view input) {
  std::vector<given_record> records;
  std::size_t line = 0;
  // A final newline adds no record, so "a\n" gives one. An empty line between others does give
  // one, with a single empty value, which keeps the line numbers true.
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    std::string_view text = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    // Lines from DOS and Windows tools end in CR LF.
    if (text.ends_with('\r')) text.remove_suffix(1);
    given_record record;
    record.line = ++line;
    record.tab = text.find(field_separator) != std::string_view::npos;
    // One more value than there are tabs: a, tab, tab, b gives a, an empty value and b.
    for (;;) {
      const std::size_t tab = text.find(field_separator);
      record.values.push_back(text.substr(0, tab));
      if (tab == std::string_view::npos) break;
      text.remove_prefix(tab + 1);
    }
    records.push_back(std::move(record));
  }
  return records;
}

bool find_layout(const tk_handle& table, keyword_layout& layout,
                 std::vector<std::string>& problems) {
  static_cast<void>(tk_record_length(table, layout.record_length));  // the table is open
  text::code_page page = text::code_page::none;
  static_cast<void>(tk_table_code_page(table, page));  // the table is open
  layout.read_page = page;
  layout.page = text::written_code_page(page);
  bool found = true;
  // A missing field does not stop the loop, so one run names them all; a field that runs past the
  // record's end stops it at once. The offset and width are added as int, so their sum cannot wrap
  // at 16 bits.
  for (std::size_t k = 0; k < keyword_table::field_count; ++k) {
    field_place& place = layout.places[k];
    place.name = keyword_table::field_names[k];
    char type = '\0';
    std::uint16_t decimals = 0;
    std::uint16_t number = 0;
    const tk_status status =
        tk_find_field(table, place.name, type, place.width, decimals, place.offset, number);
    if (status != tk_status::ok || type != keyword_table::field_type) {
      problems.push_back(std::string(keyword_table::file_name) + ": no character field " +
                         std::string(place.name) + "; not a keyword table");
      found = false;
    } else if (place.offset + place.width > layout.record_length) {
      problems.push_back(std::string(keyword_table::file_name) +
                         ": damaged: its records are shorter than its fields "
                         "(dbfstru --check tells more)");
      return false;
    }
  }
  return found;
}

// The first test that fails gives the problem. Width comes last because it counts encoded bytes,
// not characters: é takes two in UTF-8.
checked_value check_value(std::string_view value, const field_place& place, text::code_page page) {
  checked_value checked;
  const std::string quoted = console_layer::quoted_text(value);
  const std::string holds =
      "; " + std::string(place.name) + " holds " + std::to_string(place.width);
  if (holds_control(value)) {
    checked.problem = quoted + " holds a control character" + holds + " bytes of text";
  } else if (!text::is_utf8(value)) {
    checked.problem = quoted + " is not UTF-8" + holds + " bytes of text";
  } else if (value.ends_with(' ')) {
    // Matching and the viewer drop a value's trailing blanks.
    checked.problem = quoted +
                      " ends in a blank, which a search and the viewer drop: it would not "
                      "read back as given";
  } else if (!text::encode(value, page, checked.bytes)) {
    const std::string name(text::code_page_name(page));
    checked.problem = quoted + " has a character " + name + " lacks" + holds + " bytes of " + name;
  } else if (checked.bytes.size() > place.width) {
    checked.problem = quoted + " is " + std::to_string(checked.bytes.size()) + " bytes" + holds;
    checked.too_wide = true;
  }
  // The size is taken before the bytes are cleared, so a value refused for its width still tells
  // how wide a field it needs.
  checked.size = checked.bytes.size();
  if (!checked.problem.empty()) checked.bytes.clear();
  return checked;
}

}  // namespace trawlmk::detail
