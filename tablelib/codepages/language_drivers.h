#pragma once

// Written by codepages/make-language-drivers.py; do not edit. The driver
// numbers come from the code_pages table of the Python module dbf and the
// codepages table of the module dbfread; where the two differ, dbf's
// reading stands and the note says what dbfread reads. Numbers of pages
// this library lacks are left out.

#include <array>
#include <cstdint>

#include "text/code_page.h"

namespace tablelib::detail {

struct generated_driver {
  std::uint8_t number;
  text::code_page page;
};

inline constexpr std::array<generated_driver, 53> generated_drivers = {{
    {0x01, text::code_page::cp437},  // U.S. MS-DOS
    {0x02, text::code_page::cp850},  // International MS-DOS
    {0x03, text::code_page::cp1252},  // Windows ANSI
    {0x04, text::code_page::mac_roman},  // Standard Macintosh
    {0x08, text::code_page::cp865},  // Danish OEM
    {0x09, text::code_page::cp437},  // Dutch OEM
    {0x0A, text::code_page::cp850},  // Dutch OEM (secondary)
    {0x0B, text::code_page::cp437},  // Finnish OEM
    {0x0D, text::code_page::cp437},  // French OEM
    {0x0E, text::code_page::cp850},  // French OEM (secondary)
    {0x0F, text::code_page::cp437},  // German OEM
    {0x10, text::code_page::cp850},  // German OEM (secondary)
    {0x11, text::code_page::cp437},  // Italian OEM
    {0x12, text::code_page::cp850},  // Italian OEM (secondary)
    {0x14, text::code_page::cp850},  // Spanish OEM (secondary)
    {0x15, text::code_page::cp437},  // Swedish OEM
    {0x16, text::code_page::cp850},  // Swedish OEM (secondary)
    {0x17, text::code_page::cp865},  // Norwegian OEM
    {0x18, text::code_page::cp437},  // Spanish OEM
    {0x19, text::code_page::cp437},  // English OEM (Britain)
    {0x1A, text::code_page::cp850},  // English OEM (Britain) (secondary)
    {0x1B, text::code_page::cp437},  // English OEM (U.S.)
    {0x1C, text::code_page::cp863},  // French OEM (Canada)
    {0x1D, text::code_page::cp850},  // French OEM (secondary)
    {0x1F, text::code_page::cp852},  // Czech OEM
    {0x22, text::code_page::cp852},  // Hungarian OEM
    {0x23, text::code_page::cp852},  // Polish OEM
    {0x24, text::code_page::cp860},  // Portugese OEM
    {0x25, text::code_page::cp850},  // Potugese OEM (secondary)
    {0x26, text::code_page::cp866},  // Russian OEM
    {0x37, text::code_page::cp850},  // English OEM (U.S.) (secondary)
    {0x40, text::code_page::cp852},  // Romanian OEM
    {0x50, text::code_page::cp874},  // Thai (ANSI/OEM)
    {0x57, text::code_page::cp1252},  // ANSI
    {0x58, text::code_page::cp1252},  // Western European ANSI
    {0x59, text::code_page::cp1252},  // Spanish ANSI
    {0x64, text::code_page::cp852},  // Eastern European MS-DOS
    {0x65, text::code_page::cp866},  // Russian MS-DOS
    {0x66, text::code_page::cp865},  // Nordic MS-DOS
    {0x67, text::code_page::cp861},  // Icelandic MS-DOS
    {0x6A, text::code_page::cp737},  // Greek MS-DOS (437G)
    {0x6B, text::code_page::cp857},  // Turkish MS-DOS
    {0x7C, text::code_page::cp874},  // Thai Windows
    {0x7D, text::code_page::cp1255},  // Hebrew Windows
    {0x7E, text::code_page::cp1256},  // Arabic Windows
    {0x96, text::code_page::mac_cyrillic},  // Russian Macintosh
    {0x97, text::code_page::mac_latin2},  // Macintosh EE
    {0x98, text::code_page::mac_greek},  // Greek Macintosh
    {0xC8, text::code_page::cp1250},  // Eastern European Windows
    {0xC9, text::code_page::cp1251},  // Russian Windows
    {0xCA, text::code_page::cp1254},  // Turkish Windows
    {0xCB, text::code_page::cp1253},  // Greek Windows
    {0xF0, text::code_page::utf8},  // 8-bit unicode; dbfread: not listed
}};

}  // namespace tablelib::detail
