#include "tablelib/name_finder.h"

#include <bit>
#include <limits>
#include <utility>

#include "tablelib/files.h"

namespace tablelib {

namespace {

// FNV-1a of the name's bytes with A to Z taken as a to z: names equal
// ignoring ASCII case hash alike.
std::size_t hash_ignoring_ascii_case(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325U;
  for (const char c : name) {
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    hash = (hash ^ static_cast<unsigned char>(lower)) * 0x100000001b3U;
  }
  return static_cast<std::size_t>(hash ^ (hash >> 29));
}

// Slots at least twice the entries, so that a probe ends soon at an empty
// one. False for a directory too big to place, which is then found name by
// name.
bool place_entries(const std::vector<std::string>& entries, std::vector<std::uint32_t>& slots) {
  if (entries.size() >= std::numeric_limits<std::uint32_t>::max() / 2) return false;
  slots.assign(std::bit_ceil(std::max<std::size_t>(entries.size() * 2, 8)), 0);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t at = hash_ignoring_ascii_case(entries[i]) & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = static_cast<std::uint32_t>(i + 1);
  }
  return true;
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
    read.listed = files.list_directory(directory, read.entries) == tk_status::ok &&
                  place_entries(read.entries, read.slots);
    if (!read.listed) {
      read.entries = {};
      read.slots = {};
    }
    place = directories_.emplace(std::string(directory), std::move(read)).first;
  }
  const listing& kept = place->second;
  if (!kept.listed) return files.find(name, found);

  // The exact entry when there is one, else the one equal ignoring case.
  const std::string* match = nullptr;
  int matches = 0;
  const std::size_t mask = kept.slots.size() - 1;
  for (std::size_t at = hash_ignoring_ascii_case(entry) & mask; kept.slots[at] != 0;
       at = (at + 1) & mask) {
    const std::string& candidate = kept.entries[kept.slots[at] - 1];
    if (!same_ignoring_ascii_case(candidate, entry)) continue;
    if (candidate == entry) {
      match = &candidate;
      matches = 1;
      break;
    }
    match = &candidate;
    ++matches;
  }
  if (matches != 1) return tk_status::file_not_found;
  found = directory;
  found += *match;
  return tk_status::ok;
}

}  // namespace tablelib
