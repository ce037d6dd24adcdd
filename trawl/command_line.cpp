/*
 * Turns the program's arguments into a command_line, or into one message saying why they cannot
 * stand. A first pass sorts options from key words and keeps only what each argument says; the
 * checks that depend on the mode follow once all are read, so "BREAD --list" and "--list BREAD"
 * come out the same. The first fault found ends the parse.
 */
#include "trawl/command_line.h"

#include <utility>

#include "console/screen_text.h"
#include "tablelib/keyword_table.h"
#include "text/utf8.h"
#include "trawl/key_match.h"

namespace trawl::detail {

namespace {

// A key word as the screen would take it, or the reason it is none.
std::string key_word_fault(std::string_view word, std::size_t number) {
  // An empty word has no text to show, so its position, counted from 1, names it.
  if (word.empty()) return "key word " + std::to_string(number) + " is empty";
  if (!text::is_utf8(word)) return "key word " + console_layer::quoted_text(word) + " is not UTF-8 text";
  if (console_layer::character_count(word) > key_characters) {
    return "key word " + console_layer::quoted_text(word) + " is longer than " + std::to_string(key_characters) +
           " characters";
  }
  return {};
}

// The result screen doubles as "not a mode option", which lets the caller go on to try the other
// options.
run_mode mode_of(std::string_view option) {
  if (option == "--list") return run_mode::list;
  if (option == "--print") return run_mode::print;
  if (option == "--keys") return run_mode::keys;
  return run_mode::screen;
}

std::string_view mode_name(run_mode mode) {
  switch (mode) {
    case run_mode::list:
      return "--list";
    case run_mode::print:
      return "--print";
    case run_mode::keys:
      return "--keys";
    case run_mode::screen:
      break;
  }
  return "";
}

}  // namespace

// On false, line may be partly filled and must not be used; on true, message is left as it was.
bool parse_command_line(std::span<const std::string_view> arguments, command_line& line,
                        std::string& message) {
  line = {};
  bool null = false;
  bool json = false;
  bool options_ended = false;
  for (const std::string_view argument : arguments) {
    // A lone "-" is too short to be an option and counts as a key word. After the first "--"
    // everything does, even a second "--".
    if (!options_ended && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        options_ended = true;
      } else if (const run_mode mode = mode_of(argument); mode != run_mode::screen) {
        // The same mode given twice passes; only two different ones clash.
        if (line.mode != run_mode::screen && line.mode != mode) {
          message = std::string(mode_name(line.mode)) + " and " + std::string(argument) +
                    " cannot be given together";
          return false;
        }
        line.mode = mode;
      } else if (argument == "--any") {
        line.any_place = true;
      } else if (argument == "--ignore-case" || argument == "-i") {
        line.ignore_case = true;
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
  const bool searching = line.mode == run_mode::list || line.mode == run_mode::keys;
  // The order here decides which option is named when several lack a mode, and the long name is
  // shown even for -0 or -i.
  for (const auto& [given, option] : {std::pair{null, "--null"}, std::pair{json, "--json"},
                                      std::pair{line.any_place, "--any"},
                                      std::pair{line.ignore_case, "--ignore-case"}}) {
    if (given && !searching) {
      message = std::string(option) + " needs --list or --keys";
      return false;
    }
  }
  if (!searching) {
    if (!line.key_words.empty()) {
      message = "key word " + console_layer::quoted_text(line.key_words.front()) +
                " needs --list or --keys";
      return false;
    }
    return true;
  }
  line.format = null ? list_format::nul : json ? list_format::json : list_format::lines;
  constexpr std::size_t key_count = tablelib::keyword_table::key_count;
  if (line.mode == run_mode::list && line.key_words.empty()) {
    message = "--list needs 1 to " + std::to_string(key_count) + " key words";
    return false;
  }
  // --keys lists the words of the field after those given: the last key
  // field has none after it.
  const std::size_t most = line.mode == run_mode::list ? key_count : key_count - 1;
  for (std::size_t i = 0; i < line.key_words.size(); ++i) {
    // Tested before the word itself is judged: in "--list A B C D E" the fifth word, at i = 4, is
    // reported as one too many, whatever it holds. With --keys and no words the loop does not run,
    // and the parse succeeds.
    if (i == most) {
      message = "more than " + std::to_string(most) + " key words" +
                (line.mode == run_mode::keys ? " for --keys" : "") + ": " +
                console_layer::quoted_text(line.key_words[i]);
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
