#include "trawl/trawl.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/release.h"
#include "console/screen_text.h"
#include "tablelib/fixed_text.h"
#include "tablelib/keyword_table.h"
#include "tablelib/scan.h"
#include "tablelib/tablelib.h"
#include "trawl/key_match.h"
#include "trawl/keyword_search.h"
#include "trawl/viewer_command.h"

namespace {

namespace keywords = tablelib::keyword_table;
using trawl::detail::file_name;
using trawl::detail::key_characters;
using trawl::detail::keyword_search;
using trawl::detail::search_event;

// The release number is the build's, as --version gives it.
constexpr std::string_view banner_head =
    " TEXT FILE 'TRAWL' ( text file trawl and display program ) ver ";
constexpr std::string_view banner_tail = " ";
constexpr auto banner_bytes = [] {
  std::array<char, banner_head.size() + trawl_release.size() + banner_tail.size()> bytes{};
  auto at = std::copy(banner_head.begin(), banner_head.end(), bytes.begin());
  at = std::copy(trawl_release.begin(), trawl_release.end(), at);
  std::copy(banner_tail.begin(), banner_tail.end(), at);
  return bytes;
}();
constexpr std::string_view banner(banner_bytes.data(), banner_bytes.size());
constexpr std::string_view exit_footer = "TO EXIT THE PROGRAM, JUST PRESS <RTN> ONLY! ";
constexpr std::string_view select_footer =
    "PRESS HOME, END, UP/DOWN ARROW TO SELECT: <RTN> TO VIEW: <ESC> TO EXIT!";
// Where Enter hands the name on instead: the same line, of the same width.
constexpr std::string_view pick_footer =
    "PRESS HOME, END, UP/DOWN ARROW TO SELECT: <RTN> TO PICK: <ESC> TO EXIT!";
static_assert(pick_footer.size() == select_footer.size());
constexpr std::array<std::string_view, 4> prompts = {
    "Please enter the 1st key word: ",
    "Please enter the 2nd key word, or <RTN> to start: ",
    "Please enter the 3rd key word, or <RTN> to start: ",
    "Please enter the 4th key word, or <RTN> to start: ",
};

constexpr int normal_exit = 0;
// A pick that ends with no name handed on.
constexpr int nothing_picked_exit = 1;

// Character 205 of code page 437, the double horizontal line.
constexpr std::string_view double_line = "\u2550";
constexpr int max_matches = 20;
constexpr int first_list_row = 5;  // list line n stands on row n + 4
constexpr int viewer_report_pause_ms = 3000;

constexpr std::size_t key_fields = keywords::key_count;
constexpr std::size_t table_fields = keywords::field_count;

// Twelve characters as UTF-8, at most four bytes each.
using shown_text = fixed_text<key_characters * 4>;

struct match_entry {
  // Whole: the list line shows its first twelve characters, the viewer
  // gets all of it.
  file_name name;
  std::array<shown_text, key_fields> keys;
};

struct trawl_state {
  trawl_state(console& screen, std::string_view directory, std::string* picked_name)
      : con(screen), program_directory(directory), picked(picked_name) {}

  console& con;
  // Where the running trawl lies, for the viewer installed with it.
  std::string program_directory;
  // Where a pick hands the chosen name; null when Enter runs the viewer.
  std::string* picked;
  fixed_text<255> table_name;
  tk_handle keyword_table;
  std::array<fixed_text<10>, table_fields> field_names;
  // The search of the open table.
  std::optional<keyword_search> search;
  // As typed, up to twelve characters.
  std::array<shown_text, key_fields> key_words;
  std::uint8_t key_count = 0;
  file_name current_file;
  fixed_text<12> viewer_name;
  // The build names the viewer; a longer name would be cut and not found.
  static_assert(trawl_viewer_name.size() <= decltype(viewer_name)::capacity);

  std::array<match_entry, max_matches> match_list;
  std::uint8_t match_count = 0;
  std::uint8_t selected_line = 0;
};

// How the program ends where it ends normally without a pick.
int end_code(const trawl_state& s) {
  return s.picked != nullptr ? nothing_picked_exit : normal_exit;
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

void draw_select_footer(const trawl_state& s) {
  s.con.cursor_goto(1, 25);
  s.con.write_text(s.picked != nullptr ? pick_footer : select_footer);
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
  s.table_name = keywords::file_name;
  const tk_status status = trawl::detail::open_keyword_table(s.keyword_table);
  tk_last_status = status;
  if (status != tk_status::ok) {
    // The report stays on the screen after the program has ended.
    report_file_error(s, status, failed_step::open);
    s.con.end_program(failure_exit_code);
    return false;
  }
  // A pick, for scripts, searches the records the file holds, as --list
  // does; the screen of its own keeps the header's count.
  s.search.emplace(s.keyword_table,
                   s.picked != nullptr ? tk_walk::as_held : tk_walk::as_counted);
  if (s.search->take_memory() != tk_status::ok) {
    tk_last_status = tk_status::no_memory;
    report_file_error(s, tk_status::no_memory, failed_step::open);
    // The report is the memory's; the table was only read.
    s.search.reset();
    static_cast<void>(tk_close(s.keyword_table));
    s.con.end_program(failure_exit_code);
    return false;
  }
  return true;
}

// A pick closes the table without the pause of the end, so that the name
// is handed on at once. False when the close failed; the report has been
// shown.
bool close_keyword_table(trawl_state& s, bool pause = true) {
  s.search.reset();
  const tk_status status = tk_close(s.keyword_table);
  tk_last_status = status;
  if (pause) s.con.delay_ms(500);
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
  line += console_layer::first_characters(entry.name.text, key_characters);
  for (const shown_text& key : entry.keys) {
    line += ", ";
    line += key;
  }
  // Wide characters could take the line past its row and over the next.
  con.write_text(console_layer::fitted_text(line, console::columns));
}

void show_too_many_matches(console& con) {
  con.cursor_goto(1, 25);
  write_blanks(con, 72);
  con.cursor_goto(22, 25);
  beep(con);
  con.set_text_attribute(attribute_inverse);
  const std::string notice = "  MORE THAN " + std::to_string(max_matches) + " MATCHES FOUND!  ";
  con.write_text(notice);
  con.delay_ms(4000);
  con.set_text_attribute(attribute_normal);
  con.cursor_goto(22, 25);
  write_blanks(con, notice.size());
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
  keyword_search& search = *s.search;
  std::int16_t count = 0;
  std::array<std::string_view, key_fields> words;
  std::copy(s.key_words.begin(), s.key_words.end(), words.begin());
  search.start(std::span(words).first(s.key_count));
  const std::int32_t record_count = search.record_count();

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

  std::string key;
  for (search_event event; (event = search.next()) != search_event::end;) {
    if (event == search_event::unreadable) {
      report_file_error(s, search.status(), failed_step::record_read);
      continue;
    }
    if (event == search_event::field_failed) {
      report_file_error(s, search.status(), failed_step::field_value,
                        s.field_names[search.field()]);
      continue;
    }
    search.take_file_name(s.current_file);
    if (count == max_matches) {
      show_too_many_matches(con);
      break;
    }
    ++count;
    match_entry& entry = s.match_list[static_cast<std::size_t>(count - 1)];
    entry.name = s.current_file;
    for (std::size_t k = 0; k < key_fields; ++k) {
      search.key_text(k, key);
      entry.keys[k] = key;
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
  s.current_file = entry.name;
  draw_match_line(s.con, n, entry);
}

void draw_list_screen(trawl_state& s) {
  console& con = s.con;
  con.cursor_goto(1, 3);
  con.write_text("Total Records scanned were ");
  // The count the scan took: the whole 32-bit count of the header, taken as
  // signed as the library takes it, or what a pick searched.
  con.write_integer(s.search->record_count());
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

// The viewer installed with trawl, in the viewer's directory beside
// trawl's, or beside trawl itself in the build tree. Never a program from
// the search path. With none there, the run reports that the viewer is
// missing.
std::string installed_viewer_path(const trawl_state& s) {
  std::string found;
  if (!s.program_directory.empty()) {
    const std::string installed = "/" + std::string(trawl_viewer_directory) + "/";
    for (const std::string_view place : {std::string_view(installed), std::string_view("/")}) {
      const std::string candidate = s.program_directory + std::string(place) + s.viewer_name.str();
      if (tk_find_file(candidate, found) == tk_status::ok) return found;
    }
  }
  return std::string(s.viewer_name);
}

// The name the viewer is given: the file the name names, or the bytes when
// it names none.
std::string viewed_name(const trawl_state& s) {
  std::string found;
  if (trawl::detail::find_named_file(s.current_file, found)) return found;
  return s.current_file.bytes.str();
}

// A name beginning with "-" would reach the viewer as an option, and the
// file could never be shown: the same file by a path that cannot be one.
std::string viewer_argument(std::string name) {
  if (name.starts_with('-')) name.insert(0, "./");
  return name;
}

// The viewer: the one of the working directory, found as a table is; else
// the user's own, a command line in TRAWL_VIEWER (words as a shell splits
// them, the file's name added as the last; one whose quote is never closed
// cannot be started); else the installed one.
void run_viewer(trawl_state& s, const std::string& argument) {
  console& con = s.con;
  std::string found;
  if (tk_find_file(s.viewer_name, found) == tk_status::ok) {
    con.run_program(found, argument);
    return;
  }
  const char* own = std::getenv("TRAWL_VIEWER");
  if (own != nullptr) {
    const std::optional<std::vector<std::string>> words = trawl::detail::command_words(own);
    if (!words.has_value()) {
      con.run_command({});
      return;
    }
    if (!words->empty()) {
      std::vector<std::string> command = *words;
      command.push_back(argument);
      con.run_command(command);
      return;
    }
  }
  con.run_program(installed_viewer_path(s), argument);
}

// Hands the highlighted name on and leaves the screen blank.
void pick(trawl_state& s) {
  *s.picked = trawl::detail::handed_name(s.current_file);
  // The name is picked whatever the close of a table only read says.
  static_cast<void>(close_keyword_table(s, false));
  s.con.screen_clear();
}

// True when a name was picked: the program is then to end at once.
bool select_and_view(trawl_state& s) {
  console& con = s.con;
  s.selected_line = 0;
  con.cursor_goto(1, 25);
  write_blanks(con, 72);
  draw_select_footer(s);

  do {
    ++s.selected_line;
    draw_list_screen(s);
    if (run_key_loop(s)) {
      s.selected_line = s.match_count;
    } else if (s.picked != nullptr) {
      // A blank name is nothing to hand on: the list goes on as after a
      // viewer that could not be started.
      if (!s.current_file.empty()) {
        pick(s);
        return true;
      }
    } else if (!s.current_file.empty()) {  // a line without a file name shows nothing
      con.swap_vectors();
      con.flush_keyboard_buffer();
      run_viewer(s, viewer_argument(viewed_name(s)));
      con.swap_vectors();
    }
    draw_frame(con);
    draw_select_footer(s);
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
  return false;
}

int trawl_main(trawl_state& s) {
  console& con = s.con;
  con.set_text_attribute(attribute_normal);
  if (!open_keyword_table(s)) return failure_exit_code;
  std::copy(keywords::field_names.begin(), keywords::field_names.end(),
            s.field_names.begin());
  s.viewer_name = trawl_viewer_name;
  s.current_file.clear();

  do {
    ask_key_words(s);
    if (!s.key_words[0].empty()) {
      scan_table(s);
      if (s.match_count > 0 && select_and_view(s)) return normal_exit;
    }
  } while (!s.key_words[0].empty());

  const int exit_code = close_keyword_table(s) ? end_code(s) : failure_exit_code;
  con.screen_clear();
  con.end_program(exit_code);
  return exit_code;
}

}  // namespace

int run_trawl(console& con, std::string_view program_directory) {
  trawl_state s(con, program_directory, nullptr);
  return trawl_main(s);
}

int pick_with_trawl(console& con, std::string& picked) {
  picked.clear();
  trawl_state s(con, {}, &picked);
  return trawl_main(s);
}
