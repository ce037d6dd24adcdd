#include "trawl/key_match.h"

#include <algorithm>

#include "console/screen_text.h"
#include "text/blanks.h"
#include "text/case_fold.h"
#include "text/utf8.h"

namespace trawl::detail {

namespace {

bool is_single_byte(text::code_page page) {
  return page != text::code_page::none && page != text::code_page::utf8;
}

bool is_printable_ascii(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

std::uint8_t folded_ascii(std::uint8_t byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<std::uint8_t>(byte + ('a' - 'A')) : byte;
}

bool place_from(std::span<const std::uint8_t> places, std::size_t i, unsigned taken) {
  if (i == places.size()) return true;
  for (unsigned field = 1; field <= places[i]; field <<= 1) {
    if ((places[i] & field) != 0 && (taken & field) == 0 &&
        place_from(places, i + 1, taken | field)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string_view without_trailing_blanks(std::span<const std::uint8_t> value) {
  return text::trim_blanks(text::as_chars(value));
}

void field_text(std::span<const std::uint8_t> value, text::code_page page, std::string& text) {
  text::value_text(value, page, text);
  text::trim_blanks(text);
  text.resize(console_layer::first_characters(text, key_characters).size());
}

table_text::table_text(text::code_page page) : page_(page) {
  // Where a byte is no character of the page, it reads as its 437 one.
  const text::code_page bytes_page = is_single_byte(page) ? page : text::code_page::cp437;
  for (std::size_t b = 0; b < byte_texts_.size(); ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    text::value_text({&byte, 1}, bytes_page, byte_texts_[b]);
  }
}

bool place_for_each(std::span<const std::uint8_t> places) { return place_from(places, 0, 0); }

key_word::key_word(std::string_view word, const table_text& table, letter_case compared)
    : word_(word), page_(table.page()) {
  if (compared == letter_case::ignored) {
    folded_ = true;
    text::fold_case(word, folded_word_);
    return;
  }
  if (page_ != text::code_page::utf8) {
    single_byte_ =
        judge(word, table, page_ == text::code_page::none ? text::code_page::cp437 : page_);
  }
  if (!is_single_byte(page_)) utf8_ = judge(word, table, text::code_page::utf8);
  // Where the bytes alone decide in every way the page reads a value.
  const bool single_byte_decides =
      page_ == text::code_page::utf8 || single_byte_.how == verdict::bytes;
  const bool utf8_decides = is_single_byte(page_) || utf8_.how == verdict::bytes;
  // A word ending in a blank matches only a value cut after one: blanks
  // after its bytes do not tell.
  ascii_ = single_byte_decides && utf8_decides && (word.empty() || word.back() != ' ') &&
           std::all_of(word.begin(), word.end(),
                       [](char c) { return is_printable_ascii(static_cast<std::uint8_t>(c)); });
}

// Counts, for each character of the word, the pieces of a value read as
// read_as that give it: single bytes, and in UTF-8 the character's own
// sequence. A character nothing gives can never be matched; one that two
// pieces give (a control byte's glyph that is also a character of the
// page, a byte of invalid UTF-8 read as its 437 character) leaves the
// comparison to the text.
key_word::form key_word::judge(std::string_view word, const table_text& table,
                               text::code_page read_as) {
  const bool utf8 = read_as == text::code_page::utf8;
  // A value read as UTF-8 without a page is valid UTF-8, where only ASCII
  // bytes stand alone.
  const std::size_t lone_bytes = utf8 && table.page() == text::code_page::none ? 0x80 : 0x100;
  bool ambiguous = false;
  std::string own;
  for (std::string_view rest = word; !rest.empty();) {
    const text::utf8_step step = text::decode_utf8(rest);
    if (step.kind != text::utf8_kind::valid) return {};  // texts are UTF-8
    const std::size_t length = step.length;
    const std::string_view character = rest.substr(0, length);
    rest.remove_prefix(length);
    int givers = 0;
    for (std::size_t b = 0; b < lone_bytes; ++b) {
      if (table.byte_text(static_cast<std::uint8_t>(b)) == character) ++givers;
    }
    if (utf8 && length > 1 && text::encode(character, text::code_page::utf8, own)) ++givers;
    if (givers == 0) return {};
    ambiguous = ambiguous || givers > 1;
  }
  form f;
  f.how = !ambiguous && text::encode(word, read_as, f.bytes) ? verdict::bytes : verdict::text;
  return f;
}

void key_word::mark_first_bytes(std::array<bool, 256>& may_begin) const {
  // A character of printable ASCII at the start of the word's text (folded
  // or not) is matched only by a value that begins with a byte of it or a
  // byte that is none: one of another character, or a control, reads as
  // another character.
  const std::string_view word = folded_ ? folded_word_ : word_;
  const bool tells = folded_ || ascii_;
  const auto first = word.empty() ? std::uint8_t{0} : static_cast<std::uint8_t>(word[0]);
  for (std::size_t b = 0; b < may_begin.size(); ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    if (!tells || !is_printable_ascii(first)) {
      may_begin[b] = true;
    } else if (!is_printable_ascii(byte)) {
      may_begin[b] = may_begin[b] || !ascii_;
    } else {
      may_begin[b] = may_begin[b] || (folded_ ? folded_ascii(byte) : byte) == first;
    }
  }
}

// Printable ASCII reads as itself in every page, and folds letter by
// letter; any other value is decoded and folded.
bool key_word::matches_folded(std::span<const std::uint8_t> value, std::string& scratch) const {
  if (!value.empty() && is_printable_ascii(value[0]) && !folded_word_.empty() &&
      static_cast<std::uint8_t>(folded_word_[0]) < 0x80 &&
      folded_ascii(value[0]) != static_cast<std::uint8_t>(folded_word_[0])) {
    return false;
  }
  if (std::all_of(value.begin(), value.end(), is_printable_ascii)) {
    const std::string_view cut = without_trailing_blanks(value).substr(0, key_characters);
    return cut.size() == folded_word_.size() &&
           std::equal(cut.begin(), cut.end(), folded_word_.begin(), [](char v, char w) {
             return folded_ascii(static_cast<std::uint8_t>(v)) == static_cast<std::uint8_t>(w);
           });
  }
  field_text(value, page_, scratch);
  text::fold_case(scratch, folded_value_);
  return folded_value_ == folded_word_;
}

bool key_word::matches(std::span<const std::uint8_t> value, std::string& scratch) const {
  if (folded_) return matches_folded(value, scratch);
  if (ascii_) {
    // Most values differ in their first byte: a loop ends there, where a
    // call would cost more than the comparison.
    if (value.size() < word_.size()) return false;
    for (std::size_t i = 0; i < word_.size(); ++i) {
      if (value[i] != static_cast<std::uint8_t>(word_[i])) return false;
    }
    const std::span<const std::uint8_t> rest = value.subspan(word_.size());
    if (std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == ' '; })) {
      return true;
    }
  }
  const bool utf8 = text::value_code_page(value, page_) == text::code_page::utf8;
  const form& f = utf8 ? utf8_ : single_byte_;
  if (f.how == verdict::never) return false;
  const std::string_view trimmed = without_trailing_blanks(value);
  if (f.how == verdict::bytes) {
    // One byte a character: the cut to the word's characters is one in
    // bytes.
    if (!utf8) return trimmed.substr(0, key_characters) == f.bytes;
    // A character cut at the end is no part of the text, and a longer
    // value is cut by characters: the text decides those.
    if (trimmed.size() <= key_characters && (value.empty() || value.back() < 0x80)) {
      return trimmed == f.bytes;
    }
  }
  // Printable ASCII reads as itself in every page.
  if (std::all_of(value.begin(), value.end(), is_printable_ascii)) {
    return trimmed.substr(0, key_characters) == word_;
  }
  field_text(value, page_, scratch);
  return scratch == word_;
}

}  // namespace trawl::detail
