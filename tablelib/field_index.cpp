// The field-name index: eight hash methods are tried on a table's names and
// the one with the fewest collisions builds the 256-slot bucket table in the
// handle. Slots 0 to 126 are primary buckets holding a field number or, with
// the top bit set, the overflow slot where the bucket's chain starts;
// overflow slots fill from 255 downward.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "tablelib/dbf_format.h"
#include "tablelib/field_directory.h"
#include "tablelib/field_index.h"
#include "tablelib/fixed_text.h"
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
// Method 2 weighs place i by 11 - i.
constexpr std::array<int, name_places> place_weights = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

// A name as the methods read it: its first ten places widened by zero
// codes, held little-endian in two words that a lookup hashes and compares
// in registers. W and D take positions from 1.
struct name_codes {
  std::uint64_t low = 0;   // places 1 to 8
  std::uint16_t high = 0;  // places 9 and 10
  std::uint8_t length = 0;

  // With capitals, the letters a to z become A to Z, as a lookup asks.
  static name_codes of(std::string_view name, bool capitals) {
    const std::size_t length = std::min(name.size(), name_places);
    const std::size_t in_low = std::min<std::size_t>(length, 8);
    return made(number_of(name.data(), in_low), number_of(name.data() + in_low, length - in_low),
                length, capitals);
  }
  // A name held in ten places, as the directory holds names: its places
  // after the text are zero bytes already, so all ten are taken at once.
  static name_codes of(const fixed_text<name_places>& name, bool capitals) {
    const char* places = name.places().data();
    std::uint64_t low = 0;
    std::uint16_t high = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&low, places, sizeof low);
      std::memcpy(&high, places + sizeof low, sizeof high);
    } else {
      low = number_of(places, 8);
      high = static_cast<std::uint16_t>(number_of(places + 8, 2));
    }
    return made(low, high, name.size(), capitals);
  }

  [[nodiscard]] std::uint8_t c(std::size_t i) const {  // place i + 1
    return static_cast<std::uint8_t>(i < 8 ? low >> (8 * i) : high >> (8 * (i - 8)));
  }
  // W(a) for an odd a, as the methods take it: places a and a + 1.
  [[nodiscard]] std::uint16_t w(std::size_t a) const {
    return static_cast<std::uint16_t>(a < 9 ? low >> (8 * (a - 1)) : high);
  }
  [[nodiscard]] std::uint32_t d(std::size_t a) const {
    return w(a) | static_cast<std::uint32_t>(w(a + 2)) << 16;
  }
  // A 16-bit number widened with its sign into 32-bit wrapping arithmetic.
  [[nodiscard]] std::uint32_t signed_w(std::size_t a) const {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(w(a))));
  }

  friend bool operator==(const name_codes&, const name_codes&) = default;

 private:
  // Places as a little-endian number, taken one by one: a name may end
  // anywhere.
  static std::uint64_t number_of(const char* places, std::size_t count) {
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < count; ++i) {
      number |= std::uint64_t{static_cast<std::uint8_t>(places[i])} << (8 * i);
    }
    return number;
  }

  static name_codes made(std::uint64_t low, std::uint64_t high, std::size_t length,
                         bool capitals) {
    name_codes n;
    n.low = capitals ? in_capitals(low) : low;
    n.high = static_cast<std::uint16_t>(capitals ? in_capitals(high) : high);
    n.length = static_cast<std::uint8_t>(length);
    return n;
  }

  // a to z made A to Z in each byte of a word at once; bytes from 128 up
  // stay as they are.
  static std::uint64_t in_capitals(std::uint64_t bytes) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    const std::uint64_t seven_bits = bytes & (ones * 0x7F);
    const std::uint64_t from_a = seven_bits + ones * (0x80 - 'a');
    const std::uint64_t past_z = seven_bits + ones * (0x80 - 'z' - 1);
    const std::uint64_t lower = from_a & ~past_z & ~bytes & (ones * 0x80);
    return bytes ^ (lower >> 2);
  }
};

// What the methods that weigh each character add up, in one pass over the
// name: the codes alone and by each weighting, and the weights of the
// name's places. Exact sums, as they stay small.
struct weighted_sums {
  std::int32_t codes = 0;
  std::int32_t by_place = 0;
  std::int32_t by_descending = 0;
  std::int32_t by_ascending = 0;
  std::int32_t place = 0;
  std::int32_t descending = 0;
  std::int32_t ascending = 0;

  static weighted_sums of(name_codes n) {
    weighted_sums s;
    for (std::size_t i = 0; i < n.length; ++i) {
      const std::int32_t c = n.c(i);
      s.codes += c;
      s.by_place += c * place_weights[i];
      s.by_descending += c * descending_weights[i];
      s.by_ascending += c * ascending_weights[i];
      s.place += place_weights[i];
      s.descending += descending_weights[i];
      s.ascending += ascending_weights[i];
    }
    return s;
  }
};

// Methods 1, 3 and 4 add the name's bytes as little-endian numbers in
// wrapping 16- or 32-bit arithmetic; 2, 5 and 6 weigh each code less 47,
// 7 adds code and weight, 8 weighs the codes as they are.
std::int32_t hash_sum(int method, name_codes n, const weighted_sums& s) {
  switch (method) {
    case 1:
      return static_cast<std::int16_t>(
          static_cast<std::uint16_t>(n.w(1) + n.w(3) + n.w(5) + n.w(7) + n.w(9)));
    case 2:
      return s.by_place - 47 * s.place;
    case 3:
      return static_cast<std::int32_t>(n.d(1) + n.d(5) + n.signed_w(9));
    case 4:
      return static_cast<std::int32_t>(n.d(1) + n.d(7) + n.signed_w(5));
    case 5:
      return s.by_descending - 47 * s.descending;
    case 6:
      return s.by_ascending - 47 * s.ascending;
    case 7:
      return s.codes + s.descending;
    default:
      return s.by_descending;
  }
}

// Remainder with the quotient truncated toward zero: h keeps the sum's sign.
std::int16_t hash_from(std::int32_t sum) { return static_cast<std::int16_t>(sum % 127); }

std::uint8_t bucket_from(std::int32_t sum) {
  const std::int16_t h = hash_from(sum);
  return static_cast<std::uint8_t>(h < 0 ? -h : h);
}

// Method 1, the common one, needs no weighted sums; kept out of line so
// that its path inlines.
[[gnu::noinline]] std::int32_t weighted_hash_sum(int method, name_codes n) {
  return hash_sum(method, n, weighted_sums::of(n));
}

std::int32_t hash_sum(int method, name_codes n) {
  return method == 1 ? hash_sum(1, n, weighted_sums{}) : weighted_hash_sum(method, n);
}

std::uint8_t bucket_of(int method, name_codes n) { return bucket_from(hash_sum(method, n)); }

using method_buckets = std::array<std::uint8_t, method_count>;

// A name's bucket under each method, its sums taken once.
method_buckets buckets_of(name_codes n) {
  const weighted_sums s = weighted_sums::of(n);
  method_buckets buckets{};
  for (int method = 1; method <= method_count; ++method) {
    buckets[static_cast<std::size_t>(method - 1)] = bucket_from(hash_sum(method, n, s));
  }
  return buckets;
}

// The collisions each method would count in a build: names whose bucket an
// earlier name took already (field 128, alone in its bucket, makes a chain
// but no collision). Counted without building, one bit a bucket.
std::array<int, method_count> collisions_of(std::span<const method_buckets> names) {
  std::array<std::uint64_t, method_count> low{};
  std::array<std::uint64_t, method_count> high{};
  std::array<int, method_count> collisions{};
  for (const method_buckets& buckets : names) {
    for (std::size_t m = 0; m < method_count; ++m) {
      const std::uint8_t b = buckets[m];
      const std::uint64_t bit = std::uint64_t{1} << (b % 64);
      const bool in_high = b >= 64;
      collisions[m] += ((in_high ? high[m] : low[m]) & bit) != 0 ? 1 : 0;
      low[m] |= in_high ? 0 : bit;
      high[m] |= in_high ? bit : 0;
    }
  }
  return collisions;
}

// One build of the bucket table with one method.
void build_buckets(tk_table& table, int method, std::span<const name_codes> names) {
  std::uint8_t next_free = top_slot;
  table.field_count = static_cast<std::uint8_t>(names.size());
  table.hash_method = 0;
  table.buckets.fill(0);
  for (std::size_t j = 1; j <= names.size(); ++j) {
    const auto number = static_cast<std::uint8_t>(j);
    const std::uint8_t b = bucket_of(method, names[j - 1]);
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
}

// The number of the field a name finds, from 1; 0 when it finds none. The
// asked name comes in capitals; the stored names stay as the file has them.
std::uint8_t field_of(const tk_table& t, name_codes asked) {
  if (t.hash_method == 0) return 0;
  const auto matches = [&](std::uint8_t f) {
    return f >= 1 && f <= t.field_count && name_codes::of(t.fields[f - 1].name, false) == asked;
  };
  const std::uint8_t v = t.buckets[bucket_of(t.hash_method, asked)];
  if (v < chain_bit) return v != 0 && matches(v) ? v : 0;
  // The walk runs down to the first empty slot, over later chains too:
  // their names simply do not match.
  for (std::size_t s = v; s >= chain_bit && t.buckets[s] != 0; --s) {
    if (matches(t.buckets[s])) return t.buckets[s];
  }
  return 0;
}

tk_status field_value_of(const tk_handle& table, name_codes asked,
                         std::span<const std::uint8_t> record, char& type,
                         std::string_view& bytes) {
  if (!tablelib::detail::is_open(table.get())) return tk_status::not_properly_opened;
  const tk_table& t = *table;
  const std::uint8_t found = field_of(t, asked);
  if (found == 0) return tk_status::not_found;
  const tk_field& field = t.fields[found - 1];
  const std::size_t offset = t.field_offsets[found - 1];
  if (offset + field.width > record.size()) return tk_status::range_check;
  type = field.type;
  bytes = std::string_view(reinterpret_cast<const char*>(record.data()) + offset, field.width);
  return tk_status::ok;
}

}  // namespace

std::int16_t tk_hash(int method, std::string_view name) {
  if (method < 1 || method > method_count) return 0;
  return hash_from(hash_sum(method, name_codes::of(name, false)));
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
  // Each method hashes every name: their codes and buckets are taken once.
  std::array<name_codes, tk_field_list::capacity> codes;
  std::array<method_buckets, tk_field_list::capacity> buckets;
  for (std::size_t k = 0; k < n; ++k) {
    codes[k] = name_codes::of(fields[k].name, false);
    buckets[k] = buckets_of(codes[k]);
  }

  // The best method is the lowest-numbered among those with the fewest
  // collisions; only its table is built.
  const std::array<int, method_count> collisions =
      collisions_of(std::span<const method_buckets>(buckets.data(), n));
  int least = 128;
  int chosen = 0;
  for (int method = 1; method <= method_count; ++method) {
    if (collisions[static_cast<std::size_t>(method - 1)] < least) {
      least = collisions[static_cast<std::size_t>(method - 1)];
      chosen = method;
    }
  }
  build_buckets(table, chosen, std::span<const name_codes>(codes.data(), n));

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
  const std::uint8_t found = field_of(t, name_codes::of(name, true));
  field_number = found;
  if (found == 0) return tk_status::not_found;
  const tk_field& field = t.fields[found - 1];
  type = field.type;
  width = field.width;
  decimals = field.decimals;
  offset = t.field_offsets[found - 1];
  return tk_status::ok;
}

tk_status tk_field_place(const tk_handle& table, std::size_t field_number, std::uint16_t& offset,
                         std::uint8_t& width) {
  if (!tablelib::detail::is_open(table.get())) return tk_status::not_properly_opened;
  const tk_table& t = *table;
  if (field_number < 1 || field_number > t.field_count) return tk_status::not_found;
  offset = t.field_offsets[field_number - 1];
  width = t.fields[field_number - 1].width;
  return tk_status::ok;
}

namespace tablelib::detail {

// Next to the lookup it makes for every value of every record.
tk_status field_value(const tk_handle& table, std::string_view name,
                      std::span<const std::uint8_t> record, char& type, std::string_view& bytes) {
  return field_value_of(table, name_codes::of(name, true), record, type, bytes);
}

tk_status field_value(const tk_handle& table, const fixed_text<dbf::name_places>& name,
                      std::span<const std::uint8_t> record, char& type, std::string_view& bytes) {
  return field_value_of(table, name_codes::of(name, true), record, type, bytes);
}

}  // namespace tablelib::detail
