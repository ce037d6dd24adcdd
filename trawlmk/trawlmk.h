#pragma once

// The table creator: makes an empty TRAWL.DBF with the five key-word fields
// in the current directory, first copying a TRAWL.DBF that holds anything
// to TRAWL.BAK, and with its options makes one with a wider FILENAME or
// adds records to the one that is there.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"
#include "tablelib/keyword_table.h"
#include "tablelib/tablelib.h"

inline constexpr program_description trawlmk_description{
    "trawlmk", "[--filename-width N | --add FILE [KEY]... | --add -]",
    "Creates an empty TRAWL.DBF, replacing one that is there, or adds records to it.", false,
    "      --pack     rewrite TRAWL.DBF without its deleted records\n"};

// Runs the whole program on the console and returns the exit code it ended
// with (a real console has ended the process before that): 0 when the table
// was created, failure_exit_code when it was not.
int run_trawlmk(console& con);

// Standard input and standard error, which the options use beside the
// console's standard output.
class trawlmk_streams {
 public:
  virtual ~trawlmk_streams() = default;
  // All of standard input, to its end; false, with the reason, when it
  // cannot be read.
  virtual bool read_input(std::string& bytes, std::string& why) = 0;
  // One line of standard error, given without its line end.
  virtual void write_error(std::string_view line) = 0;
};

// The process's own standard input and standard error.
std::unique_ptr<trawlmk_streams> open_standard_streams();

// run_trawlmk(con) that also says on standard error when the table it
// replaced held records, and where they are kept.
int run_trawlmk(console& con, trawlmk_streams& streams);

// The program with arguments (those after its name, --help and --version
// already answered): "--filename-width N" creates the table as run_trawlmk
// does with a FILENAME of width N (13 to 254); "--add FILE [KEY]..." and
// "--add -" add records to the table that is there. Returns the exit code
// it ended with.
int run_trawlmk(console& con, std::span<const std::string_view> arguments,
                trawlmk_streams& streams);

namespace trawlmk::detail {

struct field_definition {
  std::string_view name;
  char type;
  std::uint8_t width;
  std::uint8_t decimals;
};

inline constexpr std::uint8_t narrowest_wide_file_name = 13;
inline constexpr std::uint8_t widest_file_name = 254;

// The keyword table's fields with FILENAME of the given width.
std::array<field_definition, tablelib::keyword_table::field_count> keyword_definitions(
    std::uint8_t file_name_width);

// Where the table replaced is kept, beside it.
inline constexpr std::string_view copy_name = "TRAWL.BAK";

// The line of standard error that tells where the records of a replaced
// table are kept.
std::string kept_copy_line(const tk_rewrite_result& replaced);

// The program with other definitions than its own fixed five (at most 128),
// so that a test can see it stop at a definition that fails its check.
int run_trawlmk(console& con, std::span<const field_definition> definitions,
                trawlmk_streams* streams = nullptr);

// --filename-width on a table that holds records: the table rewritten with
// FILENAME that wide, every record kept. Returns the exit code.
int widen_table(console& con, trawlmk_streams& streams, std::uint8_t width);

// --pack: the table rewritten without its deleted records.
int pack_table(console& con, trawlmk_streams& streams);

// Whether TRAWL.DBF is a table that holds records, so that a new width
// must keep them.
bool holds_records();

}  // namespace trawlmk::detail
