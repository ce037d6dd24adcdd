#include "tablelib/table_code_page.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "tablelib/codepages/language_drivers.h"

namespace {

using tablelib::detail::generated_drivers;

constexpr std::array<text::code_page, 256> driver_pages = [] {
  std::array<text::code_page, 256> pages{};
  for (const auto& driver : generated_drivers) pages[driver.number] = driver.page;
  return pages;
}();

struct named_page {
  std::string_view name;
  text::code_page page;
};

// Names of .cpg files after upper-casing and dropping blanks, hyphens and
// underscores. ISO 8859-1 reads as 1252, which holds all its characters.
constexpr std::array<named_page, 9> cpg_names = {{
    {"UTF8", text::code_page::utf8},
    {"ISO88591", text::code_page::cp1252},
    {"88591", text::code_page::cp1252},
    {"LATIN1", text::code_page::cp1252},
    {"MACROMAN", text::code_page::mac_roman},
    {"MACINTOSH", text::code_page::mac_roman},
    {"MACCYRILLIC", text::code_page::mac_cyrillic},
    {"MACLATIN2", text::code_page::mac_latin2},
    {"MACGREEK", text::code_page::mac_greek},
}};

struct numbered_page {
  std::string_view number;
  text::code_page page;
};

constexpr std::array<numbered_page, 19> cpg_numbers = {{
    {"437", text::code_page::cp437},     {"737", text::code_page::cp737},
    {"850", text::code_page::cp850},     {"852", text::code_page::cp852},
    {"857", text::code_page::cp857},     {"860", text::code_page::cp860},
    {"861", text::code_page::cp861},     {"863", text::code_page::cp863},
    {"865", text::code_page::cp865},     {"866", text::code_page::cp866},
    {"874", text::code_page::cp874},     {"1250", text::code_page::cp1250},
    {"1251", text::code_page::cp1251},   {"1252", text::code_page::cp1252},
    {"1253", text::code_page::cp1253},   {"1254", text::code_page::cp1254},
    {"1255", text::code_page::cp1255},   {"1256", text::code_page::cp1256},
    {"65001", text::code_page::utf8},
}};

// A page number may follow one of these ("CP850", "ANSI 1251", "OEM 866").
constexpr std::array<std::string_view, 7> cpg_prefixes = {"",    "CP",      "IBM", "OEM",
                                                          "ANSI", "WINDOWS", "WIN"};

text::code_page page_of_cpg_name(std::string_view name) {
  for (const named_page& known : cpg_names) {
    if (name == known.name) return known.page;
  }
  for (std::string_view prefix : cpg_prefixes) {
    if (!name.starts_with(prefix)) continue;
    const std::string_view number = name.substr(prefix.size());
    for (const numbered_page& known : cpg_numbers) {
      if (number == known.number) return known.page;
    }
  }
  return text::code_page::none;
}

}  // namespace

text::code_page tk_code_page_of_driver(std::uint8_t driver) { return driver_pages[driver]; }

text::code_page tk_code_page_of_cpg(std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> head = bytes.first(std::min(bytes.size(), tk_cpg_limit));
  constexpr std::array<std::uint8_t, 3> byte_order_mark = {0xEF, 0xBB, 0xBF};
  const bool marked = head.size() >= byte_order_mark.size() &&
                      std::equal(byte_order_mark.begin(), byte_order_mark.end(), head.begin());
  std::size_t i = marked ? byte_order_mark.size() : 0;
  std::array<char, tk_cpg_limit> name{};
  std::size_t length = 0;
  bool line_ended = head.size() == bytes.size();
  for (; i < head.size(); ++i) {
    const std::uint8_t byte = head[i];
    if (byte == '\n' || byte == '\r' || byte == '\0') {
      line_ended = true;
      break;
    }
    if (byte == ' ' || byte == '\t' || byte == '-' || byte == '_') continue;
    if (byte >= 0x80) return text::code_page::none;
    name[length++] = byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A')
                                                : static_cast<char>(byte);
  }
  if (!line_ended) return text::code_page::none;
  return page_of_cpg_name({name.data(), length});
}
