/*
 * Writes a table file in order: the header, the records numbered from 1, the end mark. For each
 * record write has fill_values make the values and deleted choose the flag, then gathers the
 * encoded records in a chunk. Contents depend only on the record number, with nothing random, so
 * the same arguments give the same records each time.
 */
#include "tools/bench_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tablelib/dbf_format.h"
#include "tablelib/keyword_table.h"
#include "tablelib/table_image.h"

namespace bench_table {

namespace {

namespace keyword_table = tablelib::keyword_table;

std::vector<tablelib::field_def> fields_of(std::size_t count) {
  std::vector<tablelib::field_def> fields;
  for (const std::string& name : field_names(count)) {
    fields.push_back({name, keyword_table::field_type, keyword_table::field_width});
  }
  return fields;
}

// Values for the first three key fields. A null leaves the cycling value in place, while "" makes
// the key blank.
struct plant {
  const char* first;
  const char* second;
  const char* third;
};

// By record number modulo 1000: 500 matches, the others nearly do.
constexpr std::array<std::pair<std::uint32_t, plant>, 9> plants = {{
    {500, {"ALPHA", "BETA", nullptr}},
    {100, {"ALPHA", "BETAX", nullptr}},
    {200, {"ALPHA", " BETA", nullptr}},
    {300, {"alpha", "BETA", nullptr}},
    {400, {"BETA", "ALPHA", nullptr}},
    {600, {" ALPHA", "BETA", nullptr}},
    {700, {"ALPH", "BETA", nullptr}},
    {800, {"ALPHA", "BET", nullptr}},
    {900, {"ALPHA", "", "BETA"}},
}};

// Every 33rd record is deleted, and every tenth planted match.
bool deleted(std::uint32_t n) { return n % 33 == 0 || (n % 1000 == 500 && n / 1000 % 10 == 3); }

void fill_values(std::uint32_t n, std::vector<std::string>& values) {
  char value[48];
  std::snprintf(value, sizeof value, "%08u.TXT", n);
  values[0] = value;
  // Key words cycling with different periods, none of them a key word
  // asked for.
  constexpr std::array<std::uint32_t, 4> periods = {97, 89, 83, 79};
  // Record 98 gets K1_1, K2_9, K3_15 and K4_19; a fifth key would use the first period again.
  for (std::size_t k = 1; k < values.size(); ++k) {
    std::snprintf(value, sizeof value, "K%zu_%u", k, n % periods[(k - 1) % periods.size()]);
    values[k] = value;
  }
  // Runs after the cycling values, since it overwrites them: record 1500 has residue 500 and gets
  // ALPHA and BETA.
  for (const auto& [residue, p] : plants) {
    if (n % 1000 != residue) continue;
    const std::array<const char*, 3> keys = {p.first, p.second, p.third};
    // The second bound is for narrow tables: with two fields only the first key is written.
    for (std::size_t k = 0; k < keys.size() && k + 1 < values.size(); ++k) {
      if (keys[k] != nullptr) values[k + 1] = keys[k];
    }
  }
}

}  // namespace

std::vector<std::string> field_names(std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t k = 1; k <= count; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "FLD%03zu", k);
    names.emplace_back(k <= keyword_table::field_count ? keyword_table::field_names[k - 1] : name);
  }
  return names;
}

bool write(const std::string& path, std::size_t field_count, std::uint32_t records) {
  const std::vector<tablelib::field_def> fields = fields_of(field_count);
  tablelib::table_image image = tablelib::make_table(fields);
  image.set_date(124, 3, 5).set_record_count(records);  // 2024-03-05
  const std::vector<std::uint8_t>& head = image.bytes;

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // A partial write counts as failure; the rest is not tried again.
  const auto put = [fd](const void* data, std::size_t size) {
    return ::write(fd, data, size) == static_cast<ssize_t>(size);
  };
  bool ok = put(head.data(), head.size());

  // A million records would not fit in one image comfortably.
  std::string chunk;
  constexpr std::size_t chunk_bytes = 1 << 20;
  // Room for one record beyond the limit, because the size is checked after a record is added.
  chunk.reserve(chunk_bytes + image.record_length());
  std::vector<std::string> values(field_count);
  for (std::uint32_t n = 1; ok && n <= records; ++n) {
    fill_values(n, values);
    chunk += tablelib::make_record(fields, values, deleted(n) ? '*' : ' ');
    // The last record flushes what is left. With no records the loop does not run, and the end
    // mark follows the header.
    if (chunk.size() >= chunk_bytes || n == records) {
      ok = put(chunk.data(), chunk.size());
      chunk.clear();
    }
  }
  const std::uint8_t end_of_data = tablelib::dbf::end_of_file_mark;
  ok = ok && put(&end_of_data, 1);
  // close comes first so that it runs even when ok is already false, and an error it reports fails
  // the write.
  return ::close(fd) == 0 && ok;
}

}  // namespace bench_table
