#pragma once

// Whether a file is text to show, from its first bytes: a file that is
// compressed, or holds a NUL or mostly bytes that are no text, is asked
// about before it is shown, as its screens would be noise.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pager {

inline constexpr std::size_t kind_sample = 4096;

// "gzip", "bzip2", "xz" or "zstd" for a compressed file, "binary" for any
// other that looks binary, empty for text.
std::string_view file_kind(std::span<const std::uint8_t> first_bytes);

}  // namespace pager
