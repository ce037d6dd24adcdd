// What every main does first: standard descriptors that are sure to be
// open, the options every program takes, and the screen's needs.

#include <cxxabi.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>

#include "console/console.h"
#include "console/console_layer.h"
#include "console/release.h"

namespace {

// As the C library does for set-user-ID programs. Without /dev/null the
// program cannot keep a table off a standard descriptor, so it does not
// start.
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (::open("/dev/null", O_RDONLY | O_NOCTTY) != fd) ::_exit(cannot_start_exit_code);
  }
}

// A write past the file-size limit (ulimit -f) then fails with EFBIG and is
// reported as any failed write is, rather than killing the program halfway
// through a change to a file.
void ignore_file_size_signal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  static_cast<void>(::sigaction(SIGXFSZ, &ignore, nullptr));
}

std::string_view running_name;

// Nothing in the programs throws but an allocation that finds no memory.
// Rather than the run-time's abort, with its message written into a raw
// terminal, the terminal is given back and the program ends as on any
// failure it reports. Nothing here takes memory.
[[noreturn]] void end_on_exception() {
  console_layer::run_exit_hook();
  const std::type_info* type = abi::__cxa_current_exception_type();
  const bool no_memory = type != nullptr && (*type == typeid(std::bad_alloc) ||
                                             *type == typeid(std::bad_array_new_length));
  // Standard error may be gone; the exit code still tells.
  static_cast<void>(console_layer::write_all(STDERR_FILENO, running_name));
  static_cast<void>(console_layer::write_all(
      STDERR_FILENO, no_memory ? ": not enough memory\n" : ": internal failure\n"));
  ::_exit(failure_exit_code);
}

// Standard output may be gone; the failure ends the program as any
// console write's would.
int write_out(std::string_view text, std::string_view place) {
  if (!console_layer::write_all(STDOUT_FILENO, text)) console_layer::output_failed(place);
  return 0;
}

// Standard error may be gone; the exit code still tells.
void write_error(std::string_view text) {
  static_cast<void>(console_layer::write_all(STDERR_FILENO, text));
}

// Why the screen cannot be shown here, or the empty text.
std::string_view missing_terminal() {
  if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1) {
    return "needs a terminal on standard input and output";
  }
  // Without TERM nothing says what the terminal can do.
  const char* term = ::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    return "needs a terminal that can place the cursor, and TERM is not set";
  }
  if (std::string_view(term) == "dumb") {
    return "needs a terminal that can place the cursor, not TERM=dumb";
  }
  return {};
}

}  // namespace

// One line for each form of the operands, then one for the options.
std::string usage_text(const program_description& program) {
  std::string text = "Usage: ";
  text += program.name;
  if (program.operands.empty()) {
    text += " [--help | --version]\n";
    return text;
  }
  std::string_view forms = program.operands;
  for (;;) {
    const std::size_t end = forms.find('\n');
    text += ' ';
    text += forms.substr(0, end);
    text += "\n       ";
    text += program.name;
    if (end == std::string_view::npos) break;
    forms.remove_prefix(end + 1);
  }
  text += " --help | --version\n";
  return text;
}

int cannot_start(const program_description& program, std::string_view why) {
  std::string line(program.name);
  line += ": ";
  line += why;
  line += '\n';
  write_error(line);
  return cannot_start_exit_code;
}

std::optional<int> require_terminal(const program_description& program) {
  if (const std::string_view why = missing_terminal(); !why.empty()) {
    return cannot_start(program, why);
  }
  return std::nullopt;
}

std::optional<int> start_program(int argc, char** argv, const program_description& program) {
  open_standard_descriptors();
  ignore_file_size_signal();
  running_name = program.name;
  std::set_terminate(end_on_exception);
  // The one option, when there is only one argument; argc may also be 0.
  const std::string_view option = argc == 2 ? std::string_view(argv[1]) : std::string_view();
  if (option == "--help" || option == "-h") {
    std::string help = usage_text(program) + std::string(program.summary) +
                       "\n\n  -h, --help     show this help and end\n"
                       "      --version  show the version and end\n" +
                       std::string(program.options);
    if (!program.exit_codes.empty()) help += "\nExit status:\n" + std::string(program.exit_codes);
    console_layer::set_output_failure(std::string(program.name) + ": cannot write the help", 1);
    return write_out(help, "--help");
  }
  if (option == "--version") {
    console_layer::set_output_failure(std::string(program.name) + ": cannot write the version", 1);
    return write_out(std::string(program.name) + " " + std::string(trawl_release) + "\n", "--version");
  }
  if (argc > 1 && program.operands.empty()) {
    write_error(usage_text(program));
    return usage_exit_code;
  }
  if (program.needs_terminal) return require_terminal(program);
  return std::nullopt;
}

int take_controlling_terminal() {
  const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return -1;
  const int answer = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (answer < 0) {
    ::close(terminal);
    return -1;
  }
  static_cast<void>(::dup2(terminal, STDIN_FILENO));
  static_cast<void>(::dup2(terminal, STDOUT_FILENO));
  ::close(terminal);
  return answer;
}

std::string running_program_directory() {
  // The kernel's own record of the file that was executed, whatever the
  // name it was started by.
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}
