/*
 * Parses a plain-text record list and appends the result to an existing dBASE III table, using
 * positioned reads and writes. parse_records checks the list line by line and hands its records
 * over only when the whole list is good. append_records then compares the table's header and field
 * directory with the keyword table's layout, has record_bytes lay out each record, and writes them
 * as one block behind the last counted record. These checks come before the first write, so a
 * table refused as bad_table keeps its bytes. The header's count is written last, since it decides
 * where the next run starts appending.
 */
#include "tools/demo_fill.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/file_descriptor.h"
#include "tablelib/dbf_format.h"
#include "tablelib/keyword_table.h"

namespace {

namespace dbf = tablelib::dbf;
using console_layer::file_descriptor;

namespace keyword_table = tablelib::keyword_table;
constexpr std::size_t field_count = keyword_table::field_count;
constexpr std::size_t field_width = keyword_table::field_width;

// Splits at blanks and tabs. The words are views into the caller's text and are never empty, so a
// caller may take front() of any of them; a line of blanks gives an empty vector.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t begin = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Trailing blanks bring the scan to the end with begin == i, and no word is added for them.
    if (i > begin) words.push_back(line.substr(begin, i - begin));
  }
  return words;
}

// True only when the whole buffer was filled: a file that ends inside the range counts as a
// failure, so callers never look at half-read bytes.
bool read_at(int fd, std::span<std::uint8_t> buffer, off_t position) {
  return ::pread(fd, buffer.data(), buffer.size(), position) == static_cast<ssize_t>(buffer.size());
}
// A write cut short is a failure too, even though some bytes may have reached the file by then.
bool write_at(int fd, std::span<const std::uint8_t> data, off_t position) {
  return ::pwrite(fd, data.data(), data.size(), position) == static_cast<ssize_t>(data.size());
}

// The five fields of the keyword table, in order, each of type C and width 12.
bool has_keyword_fields(std::span<const std::uint8_t> directory) {
  for (std::size_t k = 0; k < field_count; ++k) {
    const auto d = directory.subspan(k * dbf::descriptor_size, dbf::descriptor_size);
    const char* name_area = reinterpret_cast<const char*>(d.data() + dbf::name_at);
    // A name that fills its whole area has no zero byte after it, so the length is bounded by the
    // area instead of being left to a terminator.
    const std::string_view name(name_area, ::strnlen(name_area, dbf::name_area));
    if (name != keyword_table::field_names[k] || d[dbf::type_at] != keyword_table::field_type ||
        d[dbf::width_at] != field_width) {
      return false;
    }
  }
  // The terminator must follow the fifth descriptor directly, which rules out a sixth field. The
  // span therefore has to hold 5 * 32 + 1 = 161 bytes, which is what remains of the 193 header
  // bytes after the first 32.
  return directory[field_count * dbf::descriptor_size] == dbf::header_terminator;
}

}  // namespace

fill_status parse_records(std::string_view list, std::vector<demo_record>& records,
                          std::string& error) {
  // Collected apart from the caller's vector, which is replaced only after the last line has
  // passed; on bad_list it keeps what it held.
  std::vector<demo_record> parsed;
  std::size_t line_number = 0;
  while (!list.empty()) {
    const std::size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    // A last line without a line end gives npos, and emptying the list then ends the loop. With a
    // line end, substr(end + 1) is empty by itself, so no extra blank line is counted.
    list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
    // Counted before blank and comment lines are skipped, so the number in an error is the line's
    // place in the file.
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::vector<std::string_view> words = words_of(line);
    if (words.empty() || words[0].front() == '#') continue;
    demo_record record;
    // The mark has to stand alone: "* OLD.TXT BREAD" is a deleted record, while "*OLD.TXT BREAD"
    // is an active one whose name begins with the star.
    if (words[0] == "*") {
      record.deleted = true;
      words.erase(words.begin());
    }
    const auto fail = [&](std::string_view why) {
      error = "line " + std::to_string(line_number) + ": " + std::string(why);
      return fill_status::bad_list;
    };
    // Checked after the mark is taken off, so "* NOTES.TXT" counts as one word and fails. It also
    // keeps the words[0] below from reading an empty vector.
    if (words.size() < 2) return fail("a file name and at least one key word are needed");
    if (words.size() > 1 + keyword_table::key_count) return fail("more than four key words");
    for (const std::string_view word : words) {
      if (word.size() > field_width) return fail("a word is longer than 12 characters");
    }
    // The name is also the text copied beside the table, so it must stay in
    // the demo folder.
    if (words[0].find('/') != std::string_view::npos || words[0] == "." || words[0] == "..") {
      return fail("the file name must be a plain name");
    }
    // Copied into strings here, because the words point into the list, which the records may
    // outlive.
    record.file_name = words[0];
    record.keys.assign(words.begin() + 1, words.end());
    parsed.push_back(std::move(record));
  }
  records = std::move(parsed);
  return fill_status::ok;
}

std::vector<std::uint8_t> record_bytes(const demo_record& record) {
  // The active flag is itself a blank, so one fill sets the flag and pads every field; put then
  // copies only the characters present.
  std::vector<std::uint8_t> bytes(keyword_table::record_length, tablelib::dbf::active_flag);
  if (record.deleted) bytes[0] = tablelib::dbf::deleted_flag;
  const auto put = [&](std::size_t field, std::string_view value) {
    // Longer values are cut to the field's width so that they can't run into the next field. Field
    // 1 starts at byte 1 + 12 = 13, field 4 at 49, and the record ends at 61.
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
                           std::string& error) {
  file_descriptor fd(::open(table_path.c_str(), O_RDWR | O_CLOEXEC));
  // Reads errno, so it must be called straight after the step that failed, before another call can
  // change it.
  const auto io_failure = [&](std::string_view step) {
    error = table_path + ": " + std::string(step) + ": " + std::strerror(errno);
    return fill_status::io_error;
  };
  const auto not_a_table = [&](std::string_view why) {
    error = table_path + ": " + std::string(why);
    return fill_status::bad_table;
  };
  if (fd.get() < 0) return io_failure("cannot open");
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return io_failure("cannot stat");

  std::array<std::uint8_t, dbf::header_length_for(field_count)> head{};
  if (!read_at(fd.get(), head, 0)) return not_a_table("shorter than a keyword table's header");
  // A view into head, not a copy: the count stored through it further down changes head, and the
  // same bytes are then written out.
  const std::span<std::uint8_t> header(head.data(), dbf::header_size);
  const std::uint32_t count = dbf::load_u32le(header, dbf::record_count_at);
  const std::uint16_t header_length = dbf::load_u16le(header, dbf::header_length_at);
  const std::uint16_t record_length = dbf::load_u16le(header, dbf::record_length_at);
  if (!dbf::is_dbase3_version(header[dbf::version_at])) {
    return not_a_table("not a dBASE III table");
  }
  // A header longer than 193 bytes passes as long as the five descriptors and the terminator are
  // in their places; the records are then found by header_length, not by the size of head.
  if (record_length != keyword_table::record_length || header_length < head.size() ||
      !has_keyword_fields(std::span(head).subspan(dbf::header_size))) {
    return not_a_table("not a keyword table (FILENAME, KEY_1 to KEY_4, C 12)");
  }
  // Signed on disk; counted up from what is there, so a later run appends.
  if (count > 0x7FFFFFFF - records.size()) return not_a_table("record count out of range");
  // Widened before multiplying, so that large counts don't overflow 32 bits. With a 193-byte
  // header and two records of 61 bytes, writing starts at 193 + 2 * 61 = 315, on top of an end
  // mark left by an earlier run.
  const off_t first_free = static_cast<off_t>(header_length) +
                           static_cast<off_t>(count) * static_cast<off_t>(record_length);
  // A longer file is accepted, since an end mark may follow the records; whatever lies past the
  // counted records is overwritten or cut off.
  if (status.st_size < first_free) return not_a_table("shorter than its header says");

  // With no records to add, this holds the end mark alone, and the count is written back
  // unchanged.
  std::vector<std::uint8_t> data;
  for (const demo_record& record : records) {
    const std::vector<std::uint8_t> bytes = record_bytes(record);
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  data.push_back(dbf::end_of_file_mark);
  // Records before the count: a failure part way never claims missing ones.
  if (!write_at(fd.get(), data, first_free)) return io_failure("cannot write the records");
  // Drops old bytes beyond the new end mark, which the write above doesn't reach when the file was
  // longer than the new length.
  if (::ftruncate(fd.get(), first_free + static_cast<off_t>(data.size())) != 0) {
    return io_failure("cannot set the length");
  }
  dbf::store_u32le(header, dbf::record_count_at,
                   count + static_cast<std::uint32_t>(records.size()));
  // Only the count's four bytes go back; the rest of the header on disk is left as it was.
  if (!write_at(fd.get(), header.subspan(dbf::record_count_at, 4), dbf::record_count_at)) {
    return io_failure("cannot write the count");
  }
  // Closed by hand because the system may report a failed write only at this point, and success
  // must not be returned then.
  if (!fd.close()) return io_failure("cannot close");
  return fill_status::ok;
}
