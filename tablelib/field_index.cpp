// The field-name index: eight hash methods are tried on a table's names and
// the one with the fewest collisions builds the 256-slot bucket table in the
// handle. Slots 0 to 126 are primary buckets holding a field number or, with
// the top bit set, the overflow slot where the bucket's chain starts;
// overflow slots fill from 255 downward.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "tablelib/dbf_format.h"
#include "tablelib/table_detail.h"
#include "tablelib/tablelib.h"

namespace {

constexpr std::size_t name_places = tablelib::dbf::name_places;
constexpr std::uint8_t chain_bit = 0x80;
constexpr std::uint8_t top_slot = 255;
constexpr int method_count = 8;

constexpr std::array<int, name_places> descending_weights = {47, 43, 37, 23, 19,
                                                             17, 13, 11, 7,  5};
constexpr std::array<int, name_places> ascending_weights = {5,  7,  11, 13, 17,
                                                            19, 23, 37, 43, 47};

// The methods that read the name as numbers see it widened to ten places by
// zero codes; W and D take positions from 1, little-endian.
struct name_codes {
  std::array<std::uint8_t, name_places> c{};
  std::size_t length = 0;

  explicit name_codes(std::string_view name) : length(std::min(name.size(), name_places)) {
    std::copy_n(name.begin(), length, c.begin());
  }
  [[nodiscard]] std::uint16_t w(std::size_t a) const {
    return tablelib::dbf::load_u16le(c, a - 1);
  }
  [[nodiscard]] std::uint32_t d(std::size_t a) const {
    return tablelib::dbf::load_u32le(c, a - 1);
  }
  // A 16-bit number widened with its sign into 32-bit wrapping arithmetic.
  [[nodiscard]] std::uint32_t signed_w(std::size_t a) const {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(w(a))));
  }
};

// The methods that weigh each character of the name; exact sums, as they
// stay small.
std::int32_t weighted_sum(int method, const name_codes& n) {
  std::int32_t sum = 0;
  for (std::size_t i = 0; i < n.length; ++i) {
    const int ci = n.c[i];
    switch (method) {
      case 2:
        sum += (10 - static_cast<int>(i)) * (ci - 47);
        break;
      case 5:
        sum += (ci - 47) * descending_weights[i];
        break;
      case 6:
        sum += (ci - 47) * ascending_weights[i];
        break;
      case 7:
        sum += ci + descending_weights[i];
        break;
      default:
        sum += ci * descending_weights[i];
        break;
    }
  }
  return sum;
}

// Methods 1, 3 and 4 add the name's bytes as little-endian numbers in
// wrapping 16- or 32-bit arithmetic.
std::int32_t hash_sum(int method, const name_codes& n) {
  switch (method) {
    case 1:
      return static_cast<std::int16_t>(
          static_cast<std::uint16_t>(n.w(1) + n.w(3) + n.w(5) + n.w(7) + n.w(9)));
    case 3:
      return static_cast<std::int32_t>(n.d(1) + n.d(5) + n.signed_w(9));
    case 4:
      return static_cast<std::int32_t>(n.d(1) + n.d(7) + n.signed_w(5));
    default:
      return weighted_sum(method, n);
  }
}

std::uint8_t bucket_of(int method, std::string_view name) {
  const std::int16_t h = tk_hash(method, name);
  return static_cast<std::uint8_t>(h < 0 ? -h : h);
}

// One build of the bucket table with one method; gives its collision count.
int build_buckets(tk_table& table, int method, std::span<const tk_field> fields) {
  int collisions = 0;
  std::uint8_t next_free = top_slot;
  table.field_count = static_cast<std::uint8_t>(fields.size());
  table.hash_method = 0;
  table.buckets.fill(0);
  for (std::size_t j = 1; j <= fields.size(); ++j) {
    const auto number = static_cast<std::uint8_t>(j);
    const std::uint8_t b = bucket_of(method, fields[j - 1].name);
    table.hash_method = static_cast<std::uint8_t>(method);
    std::uint8_t& slot = table.buckets[b];
    if (slot == 0) {
      if (number < chain_bit) {
        slot = number;
      } else {
        // Field 128 would read as a chain start; a chain of its own keeps
        // it findable, and as nothing collided the count stays as it is.
        slot = next_free;
        table.buckets[next_free] = number;
        next_free = static_cast<std::uint8_t>(next_free - 1);
      }
      continue;
    }
    ++collisions;
    if (slot >= chain_bit) {
      table.buckets[next_free] = number;
      next_free = static_cast<std::uint8_t>(next_free - 1);
    } else {
      const std::uint8_t first = slot;
      slot = next_free;
      table.buckets[next_free] = first;
      table.buckets[next_free - 1] = number;
      next_free = static_cast<std::uint8_t>(next_free - 2);
    }
  }
  return collisions;
}

char upper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

}  // namespace

std::int16_t tk_hash(int method, std::string_view name) {
  if (method < 1 || method > method_count) return 0;
  // Remainder with the quotient truncated toward zero: h keeps the sum's sign.
  return static_cast<std::int16_t>(hash_sum(method, name_codes(name)) % 127);
}

tk_status tk_build_index(tk_table& table, std::span<const std::uint8_t> directory) {
  bool ended = false;
  const std::size_t n =
      tablelib::detail::descriptor_count(directory, tk_field_list::capacity, ended);
  if (!tablelib::detail::take_memory(table.fields, n)) return tk_status::no_memory;
  if (!tablelib::detail::take_memory(table.field_offsets, n)) return tk_status::no_memory;
  for (std::size_t k = 0; k < n; ++k) {
    table.fields[k] = tablelib::detail::descriptor_entry(directory, k);
  }
  const std::span<const tk_field> fields(table.fields.get(), n);

  // Each method once, then the best (the lowest-numbered among equals)
  // again, so that its build is the one that stays.
  int least = 128;
  int chosen = 0;
  for (int method = 1; method <= method_count; ++method) {
    const int collisions = build_buckets(table, method, fields);
    if (collisions < least) {
      least = collisions;
      chosen = method;
    }
  }
  static_cast<void>(build_buckets(table, chosen, fields));  // its count was known

  std::uint16_t offset = 1;
  for (std::size_t k = 0; k < n; ++k) {
    table.field_offsets[k] = offset;
    offset = static_cast<std::uint16_t>(offset + fields[k].width);
  }
  return tk_status::ok;
}

tk_status tk_find_field(const tk_handle& table, std::string_view name, char& type,
                        std::uint16_t& width, std::uint16_t& decimals, std::uint16_t& offset,
                        std::uint16_t& field_number) {
  if (!tablelib::detail::is_open(table.get())) return tk_status::not_properly_opened;
  const tk_table& t = *table;

  // The asked name in capitals; the stored names stay as the file has them.
  const std::string_view cut = name.substr(0, name_places);
  std::array<char, name_places> chars{};
  std::transform(cut.begin(), cut.end(), chars.begin(), upper);
  const std::string_view asked(chars.data(), cut.size());

  field_number = 0;
  if (t.hash_method == 0) return tk_status::not_found;
  const auto matches = [&](std::uint8_t f) {
    return f >= 1 && f <= t.field_count && t.fields[f - 1].name == asked;
  };
  std::uint8_t found = 0;
  const std::uint8_t v = t.buckets[bucket_of(t.hash_method, asked)];
  if (v >= chain_bit) {
    // The walk runs down to the first empty slot, over later chains too:
    // their names simply do not match.
    for (std::size_t s = v; s >= chain_bit && t.buckets[s] != 0; --s) {
      if (matches(t.buckets[s])) {
        found = t.buckets[s];
        break;
      }
    }
  } else if (v != 0 && matches(v)) {
    found = v;
  }
  if (found == 0) return tk_status::not_found;

  const tk_field& field = t.fields[found - 1];
  type = field.type;
  width = field.width;
  decimals = field.decimals;
  offset = t.field_offsets[found - 1];
  field_number = found;
  return tk_status::ok;
}
