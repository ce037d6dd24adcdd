#pragma once

// The tables the benchmarks search: keyword tables (or wider ones) of any
// size, written in chunks, whose records the search for the key words
// ALPHA and BETA tells apart only by their bytes. About 3% of the records
// are deleted, matches among them; one record in a thousand matches, and
// near misses (a case, a blank, a letter or the order changed) are planted
// beside the matches.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench_table {

inline constexpr std::string_view first_word = "ALPHA";
inline constexpr std::string_view second_word = "BETA";

// The names of a table of count fields: FILENAME, KEY_1 to KEY_4, then
// FLD006 upward.
std::vector<std::string> field_names(std::size_t count);

// Writes a table of field_count character fields of the keyword table's
// width, FILENAME and KEY_1 to KEY_4 first, with records records, then
// the end-of-file mark. False when the file could not be written whole.
bool write(const std::string& path, std::size_t field_count, std::uint32_t records);

}  // namespace bench_table
