/*
 * Gathers the process-level parts of a console: ending the program, taking and restoring signals,
 * small text, date and sleep helpers, and buffered output. Output collects in output_buffer,
 * leaves through write_all, and a refused write goes to output_failed, which does not return. The
 * endings here first call run_exit_hook, which empties the shared hook as it runs it, so the
 * terminal is restored once however many endings overlap. Each take function saves the
 * dispositions it finds in file-level state that its give_back partner later reinstalls, so the
 * two belong in pairs.
 */
#include "console/console_layer.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

#include "console/console.h"
#include "console/screen_text.h"

namespace console_layer {
namespace {

// Atomic because signal handlers and ordinary code both take the hook out; whichever exchanges it
// first is the one that runs it.
std::atomic<void (*)()> exit_hook{nullptr};

// While this is true, the two saved dispositions below are valid; output_failed relies on that as
// well as give_back_signals.
bool signals_taken = false;
struct sigaction interrupt_found {};
struct sigaction broken_pipe_found {};

// Ends with _exit, since exit would run atexit handlers and static destructors, which are not
// async-signal-safe.
void on_interrupt(int) {
  run_exit_hook();
  _exit(break_exit_code);
}

}  // namespace

bool ends_by_default(int signal_number) {
  static constexpr int fixed[] = {
      SIGHUP,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE,  SIGUSR1,
      SIGSEGV, SIGUSR2, SIGALRM, SIGTERM,   SIGXCPU, SIGXFSZ, SIGVTALRM,
      SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
      SIGSTKFLT,
#endif
#ifdef SIGPWR
      SIGPWR,
#endif
  };
  for (const int s : fixed) {
    if (s == signal_number) return true;
  }
  // The real-time limits need not be compile-time constants, so they are tested as a range here
  // and not listed in the constexpr table.
  return signal_number >= SIGRTMIN && signal_number <= SIGRTMAX;
}

namespace {

bool ending_signals_taken = false;
// Indexed by signal number. An entry is true only where our handler was installed, so giving back
// leaves the other signals alone.
bool ending_changed[NSIG] = {};
struct sigaction ending_found[NSIG] {};

// Async-signal-safe, as end_by_signal is. For a fault, the signal raised
// again at its default ends the process before the fault could recur.
void on_ending_signal(int signal_number) { end_by_signal(signal_number); }

// A stack overflow leaves no stack for a handler: the crash handlers run on
// this one. Restoring the terminal takes little of it.
alignas(16) char handler_stack[1 << 16];
bool handler_stack_set = false;

}  // namespace

void use_handler_stack() {
  if (handler_stack_set) return;
  stack_t stack{};
  stack.ss_sp = handler_stack;
  stack.ss_size = sizeof handler_stack;
  // On failure the flag stays false, and a later call tries again.
  handler_stack_set = ::sigaltstack(&stack, nullptr) == 0;
}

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

namespace {

std::string output_failure_message;
int output_failure_exit_code = 0;

}  // namespace

// An empty message brings back the run-time error form, because output_failed tests the message
// and not the exit code.
void set_output_failure(std::string_view message, int exit_code) {
  output_failure_message = message;
  output_failure_exit_code = exit_code;
}

[[noreturn]] void output_failed(std::string_view place) {
  if (errno != EPIPE && !output_failure_message.empty()) {
    // Copied before the hook runs, because the hook's own system calls may overwrite errno before
    // strerror needs it.
    const int error_number = errno;
    run_exit_hook();
    const std::string message = output_failure_message + ": " + std::strerror(error_number) + "\n";
    static_cast<void>(write_all(2, message));
    _exit(output_failure_exit_code);
  }
  if (errno != EPIPE) runtime_error_exit(runtime_error_write, place);
  struct sigaction found {};
  // After take_signals the current disposition is our own SIG_IGN, which says nothing about how
  // the program was started; the saved one does. Otherwise the system is asked.
  if (signals_taken) {
    found = broken_pipe_found;
  } else {
    static_cast<void>(::sigaction(SIGPIPE, nullptr, &found));
  }
  // Whoever started us with SIGPIPE ignored asked for no death by it.
  if (found.sa_handler == SIG_IGN) {
    run_exit_hook();
    _exit(128 + SIGPIPE);
  }
  end_by_signal(SIGPIPE);
}

void stop_by_default(int signal_number) {
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  struct sigaction mine {};
  static_cast<void>(::sigaction(signal_number, &by_default, &mine));
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  // A signal is normally blocked while its own handler runs, so without this the raise would only
  // leave it pending and the process would not stop here.
  static_cast<void>(::sigprocmask(SIG_UNBLOCK, &only, nullptr));
  static_cast<void>(::raise(signal_number));
  // Reached once the process continues. Blocking again before the handler is put back holds a
  // further stop signal until the handler returns, which restores the mask. Outside a handler the
  // signal would stay blocked.
  static_cast<void>(::sigprocmask(SIG_BLOCK, &only, nullptr));
  static_cast<void>(::sigaction(signal_number, &mine, nullptr));
}

[[noreturn]] void end_by_signal(int signal_number) {
  run_exit_hook();
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  static_cast<void>(::sigaction(signal_number, &by_default, nullptr));
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  // When called from the signal's own handler the signal is blocked; it must be let through for
  // the raise to end the process before the fallback exit.
  static_cast<void>(::sigprocmask(SIG_UNBLOCK, &only, nullptr));
  static_cast<void>(::raise(signal_number));
  // Not reached for a signal whose default ends the process.
  _exit(128 + signal_number);
}

void set_exit_hook(void (*hook)()) { exit_hook.store(hook); }

void run_exit_hook() {
  // The hook is swapped for null before it is called, so a signal arriving while it runs finds
  // nothing to run a second time.
  if (void (*hook)() = exit_hook.exchange(nullptr)) hook();
}

void take_signals() {
  // A second pass would save our own handlers as the found ones, and the original dispositions
  // would be lost.
  if (signals_taken) return;
  struct sigaction interrupt {};
  interrupt.sa_handler = on_interrupt;
  sigemptyset(&interrupt.sa_mask);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Looked up before anything is installed, so an ignored SIGINT is left ignored. SIGPIPE needs no
  // such test and is saved and replaced in one call.
  sigaction(SIGINT, nullptr, &interrupt_found);
  if (interrupt_found.sa_handler != SIG_IGN) sigaction(SIGINT, &interrupt, nullptr);
  sigaction(SIGPIPE, &ignore, &broken_pipe_found);
  signals_taken = true;
}

void give_back_signals() {
  if (!signals_taken) return;
  sigaction(SIGINT, &interrupt_found, nullptr);
  sigaction(SIGPIPE, &broken_pipe_found, nullptr);
  signals_taken = false;
}

void take_ending_signals() {
  if (ending_signals_taken) return;
  use_handler_stack();
  struct sigaction ending {};
  ending.sa_handler = on_ending_signal;
  ending.sa_flags = SA_ONSTACK;
  // Nothing else breaks into the restoring of the terminal.
  sigfillset(&ending.sa_mask);
  for (int s = 1; s < NSIG; ++s) {
    // The order of the conditions matters: the old disposition is saved before the handler
    // replaces it, and an ignored signal stops the chain before the installing call.
    ending_changed[s] = ends_by_default(s) && ::sigaction(s, nullptr, &ending_found[s]) == 0 &&
                        ending_found[s].sa_handler != SIG_IGN &&
                        ::sigaction(s, &ending, nullptr) == 0;
  }
  ending_signals_taken = true;
}

void give_back_ending_signals() {
  if (!ending_signals_taken) return;
  for (int s = 1; s < NSIG; ++s) {
    if (ending_changed[s]) static_cast<void>(::sigaction(s, &ending_found[s], nullptr));
    ending_changed[s] = false;
  }
  ending_signals_taken = false;
}

std::size_t padding_for(std::size_t length, int width) {
  // The width is tested for 0 or less before the cast, which would turn a negative width into a
  // huge count. Length 3 in width 8 gives 5.
  if (width <= 0 || static_cast<std::size_t>(width) <= length) return 0;
  return static_cast<std::size_t>(width) - length;
}

std::string decimal_text(std::int64_t value) {
  // The longest 64-bit value, the most negative one, takes 20 characters with its sign, so
  // to_chars cannot run out of room.
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

console_date local_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) return {};
  // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  return {static_cast<std::uint16_t>(local.tm_year + 1900),
          static_cast<std::uint8_t>(local.tm_mon + 1),
          static_cast<std::uint8_t>(local.tm_mday)};
}

void sleep_ms(int milliseconds) {
  if (milliseconds <= 0) return;
  // Split because the nanosecond part must stay below one second: 1500 ms becomes 1 s and
  // 500000000 ns. An interrupted nanosleep stores the rest in the same variable, so the loop
  // sleeps only what remains.
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = EIO;  // so that errno never tells a stale tale
    if (written <= 0) return false;
    // A partial write drops just the bytes that were accepted, and the loop goes on with the rest.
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

// The buffer has no destructor that writes it out, so text below the capacity stays pending until
// this is called.
void output_buffer::flush(std::string_view place) {
  if (pending_.empty()) return;
  if (!write_all(fd_, pending_)) output_failed(place);
  pending_.clear();
}

void output_buffer::flush_when_full(std::string_view place) {
  // Checked after the whole text is added, so the buffer can pass the capacity: 4000 pending bytes
  // plus 200 are written together as 4200.
  if (pending_.size() >= capacity) flush(place);
}

}  // namespace console_layer
