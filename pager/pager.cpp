#include "pager/pager.h"

#include <algorithm>
#include <array>
#include <string>

#include "console/console.h"
#include "console/cp437.h"
#include "console/text.h"
#include "tablelib/text.h"

namespace {

constexpr int text_rows = console::rows - 1;  // row 25 is the status line
constexpr int tab_width = 8;
static_assert(console::columns % tab_width == 0, "a tab must never straddle a wrapped row");
// A write into the last cell of the screen would move the cursor past it and
// scroll; the status line stops one column short.
constexpr int status_width = console::columns - 1;

// One screen row of the file: where its bytes begin and the file line it
// belongs to (from 1). A wrapped line has several rows.
struct screen_row {
  std::uint32_t begin = 0;
  std::uint32_t line = 0;
};

bool is_line_end(std::span<const std::uint8_t> bytes, std::size_t i) {
  return bytes[i] == '\n' || (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n');
}

std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A file is shown as the table library reads a value without a code page:
// as UTF-8 when it is valid UTF-8 holding a character of more than one
// byte, otherwise as code page 437, byte by byte (ASCII looks the same
// either way).
struct file_text {
  std::span<const std::uint8_t> bytes;
  bool utf8 = false;
};

// One character of the file at byte i (not a line end): its bytes, the
// columns it takes at `column`, and what the console is given for it.
struct file_character {
  std::size_t length = 1;
  int width = 1;
  std::string_view text;
};

file_character character_at(const file_text& file, std::size_t i, int column) {
  const std::uint8_t byte = file.bytes[i];
  if (byte == '\t') return {1, tab_width - column % tab_width, {}};
  if (!file.utf8) return {1, 1, console_layer::cp437_to_utf8(byte)};
  const std::string_view rest = text_of(file.bytes).substr(i);
  std::size_t length = 0;
  const console_layer::glyph g = console_layer::next_glyph(rest, length);
  return {length, g.width, rest.substr(0, length)};
}

// Where every screen row begins. 80 is a multiple of the tab width, so a tab
// never straddles a wrap and each row can be drawn from its first byte alone;
// a wide character that does not fit goes to the next row, and a mark stays
// with the character before it.
std::vector<screen_row> index_rows(const file_text& file, std::uint32_t& line_count) {
  std::vector<screen_row> rows;
  line_count = 0;
  bool row_open = false;
  int column = 0;
  std::uint32_t line = 1;
  for (std::size_t i = 0; i < file.bytes.size();) {
    const bool line_end = is_line_end(file.bytes, i);
    file_character c = line_end ? file_character{1, 0, {}} : character_at(file, i, column);
    if (!row_open || column + c.width > console::columns) {
      rows.push_back({static_cast<std::uint32_t>(i), line});
      row_open = true;
      column = 0;
      if (!line_end) c = character_at(file, i, column);
    }
    if (file.bytes[i] == '\n') {
      line_count = line++;
      row_open = false;
    }
    column += c.width;
    i += c.length;
  }
  if (row_open) line_count = line;  // a last line without "\n"
  return rows;
}

// The 80 columns of the row that begins at byte begin, blank-padded.
std::string row_cells(const file_text& file, std::uint32_t begin) {
  std::string cells;
  int column = 0;
  for (std::size_t i = begin; i < file.bytes.size() && !is_line_end(file.bytes, i);) {
    const file_character c = character_at(file, i, column);
    if (column + c.width > console::columns) break;
    if (file.bytes[i] == '\t') {
      cells.append(static_cast<std::size_t>(c.width), ' ');
    } else if (c.width > 0 || column > 0) {
      // A mark at the start of a line has nothing to join, and on the
      // screen it would join the row above.
      cells += c.text;
    }
    column += c.width;
    i += c.length;
  }
  cells.append(static_cast<std::size_t>(console::columns - column), ' ');
  return cells;
}

std::string status_text(std::string_view file_name, const std::vector<screen_row>& rows,
                        std::size_t top, std::uint32_t line_count) {
  std::string position;
  if (rows.empty()) {
    position = "empty file";
  } else {
    const std::size_t last = std::min(top + text_rows, rows.size()) - 1;
    position = "Lines " + std::to_string(rows[top].line) + "-" + std::to_string(rows[last].line) +
               " of " + std::to_string(line_count);
  }
  const std::string right = position + "   Esc or Q leaves ";
  const std::size_t room = status_width - right.size() - 2;  // a blank before and after the name
  std::string text(1, ' ');
  text.append(console_layer::fitted_text(file_name, room));
  text.push_back(' ');
  const std::size_t taken = console_layer::text_columns(text);
  text.append(status_width - right.size() - taken, ' ');
  return text + right;
}

void draw_page(console& con, const file_text& file, const std::vector<screen_row>& rows, std::size_t top, std::string_view file_name,
               std::uint32_t line_count) {
  for (int r = 0; r < text_rows; ++r) {
    const std::size_t k = top + static_cast<std::size_t>(r);
    con.cursor_goto(1, r + 1);
    con.write_text(k < rows.size() ? row_cells(file, rows[k].begin)
                                   : std::string(console::columns, ' '));
  }
  con.cursor_goto(1, console::rows);
  con.set_text_attribute(attribute_inverse);
  con.write_text(status_text(file_name, rows, top, line_count));
  con.set_text_attribute(attribute_normal);
}

// The new top row for a key, or top itself for a key that does nothing.
std::size_t moved_top(console& con, std::uint8_t key, std::size_t top, std::size_t last_top) {
  constexpr std::size_t page = text_rows;
  if (key == ' ') return std::min(top + page, last_top);
  if (key != 0) return top;
  switch (con.read_key()) {
    case extended_key::home:
      return 0;
    case extended_key::end:
      return last_top;
    case extended_key::up:
      return top > 0 ? top - 1 : 0;
    case extended_key::down:
      return std::min(top + 1, last_top);
    case extended_key::page_up:
      return top > page ? top - page : 0;
    case extended_key::page_down:
      return std::min(top + page, last_top);
    default:
      return top;
  }
}

bool leaves(std::uint8_t key) { return key == key_escape || key == 'q' || key == 'Q'; }

void view(console& con, std::span<const std::uint8_t> bytes, std::string_view file_name) {
  file_text file{bytes, tk_value_code_page(bytes, tk_code_page::none) == tk_code_page::utf8};
  if (file.utf8) {
    // A byte order mark is no text, and neither is a character cut at the
    // end of the file: the rest is all valid UTF-8.
    if (text_of(bytes).starts_with("\xEF\xBB\xBF")) file.bytes = file.bytes.subspan(3);
    if (!console_layer::is_utf8(text_of(file.bytes))) {
      std::size_t end = file.bytes.size();
      while (end > 0 && (file.bytes[end - 1] & 0xC0) == 0x80) --end;
      file.bytes = file.bytes.first(end > 0 ? end - 1 : 0);
    }
  }
  std::uint32_t line_count = 0;
  const std::vector<screen_row> rows = index_rows(file, line_count);
  // The last page is always a full one, so End and the clamps never leave the
  // screen half empty.
  const std::size_t last_top = rows.size() > text_rows ? rows.size() - text_rows : 0;
  std::size_t top = 0;
  con.screen_clear();
  draw_page(con, file, rows, top, file_name, line_count);
  for (;;) {
    const std::uint8_t key = con.read_key();
    if (leaves(key)) return;
    const std::size_t next = moved_top(con, key, top, last_top);
    if (next != top) {
      top = next;
      draw_page(con, file, rows, top, file_name, line_count);
    }
  }
}

constexpr std::array<std::string_view, 7> reasons = {
    "",
    "there is no such file.",
    "it is a directory.",
    "permission denied.",
    "it is not a regular file.",
    "it is larger than 8 MB.",
    "it could not be read.",
};

std::string_view reason_text(read_result result) {
  const auto k = static_cast<std::size_t>(result);
  return k < reasons.size() ? reasons[k] : reasons.back();
}

void wait_for_key(console& con) {
  con.write_line_end();
  con.write_text("Press any key to return.");
  // An extended key comes as two codes; take both so none is left over.
  if (con.read_key() == 0) con.read_key();
}

// A blank screen for whatever comes next: trawl redraws its own anyway, and a
// shell's prompt starts at the top.
int finish(console& con) {
  con.screen_clear();
  con.end_program(0);
  return 0;
}

}  // namespace

int run_pager(console& con, std::string_view file_name, text_reader& reader) {
  std::vector<std::uint8_t> bytes;
  read_result result = reader.read_file(file_name, bytes);
  // Whatever the reader, the row index counts bytes in 32 bits.
  if (result == read_result::ok && bytes.size() > pager_max_file_size) {
    result = read_result::too_large;
  }
  if (result == read_result::ok) {
    view(con, bytes, file_name);
  } else {
    con.screen_clear();
    con.write_text("Cannot show ");
    con.write_text(file_name);
    con.write_text(": ");
    con.write_text(reason_text(result));
    con.write_line_end();
    wait_for_key(con);
  }
  return finish(con);
}

int run_pager_command(console& con, std::span<const std::string_view> arguments,
                      text_reader& reader) {
  if (arguments.size() == 1) return run_pager(con, arguments[0], reader);
  con.screen_clear();
  con.write_text("Usage: PAGER.COM FILE");
  con.write_line_end();
  con.write_text("Shows one text file, named as the only argument.");
  con.write_line_end();
  wait_for_key(con);
  return finish(con);
}
