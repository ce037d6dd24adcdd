#pragma once

// The viewer a user names for trawl: a command line, split into its words
// as a shell splits them, for a program run with no shell.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawl::detail {

// The words of the line. Blanks (space, tab, newline) part them; '...'
// keeps what it holds as it is; "..." too, but for a backslash before $, `,
// ", \ or a newline, which stands for that character (a newline: none); a
// backslash outside quotes keeps the next character as it is, or with a
// newline drops both. Nothing is expanded: $, ~, * and the rest stay as
// typed. Empty quotes make an empty word. Nothing when a quote is never
// closed.
std::optional<std::vector<std::string>> command_words(std::string_view line);

}  // namespace trawl::detail
