/*
 * Runs the viewer as a loop: a key code is read, the key map makes a command of it, act() carries
 * it out and the screen is drawn again. The state that moves is the top row, with the layout, the
 * pattern and a message beside it; the other rows, the matches and the position are worked out
 * from these at each draw. Rows belong to one layout, so whatever changes the width, the chopping
 * or the file lays out first and then finds the top row again by its byte offset.
 */
#include "pager/viewer.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen_text.h"
#include "pager/help_text.h"
#include "pager/key_map.h"
#include "pager/line_index.h"
#include "pager/row_map.h"
#include "pager/search.h"
#include "pager/shown_text.h"
#include "pager/status_line.h"
#include "text/utf8.h"

namespace pager {

namespace {

// A file this small is counted through at the open, so that its line
// count shows at once; a larger one is counted as far as the viewer goes.
constexpr std::uint64_t counted_at_open = std::uint64_t{16} << 20;
// How much of a file's start decides how it is shown.
constexpr std::size_t form_sample = std::size_t{8} << 20;
// How often a followed file is looked at.
constexpr int follow_poll_ms = 200;

constexpr char32_t key_ctrl_r = 18;
constexpr char32_t key_ctrl_u = 21;

// The file and what the viewer knows of its lines, built again when the
// file is read again.
struct shown_file {
  // Stays the first member: the others are built from *source, and members are built in the order
  // they are declared.
  std::unique_ptr<byte_source> source;
  line_index lines;
  row_map rows;
  searcher search;

  shown_file(std::unique_ptr<byte_source> s, text_form form)
      : source(std::move(s)), lines(*source), rows(*source, lines, form), search(*source, rows) {
    lines.count_if_within(counted_at_open);
  }
};

// Samples the start through a window of its own, since the form must be known before the row map
// can be built.
text_form form_of_source(byte_source& source) {
  file_window window(source, form_sample);
  return form_of(window.at(0, form_sample));
}

// Holds the state of one viewing. The file's source, index, rows and search sit together behind
// one pointer, so that reading the file again replaces them all at once.
class viewer {
 public:
  viewer(console& con, std::unique_ptr<byte_source> source, std::string_view name,
         text_reader* reader)
      : con_(con), name_(name), reader_(reader) {
    // Taken while the source is still here; the next line moves it away.
    const text_form form = form_of_source(*source);
    file_ = std::make_unique<shown_file>(std::move(source), form);
  }

  void run();

 private:
  int text_rows() const { return std::max(con_.screen_rows() - 1, 0); }
  // At least 1 even on a screen with no text rows, so that page() - 1 in move_to cannot wrap and a
  // screen move still goes somewhere.
  std::uint64_t page() const { return static_cast<std::uint64_t>(std::max(text_rows(), 1)); }
  int width() const { return std::max(con_.screen_columns(), 1); }
  row_map& rows() { return file_->rows; }

  void lay_out() { rows().lay_out(width(), chop_); }
  // The top row, and no further on than leaves a full last screen.
  void move_to(std::optional<row> r);
  void forward(std::uint64_t n);
  void back(std::uint64_t n);
  std::vector<std::optional<row>> rows_shown();
  screen_position position(const std::vector<std::optional<row>>& shown);
  void draw(bool clear = false);
  void draw_row(int screen_row, const std::optional<row>& r, const std::vector<match>& hits);
  std::vector<match> hits_shown(const std::vector<std::optional<row>>& shown);

  // False when the key leaves.
  bool act(const key_command& k);
  void ask_for_pattern(bool forward);
  void search(bool forward, bool again);
  void say_not_found();
  void follow();
  void read_again();
  void show_help();
  // The name, the lines, the byte and the percent, as a message.
  void tell_where();

  console& con_;
  // Not a copy: the caller's name has to live as long as the viewer does.
  std::string_view name_;
  text_reader* reader_;
  std::unique_ptr<shown_file> file_;
  key_map keys_;
  // Empty when the file has no rows; moves and searches then do nothing.
  std::optional<row> top_;
  bool chop_ = false;
  int shift_ = 0;  // columns cut from the left of chopped lines
  std::optional<pattern> pattern_;
  // The direction of the last search asked for; the next-match command follows it, the
  // previous-match command goes against it.
  bool forward_ = true;
  std::string message_;  // on the status line until the next key
};

void viewer::move_to(std::optional<row> r) {
  if (!r) r = rows().first();
  if (!r) {
    top_.reset();
    return;
  }
  // Count the rows after it, up to a screen's worth, then step back by
  // what is missing.
  std::uint64_t after = 0;
  std::optional<row> k = r;
  while (after + 1 < page()) {
    k = rows().next(*k);
    if (!k) break;
    ++after;
  }
  // With 24 text rows and only 2 rows after the one asked for, 21 are missing and the top goes
  // back by 21. A file shorter than the screen runs out of earlier rows and stays at its first.
  for (std::uint64_t missing = page() - 1 - after; missing > 0; --missing) {
    const std::optional<row> p = rows().previous(*r);
    if (!p) break;
    r = p;
  }
  top_ = r;
}

// Walks row by row and stops at the last one, so a count far too large costs no more than the rows
// there are. move_to then pulls the top back to a full screen.
void viewer::forward(std::uint64_t n) {
  if (!top_) return;
  std::optional<row> r = top_;
  for (std::uint64_t k = 0; k < n; ++k) {
    const std::optional<row> next = rows().next(*r);
    if (!next) break;
    r = next;
  }
  move_to(r);
}

void viewer::back(std::uint64_t n) {
  if (!top_) return;
  std::optional<row> r = top_;
  for (std::uint64_t k = 0; k < n; ++k) {
    const std::optional<row> previous = rows().previous(*r);
    if (!previous) break;
    r = previous;
  }
  move_to(r);
}

// One entry for each text row of the screen; those past the end of the file stay empty and are
// drawn as blanks.
std::vector<std::optional<row>> viewer::rows_shown() {
  std::vector<std::optional<row>> shown(static_cast<std::size_t>(text_rows()));
  std::optional<row> r = top_;
  for (auto& s : shown) {
    s = r;
    if (r) r = rows().next(*r);
  }
  return shown;
}

screen_position viewer::position(const std::vector<std::optional<row>>& shown) {
  screen_position p;
  if (!top_) {
    p.empty = true;
    return p;
  }
  // The last row that holds text, which on a short file is above the bottom of the screen.
  std::optional<row> last = top_;
  for (const auto& s : shown) {
    if (s) last = s;
  }
  p.first_line = top_->line;
  p.last_line = last->line;
  p.line_count = rows().line_count();
  if (p.line_count) {
    p.percent = p.last_line * 100 / std::max<std::uint64_t>(*p.line_count, 1);
  } else {
    const std::uint64_t begin = rows().form().begin;
    const std::uint64_t span = std::max<std::uint64_t>(rows().end() - begin, 1);
    // The byte order mark counts on neither side: with begin 3, end 1003 and the last row ending
    // at 253, this is 250 of 1000, or 25%.
    p.percent = (rows().row_end(*last) - begin) * 100 / span;
  }
  return p;
}

std::vector<match> viewer::hits_shown(const std::vector<std::optional<row>>& shown) {
  std::vector<match> hits;
  if (!pattern_ || !top_) return hits;
  std::optional<row> last = top_;
  for (const auto& s : shown) {
    if (s) last = s;
  }
  const std::uint64_t first = top_->begin;
  const std::uint64_t after = rows().row_end(*last);
  // Starts at the piece holding the top row, not at the row itself, so that a match begun on a row
  // above the screen and running onto it is still found. Matches that end before the screen, and
  // empty ones, are dropped since they have no cell to mark.
  file_->search.scan(*pattern_, top_->piece, top_->piece, after + 1, [&](const match& m) {
    if (m.end > first && m.end > m.begin) hits.push_back(m);
    return true;
  });
  return hits;
}

// The row's characters from its first byte, as far as the width goes,
// then blanks; matches in inverse.
void viewer::draw_row(int screen_row, const std::optional<row>& r, const std::vector<match>& hits) {
  const int columns = width();
  con_.cursor_goto(1, screen_row);
  if (!r) {
    con_.write_text(std::string(static_cast<std::size_t>(columns), ' '));
    return;
  }
  const std::uint64_t end = rows().row_end(*r);
  const std::span<const std::uint8_t> bytes =
      rows().window().at(r->begin, static_cast<std::size_t>(end - r->begin));
  const bool utf8 = rows().form().utf8;
  // A chopped line is laid out as if its row had no end, so its tabs keep their full stops
  // wherever the screen cuts it. Half of INT_MAX leaves room to add to a column without overflow.
  const int layout_width = chop_ ? INT_MAX / 2 : columns;
  const int left = chop_ ? shift_ : 0;
  std::string cells;
  bool inverse = false;
  int column = 0;  // in the line's row
  int shown = 0;   // on the screen
  // Writes out the cells gathered so far before the attribute changes, as they belong to the old
  // one.
  auto set_inverse = [&](bool on) {
    if (on == inverse) return;
    con_.write_text(cells);
    cells.clear();
    con_.set_text_attribute(on ? attribute_inverse : attribute_normal);
    inverse = on;
  };
  for (std::size_t i = 0; i < bytes.size();) {
    const shown_character c = character_at(bytes, i, utf8, column, layout_width);
    // Marks after the last column still join the character before them.
    if (column + c.width > left + columns || (c.width > 0 && column >= left + columns)) break;
    const std::uint64_t at = r->begin + i;
    set_inverse(std::any_of(hits.begin(), hits.end(),
                            [&](const match& h) { return at >= h.begin && at < h.end; }));
    // The part of the character inside the visible columns. With left at 40, a wide character at
    // column 39 gives from 40 and to 41.
    const int from = std::max(column, left);
    const int to = std::min(column + c.width, left + columns);
    if (c.width == 0) {
      // A mark at the start of a row has nothing to join, and on the
      // screen it would join the row above.
      if (shown > 0 && column >= left) cells += c.text;
    } else if (to > from) {
      // Half of a wide character cannot be written, so the column it still covers becomes a blank
      // and the cells after it keep their places.
      if (bytes[i] == '\t' || to - from < c.width) {
        cells.append(static_cast<std::size_t>(to - from), ' ');
      } else {
        cells += c.text;
      }
      shown += to - from;
    }
    column += c.width;
    i += c.length;
  }
  set_inverse(false);
  // Blanks to the right edge overwrite what the row showed before, as an ordinary draw does not
  // clear the screen.
  cells.append(static_cast<std::size_t>(std::max(columns - shown, 0)), ' ');
  con_.write_text(cells);
}

void viewer::draw(bool clear) {
  // Done before any row is asked for, because the rows below depend on the current width and
  // chopping.
  lay_out();
  // After a resize the terminal may keep what it wrapped or cut; a clear
  // leaves nothing behind.
  if (clear) con_.screen_clear();
  const std::vector<std::optional<row>> shown = rows_shown();
  const std::vector<match> hits = hits_shown(shown);
  for (int k = 0; k < text_rows(); ++k) draw_row(k + 1, shown[static_cast<std::size_t>(k)], hits);
  con_.cursor_goto(1, con_.screen_rows());
  con_.set_text_attribute(attribute_inverse);
  con_.write_text(status_text(width(), name_, position(shown), message_));
  con_.set_text_attribute(attribute_normal);
}

void viewer::say_not_found() {
  message_ = "\"" + (pattern_ ? pattern_->typed() : std::string()) + "\" not found";
}

void viewer::search(bool forward, bool again) {
  if (!pattern_ || !top_) {
    if (pattern_) say_not_found();
    return;
  }
  std::optional<match> found;
  if (forward) {
    // A new search may match on the top row itself; a repeated one starts a row further down, or
    // it would find the match it already stands on.
    const std::optional<row> from = again ? rows().next(*top_) : top_;
    if (from) found = file_->search.first_from(*pattern_, *from);
  } else {
    found = file_->search.last_before(*pattern_, top_->begin);
  }
  if (!found) {
    say_not_found();
    return;
  }
  // Kept to tell whether move_to got anywhere: near the end it pulls the top back to a full last
  // screen, and a match already in sight may leave the top where it was.
  const std::optional<row> before = top_;
  move_to(rows().holding(found->begin));
  // Going on where the screen cannot move shows nothing new.
  if (again && top_ == before) say_not_found();
}

// The text typed on the status line: Enter searches, Esc or Backspace on
// an empty line gives up, Enter alone searches for the last pattern again.
void viewer::ask_for_pattern(bool forward) {
  std::u32string typed;
  bool literal = false;
  for (;;) {
    const auto columns = static_cast<std::size_t>(std::max(width() - 1, 0));
    std::string shown = literal ? "Literal " : "";
    text::append_utf8(shown, forward ? U'/' : U'?');
    // The bytes of the prompt, which the shortening below leaves in place; only typed text after
    // it is cut, a whole glyph at a time.
    const std::size_t lead = shown.size();
    for (const char32_t c : typed) text::append_utf8(shown, c);
    // The end of a long text stays in sight.
    while (console_layer::text_columns(shown) > columns && shown.size() > lead) {
      std::size_t length = 0;
      static_cast<void>(console_layer::next_glyph(std::string_view(shown).substr(lead), length));
      shown.erase(lead, length);
    }
    // Measured before the line is padded, so the cursor lands just after the text: 5 columns taken
    // puts it in column 6, and a full line puts it on the last column used.
    const std::size_t taken = std::min(columns, console_layer::text_columns(shown));
    shown = std::string(console_layer::fitted_text(shown, columns));
    shown.append(columns - std::min(columns, console_layer::text_columns(shown)), ' ');
    con_.cursor_goto(1, con_.screen_rows());
    if (columns > 0) con_.write_text(shown);
    con_.cursor_goto(static_cast<int>(std::min(taken + 1, std::max<std::size_t>(columns, 1))),
                     con_.screen_rows());
    const char32_t key = con_.read_character();
    // A 0 announces an extended key whose code comes with the next read. Both are consumed, so the
    // second half of an arrow key, say, is never taken for typed text.
    if (key == 0) {
      if (con_.read_character() == extended_key::resized) draw(true);
      continue;
    }
    if (key == key_escape) return;
    if (key == key_enter) break;
    if (key == 8 || key == 127) {
      if (typed.empty()) return;
      typed.pop_back();
    } else if (key == key_ctrl_u) {
      typed.clear();
    } else if (key == key_ctrl_r && typed.empty()) {
      // Works only before anything is typed; later the key falls through and, being a control
      // character, is dropped.
      literal = !literal;
    } else if (key >= 0x20) {
      typed.push_back(key);
    }
  }
  // Set even when the line is empty, so that Enter alone can turn the last search round.
  forward_ = forward;
  if (!typed.empty()) {
    std::string text;
    for (const char32_t c : typed) text::append_utf8(text, c);
    std::string error;
    std::optional<pattern> made = pattern::make(text, literal, error);
    // A pattern that does not compile leaves the previous one in force, along with its marked
    // matches.
    if (!made) {
      message_ = "Invalid pattern: " + error;
      return;
    }
    pattern_ = std::move(made);
    search(forward, false);
    return;
  }
  search(forward, true);
}

void viewer::follow() {
  const std::string saved = message_;
  for (;;) {
    // Repeated on each pass, so the screen moves down as the file grows.
    move_to(rows().last());
    message_ = "Following the file: new lines show as they come; any key stops";
    draw();
    if (con_.key_waiting(follow_poll_ms)) {
      // The key only stops following; a resize is taken as such.
      if (con_.read_character() == 0 && con_.read_character() == extended_key::resized) {
        // The draw lays out for the new size; the next pass then finds the last screen in that
        // layout.
        draw(true);
        continue;
      }
      break;
    }
    // Taken before the source is refreshed, while it is still the old end, and handed to the line
    // index. The source comes first because the index, the rows and the search read through it.
    const std::uint64_t size = rows().end();
    file_->source->refresh();
    file_->lines.refresh(size);
    rows().refresh();
    file_->search.refresh();
  }
  message_ = saved;
}

void viewer::read_again() {
  // A byte offset still means something after the file is read again, where a row of the old
  // layout does not.
  const std::uint64_t at = top_ ? top_->begin : 0;
  std::unique_ptr<byte_source> source;
  if (reader_ != nullptr) {
    // On failure the old file stays in place and on view, with the reason as the message.
    if (const read_result result = reader_->open_file(name_, source); result != read_result::ok) {
      message_ = std::string(name_) + " cannot be read again: " + std::string(reason_text(result));
      return;
    }
  } else {
    file_->source->refresh();
    file_->lines.refresh(0);
    rows().refresh();
    file_->search.refresh();
    move_to(rows().holding(at));
    return;
  }
  // The form is decided afresh, since the new contents may have another encoding. The new row map
  // has no layout yet, so lay_out has to come before a row is looked up in it.
  const text_form form = form_of_source(*source);
  file_ = std::make_unique<shown_file>(std::move(source), form);
  lay_out();
  move_to(rows().holding(at));
}

void viewer::tell_where() {
  const std::vector<std::optional<row>> shown = rows_shown();
  const screen_position p = position(shown);
  message_ = std::string(name_);
  if (p.empty) {
    message_ += "  empty file";
    return;
  }
  message_ += "  lines " + std::to_string(p.first_line) + "-" + std::to_string(p.last_line);
  if (p.line_count) message_ += " of " + std::to_string(*p.line_count);
  std::optional<row> last = top_;
  for (const auto& s : shown) {
    if (s) last = s;
  }
  // The bytes up to the row after the screen, line ends included.
  const std::optional<row> after = rows().next(*last);
  message_ += "  byte " + std::to_string(after ? after->begin : rows().end()) + " of " +
              std::to_string(rows().end()) + "  " + std::to_string(p.percent) + "%";
}

void viewer::show_help() {
  // Runs a second viewer on the same console until the user leaves it; the draw that follows act()
  // in run() then brings the file back.
  view_source(con_, std::make_unique<memory_source>(help_text), "Keys of the viewer", nullptr);
}

bool viewer::act(const key_command& k) {
  const std::uint64_t count = k.count.value_or(1);
  // At least one row, so the key still moves on a screen with a single text row.
  const std::uint64_t half = std::max<std::uint64_t>(page() / 2, 1);
  switch (k.what) {
    case command::forward_line:
      forward(count);
      break;
    case command::back_line:
      back(count);
      break;
    case command::forward_screen:
      forward(count * page());
      break;
    case command::back_screen:
      back(count * page());
      break;
    case command::forward_half:
      forward(count * half);
      break;
    case command::back_half:
      back(count * half);
      break;
    case command::top:
      // With a count, this and the bottom command do the same: both go to that line.
      move_to(k.count ? rows().at_line(*k.count) : rows().first());
      break;
    case command::bottom:
      move_to(k.count ? rows().at_line(*k.count) : rows().last());
      break;
    case command::percent: {
      const std::uint64_t begin = rows().form().begin;
      const std::uint64_t percent = std::min<std::uint64_t>(k.count.value_or(0), 100);
      // Dividing before multiplying keeps a huge file from overflowing, and the second term
      // restores what the division dropped: 50% of 1050 bytes is 10 * 50 + 50 * 50 / 100 = 525.
      move_to(percent == 0 ? rows().first()
                           : rows().holding(begin + (rows().end() - begin) / 100 * percent +
                                            (rows().end() - begin) % 100 * percent / 100));
      break;
    }
    case command::left:
      // Moves by half a screen, 40 columns on 80, and never left of the line's start. Wrapped
      // lines have nothing beyond the edge, so the key does nothing there.
      if (chop_) shift_ = std::max(shift_ - std::max(width() / 2, 1), 0);
      break;
    case command::right:
      if (chop_) shift_ += std::max(width() / 2, 1);
      break;
    case command::toggle_chop: {
      chop_ = !chop_;
      shift_ = 0;
      // The old top row means nothing once the layout changes, so its first byte is kept and the
      // row holding that byte becomes the new top.
      const std::uint64_t at = top_ ? top_->begin : 0;
      lay_out();
      move_to(rows().holding(at));
      message_ = chop_ ? "Long lines are chopped (-S again wraps them)" : "Long lines wrap";
      break;
    }
    case command::search_forward:
      ask_for_pattern(true);
      break;
    case command::search_backward:
      ask_for_pattern(false);
      break;
    case command::next_match:
      search(forward_, true);
      break;
    case command::previous_match:
      search(!forward_, true);
      break;
    case command::follow:
      follow();
      break;
    case command::help:
      show_help();
      break;
    case command::repaint:
      draw(true);
      break;
    case command::reread:
      read_again();
      break;
    case command::file_info:
      tell_where();
      break;
    // Lays out and moves before drawing, so the text that was at the top stays in sight at the new
    // width.
    case command::resized: {
      const std::uint64_t at = top_ ? top_->begin : 0;
      lay_out();
      move_to(rows().holding(at));
      draw(true);
      break;
    }
    case command::leave:
      return false;
  }
  return true;
}

void viewer::run() {
  // The first row can only be found once the rows have a width.
  lay_out();
  move_to(rows().first());
  draw(true);
  for (;;) {
    const char32_t code = con_.read_character();
    const std::optional<key_command> k = keys_.feed(code);
    if (!k) {
      // Any key takes a message away, one that does nothing too.
      if (code != 0 && !message_.empty()) {
        message_.clear();
        draw();
      }
      continue;
    }
    // Cleared before the command runs, so that a message the command itself sets is there for the
    // draw after it. A resize is no key press and keeps the message.
    if (k->what != command::resized) message_.clear();
    if (!act(*k)) return;
    draw();
  }
}

}  // namespace

void view_source(console& con, std::unique_ptr<byte_source> source, std::string_view name,
                 text_reader* reader) {
  viewer v(con, std::move(source), name, reader);
  v.run();
}

}  // namespace pager
