#pragma once

// Typed key words against the values of a table's key fields. A value
// matches when its text, trailing blanks removed and cut to the characters
// of a key word, equals the word exactly. The text is what the library
// reads the bytes as; comparing texts for every record would decode every
// value, so each word is encoded once in the table's page, and a value's
// bytes are compared wherever that is exactly the same comparison. Only
// the values where it is not are decoded. Compared ignoring case, both
// texts are folded first (text/case_fold.h): a value of printable ASCII
// letter by letter, any other decoded.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "text/code_page.h"

namespace trawl::detail {

// How many characters of a key field count, and a typed key word holds.
inline constexpr std::size_t key_characters = 12;

// The bytes before the trailing blanks (0x20).
std::string_view without_trailing_blanks(std::span<const std::uint8_t> value);

// The text a key field is shown and matched by: its text in the table's
// page, trailing blanks removed, cut to key_characters.
void field_text(std::span<const std::uint8_t> value, text::code_page page, std::string& text);

// What a table's bytes can read as, worked out once for the table.
class table_text {
 public:
  explicit table_text(text::code_page page);
  text::code_page page() const { return page_; }
  // The text of a byte that reads as one character: in a single-byte page
  // its own, otherwise (ASCII, a control byte, a byte of invalid UTF-8)
  // its code page 437 character.
  const std::string& byte_text(std::uint8_t byte) const { return byte_texts_[byte]; }

 private:
  text::code_page page_;
  std::array<std::string, 256> byte_texts_;
};

enum class letter_case : std::uint8_t { exact, ignored };

// Whether each word can be given a key field of its own among those it
// matches: places[i] holds bit k when word i matches KEY_k+1.
bool place_for_each(std::span<const std::uint8_t> places);

// One typed key word, ready for the values of one table.
class key_word {
 public:
  key_word(std::string_view word, const table_text& table,
           letter_case compared = letter_case::exact);

  // Whether the value's text matches the word; scratch holds the text
  // where the value has to be decoded.
  bool matches(std::span<const std::uint8_t> value, std::string& scratch) const;
  // The byte that every value matching a word of printable ASCII begins
  // with, or -1 for a word that tells none. A scan looks at it first, as
  // most values differ there.
  int first_byte() const {
    return ascii_ && !word_.empty() ? static_cast<std::uint8_t>(word_[0]) : -1;
  }
  // Marks every byte a matching value may begin with; a scan passes over
  // a value that begins with another.
  void mark_first_bytes(std::array<bool, 256>& may_begin) const;

 private:
  enum class verdict : std::uint8_t {
    never,  // no value read this way has the word's text
    bytes,  // the encoded word's bytes are the only ones with its text
    text,   // other bytes may read as the word's text too
  };
  struct form {
    verdict how = verdict::never;
    std::string bytes;
  };
  static form judge(std::string_view word, const table_text& table, text::code_page read_as);
  bool matches_folded(std::span<const std::uint8_t> value, std::string& scratch) const;

  std::string word_;
  // Ignoring case: the word folded, and room for a value's folded text.
  bool folded_ = false;
  std::string folded_word_;
  mutable std::string folded_value_;
  text::code_page page_;
  // Printable ASCII not ending in a blank, as most words are: every page
  // reads each of its characters from that byte alone, so a value matches
  // only when it begins with the word's bytes, and does when blanks alone
  // follow them.
  bool ascii_ = false;
  form single_byte_;  // values read in a single-byte page
  form utf8_;         // values read as UTF-8
};

}  // namespace trawl::detail
