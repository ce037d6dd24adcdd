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
};

}  // namespace

std::unique_ptr<trawlmk_streams> open_standard_streams() {
  return std::make_unique<standard_streams>();
}
