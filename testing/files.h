#pragma once

// Whole files and byte copies for tests: a file's bytes are held in a
// string or a vector of bytes, whichever the test compares with.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Makes the file hold exactly these bytes; false when it could not be
// written, so that a test stops on a fixture it did not make.
[[nodiscard]] bool write_file(const std::filesystem::path& path, std::string_view bytes);
[[nodiscard]] bool write_file(const std::filesystem::path& path,
                              std::span<const std::uint8_t> bytes);

// A copy of the text's bytes, and of the bytes as a text.
std::vector<std::uint8_t> bytes_of(std::string_view text);
std::string text_of(std::span<const std::uint8_t> bytes);

}  // namespace test_support
