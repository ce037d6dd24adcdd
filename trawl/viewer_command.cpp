/*
 * A single pass moves index i along the line, each turn taking one blank, escape, quoted stretch
 * or plain character. Pieces join the same word until an unquoted blank or the end of the line
 * pushes it, so a'b c'd gives the one word ab cd.
 */
#include "trawl/viewer_command.h"

namespace trawl::detail {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The characters a backslash escapes inside double quotes.
bool escapable_in_double_quotes(char c) {
  return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n';
}

}  // namespace

std::optional<std::vector<std::string>> command_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  // A word has begun, even if it is still empty (after '').
  bool in_word = false;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (is_blank(c)) {
      if (in_word) words.push_back(std::move(word));
      // A moved-from string has no specified value, so it is emptied before the next word begins
      // in it.
      word.clear();
      in_word = false;
      ++i;
      continue;
    }
    if (c == '\\') {
      if (i + 1 >= line.size()) {
        word += c;  // a backslash at the end stands for itself
        in_word = true;
        ++i;
      } else {
        // A dropped newline pair leaves in_word as it was, so standing between blanks it makes no
        // empty word.
        if (line[i + 1] != '\n') {
          word += line[i + 1];
          in_word = true;
        }
        i += 2;
      }
      continue;
    }
    if (c == '\'') {
      const std::size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      word.append(line.substr(i + 1, close - i - 1));
      in_word = true;
      i = close + 1;
      continue;
    }
    if (c == '"') {
      in_word = true;
      ++i;
      for (;;) {
        if (i >= line.size()) return std::nullopt;
        const char d = line[i];
        if (d == '"') {
          ++i;
          break;
        }
        // With any other character after it the backslash is ordinary text: \$ gives $, but \b
        // stays two characters.
        if (d == '\\' && i + 1 < line.size() && escapable_in_double_quotes(line[i + 1])) {
          if (line[i + 1] != '\n') word += line[i + 1];
          i += 2;
          continue;
        }
        word += d;
        ++i;
      }
      continue;
    }
    word += c;
    in_word = true;
    ++i;
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

}  // namespace trawl::detail
