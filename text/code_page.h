#pragma once

// The text of stored bytes (a table's values, a file the viewer shows): the
// code pages they may be in, and the one rule that turns a value's bytes
// into UTF-8 and back; which page a table names is the table format's to
// tell. Every byte reads as something visible: the control bytes 0x01-0x1F
// and 0x7F as their code page 437 glyphs in every page (so no stored byte
// reaches the terminal as a control), and 0x00 as U+0000, never as a blank,
// so a value "ALPHA\0" does not equal "ALPHA " once trailing blanks are
// trimmed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace text {

// The single-byte pages stand between none and utf8, cp437 first.
enum class code_page : std::uint8_t {
  none,  // not named: each value is UTF-8 when it plainly is, else code page 437
  cp437,
  cp737,
  cp850,
  cp852,
  cp857,
  cp860,
  cp861,
  cp863,
  cp865,
  cp866,
  cp874,
  cp1250,
  cp1251,
  cp1252,
  cp1253,
  cp1254,
  cp1255,
  cp1256,
  mac_roman,
  mac_cyrillic,
  mac_latin2,
  mac_greek,
  utf8,
};

// The page's codec name ("cp850", "mac_roman", "utf-8"); empty for none.
std::string_view code_page_name(code_page page);

// The page a value is read in: the table's own, or for none utf8 when the
// value is valid UTF-8 holding at least one multi-byte character (a sequence
// cut at its end allowed, as writers cut values to the field's width), else
// cp437. UTF-8 here excludes the C1 controls U+0080-U+009F, which no writer
// stores as text and which a terminal would act on.
code_page value_code_page(std::span<const std::uint8_t> value, code_page page);

// The page a text is written in to a table of that page: its own, or for
// none UTF-8, which value_code_page reads back as the same text.
code_page written_code_page(code_page page);

// Sets text to the value's text in UTF-8. Bytes a page leaves undefined read
// as U+FFFD. In UTF-8, a sequence cut at the end of the value is dropped and
// each byte of an invalid one reads as its code page 437 character.
void value_text(std::span<const std::uint8_t> value, code_page page, std::string& text);

// Sets bytes to the bytes whose text in page is exactly utf8 (for none, the
// code page 437 bytes). Where several byte strings give the text (the glyph
// of a control byte is also the page's own character, or in UTF-8 its own
// sequence), gives the one a writer of that text stores. False, with bytes
// empty, when the page cannot hold the text or utf8 is not valid UTF-8.
bool encode(std::string_view utf8, code_page page, std::string& bytes);

}  // namespace text
