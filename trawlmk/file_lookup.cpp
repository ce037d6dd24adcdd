#include "trawlmk/file_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace trawlmk::detail {

namespace {

std::string lower_ascii(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

struct directory_closer {
  void operator()(DIR* d) const { ::closedir(d); }
};

class directory_lookup final : public file_lookup {
 public:
  bool names_a_file(std::string_view name) override {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    const std::size_t slash = name.rfind('/');
    const std::string directory = slash == std::string_view::npos ? "."
                                  : slash == 0                    ? "/"
                                               : std::string(name.substr(0, slash));
    const std::string_view entry = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (entry.empty()) return stat_finds(name);
    const listing& list = listing_of(directory);
    if (!list.read) return stat_finds(name);
    if (list.exact.contains(std::string(entry))) return true;
    const auto found = list.by_lower.find(lower_ascii(entry));
    // Two entries that differ in case alone name no one file.
    return found != list.by_lower.end() && found->second == 1;
  }

 private:
  struct listing {
    bool read = false;
    std::map<std::string, int, std::less<>> exact;
    std::map<std::string, int, std::less<>> by_lower;  // how many entries each
  };

  const listing& listing_of(const std::string& directory) {
    const auto known = listings_.find(directory);
    if (known != listings_.end()) return known->second;
    listing& list = listings_[directory];
    const std::unique_ptr<DIR, directory_closer> d(::opendir(directory.c_str()));
    if (d == nullptr) return list;
    list.read = true;
    while (const dirent* e = ::readdir(d.get())) {
      ++list.exact[e->d_name];
      ++list.by_lower[lower_ascii(e->d_name)];
    }
    return list;
  }

  // For a directory that cannot be listed (searched but not read, or not
  // there at all).
  static bool stat_finds(std::string_view name) {
    struct stat info {};
    if (::stat(std::string(name).c_str(), &info) == 0) return true;
    return errno != ENOENT && errno != ENOTDIR;
  }

  std::map<std::string, listing, std::less<>> listings_;
};

}  // namespace

std::unique_ptr<file_lookup> open_directory_lookup() {
  return std::make_unique<directory_lookup>();
}

}  // namespace trawlmk::detail
