#include "pager/file_kind.h"

#include <algorithm>

#include "text/utf8.h"

namespace pager {

namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
  return text::as_chars(bytes).starts_with(magic);
}

}  // namespace

std::string_view file_kind(std::span<const std::uint8_t> first_bytes) {
  const std::span<const std::uint8_t> bytes =
      first_bytes.first(std::min(first_bytes.size(), kind_sample));
  using namespace std::string_view_literals;
  if (starts_with(bytes, "\x1F\x8B"sv)) return "gzip";
  // "BZh", the block size, and the magic of the first block.
  if (bytes.size() >= 10 && starts_with(bytes, "BZh") && bytes[3] >= '1' && bytes[3] <= '9' &&
      text::as_chars(bytes.subspan(4, 6)) == "1AY&SY") {
    return "bzip2";
  }
  if (starts_with(bytes,
                  "\xFD"
                  "7zXZ\0"sv))
    return "xz";
  if (starts_with(bytes, "\x28\xB5\x2F\xFD"sv)) return "zstd";
  // No text: control bytes other than those text holds (tab, line ends,
  // form feed, backspace, Esc), and bytes that are no part of valid UTF-8.
  // A file of code page 437 text is still mostly ASCII.
  std::size_t odd = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::uint8_t b = bytes[i];
    if (b == 0) return "binary";
    if (b >= 0x80) {
      const text::utf8_step step = text::decode_utf8(bytes.subspan(i));
      if (step.kind == text::utf8_kind::valid) {
        i += step.length;
        continue;
      }
      // A character cut at the end of the sample is text.
      if (step.kind != text::utf8_kind::cut) ++odd;
      ++i;
      continue;
    }
    const bool text_control =
        b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == '\b' || b == 0x1B;
    if ((b < 0x20 && !text_control) || b == 0x7F) ++odd;
    ++i;
  }
  return odd * 2 > bytes.size() ? "binary" : std::string_view();
}

}  // namespace pager
