/*
 * Folds a code point by an ASCII shortcut or a binary search of the folding table, and a text by
 * decoding and folding one character at a time.
 */
#include "text/case_fold.h"

#include <algorithm>

#include "text/case_folding.h"
#include "text/utf8.h"

namespace text {

char32_t simple_case_fold(char32_t code_point) {
  if (code_point < 0x80) {
    return code_point >= 'A' && code_point <= 'Z' ? code_point + ('a' - 'A') : code_point;
  }
  const std::span<const detail::folding> table = detail::simple_foldings();
  // Needs the table sorted by from. A code point with no entry lands on the next larger one or the
  // end, hence the equality check.
  const auto found = std::lower_bound(
      table.begin(), table.end(), code_point,
      [](const detail::folding& f, char32_t c) { return f.from < c; });
  return found != table.end() && found->from == code_point ? found->to : code_point;
}

// text must not view folded, which is cleared before text is read.
void fold_case(std::string_view text, std::string& folded) {
  folded.clear();
  while (!text.empty()) {
    const utf8_step step = decode_utf8(text);
    if (step.kind != utf8_kind::valid) {
      folded += text.front();
      text.remove_prefix(1);
      continue;
    }
    const char32_t fold = simple_case_fold(step.code_point);
    if (fold == step.code_point) {
      folded += text.substr(0, step.length);
    } else {
      append_utf8(folded, fold);
    }
    text.remove_prefix(step.length);
  }
}

}  // namespace text
