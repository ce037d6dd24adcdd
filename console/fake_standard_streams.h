#pragma once

// The test streams: standard input from a text, standard output and error
// kept as written, console texts as written, as the test console keeps its
// output. Standard output is held until it is flushed, as the real one is,
// so a program that forgets to flush loses what it wrote here too.

#include <string>
#include <string_view>
#include <vector>

#include "console/standard_streams.h"

namespace console_testing {

class fake_standard_streams : public standard_streams {
 public:
  // What reached standard output, and what is held for it still.
  std::string output;
  std::string held;
  int flushes = 0;
  // write_line refuses its line, as a full disk does.
  bool output_fails = false;

  std::string error;

  std::string input;
  bool input_fails = false;
  int input_reads = 0;

  void write_bytes(std::string_view bytes) override { held += bytes; }
  void write_text(std::string_view text) override { held += text; }
  void flush() override {
    ++flushes;
    output += held;
    held.clear();
  }
  bool write_line(std::string_view text, std::string& why) override {
    if (output_fails) {
      held.clear();
      why = "No space left on device";
      return false;
    }
    flush();
    output += text;
    output += '\n';
    return true;
  }

  void error_bytes(std::string_view bytes) override { error += bytes; }
  void error_text(std::string_view text) override { error += text; }

  bool read_input(std::string& bytes, std::string& why) override {
    ++input_reads;
    if (input_fails) {
      why = "Input/output error";
      return false;
    }
    bytes = input;
    return true;
  }

  // Standard error a line at a time, without the line ends.
  std::vector<std::string> error_lines() const {
    std::vector<std::string> lines;
    std::string_view rest = error;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      lines.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return lines;
  }
};

}  // namespace console_testing
