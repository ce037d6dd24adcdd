#include "text/code_page.h"

#include <algorithm>
#include <array>
#include <optional>

#include "text/codepages/code_page_data.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace text {
namespace {

using detail::generated_pages;

constexpr std::size_t index_of(code_page page) { return static_cast<std::size_t>(page); }

constexpr std::size_t first_generated = index_of(code_page::cp437) + 1;

constexpr bool generated_pages_fill_the_enum() {
  for (std::size_t i = 0; i < generated_pages.size(); ++i) {
    if (index_of(generated_pages[i].page) != first_generated + i) return false;
    for (std::string_view character : generated_pages[i].upper) {
      if (character.size() > 3) return false;
    }
  }
  return first_generated + generated_pages.size() == index_of(code_page::utf8);
}
static_assert(generated_pages_fill_the_enum(),
              "code_page_data.h must list every page after cp437 in the order of code_page, "
              "each character within the basic plane");

bool is_single_byte(code_page page) {
  return page >= code_page::cp437 && page < code_page::utf8;
}

bool is_control_byte(std::uint8_t byte) { return (byte >= 0x01 && byte < 0x20) || byte == 0x7F; }

// The UTF-8 of one byte's character; every character of a single-byte page
// lies in the basic plane, so three bytes suffice.
struct byte_text {
  std::array<char, 3> bytes{};
  std::uint8_t length = 0;

  void assign(std::string_view character) {
    length = static_cast<std::uint8_t>(std::min(character.size(), bytes.size()));
    std::copy_n(character.begin(), length, bytes.begin());
  }
  [[nodiscard]] std::string_view view() const { return {bytes.data(), length}; }
};

struct page_table {
  std::array<byte_text, 256> text{};
  std::array<bool, 256> defined{};  // false where U+FFFD stands in for a byte the page lacks
};

constexpr std::size_t single_byte_page_count =
    index_of(code_page::utf8) - index_of(code_page::cp437);

using page_tables = std::array<page_table, single_byte_page_count>;

constexpr utf8_bytes replacement_bytes = encode_utf8(replacement_character);

std::string_view upper_half_character(std::size_t page_index, std::uint8_t byte) {
  if (page_index == 0) return cp437_to_utf8(byte);
  return generated_pages[page_index - 1].upper[byte - 0x80u];
}

// Built once: code page 437's characters come from its own glyph table,
// which is not constexpr.
page_tables build_page_tables() {
  page_tables tables{};
  for (std::size_t p = 0; p < tables.size(); ++p) {
    page_table& table = tables[p];
    for (std::size_t b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      std::string_view character;
      if (byte == 0) {
        character = std::string_view("\0", 1);
      } else if (byte < 0x80) {
        // ASCII in every page; the control bytes show as their glyphs.
        character = cp437_to_utf8(byte);
      } else {
        character = upper_half_character(p, byte);
      }
      table.defined[b] = !character.empty();
      table.text[b].assign(table.defined[b] ? character : replacement_bytes.view());
    }
  }
  return tables;
}

const page_table& table_of(code_page page) {
  static const page_tables tables = build_page_tables();
  return tables[index_of(page) - index_of(code_page::cp437)];
}

// Stored text holds no C1 controls: see value_code_page.
constexpr c1_controls stored_c1 = c1_controls::refused;

bool plainly_utf8(std::span<const std::uint8_t> value) {
  // Most values are plain ASCII, which holds no multi-byte character; a
  // test of every byte at once tells them.
  std::uint8_t bits = 0;
  for (const std::uint8_t byte : value) bits = static_cast<std::uint8_t>(bits | byte);
  if ((bits & 0x80) == 0) return false;
  bool multi_byte = false;
  for (std::size_t i = 0; i < value.size();) {
    const utf8_step step = decode_utf8(value.subspan(i), stored_c1);
    if (step.kind == utf8_kind::invalid) return false;
    if (step.kind == utf8_kind::cut) break;
    multi_byte = multi_byte || step.length > 1;
    i += step.length;
  }
  return multi_byte;
}

void append_value_text(std::span<const std::uint8_t> value, std::string& text) {
  const page_table& dos = table_of(code_page::cp437);
  for (std::size_t i = 0; i < value.size();) {
    const utf8_step step = decode_utf8(value.subspan(i), stored_c1);
    if (step.kind == utf8_kind::cut) break;
    if (step.kind == utf8_kind::valid && step.length > 1) {
      text.append(reinterpret_cast<const char*>(value.data() + i), step.length);
    } else {
      // A single byte: NUL, ASCII, a control byte's glyph, or one byte of an
      // invalid sequence.
      text.append(dos.text[value[i]].view());
    }
    i += step.length;
  }
}

// The byte whose character this is; a page's own byte before a control
// byte whose glyph looks the same.
std::optional<std::uint8_t> byte_of(const page_table& table, std::string_view character) {
  std::optional<std::uint8_t> control;
  for (std::size_t b = 0; b < 256; ++b) {
    if (!table.defined[b] || table.text[b].view() != character) continue;
    const auto byte = static_cast<std::uint8_t>(b);
    if (!is_control_byte(byte)) return byte;
    if (!control) control = byte;
  }
  return control;
}

// Appends the bytes of one valid character; false when the page has none.
bool append_encoded(std::string_view character, code_page page, std::string& bytes) {
  if (page == code_page::utf8) {
    // Control bytes read as their glyphs, so no bytes read as a control.
    if (character.size() == 1 && is_control_byte(static_cast<std::uint8_t>(character[0]))) {
      return false;
    }
    bytes.append(character);
    return true;
  }
  const std::optional<std::uint8_t> byte = byte_of(table_of(page), character);
  if (byte) bytes.push_back(static_cast<char>(*byte));
  return byte.has_value();
}

}  // namespace

std::string_view code_page_name(code_page page) {
  if (page == code_page::cp437) return "cp437";
  if (page == code_page::utf8) return "utf-8";
  if (is_single_byte(page)) {
    return generated_pages[index_of(page) - first_generated].name;
  }
  return {};
}

code_page value_code_page(std::span<const std::uint8_t> value, code_page page) {
  if (page == code_page::utf8 || is_single_byte(page)) return page;
  return plainly_utf8(value) ? code_page::utf8 : code_page::cp437;
}

code_page written_code_page(code_page page) {
  return page == code_page::none ? code_page::utf8 : page;
}

void value_text(std::span<const std::uint8_t> value, code_page page, std::string& text) {
  text.clear();
  // Three bytes a byte at most: an invalid UTF-8 byte reads as a 437 character.
  text.reserve(value.size() * 3);
  const code_page read_as = value_code_page(value, page);
  if (read_as == code_page::utf8) {
    append_value_text(value, text);
    return;
  }
  const page_table& table = table_of(read_as);
  for (std::uint8_t byte : value) text.append(table.text[byte].view());
}

bool encode(std::string_view utf8, code_page page, std::string& bytes) {
  bytes.clear();
  if (page != code_page::utf8 && !is_single_byte(page)) page = code_page::cp437;
  const std::span<const std::uint8_t> in = as_bytes(utf8);
  for (std::size_t i = 0; i < in.size();) {
    const utf8_step step = decode_utf8(in.subspan(i), stored_c1);
    if (step.kind != utf8_kind::valid ||
        !append_encoded(utf8.substr(i, step.length), page, bytes)) {
      bytes.clear();
      return false;
    }
    i += step.length;
  }
  return true;
}

}  // namespace text
