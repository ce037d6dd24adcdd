#pragma once

// The table creator: makes an empty TRAWL.DBF with the five key-word fields
// in the current directory, first copying a TRAWL.DBF that holds anything
// to TRAWL.BAK, and with its options makes one with a wider FILENAME or
// adds records to the one that is there.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/standard_streams.h"
#include "tablelib/keyword_table.h"
#include "tablelib/tablelib.h"
#include "tablelib/write.h"

inline constexpr program_description trawlmk_description{
    "trawlmk",
    "[--filename-width N]\n"
    "--add FILE [KEY]... | --add -\n"
    "--remove FILE [KEY]... | --remove -\n"
    "--rename OLD NEW\n"
    "--prune [--dry-run]\n"
    "--pack",
    "Creates an empty TRAWL.DBF, or adds, removes and renames its records.",
    false,
    "      --filename-width N     create it with a FILENAME N bytes wide (13 to 254)\n"
    "      --add FILE [KEY]...    add a record: a file name and up to four key words\n"
    "      --add -                add a record for each line of input: name TAB keys\n"
    "      --remove FILE [KEY]... mark deleted the live records of FILE (and KEYs)\n"
    "      --remove -             mark deleted the records that each line names\n"
    "      --rename OLD NEW       give the name NEW to every live record of OLD\n"
    "      --prune                mark deleted every record whose file is gone\n"
    "      --prune --dry-run      only list the files that are gone\n"
    "      --pack                 drop the deleted records (the old table: TRAWL.BAK)\n",
    "  0  done: the table created, or records added, removed or renamed\n"
    "  1  --remove, --rename, --prune: no record matched; no option: the table\n"
    "     could not be created; --add, --pack, --filename-width: done, but\n"
    "     standard output failed\n"
    "  2  nothing changed: a usage error, a value refused, or a table that\n"
    "     could not be read or written\n"};

// Runs the whole program on the console and returns the exit code it ended
// with (a real console has ended the process before that): 0 when the table
// was created, failure_exit_code when it was not.
int run_trawlmk(console& con);

// run_trawlmk(con) that also says on standard error when the table it
// replaced held records, and where they are kept.
int run_trawlmk(console& con, standard_streams& streams);

// The program with arguments (those after its name, --help and --version
// already answered): "--filename-width N" creates the table as run_trawlmk
// does with a FILENAME of width N (13 to 254); "--add FILE [KEY]..." and
// "--add -" add records to the table that is there; "--remove",
// "--rename" and "--prune" change its records where they stand. Returns
// the exit code it ended with.
int run_trawlmk(console& con, std::span<const std::string_view> arguments,
                standard_streams& streams);

namespace trawlmk::detail {

class file_lookup;

// The same, finding the files that records name through `files`.
int run_trawlmk(console& con, std::span<const std::string_view> arguments,
                standard_streams& streams, file_lookup& files);

struct field_definition {
  std::string_view name;
  char type;
  std::uint8_t width;
  std::uint8_t decimals;
};

inline constexpr std::uint8_t narrowest_wide_file_name = 13;
inline constexpr std::uint8_t widest_file_name = 254;
// --help names the two widths in its text.
static_assert(narrowest_wide_file_name == 13 && widest_file_name == 254);

// The keyword table's fields with FILENAME of the given width.
std::array<field_definition, tablelib::keyword_table::field_count> keyword_definitions(
    std::uint8_t file_name_width);

// What a status means, in words a user of these tools knows; the DOS
// numbers belong to the screens.
std::string plain_words(tk_status status);

// Where the table replaced is kept, beside it.
inline constexpr std::string_view copy_name = "TRAWL.BAK";

// The line of standard error that tells where the records of a replaced
// table are kept.
std::string kept_copy_line(const tk_rewrite_result& replaced);

// The program with other definitions than its own fixed five (at most 128),
// so that a test can see it stop at a definition that fails its check.
int run_trawlmk(console& con, std::span<const field_definition> definitions,
                standard_streams* streams = nullptr);

// --filename-width on a table that holds records: the table rewritten with
// FILENAME that wide, every record kept. Returns the exit code.
int widen_table(console& con, standard_streams& streams, std::uint8_t width);

// --pack: the table rewritten without its deleted records.
int pack_table(console& con, standard_streams& streams);

// Whether TRAWL.DBF is a table that holds records, so that a new width
// must keep them, or one that could not be read to tell.
bool holds_records();

}  // namespace trawlmk::detail
