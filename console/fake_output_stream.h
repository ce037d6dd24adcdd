#pragma once

// The test stream: keeps everything written, console texts as written, as
// the test console keeps its output.

#include <string>
#include <string_view>

#include "console/output_stream.h"

namespace console_testing {

class fake_output_stream : public output_stream {
 public:
  std::string written;
  int flushes = 0;

  void write_bytes(std::string_view bytes) override { written += bytes; }
  void write_text(std::string_view text) override { written += text; }
  void flush() override { ++flushes; }
};

}  // namespace console_testing
