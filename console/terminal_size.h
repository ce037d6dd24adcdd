#pragma once

// The terminal's size, told to the painter, and a screen that fills the
// terminal kept as large as it. A program whose screen fills the terminal
// learns of each resize as of a key: two codes, 0 and then
// extended_key::resized, which it takes before any key typed after.

#include "console/text_screen.h"
#include "console/vt_painter.h"

namespace console_layer {

class terminal_size {
 public:
  // The size is that of the terminal on fd.
  terminal_size(int fd, text_screen& screen, vt_painter& painter)
      : fd_(fd), screen_(screen), painter_(painter) {}

  // Tells the painter the terminal's size: 80x25 when the terminal does
  // not tell it.
  void read();
  // From now on the screen fills the terminal; it is drawn again when its
  // size changed or a notice hid it.
  void fill_terminal();
  // After a resize, or anything else that may have changed what the
  // terminal shows: the size read again, a screen that fills the terminal
  // fitted to it with the resize to tell, and the view shown again.
  void show_terminal_view();

  // Whether the codes of a resize are yet to be taken.
  bool resize_to_tell() const { return to_tell_ || code_next_; }
  // The next code of a resize, when one is due.
  bool take_resize_code(int& code);

 private:
  void fit_screen();

  int fd_;
  text_screen& screen_;
  vt_painter& painter_;
  // A resize is yet to be told, or its second code is.
  bool to_tell_ = false;
  bool code_next_ = false;
};

}  // namespace console_layer
