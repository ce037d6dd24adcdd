#pragma once

// Texts compared ignoring case, by the simple case folding of Unicode:
// each character folds to one character (CAFÉ and café to café, ПРИВЕТ to
// привет), so a folded text has as many characters as the text.

#include <string>
#include <string_view>

namespace text {

// The code point a code point folds to: itself where it has no folding.
char32_t simple_case_fold(char32_t code_point);

// The text with each character of valid UTF-8 folded; any other byte is
// kept as it is.
void fold_case(std::string_view text, std::string& folded);

}  // namespace text
