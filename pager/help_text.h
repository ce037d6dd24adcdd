#pragma once

#include <string_view>

namespace pager {

// What the h key shows: the keys, one a line.
extern const std::string_view help_text;

}  // namespace pager
