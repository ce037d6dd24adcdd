// trawlmk's options: a keyword table with a wider FILENAME, and the modes
// that keep the records of the table that is there.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/screen_text.h"
#include "tablelib/keyword_table.h"
#include "trawlmk/file_lookup.h"
#include "trawlmk/given_records.h"
#include "trawlmk/record_modes.h"
#include "trawlmk/trawlmk.h"

namespace {

namespace keyword_table = tablelib::keyword_table;

// Standard input could not be read: nothing was done.
constexpr int refused_exit_code = 2;

// A width from 13 to 254 in decimal digits.
bool parse_width(std::string_view text, std::uint8_t& width) {
  // Three digits at most keep the value within 999, so the sum below cannot overflow. Leading
  // zeros count as digits: 020 is read as 20, but 0020 is refused.
  if (text.empty() || text.size() > 3) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < trawlmk::detail::narrowest_wide_file_name ||
      value > trawlmk::detail::widest_file_name) {
    return false;
  }
  // The cast has to follow the range check: 300 cast first would become 44 and pass as a good
  // width.
  width = static_cast<std::uint8_t>(value);
  return true;
}

// The widths --filename-width takes, as its messages name them.
std::string width_range() {
  return std::to_string(trawlmk::detail::narrowest_wide_file_name) + " to " +
         std::to_string(trawlmk::detail::widest_file_name);
}

// Nothing was done: the usage said, the program ended.
int usage_error(console& con, standard_streams& streams, std::string_view why) {
  // The global overload supplies the exit code, and the console is given the same code before it
  // is returned. A caller therefore only has to return this function's result.
  const int code = ::usage_error(streams, trawlmk_description, why);
  con.end_program(code);
  return code;
}

}  // namespace

// The first argument alone picks the mode, and each mode checks its argument count before it
// starts work, so a usage error leaves the table untouched. An empty argument list gives an empty
// first, which matches no mode and ends as an unknown argument.
int trawlmk::detail::run_trawlmk(console& con, std::span<const std::string_view> arguments,
                                 standard_streams& streams, file_lookup& files) {
  const std::string_view first = arguments.empty() ? std::string_view() : arguments.front();

  constexpr std::string_view width_option = "--filename-width";
  // Takes both "--filename-width 40" and "--filename-width=40". The "=" in the prefix test keeps
  // "--filename-width40" out, which then falls through to the unknown argument.
  if (first == width_option || first.starts_with(std::string(width_option) + "=")) {
    std::string_view number;
    if (first == width_option) {
      if (arguments.size() != 2) {
        return usage_error(con, streams,
                           "--filename-width takes one number, from " + width_range());
      }
      number = arguments[1];
    } else {
      if (arguments.size() != 1) return usage_error(con, streams, "too many arguments");
      // The 1 steps over the "=". With nothing after it the number is empty, and parse_width
      // refuses that.
      number = first.substr(width_option.size() + 1);
    }
    std::uint8_t width = 0;
    if (!parse_width(number, width)) {
      return usage_error(con, streams,
                         "--filename-width takes a number from " + width_range() + ", not " +
                             console_layer::quoted_text(number));
    }
    // A table of records keeps them; anything else is replaced as ever.
    if (trawlmk::detail::holds_records()) return trawlmk::detail::widen_table(con, streams, width);
    return trawlmk::detail::run_trawlmk(con, trawlmk::detail::keyword_definitions(width),
                                        &streams);
  }

  if (first == "--pack") {
    if (arguments.size() != 1) return usage_error(con, streams, "--pack takes no argument");
    return trawlmk::detail::pack_table(con, streams);
  }

  const trawlmk::detail::mode_context context{con, streams, files};
  using trawlmk::detail::given_record;
  if (first == "--add" || first == "--remove") {
    const bool adding = first == "--add";
    if (arguments.size() < 2) {
      return usage_error(con, streams,
                         std::string(first) + " takes a file name and key words, or -");
    }
    std::vector<given_record> records;
    // The records made from standard input are views into this string, so it must stay alive and
    // unchanged until add_records or remove_records returns.
    std::string input;
    // A lone "-" as the name always means standard input. A file of that name can still be given
    // as a line of that input.
    const bool from_input = arguments[1] == "-";
    if (from_input) {
      if (arguments.size() != 2) {
        return usage_error(con, streams,
                           std::string(first) + " - reads the records from standard input alone");
      }
      std::string why;
      // All the input is read before any of it is split or used, so a read that fails halfway
      // changes no record.
      if (!streams.read_input(input, why)) {
        streams.report("trawlmk: standard input: " + why +
                       (adding ? "; no record added" : "; no record removed"));
        con.end_program(refused_exit_code);
        return refused_exit_code;
      }
      records = trawlmk::detail::records_of(input);
    } else {
      // The 2 stands for the option and the file name, so with four key words six arguments are
      // the most allowed.
      if (arguments.size() > 2 + keyword_table::key_count) {
        return usage_error(con, streams, std::string(first) + " takes at most four key words");
      }
      records.push_back({0, {arguments.begin() + 1, arguments.end()}});
    }
    return adding ? trawlmk::detail::add_records(context, records, from_input)
                  : trawlmk::detail::remove_records(context, records, from_input);
  }

  if (first == "--rename") {
    if (arguments.size() != 3) {
      return usage_error(con, streams, "--rename takes two names, OLD and NEW");
    }
    return trawlmk::detail::rename_records(context, arguments[1], arguments[2]);
  }

  constexpr std::string_view dry_run = "--dry-run";
  // The two options may come in either order. A lone "--dry-run" does not enter here and is
  // refused as unknown.
  if (first == "--prune" ||
      (first == dry_run && arguments.size() > 1 && arguments[1] == "--prune")) {
    // True only for exactly two arguments, one of them "--dry-run". "--prune --prune" leaves it
    // false and is refused just below, so a mistyped second argument never starts a real removal.
    const bool dry = arguments.size() == 2 && (arguments[1] == dry_run || first == dry_run);
    if (arguments.size() > 2 || (arguments.size() == 2 && !dry)) {
      return usage_error(con, streams, "--prune takes nothing but --dry-run");
    }
    return trawlmk::detail::prune_records(context, dry);
  }

  return usage_error(con, streams, "unknown argument " + console_layer::quoted_text(first));
}

// One lookup serves the whole run, so each directory's listing is shared by the names looked up in
// it. The overload it calls takes any file_lookup.
int run_trawlmk(console& con, std::span<const std::string_view> arguments,
                standard_streams& streams) {
  const auto files = trawlmk::detail::open_directory_lookup();
  return trawlmk::detail::run_trawlmk(con, arguments, streams, *files);
}
