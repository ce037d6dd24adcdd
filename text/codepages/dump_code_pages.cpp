// Prints the library's text of every byte of every single-byte page, one
// line a page: the page's name, then each byte's UTF-8 in hexadecimal, for
// make-code-pages.py to hold against Python's codecs.

#include <cstdint>
#include <cstdio>
#include <string>

#include "text/code_page.h"

int main() {
  std::string text;
  for (auto p = static_cast<int>(text::code_page::cp437);
       p < static_cast<int>(text::code_page::utf8); ++p) {
    const auto page = static_cast<text::code_page>(p);
    std::printf("%.*s", static_cast<int>(text::code_page_name(page).size()),
                text::code_page_name(page).data());
    for (int b = 0; b < 256; ++b) {
      const std::uint8_t byte[1] = {static_cast<std::uint8_t>(b)};
      text::value_text(byte, page, text);
      std::printf(" ");
      for (char c : text) std::printf("%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    }
    std::printf("\n");
  }
  return 0;
}
