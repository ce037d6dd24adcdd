/*
 * Files are read and written whole in binary mode, so bytes pass unchanged; the byte-span write
 * makes a text copy and goes through the string one.
 */
#include "testing/files.h"

#include <fstream>
#include <iterator>

namespace test_support {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushed before the result is taken, as bytes still in the buffer would hide a failed write.
  return static_cast<bool>(out.flush());
}

bool write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  return write_file(path, std::string_view(text_of(bytes)));
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::string text_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace test_support
