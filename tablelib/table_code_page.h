#pragma once

// Which code page a table's values are in, as the format tells it: the
// language driver of header byte 29, or the .cpg file beside the table.

#include <cstddef>
#include <cstdint>
#include <span>

#include "text/code_page.h"

// The page that a language driver (header byte 29) names; none for 0 (not
// set) and for numbers of pages this library lacks.
text::code_page tk_code_page_of_driver(std::uint8_t driver);

// How much of a .cpg file the name is looked for in; a reader need not read
// more.
inline constexpr std::size_t tk_cpg_limit = 64;

// The page a .cpg file names on its first line ("UTF-8", "CP850", "1252",
// "ANSI 1251", "OEM 866", "ISO-8859-1" read as 1252, ...), case, blanks,
// hyphens and underscores ignored. none for a name it does not know, an
// empty file or a first line longer than tk_cpg_limit.
text::code_page tk_code_page_of_cpg(std::span<const std::uint8_t> bytes);
