// trawlmk's options: a keyword table with a wider FILENAME, and records
// added to the table that is there, every value checked before a byte of
// the table is written.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/screen_text.h"
#include "tablelib/keyword_table.h"
#include "tablelib/tablelib.h"
#include "text/utf8.h"
#include "trawlmk/trawlmk.h"

namespace {

namespace keyword_table = tablelib::keyword_table;

constexpr int added_exit_code = 0;
// Nothing was added: a usage error, a table that is not there or not a
// keyword table, a value refused, or a failed step of the append.
constexpr int refused_exit_code = 2;

constexpr char field_separator = '\t';

// C0 controls, DEL and the C1 controls, as UTF-8 text holds them.
bool holds_control(std::string_view text) {
  while (!text.empty()) {
    const text::utf8_step step = text::decode_utf8(text);
    if (step.kind != text::utf8_kind::valid) {
      text.remove_prefix(1);
      continue;
    }
    const char32_t c = step.code_point;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    text.remove_prefix(step.length);
  }
  return false;
}

// One record to add as given: the file name and up to four key words.
struct given_record {
  std::size_t line = 0;  // its line of standard input, or 0 for arguments
  std::vector<std::string_view> values;
};

// Where a field of the keyword table lies in a record, found by name.
struct field_place {
  std::string_view name;
  std::uint16_t offset = 0;
  std::uint16_t width = 0;
};

class adder {
 public:
  adder(console& con, trawlmk_streams& streams) : con_(con), streams_(streams) {}

  int add(const std::vector<given_record>& given) {
    tk_status status = tk_open(keyword_table::file_name, 1, table_);
    tk_last_status = status;
    if (status != tk_status::ok) return fail_on_table(status, "");
    std::uint16_t record_length = 0;
    if (!find_fields(record_length)) return end(refused_exit_code);
    tk_code_page page = tk_code_page::none;
    static_cast<void>(tk_table_code_page(table_, page));  // the table is open
    page_ = tk_written_code_page(page);

    std::vector<std::uint8_t> records;
    records.reserve(given.size() * record_length);
    bool refused = false;
    for (const given_record& record : given) {
      const std::size_t at = records.size();
      records.resize(at + record_length, ' ');  // the deletion flag, and blank fields
      if (!put_record(record, std::span(records).subspan(at))) refused = true;
    }
    if (refused) return end(refused_exit_code);

    status = tk_append_records(table_, records, con_);
    tk_last_status = status;
    if (status != tk_status::ok) return fail_on_table(status, "; no record added");
    status = tk_close(table_);
    tk_last_status = status;
    if (status != tk_status::ok) return fail_on_table(status, "");

    con_.write_integer(static_cast<std::int64_t>(given.size()));
    con_.write_text(given.size() == 1 ? " record added to " : " records added to ");
    con_.write_text(keyword_table::file_name);
    con_.write_char('.');
    con_.write_line_end();
    return end(added_exit_code);
  }

 private:
  int end(int code) {
    con_.end_program(code);
    return code;
  }

  void error(const given_record& record, std::string_view text) {
    std::string line = "trawlmk: ";
    if (record.line != 0) line += "line " + std::to_string(record.line) + ": ";
    line += text;
    streams_.write_error(line);
  }

  int fail_on_table(tk_status status, std::string_view after) {
    report_table(status, after);
    return end(refused_exit_code);
  }

  void report_table(tk_status status, std::string_view after) {
    std::string line = "trawlmk: ";
    line += keyword_table::file_name;
    line += ": ";
    line += tk_message_line(status, true);
    line += after;
    streams_.write_error(line);
  }

  // The five fields, each a character field lying within the record.
  bool find_fields(std::uint16_t& record_length) {
    static_cast<void>(tk_record_length(table_, record_length));  // the table is open
    bool found = true;
    for (std::size_t k = 0; k < keyword_table::field_count; ++k) {
      field_place& place = places_[k];
      place.name = keyword_table::field_names[k];
      char type = '\0';
      std::uint16_t decimals = 0;
      std::uint16_t number = 0;
      const tk_status status =
          tk_find_field(table_, place.name, type, place.width, decimals, place.offset, number);
      if (status != tk_status::ok || type != keyword_table::field_type) {
        streams_.write_error("trawlmk: " + std::string(keyword_table::file_name) +
                             " has no character field " + std::string(place.name));
        found = false;
      } else if (place.offset + place.width > record_length) {
        // The header's record length leaves no room for the field.
        report_table(tk_status::not_dbf_format, "");
        return false;
      }
    }
    return found;
  }

  // Checks the record's values and puts them in place; false, with every
  // value refused reported, when one is.
  bool put_record(const given_record& record, std::span<std::uint8_t> bytes) {
    if (record.values.size() > keyword_table::field_count) {
      error(record, "more than four key words");
      return false;
    }
    // A name of blanks alone reads back as no name at all.
    if (record.values.empty() || record.values.front().find_first_not_of(' ') == std::string_view::npos) {
      error(record, "no file name");
      return false;
    }
    bool put = true;
    for (std::size_t k = 0; k < record.values.size(); ++k) {
      if (!put_value(record, places_[k], record.values[k], bytes)) put = false;
    }
    return put;
  }

  bool put_value(const given_record& record, const field_place& place, std::string_view value,
                 std::span<std::uint8_t> bytes) {
    const std::string holds = "; " + std::string(place.name) + " holds " +
                              std::to_string(place.width);
    std::string encoded;
    if (holds_control(value)) {
      error(record, console_layer::quoted_text(value) + " holds a control character" + holds + " bytes of text");
      return false;
    }
    if (!text::is_utf8(value)) {
      error(record, console_layer::quoted_text(value) + " is not UTF-8" + holds + " bytes of text");
      return false;
    }
    const std::string page_name(tk_code_page_name(page_));
    if (!tk_encode_text(value, page_, encoded)) {
      error(record, console_layer::quoted_text(value) + " has a character " + page_name + " lacks" + holds +
                        " bytes of " + page_name);
      return false;
    }
    if (encoded.size() > place.width) {
      error(record, console_layer::quoted_text(value) + " is " + std::to_string(encoded.size()) + " bytes" + holds);
      return false;
    }
    for (std::size_t i = 0; i < encoded.size(); ++i) {
      bytes[place.offset + i] = static_cast<std::uint8_t>(encoded[i]);
    }
    return true;
  }

  console& con_;
  trawlmk_streams& streams_;
  tk_handle table_;
  tk_code_page page_ = tk_code_page::utf8;
  std::array<field_place, keyword_table::field_count> places_{};
};

// The records of standard input: one a line, the file name and up to four
// key words parted by tabs, so that names may hold blanks.
std::vector<given_record> records_of(std::string_view input) {
  std::vector<given_record> records;
  std::size_t line = 0;
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    std::string_view text = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    given_record record;
    record.line = ++line;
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

// A width from 13 to 254 in decimal digits.
bool parse_width(std::string_view text, std::uint8_t& width) {
  if (text.empty() || text.size() > 3) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < trawlmk::detail::narrowest_wide_file_name ||
      value > trawlmk::detail::widest_file_name) {
    return false;
  }
  width = static_cast<std::uint8_t>(value);
  return true;
}

int usage_error(console& con, trawlmk_streams& streams, std::string_view why) {
  streams.write_error("trawlmk: " + std::string(why));
  // The usage as --help and the other programs give it, a line at a time.
  const std::string usage_lines = usage_text(trawlmk_description);
  std::string_view usage = usage_lines;
  while (!usage.empty()) {
    const std::size_t end = usage.find('\n');
    streams.write_error(usage.substr(0, end));
    usage.remove_prefix(end == std::string_view::npos ? usage.size() : end + 1);
  }
  con.end_program(refused_exit_code);
  return refused_exit_code;
}

}  // namespace

int run_trawlmk(console& con, std::span<const std::string_view> arguments,
                trawlmk_streams& streams) {
  const std::string_view first = arguments.empty() ? std::string_view() : arguments.front();

  constexpr std::string_view width_option = "--filename-width";
  if (first == width_option || first.starts_with(std::string(width_option) + "=")) {
    std::string_view number;
    if (first == width_option) {
      if (arguments.size() != 2) {
        return usage_error(con, streams, "--filename-width takes one number, from 13 to 254");
      }
      number = arguments[1];
    } else {
      if (arguments.size() != 1) return usage_error(con, streams, "too many arguments");
      number = first.substr(width_option.size() + 1);
    }
    std::uint8_t width = 0;
    if (!parse_width(number, width)) {
      return usage_error(con, streams,
                         "--filename-width takes a number from 13 to 254, not " + console_layer::quoted_text(number));
    }
    // A table of records keeps them; anything else is replaced as ever.
    if (trawlmk::detail::holds_records()) return trawlmk::detail::widen_table(con, streams, width);
    return trawlmk::detail::run_trawlmk(con, trawlmk::detail::keyword_definitions(width),
                                        &streams);
  }

  if (first == "--pack") {
    if (arguments.size() != 1) return usage_error(con, streams, "--pack takes no argument");
    return trawlmk::detail::pack_table(con, streams);
  }

  if (first == "--add") {
    if (arguments.size() < 2) {
      return usage_error(con, streams, "--add takes a file name and key words, or -");
    }
    std::vector<given_record> records;
    std::string input;
    if (arguments[1] == "-") {
      if (arguments.size() != 2) {
        return usage_error(con, streams, "--add - reads the records from standard input alone");
      }
      std::string why;
      if (!streams.read_input(input, why)) {
        streams.write_error("trawlmk: standard input: " + why + "; no record added");
        con.end_program(refused_exit_code);
        return refused_exit_code;
      }
      records = records_of(input);
    } else {
      if (arguments.size() > 2 + keyword_table::key_count) {
        return usage_error(con, streams, "--add takes at most four key words");
      }
      records.push_back({0, {arguments.begin() + 1, arguments.end()}});
    }
    return adder(con, streams).add(records);
  }

  return usage_error(con, streams, "unknown argument " + console_layer::quoted_text(first));
}
