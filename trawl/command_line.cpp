/*
 * Reads the arguments in one pass that sorts them into options and key words, then judges the
 * combination once all are known, so the order of options does not matter. Key words are checked
 * last, and only for --list. The first fault found ends the parse with its message; the command
 * line may then be partly filled and is not to be used.
 */
#include "trawl/command_line.h"

#include "console/screen_text.h"
#include "tablelib/keyword_table.h"
#include "text/utf8.h"
#include "trawl/key_match.h"

namespace trawl::detail {

namespace {

// A key word as the screen would take it, or the reason it is none.
std::string key_word_fault(std::string_view word, std::size_t number) {
  // Named by its place, as an empty word has no text to quote.
  if (word.empty()) return "key word " + std::to_string(number) + " is empty";
  if (!text::is_utf8(word)) return "key word " + console_layer::quoted_text(word) + " is not UTF-8 text";
  // Counted after the UTF-8 test, so only valid text is measured: 12 ASCII letters pass, 13 do
  // not.
  if (console_layer::character_count(word) > key_characters) {
    return "key word " + console_layer::quoted_text(word) + " is longer than " + std::to_string(key_characters) +
           " characters";
  }
  return {};
}

}  // namespace

bool parse_command_line(std::span<const std::string_view> arguments, command_line& line,
                        std::string& message) {
  line = {};
  bool null = false;
  bool json = false;
  bool options_ended = false;
  for (const std::string_view argument : arguments) {
    // A lone "-" and an empty argument fall through to the key words.
    if (!options_ended && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        options_ended = true;
      } else if (argument == "--list" || argument == "--print") {
        const run_mode mode = argument == "--list" ? run_mode::list : run_mode::print;
        // The mode still being screen means neither option came yet; repeating the same one is
        // allowed.
        if (line.mode != run_mode::screen && line.mode != mode) {
          message = "--list and --print cannot be given together";
          return false;
        }
        line.mode = mode;
      } else if (argument == "--null" || argument == "-0") {
        null = true;
      } else if (argument == "--json") {
        json = true;
      } else {
        message = "unknown option " + console_layer::quoted_text(argument);
        return false;
      }
      continue;
    }
    line.key_words.emplace_back(argument);
  }

  if (null && json) {
    message = "--null and --json cannot be given together";
    return false;
  }
  if ((null || json) && line.mode != run_mode::list) {
    message = std::string(null ? "--null" : "--json") + " needs --list";
    return false;
  }
  if (line.mode != run_mode::list) {
    if (!line.key_words.empty()) {
      message = "key word " + console_layer::quoted_text(line.key_words.front()) + " needs --list";
      return false;
    }
    return true;
  }
  line.format = null ? list_format::nul : json ? list_format::json : list_format::lines;
  if (line.key_words.empty()) {
    message = "--list needs 1 to " + std::to_string(tablelib::keyword_table::key_count) +
              " key words";
    return false;
  }
  for (std::size_t i = 0; i < line.key_words.size(); ++i) {
    // Tested inside the loop, so a fault in an earlier word is reported before the surplus: with
    // five words, the second empty, the message is about word 2.
    if (i == tablelib::keyword_table::key_count) {
      message = "more than " + std::to_string(tablelib::keyword_table::key_count) +
                " key words: " + console_layer::quoted_text(line.key_words[i]);
      return false;
    }
    if (std::string fault = key_word_fault(line.key_words[i], i + 1); !fault.empty()) {
      message = std::move(fault);
      return false;
    }
  }
  return true;
}

}  // namespace trawl::detail
