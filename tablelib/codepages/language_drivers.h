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
  tk_code_page page;
};

inline constexpr std::array<generated_driver, 53> generated_drivers = {{
    {0x01, tk_code_page::cp437},  // U.S. MS-DOS
    {0x02, tk_code_page::cp850},  // International MS-DOS
    {0x03, tk_code_page::cp1252},  // Windows ANSI
    {0x04, tk_code_page::mac_roman},  // Standard Macintosh
    {0x08, tk_code_page::cp865},  // Danish OEM
    {0x09, tk_code_page::cp437},  // Dutch OEM
    {0x0A, tk_code_page::cp850},  // Dutch OEM (secondary)
    {0x0B, tk_code_page::cp437},  // Finnish OEM
    {0x0D, tk_code_page::cp437},  // French OEM
    {0x0E, tk_code_page::cp850},  // French OEM (secondary)
    {0x0F, tk_code_page::cp437},  // German OEM
    {0x10, tk_code_page::cp850},  // German OEM (secondary)
    {0x11, tk_code_page::cp437},  // Italian OEM
    {0x12, tk_code_page::cp850},  // Italian OEM (secondary)
    {0x14, tk_code_page::cp850},  // Spanish OEM (secondary)
    {0x15, tk_code_page::cp437},  // Swedish OEM
    {0x16, tk_code_page::cp850},  // Swedish OEM (secondary)
    {0x17, tk_code_page::cp865},  // Norwegian OEM
    {0x18, tk_code_page::cp437},  // Spanish OEM
    {0x19, tk_code_page::cp437},  // English OEM (Britain)
    {0x1A, tk_code_page::cp850},  // English OEM (Britain) (secondary)
    {0x1B, tk_code_page::cp437},  // English OEM (U.S.)
    {0x1C, tk_code_page::cp863},  // French OEM (Canada)
    {0x1D, tk_code_page::cp850},  // French OEM (secondary)
    {0x1F, tk_code_page::cp852},  // Czech OEM
    {0x22, tk_code_page::cp852},  // Hungarian OEM
    {0x23, tk_code_page::cp852},  // Polish OEM
    {0x24, tk_code_page::cp860},  // Portugese OEM
    {0x25, tk_code_page::cp850},  // Potugese OEM (secondary)
    {0x26, tk_code_page::cp866},  // Russian OEM
    {0x37, tk_code_page::cp850},  // English OEM (U.S.) (secondary)
    {0x40, tk_code_page::cp852},  // Romanian OEM
    {0x50, tk_code_page::cp874},  // Thai (ANSI/OEM)
    {0x57, tk_code_page::cp1252},  // ANSI
    {0x58, tk_code_page::cp1252},  // Western European ANSI
    {0x59, tk_code_page::cp1252},  // Spanish ANSI
    {0x64, tk_code_page::cp852},  // Eastern European MS-DOS
    {0x65, tk_code_page::cp866},  // Russian MS-DOS
    {0x66, tk_code_page::cp865},  // Nordic MS-DOS
    {0x67, tk_code_page::cp861},  // Icelandic MS-DOS
    {0x6A, tk_code_page::cp737},  // Greek MS-DOS (437G)
    {0x6B, tk_code_page::cp857},  // Turkish MS-DOS
    {0x7C, tk_code_page::cp874},  // Thai Windows
    {0x7D, tk_code_page::cp1255},  // Hebrew Windows
    {0x7E, tk_code_page::cp1256},  // Arabic Windows
    {0x96, tk_code_page::mac_cyrillic},  // Russian Macintosh
    {0x97, tk_code_page::mac_latin2},  // Macintosh EE
    {0x98, tk_code_page::mac_greek},  // Greek Macintosh
    {0xC8, tk_code_page::cp1250},  // Eastern European Windows
    {0xC9, tk_code_page::cp1251},  // Russian Windows
    {0xCA, tk_code_page::cp1254},  // Turkish Windows
    {0xCB, tk_code_page::cp1253},  // Greek Windows
    {0xF0, tk_code_page::utf8},  // 8-bit unicode; dbfread: not listed
}};

}  // namespace tablelib::detail
