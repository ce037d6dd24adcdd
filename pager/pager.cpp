#include "pager/pager.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/release.h"
#include "console/screen_text.h"
#include "text/text.h"

namespace {

constexpr int tab_width = 8;

// One screen row of the file: where its bytes begin and the file line it
// belongs to (from 1). A wrapped line has several rows.
struct screen_row {
  std::uint32_t begin = 0;
  std::uint32_t line = 0;
};

bool is_line_end(std::span<const std::uint8_t> bytes, std::size_t i) {
  return bytes[i] == '\n' || (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n');
}

// A file is shown as a table's value without a code page is read:
// as UTF-8 when it is valid UTF-8 holding a character of more than one
// byte, otherwise as code page 437, byte by byte (ASCII looks the same
// either way).
struct file_text {
  std::span<const std::uint8_t> bytes;
  bool utf8 = false;
};

// One character of the file at byte i (not a line end): its bytes, its code
// point, the columns it takes at `column` of a row `width` wide, and what
// the console is given for it. A tab goes to the next stop, or to the end of
// the row when the stop lies past it.
struct file_character {
  std::size_t length = 1;
  char32_t code_point = U' ';
  int width = 1;
  std::string_view text;
};

file_character character_at(const file_text& file, std::size_t i, int column, int width) {
  const std::uint8_t byte = file.bytes[i];
  if (byte == '\t') {
    return {1, U'\t', std::max(std::min(tab_width - column % tab_width, width - column), 1), {}};
  }
  if (!file.utf8) {
    return {1, text::cp437_to_unicode(byte), 1, text::cp437_to_utf8(byte)};
  }
  const std::string_view rest = text::as_chars(file.bytes).substr(i);
  std::size_t length = 0;
  const console_layer::glyph g = console_layer::next_glyph(rest, length);
  const text::utf8_step step = text::decode_utf8(rest);
  const char32_t code_point = step.kind == text::utf8_kind::valid ? step.code_point : byte;
  return {length, code_point, g.width, rest.substr(0, length)};
}

// Calls row(begin, line) for every screen row of a screen `width` wide, in
// order, and gives the number of lines. Each row can be drawn from its first
// byte alone: tab stops count from the row's start, as the terminal's do; a
// wide character that does not fit goes to the next row, and a mark stays
// with the character before it.
template <class Row>
std::uint32_t for_each_row(const file_text& file, int width, Row row) {
  std::uint32_t line_count = 0;
  bool row_open = false;
  int column = 0;
  std::uint32_t line = 1;
  for (std::size_t i = 0; i < file.bytes.size();) {
    const bool line_end = is_line_end(file.bytes, i);
    file_character c = line_end ? file_character{1, U'\n', 0, {}}
                                : character_at(file, i, column, width);
    if (!row_open || column + c.width > width) {
      row(static_cast<std::uint32_t>(i), line);
      row_open = true;
      column = 0;
      if (!line_end) c = character_at(file, i, column, width);
    }
    if (file.bytes[i] == '\n') {
      line_count = line++;
      row_open = false;
    }
    column += c.width;
    i += c.length;
  }
  if (row_open) line_count = line;  // a last line without "\n"
  return line_count;
}

// The rows of the file on a screen of one width.
struct layout {
  nothrow_array<screen_row> rows;
  std::uint32_t line_count = 0;
  int width = 0;
};

// False when the memory for the rows is not there.
bool lay_out(const file_text& file, int width, text_reader& memory, layout& out) {
  std::size_t count = 0;
  static_cast<void>(for_each_row(file, width, [&](std::uint32_t, std::uint32_t) { ++count; }));
  if (!memory.has_room(count * sizeof(screen_row)) || !out.rows.allocate(count)) return false;
  std::size_t k = 0;
  out.line_count = for_each_row(file, width, [&](std::uint32_t begin, std::uint32_t line) {
    out.rows[k++] = {begin, line};
  });
  out.width = width;
  return true;
}

// The row that holds byte `at`.
std::size_t row_holding(const layout& lay, std::size_t at) {
  const std::span<const screen_row> rows = lay.rows.span();
  const auto after = std::upper_bound(rows.begin(), rows.end(), at,
                                      [](std::size_t b, const screen_row& r) { return b < r.begin; });
  return after == rows.begin() ? 0 : static_cast<std::size_t>(after - rows.begin()) - 1;
}

// Letters of the alphabets code page 437 holds, small; anything else as it
// is. For the search's ignoring of case.
char32_t small_letter(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + (U'a' - U'A');
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;  // Latin-1
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;  // Cyrillic
  return c;
}

// A text searched for: its characters, and whether case counts (smart
// case: only when the typed text holds a capital letter).
struct pattern {
  std::u32string characters;
  bool exact = false;
};

pattern make_pattern(std::u32string typed) {
  pattern p{std::move(typed), false};
  for (const char32_t c : p.characters) p.exact = p.exact || small_letter(c) != c;
  if (!p.exact) {
    for (char32_t& c : p.characters) c = small_letter(c);
  }
  return p;
}

// The bytes a hit of the pattern takes at byte i, or 0 for none; a hit
// never crosses a line end.
std::size_t hit_length(const file_text& file, const pattern& p, std::size_t i) {
  std::size_t at = i;
  for (const char32_t wanted : p.characters) {
    if (at >= file.bytes.size() || is_line_end(file.bytes, at)) return 0;
    const file_character c = character_at(file, at, 0, tab_width);
    const char32_t got = p.exact ? c.code_point : small_letter(c.code_point);
    if (got != wanted) return 0;
    at += c.length;
  }
  return at - i;
}

// The first byte of the character at or after byte i.
std::size_t character_start(const file_text& file, std::size_t i) {
  if (!file.utf8) return i;
  while (i < file.bytes.size() && text::is_utf8_continuation(file.bytes[i])) ++i;
  return i;
}

struct hit {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Calls found(hit) for every hit that begins in [from, to), in order, until
// it returns false.
template <class Found>
void for_each_hit(const file_text& file, const pattern& p, std::size_t from, std::size_t to,
                  Found found) {
  if (p.characters.empty()) return;
  to = std::min(to, file.bytes.size());
  for (std::size_t i = character_start(file, from); i < to;) {
    if (const std::size_t length = hit_length(file, p, i); length > 0) {
      if (!found(hit{i, i + length})) return;
    }
    i += character_at(file, i, 0, tab_width).length;
  }
}

class viewer {
 public:
  viewer(console& con, const file_text& file, std::string_view name, text_reader& memory)
      : con_(con), file_(file), name_(name), memory_(memory) {}

  // False when the rows could not be laid out for want of memory.
  [[nodiscard]] bool run();

 private:
  int text_rows() const { return std::max(con_.screen_rows() - 1, 0); }
  std::size_t page() const { return static_cast<std::size_t>(std::max(text_rows(), 1)); }
  // The last page is always a full one, so End and the clamps never leave
  // the screen half empty.
  std::size_t last_top() const {
    const std::size_t count = lay_.rows.size();
    return count > page() ? count - page() : 0;
  }
  // A new width lays the rows out again, keeping the top line in view.
  [[nodiscard]] bool fit_width();
  void draw();
  void draw_row(int screen_row, std::size_t k, const std::vector<hit>& hits);
  std::vector<hit> hits_shown() const;
  void draw_status();
  std::string status_text() const;
  // The key's move of the top row; false for a key that leaves.
  [[nodiscard]] bool act(std::uint8_t key);
  void move_to(std::size_t top) { top_ = std::min(top, last_top()); }
  void ask_for_pattern(bool forward);
  void search(bool forward, bool again);

  console& con_;
  const file_text& file_;
  std::string_view name_;
  text_reader& memory_;
  layout lay_;
  std::size_t top_ = 0;
  pattern pattern_;
  bool forward_ = true;
  // The hit last moved to, where n and N go on from.
  std::optional<std::size_t> current_hit_;
  std::string message_;  // on the status line until the next key
};

bool viewer::fit_width() {
  const int width = con_.screen_columns();
  if (width == lay_.width) return true;
  const std::size_t top_byte = lay_.rows.empty() ? 0 : lay_.rows[top_].begin;
  if (!lay_out(file_, width, memory_, lay_)) return false;
  top_ = lay_.rows.empty() ? 0 : row_holding(lay_, top_byte);
  move_to(top_);
  return true;
}

std::vector<hit> viewer::hits_shown() const {
  std::vector<hit> hits;
  if (pattern_.characters.empty() || lay_.rows.empty()) return hits;
  const std::size_t first = lay_.rows[top_].begin;
  const std::size_t after_last = top_ + static_cast<std::size_t>(text_rows()) < lay_.rows.size()
                                     ? lay_.rows[top_ + static_cast<std::size_t>(text_rows())].begin
                                     : file_.bytes.size();
  // A hit may begin before the top row, at most four bytes a character.
  std::size_t from = first;
  for (std::size_t back = 0; back < 4 * pattern_.characters.size() && from > 0; ++back) {
    if (file_.bytes[from - 1] == '\n') break;
    --from;
  }
  for_each_hit(file_, pattern_, from, after_last, [&](const hit& h) {
    if (h.end > first) hits.push_back(h);
    return true;
  });
  return hits;
}

// The row's characters from its first byte, up to the width, then blanks;
// hits in inverse.
void viewer::draw_row(int screen_row, std::size_t k, const std::vector<hit>& hits) {
  const int width = lay_.width;
  con_.cursor_goto(1, screen_row);
  if (k >= lay_.rows.size()) {
    con_.write_text(std::string(static_cast<std::size_t>(width), ' '));
    return;
  }
  std::string cells;
  bool inverse = false;
  int column = 0;
  auto set_inverse = [&](bool on) {
    if (on == inverse) return;
    con_.write_text(cells);
    cells.clear();
    con_.set_text_attribute(on ? attribute_inverse : attribute_normal);
    inverse = on;
  };
  for (std::size_t i = lay_.rows[k].begin; i < file_.bytes.size() && !is_line_end(file_.bytes, i);) {
    const file_character c = character_at(file_, i, column, width);
    if (column + c.width > width) break;
    set_inverse(std::any_of(hits.begin(), hits.end(),
                            [&](const hit& h) { return i >= h.begin && i < h.end; }));
    if (file_.bytes[i] == '\t') {
      cells.append(static_cast<std::size_t>(c.width), ' ');
    } else if (c.width > 0 || column > 0) {
      // A mark at the start of a row has nothing to join, and on the
      // screen it would join the row above.
      cells += c.text;
    }
    column += c.width;
    i += c.length;
  }
  set_inverse(false);
  cells.append(static_cast<std::size_t>(width - column), ' ');
  con_.write_text(cells);
}

std::string viewer::status_text() const {
  // A write into the last cell of the screen would move the cursor past it
  // and scroll; the status line stops one column short.
  const auto width = static_cast<std::size_t>(std::max(lay_.width - 1, 0));
  if (width == 0) return {};
  if (!message_.empty()) {
    std::string text = " " + std::string(console_layer::fitted_text(message_, width - 1));
    text.append(width - console_layer::text_columns(text), ' ');
    return text;
  }
  std::vector<std::string> rights;
  if (lay_.rows.empty()) {
    rights = {"empty file   / ? search   Esc or Q leaves ", "empty file   / ? search   Q leaves ",
              "empty file "};
  } else {
    const std::size_t last = std::min(top_ + page(), lay_.rows.size()) - 1;
    const std::uint32_t last_line = lay_.rows[last].line;
    const std::string position = "Lines " + std::to_string(lay_.rows[top_].line) + "-" +
                                 std::to_string(last_line) + " of " +
                                 std::to_string(lay_.line_count);
    const std::string percent =
        std::to_string(std::uint64_t{last_line} * 100 / std::max(lay_.line_count, 1u)) + "%";
    rights = {position + "  " + percent + "   / ? search   Esc or Q leaves ",
              position + "  " + percent + "   / ? search   Q leaves ",
              position + " " + percent + " ", position + " "};
  }
  // The richest that leaves room for a few characters of the name.
  std::string right = rights.back();
  for (const std::string& r : rights) {
    if (r.size() + 8 <= width) {
      right = r;
      break;
    }
  }
  right = std::string(console_layer::fitted_text(right, width));
  std::string text;
  if (right.size() + 2 < width) {
    text = " ";
    text.append(console_layer::fitted_text(name_, width - right.size() - 2));
    text.push_back(' ');
  }
  text.append(width - right.size() - console_layer::text_columns(text), ' ');
  return text + right;
}

void viewer::draw_status() {
  con_.cursor_goto(1, con_.screen_rows());
  con_.set_text_attribute(attribute_inverse);
  con_.write_text(status_text());
  con_.set_text_attribute(attribute_normal);
}

void viewer::draw() {
  const std::vector<hit> hits = hits_shown();
  for (int r = 0; r < text_rows(); ++r) draw_row(r + 1, top_ + static_cast<std::size_t>(r), hits);
  draw_status();
}

// The typed text, on the status line: Enter searches, Esc or an empty line
// gives up (an empty one after a search searches again).
void viewer::ask_for_pattern(bool forward) {
  std::u32string typed;
  const char32_t lead = forward ? U'/' : U'?';
  for (;;) {
    const auto width = static_cast<std::size_t>(std::max(lay_.width - 1, 0));
    std::string shown;
    text::append_utf8(shown, lead);
    for (const char32_t c : typed) text::append_utf8(shown, c);
    // The end of a long text stays in sight.
    while (console_layer::text_columns(shown) > width && shown.size() > 1) {
      std::size_t length = 0;
      static_cast<void>(console_layer::next_glyph(std::string_view(shown).substr(1), length));
      shown.erase(1, length);
    }
    const std::size_t taken = std::min(width, console_layer::text_columns(shown));
    shown.append(width - taken, ' ');
    con_.cursor_goto(1, con_.screen_rows());
    if (width > 0) con_.write_text(shown);
    con_.cursor_goto(static_cast<int>(std::min(taken + 1, std::max<std::size_t>(width, 1))),
                     con_.screen_rows());
    const std::uint8_t key = con_.read_key();
    if (key == 0) {
      if (con_.read_key() == extended_key::resized && fit_width()) draw();
      continue;
    }
    if (key == key_escape) break;
    if (key == key_enter) {
      if (!typed.empty()) {
        pattern_ = make_pattern(typed);
        current_hit_.reset();
      }
      forward_ = forward;
      if (!pattern_.characters.empty()) search(forward, typed.empty());
      break;
    }
    if (key == 8 || key == 127) {
      if (!typed.empty()) typed.pop_back();
    } else if (key >= 0x20) {
      typed.push_back(text::cp437_to_unicode(key));
    }
  }
}

// To the next hit in that direction: from the one last moved to, or, for a
// new search, from the top row on (forward) or from before it (backward).
void viewer::search(bool forward, bool again) {
  if (pattern_.characters.empty()) return;
  const std::size_t top_byte = lay_.rows.empty() ? 0 : lay_.rows[top_].begin;
  std::optional<std::size_t> found;
  if (forward) {
    const std::size_t from = again && current_hit_ ? *current_hit_ + 1 : top_byte;
    for_each_hit(file_, pattern_, from, file_.bytes.size(), [&](const hit& h) {
      found = h.begin;
      return false;
    });
  } else {
    const std::size_t before = again && current_hit_ ? *current_hit_ : top_byte;
    for_each_hit(file_, pattern_, 0, before, [&](const hit& h) {
      found = h.begin;
      return true;
    });
  }
  std::string typed;
  for (const char32_t c : pattern_.characters) text::append_utf8(typed, c);
  if (!found) {
    message_ = "\"" + typed + "\" not found";
    return;
  }
  current_hit_ = found;
  move_to(row_holding(lay_, *found));
}

bool viewer::act(std::uint8_t key) {
  switch (key) {
    case key_escape:
    case 'q':
    case 'Q':
      return false;
    case ' ':
      move_to(top_ + page());
      return true;
    case 'g':
      move_to(0);
      return true;
    case 'G':
      move_to(last_top());
      return true;
    case '/':
    case '?':
      ask_for_pattern(key == '/');
      return true;
    case 'n':
    case 'N':
      search(key == 'n' ? forward_ : !forward_, true);
      return true;
    case 0:
      break;
    default:
      return true;
  }
  switch (con_.read_key()) {
    case extended_key::home:
      move_to(0);
      break;
    case extended_key::end:
      move_to(last_top());
      break;
    case extended_key::up:
      move_to(top_ > 0 ? top_ - 1 : 0);
      break;
    case extended_key::down:
      move_to(top_ + 1);
      break;
    case extended_key::page_up:
      move_to(top_ > page() ? top_ - page() : 0);
      break;
    case extended_key::page_down:
      move_to(top_ + page());
      break;
    default:
      break;
  }
  return true;
}

bool viewer::run() {
  if (!fit_width()) return false;
  con_.screen_clear();
  draw();
  for (;;) {
    const std::uint8_t key = con_.read_key();
    const std::size_t top = top_;
    const std::string message = message_;
    message_.clear();
    if (!act(key)) return true;
    if (!fit_width()) return false;
    move_to(top_);  // the screen may hold more rows or fewer
    if (top_ != top || message_ != message || key == '/' || key == '?' || key == 'n' ||
        key == 'N' || key == 0) {
      draw();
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

// The lines, then a wait for a key; drawn again after a resize.
void show_until_key(console& con, const std::vector<std::string>& lines) {
  for (;;) {
    con.screen_clear();
    for (const std::string& line : lines) {
      con.write_text(line);
      con.write_line_end();
    }
    con.write_line_end();
    con.write_text("Press any key to return.");
    // An extended key comes as two codes; take both so none is left over.
    if (con.read_key() != 0) return;
    if (con.read_key() != extended_key::resized) return;
  }
}

// A blank screen for whatever comes next: trawl redraws its own anyway, and a
// shell's prompt starts at the top.
int finish(console& con, int exit_code) {
  con.screen_clear();
  con.end_program(exit_code);
  return exit_code;
}

int cannot_show(console& con, std::string_view file_name, read_result result) {
  std::string line = "Cannot show ";
  line += file_name;
  line += ": ";
  line += reason_text(result);
  show_until_key(con, {line});
  return finish(con, pager_cannot_show_exit_code);
}

}  // namespace

int run_pager(console& con, std::string_view file_name, text_reader& reader) {
  con.fill_terminal();
  nothrow_array<std::uint8_t> bytes;
  read_result result = reader.read_file(file_name, bytes);
  // Whatever the reader, the row index counts bytes in 32 bits.
  if (result == read_result::ok && bytes.size() > pager_max_file_size) {
    result = read_result::too_large;
  }
  if (result != read_result::ok) return cannot_show(con, file_name, result);
  const std::span<const std::uint8_t> all = bytes.span();
  file_text file{all, tk_value_code_page(all, tk_code_page::none) == tk_code_page::utf8};
  if (file.utf8) {
    // A byte order mark is no text, and neither is a character cut at the
    // end of the file: the rest is all valid UTF-8.
    if (text::as_chars(all).starts_with("\xEF\xBB\xBF")) file.bytes = file.bytes.subspan(3);
    std::size_t end = 0;
    while (end < file.bytes.size()) {
      const text::utf8_step step = text::decode_utf8(file.bytes.subspan(end));
      if (step.kind == text::utf8_kind::cut) break;
      end += step.length;
    }
    file.bytes = file.bytes.first(end);
  }
  viewer v(con, file, file_name, reader);
  if (!v.run()) return cannot_show(con, file_name, read_result::failed);
  return finish(con, 0);
}

int run_pager_command(console& con, std::span<const std::string_view> arguments,
                      text_reader& reader) {
  if (arguments.size() == 1) return run_pager(con, arguments[0], reader);
  con.fill_terminal();
  show_until_key(con, {"Usage: " + std::string(trawl_viewer_name) + " FILE",
                       "Shows one text file, named as the only argument."});
  return finish(con, pager_usage_exit_code);
}
