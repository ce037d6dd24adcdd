#pragma once

// The edited input line of read_line, one key code at a time, on a text
// screen: typed characters are echoed at the cursor and kept as long as
// they fit in the row (the cursor never leaves it), Backspace erases the
// last character, Ctrl-U the whole line and Ctrl-W the last word, and
// Enter ends the line. Other controls, Esc and the extended keys do not
// edit it. Both consoles edit with it, so the test console shows what the
// terminal shows.

#include <cstddef>
#include <string>

#include "console/text_screen.h"

namespace console_layer {

class line_editor {
 public:
  // The line begins at the screen's cursor.
  line_editor(text_screen& screen, screen_painter* painter, std::size_t capacity);

  // One key code (see key_decoder); true once Enter has ended the line.
  bool take(char32_t code);
  // The line's first `capacity` characters, as UTF-8; the rest is dropped.
  std::string text() const;

 private:
  int columns_of(std::size_t begin, std::size_t end) const;
  // How many marks join the last character; as many as a cell holds when
  // there is no character for them.
  std::size_t marks_at_end() const;
  // Keeps the first `count` characters and erases the rest from the screen.
  void keep(std::size_t count);

  text_screen& screen_;
  screen_painter* painter_;
  std::size_t capacity_;
  int start_column_;
  int row_;
  int room_;  // columns the line may take
  std::u32string typed_;
  bool drop_next_ = false;  // the second code of an extended key
};

}  // namespace console_layer
