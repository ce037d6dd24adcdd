/*
 * Asks the terminal on fd_ for its size, hands it to the painter, and keeps a screen that fills
 * the terminal at that size, up to 500x200. The order counts: read() puts the size in the painter,
 * and fit_screen() takes it from there. A resize then waits in two flags until its two codes are
 * taken.
 */
#include "console/terminal_size.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>

#include "console/console.h"

namespace console_layer {

namespace {

// The largest screen that fills a terminal: past it the terminal's
// bottom-right stays empty.
constexpr int most_fill_columns = 500;
constexpr int most_fill_rows = 200;

}  // namespace

void terminal_size::read() {
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    painter_.set_terminal_size(size.ws_col, size.ws_row);
  } else {
    painter_.set_terminal_size(console::columns, console::rows);
  }
}

// After any resize: a terminal may move, wrap or drop what it showed.
void terminal_size::fit_screen() {
  screen_.resize(std::min(painter_.terminal_columns(), most_fill_columns),
                 std::min(painter_.terminal_rows(), most_fill_rows));
}

void terminal_size::fill_terminal() {
  if (painter_.fills()) return;
  painter_.fill_terminal();
  const bool same_size =
      screen_.columns() == std::min(painter_.terminal_columns(), most_fill_columns) &&
      screen_.rows() == std::min(painter_.terminal_rows(), most_fill_rows);
  if (same_size && !painter_.notice_shown()) return;
  fit_screen();
  painter_.show_terminal_view();
}

void terminal_size::show_terminal_view() {
  read();
  if (painter_.fills()) {
    fit_screen();
    // A flag and no count: several resizes before the first code is taken are told as one.
    to_tell_ = true;
  }
  painter_.show_terminal_view();
}

bool terminal_size::take_resize_code(int& code) {
  // Checked before to_tell_, so a resize that comes between the two codes cannot split the pair.
  if (code_next_) {
    code_next_ = false;
    code = extended_key::resized;
    return true;
  }
  if (!to_tell_) return false;
  to_tell_ = false;
  code_next_ = true;
  code = 0;
  return true;
}

}  // namespace console_layer
