/*
 * Builds the error lines as strings and keeps nothing between calls; report_line alone writes. A
 * tk_status is first turned into words by status_words, and table_line then puts the program's and
 * the table's names before them. open_failure_line and header_lines sit on top of these two and
 * decide which wording a failed step gets.
 */
#include "trawl/table_messages.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/console_layer.h"
#include "tablelib/keyword_table.h"
#include "tablelib/scan.h"

namespace trawl::detail {

namespace {

// Copied into a string at once, as a later strerror call may overwrite the text it returned.
std::string system_words(int error_number) { return std::strerror(error_number); }

// Only a count of exactly 1 takes the singular: "1 record", but "0 records".
std::string count_text(std::int64_t count, std::string_view one, std::string_view many) {
  return console_layer::decimal_text(count) + " " + std::string(count == 1 ? one : many);
}

// Where the table was looked for: the real directory, so that a script run
// from elsewhere than its writer thought says where.
std::string working_directory() {
  // Doubled from 256 bytes for as long as getcwd says ERANGE. A failure at 1048576 bytes still
  // doubles once more; one at 2097152, or another error at any size, gives the general words
  // instead of a path.
  std::string path(256, '\0');
  while (::getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE || path.size() > (1U << 20)) return "the working directory";
    path.resize(path.size() * 2);
  }
  path.resize(std::strlen(path.c_str()));
  return path;
}

}  // namespace

// Statuses with a close system error borrow its words, and the rest fall through to the library's
// own message, so a status without a case here still gets some text.
std::string status_words(tk_status status) {
  switch (status) {
    case tk_status::file_not_found:
    case tk_status::path_not_found:
      return system_words(ENOENT);
    case tk_status::too_many_open_files:
      return system_words(EMFILE);
    case tk_status::access_denied:
      return system_words(EACCES);
    case tk_status::invalid_handle:
      return system_words(EBADF);
    case tk_status::short_read:
      return "the file ends inside it";
    case tk_status::short_write:
      return system_words(ENOSPC);
    case tk_status::no_memory:
      return system_words(ENOMEM);
    case tk_status::invalid_operation:
    case tk_status::not_dbf_format:
      return "not a dBASE III table";
    default:
      break;
  }
  if (status == tk_seek_error) return system_words(EINVAL);
  // Device errors are what the disk reported: the system says EIO.
  if (const int code = tk_code(status); code >= 150 && code < 182) return system_words(EIO);
  return tk_message_line(status, false);
}

std::string table_line(std::string_view message) {
  std::string line = "trawl: ";
  line += tablelib::keyword_table::file_name;
  line += ": ";
  line += message;
  return line;
}

// Also used when the search gets no memory, which is why no_memory has a line without the table's
// name. A file in the wrong format goes without "cannot open: ", as its words already say what is
// wrong.
std::string open_failure_line(tk_status status) {
  switch (status) {
    case tk_status::file_not_found:
    case tk_status::path_not_found: {
      std::string line = "trawl: no ";
      line += tablelib::keyword_table::file_name;
      line += " in " + working_directory() + " (trawlmk makes one)";
      return line;
    }
    case tk_status::no_memory:
      return "trawl: not enough memory";
    case tk_status::invalid_operation:
    case tk_status::not_dbf_format:
      return table_line(status_words(status));
    default:
      return table_line("cannot open: " + status_words(status));
  }
}

// The two checks are independent, so a header can give two lines. With 5 records counted and 3
// held, the line reads "the header counts 5 records; the file holds 3". A figure equal to what the
// file bears out, or a record length above what the fields take, gives none.
std::vector<std::string> header_damage_lines(const tk_records_held& held) {
  std::vector<std::string> lines;
  if (held.stored_length < held.fields_length) {
    lines.push_back(table_line("the header's record length is " +
                               count_text(held.stored_length, "byte", "bytes") +
                               "; the fields take " +
                               console_layer::decimal_text(held.fields_length)));
  }
  if (held.counted > held.in_file) {
    lines.push_back(table_line("the header counts " +
                               count_text(held.counted, "record", "records") +
                               "; the file holds " + console_layer::decimal_text(held.in_file)));
  }
  return lines;
}

// Replaces whatever lines held before. True with lines filled means a damaged header on a table
// that can still be searched, so a caller has to look at both.
bool header_lines(const tk_handle& table, std::vector<std::string>& lines) {
  tk_records_held held;
  const tk_status status = tk_held_records(table, held);
  if (status != tk_status::ok) {
    lines = {table_line("cannot read: " + status_words(status))};
    return false;
  }
  lines = header_damage_lines(held);
  return true;
}

std::string write_failure_message(std::string_view what) {
  std::string message = "trawl: cannot write ";
  message += what;
  return message;
}

// The error number is passed in, not read from errno here, so building the text cannot change
// which error is told.
std::string write_failure_line(std::string_view what, int error_number) {
  return write_failure_message(what) + ": " + system_words(error_number);
}

void report_line(standard_streams& streams, std::string_view line) {
  std::string text(line);
  text += '\n';
  streams.error_bytes(text);
}

}  // namespace trawl::detail
