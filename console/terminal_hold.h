#pragma once

// The screen's hold on the terminal: its modes (terminal_modes.h) and the
// signals that must find them restorable (console_layer.h,
// terminal_signals.h), taken and given back in an order that leaves no
// signal finding the terminal raw without a handler to restore it. The
// terminal is given back for the end, or lent to a child program until it
// is taken again; after a stop, raw mode comes back once the program is in
// the foreground again. One terminal per process: so is the hold.

#include <cstdint>

namespace console_layer {

class terminal_hold {
 public:
  // Keeps the modes of the terminal on input_fd to give back; the bytes of
  // leaving go to output_fd. Nothing is taken yet.
  terminal_hold(int input_fd, int output_fd);
  terminal_hold(const terminal_hold&) = delete;
  terminal_hold& operator=(const terminal_hold&) = delete;

  // Whether input_fd is a terminal: without one, raw mode changes nothing.
  bool is_terminal() const { return is_terminal_; }

  // Signals first, then the screen claimed, raw mode and job control; a
  // resize before now is no news, as the terminal is drawn anew. Ends a
  // lending.
  void take();
  // The terminal first, then the signals; ending: the program ends, and
  // the farewell is written.
  void give(bool ending);
  // Gives the terminal back to a child program until the next take.
  void lend();
  bool lent() const { return lent_; }

  enum class after_stop : std::uint8_t {
    held,           // no continue since the last look
    in_background,  // continued, but the shell has the terminal
    resumed,        // in the foreground again, raw: to be drawn anew
  };
  // What a stop left, looked at before drawing.
  after_stop come_back();

 private:
  int input_fd_;
  bool is_terminal_ = false;
  bool lent_ = false;
};

}  // namespace console_layer
