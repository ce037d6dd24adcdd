/*
 * Collects output in a buffer and writes it to a descriptor once enough has gathered or on a
 * flush; a write that fails ends the process with a run-time error. That exit and the one on
 * SIGINT both run the exit hook first. take_signals saves the signal actions it finds and
 * give_back_signals puts them back, so the two go in pairs.
 */
#include "console/console.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>

#include "console/console_layer.h"
#include "console/text.h"

namespace console_layer {
namespace {

std::atomic<void (*)()> exit_hook{nullptr};

bool signals_taken = false;
struct sigaction interrupt_found {};
struct sigaction broken_pipe_found {};

void on_interrupt(int) {
  run_exit_hook();
  _exit(break_exit_code);
}

}  // namespace

[[noreturn]] void runtime_error_exit(int number, std::string_view place) {
  run_exit_hook();
  std::string message = "Runtime error ";
  message += decimal_text(number);
  message += " at ";
  message += place;
  message += ".\n";
  // Nothing more can be reported if standard error is gone as well.
  static_cast<void>(write_all(2, message));
  _exit(number);
}

void set_exit_hook(void (*hook)()) { exit_hook.store(hook); }

void run_exit_hook() {
  // The slot is emptied before the call, so an interrupt that comes while the hook runs does not
  // run it again.
  if (void (*hook)() = exit_hook.exchange(nullptr)) hook();
}

void take_signals() {
  // A second call would save our own handler as the one found, and giving back would then restore
  // that.
  if (signals_taken) return;
  struct sigaction interrupt {};
  interrupt.sa_handler = on_interrupt;
  sigemptyset(&interrupt.sa_mask);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &interrupt, &interrupt_found);
  sigaction(SIGPIPE, &ignore, &broken_pipe_found);
  signals_taken = true;
}

void give_back_signals() {
  if (!signals_taken) return;
  sigaction(SIGINT, &interrupt_found, nullptr);
  sigaction(SIGPIPE, &broken_pipe_found, nullptr);
  signals_taken = false;
}

std::size_t padding_for(std::size_t length, int width) {
  // The sign is tested before the cast, which would turn -1 into a huge width. Length 3 in width 8
  // gives 5.
  if (width <= 0 || static_cast<std::size_t>(width) <= length) return 0;
  return static_cast<std::size_t>(width) - length;
}

std::string decimal_text(std::int64_t value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void output_buffer::append(std::string_view bytes, std::string_view place) {
  pending_ += bytes;
  flush_when_full(place);
}

void output_buffer::append_text(std::string_view text, std::string_view place) {
  output_encoder().append_text(pending_, text);
  flush_when_full(place);
}

void output_buffer::flush(std::string_view place) {
  if (pending_.empty()) return;
  if (!write_all(fd_, pending_)) runtime_error_exit(runtime_error_write, place);
  pending_.clear();
}

void output_buffer::flush_when_full(std::string_view place) {
  // Capacity is a threshold, not a limit: a long piece is added whole, then everything goes out.
  if (pending_.size() >= capacity) flush(place);
}

}  // namespace console_layer
