/*
 * Turns a text list of files and key words into records and appends them to an existing keyword
 * table. parse_records checks the list and yields demo_records; append_records checks the table,
 * lays each record out through record_bytes and adds them all in one call. The list should be
 * parsed first, because record_bytes cuts long words and drops surplus keys without an error. Both
 * steps give a fill_status and, on failure, a text in error.
 */
#include "tools/demo_fill.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "tablelib/dbf_format.h"
#include "tablelib/describe.h"
#include "tablelib/keyword_table.h"
#include "tablelib/tablelib.h"
#include "tablelib/write.h"

namespace {

namespace dbf = tablelib::dbf;

namespace keyword_table = tablelib::keyword_table;
constexpr std::size_t field_count = keyword_table::field_count;
constexpr std::size_t field_width = keyword_table::field_width;

// The words are views into the line, so they hold only as long as its characters do.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t begin = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Blanks at the end of a line leave i equal to begin, and this test keeps them from adding an
    // empty word.
    if (i > begin) words.push_back(line.substr(begin, i - begin));
  }
  return words;
}

// The five fields of the keyword table, in order, each of type C and width
// 12, and nothing after them.
bool has_keyword_fields(const tk_description& table) {
  // The count is checked first, so the loop can index every field it compares.
  if (table.fields.size() != field_count || !table.terminated) return false;
  for (std::size_t k = 0; k < field_count; ++k) {
    const tk_descriptor& d = table.fields[k];
    if (d.name != keyword_table::field_names[k] || d.type != keyword_table::field_type ||
        d.width != field_width) {
      return false;
    }
  }
  return true;
}

}  // namespace

fill_status parse_records(std::string_view list, std::vector<demo_record>& records,
                          std::string& error) {
  // Collected apart, so a bad line leaves the caller's records as they were.
  std::vector<demo_record> parsed;
  std::size_t line_number = 0;
  while (!list.empty()) {
    const std::size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
    // Blank and comment lines count too, so the number in an error is the line's place in the
    // list.
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::vector<std::string_view> words = words_of(line);
    // Only a # that starts the first word makes a comment; later in the line it is part of a word.
    if (words.empty() || words[0].front() == '#') continue;
    demo_record record;
    // The mark must stand alone: "* A.TXT ALPHA" is a deleted record, while "*A.TXT" is a file
    // name. A line of only "*" leaves no words and fails the count below, before words[0] is read
    // again.
    if (words[0] == "*") {
      record.deleted = true;
      words.erase(words.begin());
    }
    const auto fail = [&](std::string_view why) {
      error = "line " + std::to_string(line_number) + ": " + std::string(why);
      return fill_status::bad_list;
    };
    if (words.size() < 2) return fail("a file name and at least one key word are needed");
    static_assert(keyword_table::key_count == 4, "the message below counts the keys in words");
    if (words.size() > 1 + keyword_table::key_count) return fail("more than four key words");
    for (const std::string_view word : words) {
      // Twelve bytes fit and thirteen are refused, so record_bytes has nothing to cut from a
      // parsed word.
      if (word.size() > field_width) {
        return fail("a word is longer than " + std::to_string(field_width) + " characters");
      }
    }
    // The name is also the text copied beside the table, so it must stay in
    // the demo folder.
    if (words[0].find('/') != std::string_view::npos || words[0] == "." || words[0] == "..") {
      return fail("the file name must be a plain name");
    }
    record.file_name = words[0];
    record.keys.assign(words.begin() + 1, words.end());
    parsed.push_back(std::move(record));
  }
  records = std::move(parsed);
  return fill_status::ok;
}

std::vector<std::uint8_t> record_bytes(const demo_record& record) {
  // The active flag of a dBASE record is a blank, so this one fill sets the flag and pads the
  // fields. The key ALPHA in field 1 then takes bytes 13 to 17, with blanks up to 24.
  std::vector<std::uint8_t> bytes(keyword_table::record_length, tablelib::dbf::active_flag);
  if (record.deleted) bytes[0] = tablelib::dbf::deleted_flag;
  const auto put = [&](std::size_t field, std::string_view value) {
    // Cut to the field's width, so a long value cannot run into the next field or past the record.
    const std::size_t n = std::min(value.size(), field_width);
    std::memcpy(bytes.data() + 1 + field * field_width, value.data(), n);
  };
  put(0, record.file_name);
  for (std::size_t k = 0; k < record.keys.size() && k < keyword_table::key_count; ++k) {
    put(k + 1, record.keys[k]);
  }
  return bytes;
}

fill_status append_records(const std::string& table_path, std::span<const demo_record> records,
                           console& con, std::string& error) {
  const auto failed = [&](std::string_view step, tk_status status) {
    error = table_path + ": " + std::string(step) + ": " + tk_message_line(status, false);
    return fill_status::io_error;
  };
  const auto not_a_table = [&](std::string_view why) {
    error = table_path + ": " + std::string(why);
    return fill_status::bad_table;
  };
  tk_description table;
  const tk_status described = tk_describe(table_path, table);
  // A file too short to describe is reported as a bad table, not as a failure to read.
  if (described == tk_status::short_read) {
    return not_a_table("shorter than a keyword table's header");
  }
  if (described != tk_status::ok) return failed("cannot open", described);
  if (!table.dbase3) return not_a_table("not a dBASE III table");
  // A longer header is accepted, but the record length and the fields must match exactly, since
  // record_bytes writes only this layout.
  if (table.record_length != keyword_table::record_length ||
      table.header_length < dbf::header_length_for(field_count) || !has_keyword_fields(table)) {
    return not_a_table("not a keyword table (FILENAME, KEY_1 to KEY_4, C " +
                       std::to_string(field_width) + ")");
  }
  // Signed on disk; counted up from what is there, so a later run appends.
  constexpr std::size_t most_records = std::numeric_limits<std::int32_t>::max();
  // Subtracting avoids an overflowing sum, and the first test keeps the difference from wrapping.
  // With 2,147,483,640 records in the table, 7 more are accepted and 8 are refused.
  if (records.size() > most_records || table.record_count > most_records - records.size()) {
    return not_a_table("record count out of range");
  }
  // Widened before multiplying, as 100,000,000 records of 61 bytes pass 32 bits. Bytes after the
  // last record, such as an end-of-file mark, are allowed.
  if (table.file_size <
      table.header_length + std::int64_t{table.record_count} * table.record_length) {
    return not_a_table("shorter than its header says");
  }

  std::vector<std::uint8_t> data;
  for (const demo_record& record : records) {
    const std::vector<std::uint8_t> bytes = record_bytes(record);
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  tk_handle handle;
  const tk_status opened = tk_open(table.file, 0, handle);
  if (opened != tk_status::ok) return failed("cannot open", opened);
  const tk_status appended = tk_append_records(handle, data, con);
  // Closed even when the append failed, so the handle is not left open; the append's error is then
  // reported first.
  const tk_status closed = tk_close(handle);
  if (appended != tk_status::ok) return failed("cannot add the records", appended);
  if (closed != tk_status::ok) return failed("cannot close", closed);
  return fill_status::ok;
}
