/*
 * Builds the status line as text exactly one column shorter than the screen. A message takes the
 * whole line; otherwise the position is worded from richest to barest, and the first wording that
 * leaves the name room is set to the right of it.
 */
#include "pager/status_line.h"

#include <algorithm>
#include <vector>

#include "console/screen_text.h"

namespace pager {

std::string status_text(int columns, std::string_view name, const screen_position& position,
                        std::string_view message) {
  const auto width = static_cast<std::size_t>(std::max(columns - 1, 0));
  if (width == 0) return {};
  if (!message.empty()) {
    std::string text = " " + std::string(console_layer::fitted_text(message, width - 1));
    text.append(width - console_layer::text_columns(text), ' ');
    return text;
  }
  std::vector<std::string> rights;
  if (position.empty) {
    rights = {"empty file   / ? search   h keys   Esc or Q leaves ",
              "empty file   h keys   Q leaves ", "empty file "};
  } else {
    std::string where =
        "Lines " + std::to_string(position.first_line) + "-" + std::to_string(position.last_line);
    if (position.line_count) where += " of " + std::to_string(*position.line_count);
    const std::string percent = std::to_string(position.percent) + "%";
    rights = {where + "  " + percent + "   / ? search   h keys   Esc or Q leaves ",
              where + "  " + percent + "   h keys   Q leaves ", where + "  " + percent + " ",
              where + " " + percent + " ", where + " "};
  }
  const std::size_t name_columns = console_layer::text_columns(name);
  // The richest beside which the whole name fits; failing that, the
  // richest that leaves a few of its characters.
  std::string right;
  for (const std::string& r : rights) {
    // The 2 are the blanks around the name. On 80 columns the line has 79, so the longest
    // empty-file wording, 51 long, stands beside a name of up to 26 columns.
    if (r.size() + name_columns + 2 <= width) {
      right = r;
      break;
    }
  }
  if (right.empty()) {
    right = rights.back();
    for (const std::string& r : rights) {
      // Leaves at least 6 columns for the name between its blanks.
      if (r.size() + 8 <= width) {
        right = r;
        break;
      }
    }
  }
  // Cuts even the barest wording on a very narrow screen, which keeps the unsigned subtractions
  // below from wrapping round.
  right = std::string(console_layer::fitted_text(right, width));
  std::string text;
  if (right.size() + 2 < width) {
    text = " ";
    text.append(console_layer::fitted_text(name, width - right.size() - 2));
    text.push_back(' ');
  }
  text.append(width - right.size() - console_layer::text_columns(text), ' ');
  return text + right;
}

}  // namespace pager
