#pragma once

// Deprecated: the global names the code pages had before they moved into
// text::, kept only for the viewer until it calls the names of
// text/code_page.h. Only text/text.h includes this file, and only the
// viewer includes that; nothing new may use these names.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "text/code_page.h"

using tk_code_page = text::code_page;

inline std::string_view tk_code_page_name(text::code_page page) {
  return text::code_page_name(page);
}

inline text::code_page tk_value_code_page(std::span<const std::uint8_t> value,
                                          text::code_page page) {
  return text::value_code_page(value, page);
}

inline text::code_page tk_written_code_page(text::code_page page) {
  return text::written_code_page(page);
}

inline void tk_value_text(std::span<const std::uint8_t> value, text::code_page page,
                          std::string& text) {
  text::value_text(value, page, text);
}

inline bool tk_encode_text(std::string_view utf8, text::code_page page, std::string& bytes) {
  return text::encode(utf8, page, bytes);
}
