#include "trawl/trawl.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/text.h"
#include "tablelib/files.h"
#include "tablelib/fixed_text.h"
#include "tablelib/keyword_table.h"
#include "tablelib/tablelib.h"
#include "tablelib/text.h"
#include "trawl/key_match.h"

namespace {

namespace keyword_table = tablelib::keyword_table;
using trawl::detail::field_text;
using trawl::detail::key_characters;
using trawl::detail::key_word;
using trawl::detail::table_text;
using trawl::detail::without_trailing_blanks;

constexpr std::string_view banner =
    " TEXT FILE 'TRAWL' ( text file trawl and display program ) ver 1.10 ";
constexpr std::string_view exit_footer = "TO EXIT THE PROGRAM, JUST PRESS <RTN> ONLY! ";
constexpr std::string_view select_footer =
    "PRESS HOME, END, UP/DOWN ARROW TO SELECT: <RTN> TO VIEW: <ESC> TO EXIT!";
constexpr std::array<std::string_view, 4> prompts = {
    "Please enter the 1st key word: ",
    "Please enter the 2nd key word, or <RTN> to start: ",
    "Please enter the 3rd key word, or <RTN> to start: ",
    "Please enter the 4th key word, or <RTN> to start: ",
};

// Read and write access, sharing mode deny-none: other programs may keep
// the table open while we have it.
constexpr std::uint8_t table_file_mode = 0x42;
constexpr std::int16_t table_open_mode = 1;
constexpr int normal_exit = 0;

// Character 205 of code page 437, the double horizontal line.
constexpr std::string_view double_line = "\u2550";
constexpr int max_matches = 20;
constexpr int first_list_row = 5;  // list line n stands on row n + 4
constexpr int viewer_report_pause_ms = 3000;

// field_names and field_values share the table's order.
constexpr std::size_t file_name_field = keyword_table::file_name_field;
constexpr std::size_t first_key_field = keyword_table::first_key_field;
constexpr std::size_t key_fields = keyword_table::key_count;
constexpr std::size_t table_fields = keyword_table::field_count;

using key_text = fixed_text<keyword_table::field_width>;
// Twelve characters as UTF-8, at most four bytes each.
using shown_text = fixed_text<key_characters * 4>;

// A file name as the table holds it and as it reads.
struct file_name_text {
  key_text bytes;
  shown_text text;

  [[nodiscard]] bool empty() const { return bytes.empty() && text.empty(); }
  void clear() {
    bytes.clear();
    text.clear();
  }
};

struct match_entry {
  file_name_text file_name;
  std::array<shown_text, key_fields> keys;
};

struct trawl_state {
  trawl_state(console& screen, std::string_view directory)
      : con(screen), program_directory(directory) {}

  console& con;
  // Where the running trawl lies, for the viewer installed with it.
  std::string program_directory;
  fixed_text<255> table_name;
  tk_handle keyword_table;
  std::array<fixed_text<10>, table_fields> field_names;
  // What the table's bytes read as, known once the table is open.
  std::optional<table_text> text;
  // As typed, up to twelve characters.
  std::array<shown_text, key_fields> key_words;
  std::uint8_t key_count = 0;
  // The typed words, ready for the values of this table; made for each scan.
  std::vector<key_word> key_matchers;
  std::string decoded;  // a value's text where its bytes cannot decide
  file_name_text current_file;
  key_text viewer_name;

  double record_number = 0;
  // Where record 1 lies and how far each record lies from the one before,
  // as the library places them; the same for every record of a scan.
  std::int64_t first_record_at = 0;
  std::int64_t record_step = 0;
  std::unique_ptr<std::uint8_t[]> record_memory;  // holds record_buffer's bytes
  std::span<std::uint8_t> record_buffer;
  std::array<fixed_text<80>, table_fields> field_values;
  // Fields this scan found the table lacks: reported once, then empty.
  std::array<bool, table_fields> field_missing{};
  std::array<match_entry, max_matches> match_list;
  std::uint8_t match_count = 0;
  std::uint8_t selected_line = 0;
};

// The whole 32-bit count of the header, taken as signed as the library takes
// it, so the scan and the totals line agree with the records it can read.
std::int32_t header_record_count(const tk_handle& table) {
  std::int32_t count = 0;
  return tk_record_count(table, count) == tk_status::ok ? count : 0;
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

// Taken as the library takes its memory, tested first and without
// throwing: a table too wide for the memory left is one that cannot be
// opened, rather than an end by the run-time.
bool take_record_buffer(trawl_state& s) {
  const std::size_t size = record_buffer_size(s.keyword_table);
  if (!tablelib::current_file_system().has_room(size)) return false;
  s.record_memory.reset(new (std::nothrow) std::uint8_t[size]());
  if (s.record_memory == nullptr) return false;
  s.record_buffer = {s.record_memory.get(), size};
  return true;
}

// Where the library places record n; a record count is at most 2^31 - 1, so
// every position the scan asks for is one it can give.
std::int64_t record_position(const tk_handle& table, double record_number) {
  std::int64_t position = 0;
  return tk_record_position(table, record_number, position) == tk_status::ok ? position : 0;
}

void write_blanks(console& con, std::size_t count) { con.write_text(std::string(count, ' ')); }

void beep(console& con) {
  con.tone_on(554);
  con.delay_ms(25);
  con.tone_off();
  con.delay_ms(25);
  con.tone_on(415);
  con.delay_ms(50);
  con.tone_off();
}

void draw_frame(console& con) {
  con.screen_clear();
  con.set_text_attribute(attribute_inverse);
  con.cursor_goto(5, 1);
  con.write_text(banner);
  con.write_line_end();
  con.set_text_attribute(attribute_normal);
  con.cursor_goto(1, 25);
  write_blanks(con, 72);
  con.cursor_goto(12, 25);
  con.write_text(exit_footer);
}

void draw_select_footer(console& con) {
  con.cursor_goto(1, 25);
  con.write_text(select_footer);
}

// What a report adds after its two common lines, by the step that failed.
enum class failed_step : std::uint8_t { open, close, field_value, record_read };

struct report_path {
  int column;  // of the line on row 16; 0 when there is none
  std::string_view line;
  bool names_field;  // the field name follows on row 18
  int pause_ms;
};

constexpr std::array<report_path, 4> report_paths = {{
    {30, " Program terminating.", false, 0},
    {0, "", false, 3000},
    {26, "Values Not Trawled From Buffer !", true, 3000},
    {26, " - Can`t Get Record! ", false, 3000},
}};

void report_file_error(trawl_state& s, tk_status code, failed_step step,
                       std::string_view field_name = {}) {
  console& con = s.con;
  const report_path& path = report_paths[static_cast<std::size_t>(step)];
  con.cursor_goto(25, 12);
  beep(con);
  con.write_text(" ERROR WITH FILE ");
  con.write_text(s.table_name);
  con.write_text(".");
  con.cursor_goto(34, 14);
  con.write_text(" Error #");
  con.write_integer(tk_code(code), 3);
  con.write_text(".");
  if (path.column != 0) {
    con.cursor_goto(path.column, 16);
    con.write_text(path.line);
  }
  if (path.names_field) {
    con.cursor_goto(28, 18);
    con.write_text("Field Name: ");
    con.write_text(field_name, 10);
    con.write_text(".");
  }
  if (path.pause_ms != 0) con.delay_ms(path.pause_ms);
}

// False when the table could not be opened; the program has then ended.
bool open_keyword_table(trawl_state& s) {
  s.table_name = keyword_table::file_name;
  const tk_status status = tk_open(s.table_name, table_open_mode, s.keyword_table);
  tk_last_status = status;
  if (status != tk_status::ok) {
    // The report stays on the screen after the program has ended.
    report_file_error(s, status, failed_step::open);
    s.con.end_program(failure_exit_code);
    return false;
  }
  if (!take_record_buffer(s)) {
    tk_last_status = tk_status::no_memory;
    report_file_error(s, tk_status::no_memory, failed_step::open);
    // The report is the memory's; the table was only read.
    static_cast<void>(tk_close(s.keyword_table));
    s.con.end_program(failure_exit_code);
    return false;
  }
  tk_code_page page = tk_code_page::none;
  if (tk_table_code_page(s.keyword_table, page) != tk_status::ok) page = tk_code_page::none;
  s.text.emplace(page);
  return true;
}

// False when the close failed; the report has been shown.
bool close_keyword_table(trawl_state& s) {
  const tk_status status = tk_close(s.keyword_table);
  tk_last_status = status;
  s.con.delay_ms(500);
  if (status != tk_status::ok) {
    report_file_error(s, status, failed_step::close);
  }
  return status == tk_status::ok;
}

void ask_key_words(trawl_state& s) {
  console& con = s.con;
  draw_frame(con);
  s.key_count = 0;
  for (shown_text& word : s.key_words) word.clear();
  for (std::size_t i = 0; i < key_fields; ++i) {
    if (i == 0) {
      con.cursor_goto(20, 3);
    } else {
      con.cursor_goto(1, static_cast<int>(3 + i));
    }
    con.write_text(prompts[i]);
    s.key_words[i] = con.read_line(key_characters);
    if (s.key_words[i].empty()) return;
    s.key_count = static_cast<std::uint8_t>(i + 1);
  }
}

void draw_match_line(console& con, int n, const match_entry& entry) {
  con.cursor_goto(1, n + first_list_row - 1);
  // One blank fewer from 10 on keeps "=>" in columns 9 and 10.
  std::string line = n < 10 ? "Match: " : "Match:";
  line += std::to_string(n);
  line += "=> ";
  line += entry.file_name.text;
  for (const shown_text& key : entry.keys) {
    line += ", ";
    line += key;
  }
  // Wide characters could take the line past its row and over the next.
  con.write_text(console_layer::fitted_text(line, console::columns));
}

// A field the table lacks is lacking in every record: its report comes once
// a scan, at the first record, and the field then reads as empty. Reported
// for every record, it would cost three seconds a record.
void copy_field_values(trawl_state& s) {
  for (std::size_t i = 0; i < table_fields; ++i) {
    if (s.field_missing[i]) {
      s.field_values[i].clear();
      continue;
    }
    char type = '\0';
    // Straight into the value, cut to 80; a failure leaves it as it was.
    const tk_status status =
        tk_get_field(s.keyword_table, s.field_names[i], type, s.record_buffer, s.field_values[i]);
    tk_last_status = status;
    if (status != tk_status::ok) {
      report_file_error(s, status, failed_step::field_value, s.field_names[i]);
      s.field_missing[i] = status == tk_status::not_found;
    }
  }
}

// True when the record is active and its values were loaded. status is
// the read's.
bool read_scan_record(trawl_state& s, tk_status& status) {
  std::int16_t deletion_flag = -1;
  status = tk_read_record(s.keyword_table, s.record_number, s.record_buffer, deletion_flag);
  tk_last_status = status;
  if (status != tk_status::ok) report_file_error(s, status, failed_step::record_read);
  // A refused read leaves a zero-filled buffer, whose flag is -1.
  if (deletion_flag != 0) return false;
  copy_field_values(s);
  return true;
}

// The record to read after record_number, or 0 when the scan is to end.
// A damaged header may claim far more records than the file holds, and
// every record that cannot be read costs a report and a pause: one for each
// record of a count of millions would keep the scan busy for days. So a
// stretch of records lying wholly outside the file costs one report, and
// the scan goes on at the next record that can lie inside it, or ends when
// no later record can. Records within the file are read one by one.
double next_record_number(const trawl_state& s, tk_status status) {
  const std::int64_t first = s.first_record_at;
  const std::int64_t step = s.record_step;
  // A record length of 0 puts every record where the first one is, and one
  // taken as negative runs them backwards over the header: neither holds a
  // row of records, and reading on would read the same bytes again.
  if (step <= 0) return 0;
  const std::int64_t position = record_position(s.keyword_table, s.record_number);
  if (position < 0) {
    // Before the start, where the library refuses to go; the first record
    // beginning at 0 or later is the next that can be read.
    return static_cast<double>((-first + step - 1) / step + 1);
  }
  // Not one byte delivered: the record begins at or past the end of the
  // file, and so does every later one. A record cut short whose bytes all
  // happen to be zero looks the same, but it is the last one the file can
  // hold anyway.
  const bool nothing_delivered =
      std::all_of(s.record_buffer.begin(), s.record_buffer.end(),
                  [](std::uint8_t byte) { return byte == 0; });
  if (status == tk_status::short_read && nothing_delivered) return 0;
  return s.record_number + 1.0;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void prepare_key_words(trawl_state& s) {
  s.key_matchers.clear();
  for (std::size_t i = 0; i < s.key_count; ++i) {
    s.key_matchers.emplace_back(s.key_words[i], *s.text);
  }
}

shown_text shown_value(trawl_state& s, std::size_t field) {
  field_text(bytes_of(s.field_values[field]), s.text->page(), s.decoded);
  return shown_text(s.decoded);
}

// Compares the values as they stand, so that only what is shown is
// decoded.
bool match_record(trawl_state& s) {
  for (std::size_t i = 0; i < s.key_count; ++i) {
    const std::string_view value = s.field_values[first_key_field + i];
    if (!s.key_matchers[i].matches(bytes_of(value), s.decoded)) return false;
  }
  s.current_file.bytes = without_trailing_blanks(bytes_of(s.field_values[file_name_field]));
  s.current_file.text = shown_value(s, file_name_field);
  return true;
}

void show_too_many_matches(console& con) {
  con.cursor_goto(1, 25);
  write_blanks(con, 72);
  con.cursor_goto(22, 25);
  beep(con);
  con.set_text_attribute(attribute_inverse);
  con.write_text("  MORE THAN 20 MATCHES FOUND!  ");
  con.delay_ms(4000);
  con.set_text_attribute(attribute_normal);
  con.cursor_goto(22, 25);
  write_blanks(con, 31);
}

void show_no_matches(trawl_state& s) {
  console& con = s.con;
  con.set_text_attribute(attribute_inverse);
  con.cursor_goto(18, 12);
  beep(con);
  con.write_text(" NO MATCHES FOUND IN ");
  con.write_text(s.table_name);
  con.write_text(".");
  con.delay_ms(2000);
  con.set_text_attribute(attribute_normal);
  con.cursor_goto(18, 12);
  write_blanks(con, 35);
}

void draw_double_line(console& con) {
  con.cursor_goto(1, 4);
  std::string rule;
  for (int i = 0; i < console::columns; ++i) rule += double_line;
  con.write_text(rule);
  con.write_line_end();
}

void scan_table(trawl_state& s) {
  console& con = s.con;
  std::int16_t count = 0;
  s.record_number = 1.0;
  s.first_record_at = record_position(s.keyword_table, 1);
  s.record_step = record_position(s.keyword_table, 2) - s.first_record_at;
  s.field_missing.fill(false);
  const std::int32_t record_count = header_record_count(s.keyword_table);
  prepare_key_words(s);

  for (int row = 3; row <= 6; ++row) {
    con.cursor_goto(1, row);
    write_blanks(con, 63);
  }
  con.cursor_goto(1, 3);
  con.write_text("Total Records being scanned are ");
  con.write_integer(record_count);
  con.write_text(".");
  con.write_line_end();
  draw_double_line(con);

  while (s.record_number >= 1 && s.record_number <= record_count) {
    bool matched = false;
    tk_status status = tk_status::ok;
    if (read_scan_record(s, status)) matched = match_record(s);
    s.record_number = next_record_number(s, status);
    if (!matched) continue;
    if (count == max_matches) {
      show_too_many_matches(con);
      break;
    }
    ++count;
    match_entry& entry = s.match_list[static_cast<std::size_t>(count - 1)];
    entry.file_name = s.current_file;
    for (std::size_t k = 0; k < key_fields; ++k) {
      entry.keys[k] = shown_value(s, first_key_field + k);
    }
    draw_match_line(con, count, entry);
  }

  // Counted, not told by the last file name: a match whose FILENAME is
  // blank is still a match.
  s.match_count = static_cast<std::uint8_t>(count);
  if (s.match_count == 0) show_no_matches(s);
}

// Leaves current_file naming the line drawn, so after the highlighted line
// it names the file to view.
void draw_list_line(trawl_state& s, std::uint8_t n) {
  const match_entry& entry = s.match_list[static_cast<std::size_t>(n - 1)];
  s.current_file = entry.file_name;
  draw_match_line(s.con, n, entry);
}

void draw_list_screen(trawl_state& s) {
  console& con = s.con;
  con.cursor_goto(1, 3);
  con.write_text("Total Records scanned were ");
  con.write_integer(header_record_count(s.keyword_table));
  con.write_text(".");
  con.write_text("   Total Matches found were ");
  con.write_integer(s.match_count);
  con.write_text(".");
  con.write_line_end();
  draw_double_line(con);
  for (std::uint8_t n = 1; n <= s.match_count; ++n) draw_list_line(s, n);
}

// The line an extended key moves the highlight to; the same line when the
// key does nothing there.
std::uint8_t moved_line(std::uint8_t code, std::uint8_t line, std::uint8_t last) {
  switch (code) {
    case extended_key::home:
      return 1;
    case extended_key::up:
    case extended_key::page_up:
      return line > 1 ? static_cast<std::uint8_t>(line - 1) : line;
    case extended_key::end:
      return last;
    case extended_key::down:
    case extended_key::page_down:
      return line < last ? static_cast<std::uint8_t>(line + 1) : line;
    default:
      return line;
  }
}

void highlight_list_line(trawl_state& s) {
  s.con.set_text_attribute(attribute_inverse);
  draw_list_line(s, s.selected_line);
  s.con.set_text_attribute(attribute_normal);
}

// Returns whether Esc ended the loop; otherwise Enter did.
bool run_key_loop(trawl_state& s) {
  console& con = s.con;
  bool escaped = false;
  std::uint8_t key = 0;
  while (key != key_enter) {
    highlight_list_line(s);
    key = con.read_key();
    if (key == key_escape) {
      escaped = true;
      key = key_enter;
    }
    if (key == 0) {
      key = con.read_key();
      const std::uint8_t line = moved_line(key, s.selected_line, s.match_count);
      if (line != s.selected_line) {
        draw_list_line(s, s.selected_line);
        s.selected_line = line;
        highlight_list_line(s);
      }
    }
  }
  return escaped;
}

// The viewer: PAGER.COM of the working directory, found as a table is; else
// the one installed with trawl, in ../share/trawl beside its bin directory,
// or beside trawl itself in the build tree. Never a program from the search
// path. With none there, the run reports that PAGER.COM is missing.
std::string viewer_path(const trawl_state& s) {
  std::string found;
  if (tk_find_file(s.viewer_name, found) == tk_status::ok) return found;
  if (!s.program_directory.empty()) {
    for (const std::string_view place : {"/../share/trawl/", "/"}) {
      const std::string candidate = s.program_directory + std::string(place) + "PAGER.COM";
      if (tk_find_file(candidate, found) == tk_status::ok) return found;
    }
  }
  return std::string(s.viewer_name);
}

// The name the viewer is given: the table's bytes, or else the name's text
// (a name stored in a DOS code page, for a file copied to Linux with a
// UTF-8 name), each as the file it finds ignoring case; the bytes when
// neither finds one.
std::string viewed_name(const trawl_state& s) {
  std::string found;
  const file_name_text& name = s.current_file;
  if (tk_find_file(name.bytes, found) == tk_status::ok) return found;
  if (name.text != name.bytes.view() && tk_find_file(name.text, found) == tk_status::ok) {
    return found;
  }
  return name.bytes.str();
}

// A name beginning with "-" would reach the viewer as an option, and the
// file could never be shown: the same file by a path that cannot be one.
std::string viewer_argument(std::string name) {
  if (name.starts_with('-')) name.insert(0, "./");
  return name;
}

void select_and_view(trawl_state& s) {
  console& con = s.con;
  s.selected_line = 0;
  con.cursor_goto(1, 25);
  write_blanks(con, 72);
  draw_select_footer(con);

  do {
    ++s.selected_line;
    draw_list_screen(s);
    if (run_key_loop(s)) {
      s.selected_line = s.match_count;
    } else if (!s.current_file.empty()) {  // a line without a file name shows nothing
      con.swap_vectors();
      con.flush_keyboard_buffer();
      con.run_program(viewer_path(s), viewer_argument(viewed_name(s)));
      con.swap_vectors();
    }
    draw_frame(con);
    draw_select_footer(con);
  } while (s.selected_line != s.match_count);

  s.current_file.clear();
  con.screen_clear();
  if (con.last_run_error() != 0) {
    con.write_text("Dos error #");
    con.write_integer(con.last_run_error());
    con.write_line_end();
    con.write_text("Couldn't find the PAGER program");
    con.write_line_end();
  }
  con.write_line_end();
  // Long enough to be read, as the other reports are, before the key-word
  // screen replaces it.
  if (con.last_run_error() != 0) con.delay_ms(viewer_report_pause_ms);
}

}  // namespace

int run_trawl(console& con, std::string_view program_directory) {
  trawl_state s(con, program_directory);
  con.set_text_attribute(attribute_normal);
  const tk_file_mode table_mode(table_file_mode);
  if (!open_keyword_table(s)) return failure_exit_code;
  std::copy(keyword_table::field_names.begin(), keyword_table::field_names.end(),
            s.field_names.begin());
  s.viewer_name = "PAGER.COM";
  s.current_file.clear();

  do {
    ask_key_words(s);
    if (!s.key_words[0].empty()) {
      scan_table(s);
      if (s.match_count > 0) select_and_view(s);
    }
  } while (!s.key_words[0].empty());

  const int exit_code = close_keyword_table(s) ? normal_exit : failure_exit_code;
  con.screen_clear();
  con.end_program(exit_code);
  return exit_code;
}
