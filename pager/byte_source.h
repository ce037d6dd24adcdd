#pragma once

// The bytes of the file the viewer shows, read where they are needed and
// never all at once, so that a file of any size opens at once and takes
// little memory. A file can change under the viewer: it grows while
// followed, shrinks or is replaced; every read says what it found.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pager {

class byte_source {
 public:
  virtual ~byte_source() = default;
  // The size found when last asked (at the open or by refresh).
  virtual std::uint64_t size() const = 0;
  // Up to out.size() bytes from `offset`; the count read, less at the end
  // of the file (or where a failed read stops it).
  virtual std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  // Asks the file's size again: for a file that grows while followed.
  virtual void refresh() = 0;
};

// Bytes held in memory, for the help screen and the tests. `grow` is
// appended on each refresh (a file that grows while followed).
class memory_source final : public byte_source {
 public:
  explicit memory_source(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  explicit memory_source(std::string_view text) : bytes_(text.begin(), text.end()) {}

  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) override;
  void refresh() override;

  std::vector<std::string> grow;

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace pager
