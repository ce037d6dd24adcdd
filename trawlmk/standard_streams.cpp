#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "console/console_layer.h"
#include "console/screen_text.h"
#include "trawlmk/trawlmk.h"

namespace {

class standard_streams final : public trawlmk_streams {
 public:
  bool read_input(std::string& bytes, std::string& why) override {
    bytes.clear();
    char block[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
      if (n > 0) {
        bytes.append(block, static_cast<std::size_t>(n));
      } else if (n == 0) {
        return true;
      } else if (errno != EINTR) {
        why = std::strerror(errno);
        return false;
      }
    }
  }

  // In the output's character set, as the console writes standard output:
  // a terminal that is not in UTF-8 mode may take bytes of UTF-8 as
  // controls.
  void write_error(std::string_view line) override {
    std::string text;
    console_layer::output_encoder().append_text(text, line);
    text += '\n';
    // Standard error may be gone; the exit code still tells.
    static_cast<void>(console_layer::write_all(STDERR_FILENO, text));
  }

  // As the console writes standard output, in the output's character set;
  // the script modes write their answers here, so that a failed write is
  // theirs to report.
  bool write_output(std::string_view line, std::string& why) override {
    std::string text;
    console_layer::output_encoder().append_text(text, line);
    text += '\n';
    if (console_layer::write_all(STDOUT_FILENO, text)) return true;
    why = std::strerror(errno);
    return false;
  }

  std::string working_directory() override {
    std::string path(4096, '\0');
    if (::getcwd(path.data(), path.size()) == nullptr) return "the working directory";
    path.resize(std::strlen(path.c_str()));
    return path;
  }
};

}  // namespace

std::unique_ptr<trawlmk_streams> open_standard_streams() {
  return std::make_unique<standard_streams>();
}
