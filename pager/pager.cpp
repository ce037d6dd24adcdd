#include "pager/pager.h"

#include <array>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/release.h"
#include "pager/file_kind.h"
#include "pager/file_window.h"
#include "pager/viewer.h"

namespace {

constexpr std::array<std::string_view, 6> reasons = {
    "",
    "there is no such file.",
    "it is a directory.",
    "permission denied.",
    "it is not a regular file.",
    "it could not be read.",
};

// The lines, then a wait for a key, which is given; drawn again after a
// resize.
char32_t show_until_key(console& con, const std::vector<std::string>& lines,
                        std::string_view last = "Press any key to return.") {
  for (;;) {
    con.screen_clear();
    for (const std::string& line : lines) {
      con.write_text(line);
      con.write_line_end();
    }
    if (!last.empty()) {
      con.write_line_end();
      con.write_text(last);
    }
    // An extended key comes as two codes; take both so none is left over.
    const char32_t key = con.read_character();
    if (key != 0) return key;
    if (con.read_character() != extended_key::resized) return 0;
  }
}

// A blank screen for whatever comes next: trawl redraws its own anyway, and a
// shell's prompt starts at the top.
int finish(console& con, int exit_code) {
  con.screen_clear();
  con.end_program(exit_code);
  return exit_code;
}

int cannot_show(console& con, std::string_view file_name, read_result result) {
  std::string line = "Cannot show ";
  line += file_name;
  line += ": ";
  line += reason_text(result);
  static_cast<void>(show_until_key(con, {line}));
  return finish(con, pager_cannot_show_exit_code);
}

// Whether the user will see a file that looks binary.
bool shows_anyway(console& con, std::string_view file_name, pager::byte_source& source) {
  pager::file_window window(source, pager::kind_sample);
  const std::string_view kind = pager::file_kind(window.at(0, pager::kind_sample));
  if (kind.empty()) return true;
  std::string line(file_name);
  line += kind == "binary" ? " looks like a binary file" : " is " + std::string(kind) + " data";
  line += "; show it anyway? (y/n)";
  const char32_t key = show_until_key(con, {line}, {});
  return key == U'y' || key == U'Y';
}

}  // namespace

std::string_view reason_text(read_result result) {
  const auto k = static_cast<std::size_t>(result);
  return k < reasons.size() ? reasons[k] : reasons.back();
}

int run_pager(console& con, std::string_view file_name, text_reader& reader) {
  con.fill_terminal();
  std::unique_ptr<pager::byte_source> source;
  const read_result result = reader.open_file(file_name, source);
  if (result != read_result::ok || source == nullptr) {
    return cannot_show(con, file_name, result == read_result::ok ? read_result::failed : result);
  }
  if (!shows_anyway(con, file_name, *source)) return finish(con, 0);
  pager::view_source(con, std::move(source), file_name, &reader);
  return finish(con, 0);
}

int run_pager_command(console& con, std::span<const std::string_view> arguments,
                      text_reader& reader) {
  if (arguments.size() == 1) return run_pager(con, arguments[0], reader);
  con.fill_terminal();
  static_cast<void>(show_until_key(con, {"Usage: " + std::string(trawl_viewer_name) + " FILE",
                                         "Shows one text file, named as the only argument."}));
  return finish(con, pager_usage_exit_code);
}
