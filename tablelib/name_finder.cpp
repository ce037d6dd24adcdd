#include "tablelib/name_finder.h"

#include <algorithm>
#include <utility>

#include "tablelib/files.h"

namespace tablelib {

namespace {

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool less_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(lower_ascii(x)) < static_cast<unsigned char>(lower_ascii(y));
  });
}

}  // namespace

tk_status name_finder::find(std::string_view name, std::string& found) {
  file_system& files = current_file_system();
  if (names_no_file(name)) return tk_status::file_not_found;
  // Only the last part of a name is found ignoring case.
  const std::size_t entry_at = name.rfind('/') + 1;  // 0 without a slash
  const std::string_view directory = name.substr(0, entry_at);
  const std::string_view entry = name.substr(entry_at);
  if (entry.empty()) return files.find(name, found);

  auto place = directories_.find(directory);
  if (place == directories_.end()) {
    const tk_status exact = files.find_exact(name);
    if (exact == tk_status::ok) {
      found = name;
      return tk_status::ok;
    }
    // A missing directory, or one that cannot be looked into, is asked
    // again for each name, as tk_find_file would.
    if (exact != tk_status::file_not_found) return exact;
    listing read;
    read.listed = files.list_directory(directory, read.entries) == tk_status::ok;
    if (read.listed) {
      std::sort(read.entries.begin(), read.entries.end(), less_ignoring_ascii_case);
    } else {
      read.entries.clear();
    }
    place = directories_.emplace(std::string(directory), std::move(read)).first;
  }
  const listing& kept = place->second;
  if (!kept.listed) return files.find(name, found);

  const auto [first, last] =
      std::equal_range(kept.entries.begin(), kept.entries.end(), entry, less_ignoring_ascii_case);
  const auto exact = std::find(first, last, entry);
  const auto match = exact != last ? exact : last - first == 1 ? first : last;
  if (match == last) return tk_status::file_not_found;
  found = directory;
  found += *match;
  return tk_status::ok;
}

}  // namespace tablelib
