// A viewer that trawl runs must end when trawl passes on the signal that
// ends it: the screen console turns a broken pipe into a failed write and
// Ctrl-C into an exit code, which a program writing to a terminal and
// reading raw keys never sees.

#include <signal.h>

#include "console/console_layer.h"
#include "pager/pager.h"

namespace {

bool ignored(int signal_number) {
  struct sigaction found {};
  return ::sigaction(signal_number, nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
}

void end_now(int signal_number) { console_layer::end_by_signal(signal_number); }

void end_on(int signal_number) {
  struct sigaction end {};
  end.sa_handler = end_now;
  sigemptyset(&end.sa_mask);
  static_cast<void>(::sigaction(signal_number, &end, nullptr));
}

}  // namespace

pager_start_signals pager_signals_at_start() { return {ignored(SIGPIPE), ignored(SIGINT)}; }

void pager_take_signals(const pager_start_signals& at_start) {
  if (!at_start.pipe_ignored) end_on(SIGPIPE);
  if (!at_start.interrupt_ignored) end_on(SIGINT);
}
