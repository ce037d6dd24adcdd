/*
 * Lists the file names of matching records by reading a dBASE table straight from a read-only
 * memory map. mmap_list checks the sizes in the header against the file, walks the field directory
 * to find where each needed field lies in a record, then compares the records in place. The bounds
 * checked before the scan keep its reads inside the map, so the loop itself needs none. Texts are
 * views into the map until a match is copied to out.
 */
#include "tools/mmap_list.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "tablelib/dbf_format.h"
#include "tablelib/keyword_table.h"

namespace {

namespace dbf = tablelib::dbf;
namespace keyword_table = tablelib::keyword_table;

// Where a field lies within a record, with the offset counted from the flag byte.
struct field_place {
  std::size_t offset = 0;
  std::size_t width = 0;
  bool found = false;
};

// Compares without regard to case, for ASCII letters only and independent of the locale. A stored
// name with no zero byte is taken to fill its whole area.
bool same_name(std::span<const std::uint8_t> stored, std::string_view name) {
  const auto end = std::find(stored.begin(), stored.end(), std::uint8_t{0});
  const auto length = static_cast<std::size_t>(end - stored.begin());
  if (length != name.size()) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const auto upper = [](int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    if (upper(stored[i]) != upper(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// The view points into the mapped file and is good only while the map lasts. A field of blanks
// gives an empty view.
std::string_view trimmed(const std::uint8_t* bytes, std::size_t width) {
  std::string_view text(reinterpret_cast<const char*>(bytes), width);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Owns the map and releases it on every return path. Copying is ruled out because two owners would
// unmap the same range twice.
class mapping {
 public:
  mapping(void* data, std::size_t size) : data_(data), size_(size) {}
  ~mapping() {
    if (data_ != MAP_FAILED) ::munmap(data_, size_);
  }
  mapping(const mapping&) = delete;
  mapping& operator=(const mapping&) = delete;

 private:
  void* data_;
  std::size_t size_;
};

}  // namespace

int mmap_list(const std::string& path, const std::vector<std::string_view>& words,
              std::string& out, std::string& error) {
  // Also bounds the index into places further down, which reaches words.size().
  if (words.empty() || words.size() > keyword_table::key_count) {
    error = "from 1 to 4 key words";
    return 2;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return 2;
  }
  struct stat info {};
  const bool sized = ::fstat(fd, &info) == 0;
  // A failed fstat counts as size 0 and so ends in the same error as a file too short for the
  // header. From header_size up, the fixed header fields can be read without further checks.
  const auto size = sized ? static_cast<std::size_t>(info.st_size) : 0;
  void* data = size >= dbf::header_size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0)
                                        : MAP_FAILED;
  ::close(fd);
  // The map stays valid after its descriptor is closed.
  const mapping keep(data, size);
  if (data == MAP_FAILED) {
    error = "not a table";
    return 2;
  }
  const std::span<const std::uint8_t> file(static_cast<const std::uint8_t*>(data), size);

  const std::size_t header_length = dbf::load_u16le(file, dbf::header_length_at);
  const std::size_t record_length = dbf::load_u16le(file, dbf::record_length_at);
  // Both are needed by the record count below: size - header_length must not wrap round, and
  // record_length is a divisor.
  if (header_length > size || record_length == 0) {
    error = "not a table";
    return 2;
  }
  // FILENAME, then the key fields asked for.
  std::array<field_place, keyword_table::field_count> places{};
  // Byte 0 of a record is its deletion flag, so the first field starts at 1.
  std::size_t offset = 1;
  // The length test comes first, so file[at] is read only inside the header. With 193 bytes the
  // last descriptor is at 160, and at 192 the length test already ends the walk.
  for (std::size_t at = dbf::header_size;
       at + dbf::descriptor_size <= header_length && file[at] != dbf::header_terminator;
       at += dbf::descriptor_size) {
    const auto descriptor = file.subspan(at, dbf::descriptor_size);
    const std::size_t width = descriptor[dbf::width_at];
    for (std::size_t k = 0; k < places.size(); ++k) {
      // If a name occurs twice, the first field bearing it is used.
      if (!places[k].found &&
          same_name(descriptor.subspan(dbf::name_at, dbf::name_places),
                    keyword_table::field_names[k])) {
        places[k] = {offset, width, true};
      }
    }
    // Added for unknown fields too, since they take up room in the record and shift those that
    // follow.
    offset += width;
  }
  // Place 0 is FILENAME and the keys follow, so two words need places 0 to 2; a key field that no
  // word asks for may be absent.
  for (std::size_t k = 0; k <= words.size(); ++k) {
    if (!places[k].found || places[k].offset + places[k].width > record_length) {
      error = "no field " + std::string(keyword_table::field_names[k]);
      return 2;
    }
  }

  // Records as far as the file holds them whole.
  const std::size_t claimed = dbf::load_u32le(file, dbf::record_count_at);
  // The division drops a partial record or an end mark: a file of 377 bytes with a 193-byte header
  // gives 184 / 61 = 3, even if the header claims more.
  const std::size_t count = std::min(claimed, (size - header_length) / record_length);
  const std::uint8_t* record = file.data() + header_length;
  bool matched = false;
  for (std::size_t n = 0; n < count; ++n, record += record_length) {
    if (record[0] != dbf::active_flag) continue;
    bool equal = true;
    for (std::size_t k = 0; equal && k < words.size(); ++k) {
      const field_place& key = places[keyword_table::first_key_field + k];
      // Only the stored side is trimmed and case counts, so SOUP matches a padded SOUP but not
      // soup.
      equal = trimmed(record + key.offset, key.width) == words[k];
    }
    if (!equal) continue;
    const field_place& name = places[keyword_table::file_name_field];
    out += trimmed(record + name.offset, name.width);
    out += '\n';
    matched = true;
  }
  return matched ? 0 : 1;
}
