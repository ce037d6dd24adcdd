#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/dbf_format.h"
#include "tablelib/field_index.h"
#include "tablelib/files.h"
#include "tablelib/memory_files.h"
#include "tablelib/status_printer.h"
#include "tablelib/table.h"
#include "tablelib/table_image.h"
#include "tablelib/tablelib.h"
#include "testing/keyword_table_image.h"

namespace tablelib {
namespace {

// The remainder keeps the sum's sign, and only the bucket drops it. KEY_1 under method 1 adds
// 0x454B, 0x5F59 and 0x0031 to 0xA4D5, which as a signed 16-bit number is -23339; its remainder by
// 127 is -98.
TEST(TkHash, GivesKnownValuesUnderEveryMethod) {
  const struct {
    std::string_view name;
    std::array<std::int16_t, 8> by_method;
  } cases[] = {
      {"FILENAME", {87, 42, -35, 98, 98, 100, 25, 62}},
      {"KEY_1", {-98, 19, 108, 108, 5, 17, 38, 74}},
      {"", {0, 0, 0, 0, 0, 0, 0, 0}},
      // All ten places, and bytes from 128 up, which wrap the sums.
      {"ABCDEFGHIJ", {25, 12, -3, -112, 27, 57, 28, 47}},
      {"\xFF\xFE\x80zz_9~\xC1\x90", {-61, 122, -58, 81, 79, 85, 67, 99}},
  };
  for (const auto& c : cases) {
    for (int method = 1; method <= 8; ++method) {
      SCOPED_TRACE(std::string(c.name) + " method " + std::to_string(method));
      EXPECT_EQ(tk_hash(method, c.name), c.by_method[static_cast<std::size_t>(method - 1)]);
    }
  }
}

TEST(TkHash, TakesTenCharactersOfTheName) {
  for (int method = 1; method <= 8; ++method) {
    SCOPED_TRACE(method);
    EXPECT_EQ(tk_hash(method, "ABCDEFGHIJK"), tk_hash(method, "ABCDEFGHIJ"));
  }
}

class FieldIndex : public ::testing::Test {
 protected:
  // An ASSERT cannot stand in a function that returns a value, so a failed open is recorded here
  // and callers check the handle for null. Each call replaces T.DBF.
  tk_handle open(const table_image& image) {
    fs.files["T.DBF"] = image.bytes;
    tk_handle table;
    EXPECT_EQ(tk_open("T.DBF", 0, table), tk_status::ok);
    return table;
  }

  // Every overflow slot used beyond the first entry of each chain is one
  // collision.
  static int collisions(const tk_table& table) {
    // Fields NAME, CITY, NAME, CITY fill four overflow slots from two chains: 4 - 2 gives 2
    // collisions. Field 128 alone in a bucket takes one slot for one chain and adds 0.
    int used = 0;
    int chains = 0;
    for (std::size_t s = 0; s < table.buckets.size(); ++s) {
      if (s >= 128 && table.buckets[s] != 0) ++used;
      if (s < 128 && table.buckets[s] >= 128) ++chains;
    }
    return used - chains;
  }

  static std::vector<field_def> numbered_fields(const char* format, int n) {
    std::vector<field_def> fields;
    for (int k = 1; k <= n; ++k) {
      std::array<char, 16> name{};
      std::snprintf(name.data(), name.size(), format, k);
      fields.push_back({name.data(), 'C', 1});
    }
    return fields;
  }

  // fs must stand before guard, which is built from it; members are destroyed in reverse, so guard
  // goes first.
  memory_file_system fs;
  use_file_system guard{fs};
};

TEST_F(FieldIndex, KeywordTableNeedsNoChains) {
  const tk_handle table = open(test_support::keyword_table_image());
  ASSERT_NE(table, nullptr);
  std::array<std::uint8_t, 256> expected{};
  // KEY_1 has the remainder -98 and so bucket 98. A higher last digit raises the negative sum, so
  // KEY_4 has -95 and bucket 95.
  expected[87] = 1;
  expected[98] = 2;
  expected[97] = 3;
  expected[96] = 4;
  expected[95] = 5;
  // Method 1 has no collision here, and on a tie the lowest-numbered method wins.
  EXPECT_EQ(table->hash_method, 1);
  EXPECT_EQ(table->buckets, expected);
  ASSERT_EQ(table->field_count, 5);
  const std::vector<std::uint16_t> offsets(table->field_offsets.get(),
                                           table->field_offsets.get() + 5);
  EXPECT_EQ(offsets, (std::vector<std::uint16_t>{1, 13, 25, 37, 49}));
  EXPECT_EQ(table->fields[4].name.view(), "KEY_4");
}

TEST_F(FieldIndex, ChainsNamesOfOneBucketInArrivalOrder) {
  const tk_handle table = open(
      make_table({{"NAME", 'C', 10}, {"CITY", 'C', 10}, {"NAME", 'C', 10}, {"CITY", 'C', 10}}));
  ASSERT_NE(table, nullptr);
  std::array<std::uint8_t, 256> expected{};
  // The third field finds 1 in bucket 89: the bucket becomes a link to 255, field 1 moves there
  // and field 3 goes to 254. The fourth does the same in bucket 37 with the next free slots, 253
  // and 252.
  expected[89] = 255;
  expected[37] = 253;
  expected[255] = 1;
  expected[254] = 3;
  expected[253] = 2;
  expected[252] = 4;
  EXPECT_EQ(table->hash_method, 1);
  EXPECT_EQ(table->buckets, expected);

  // Of two fields with one name the earlier is found.
  const struct {
    std::string_view name;
    std::uint16_t number;
  } lookups[] = {{"NAME", 1}, {"CITY", 2}};
  // The walk runs downward from the bucket's link, so it meets field 1 in slot 255 before field 3
  // in 254.
  for (const auto& l : lookups) {
    SCOPED_TRACE(l.name);
    char type = '\0';
    std::uint16_t width = 0, decimals = 0, offset = 0, number = 0;
    EXPECT_EQ(tk_find_field(table, l.name, type, width, decimals, offset, number), tk_status::ok);
    EXPECT_EQ(number, l.number);
  }
}

// Full tables exercise long chains, the walk over later chains and field 128.
TEST_F(FieldIndex, FindsEveryFieldOfAFullTable) {
  const struct {
    const char* format;
    int method;
    int collisions;
  } cases[] = {{"F%d", 2, 29}, {"FLD%03d", 2, 46}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // 128 fields are the most the index takes; with buckets 0 to 126, at least two names must
    // share one.
    const std::vector<field_def> fields = numbered_fields(c.format, 128);
    const tk_handle table = open(make_table(fields));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->hash_method, c.method);
    EXPECT_EQ(collisions(*table), c.collisions);
    for (std::uint16_t k = 1; k <= 128; ++k) {
      SCOPED_TRACE(fields[k - 1].name);
      char type = '\0';
      std::uint16_t width = 0, decimals = 0, offset = 0, number = 0;
      // A chain has no end mark of its own: the walk goes on into later chains until a name
      // matches or a slot is empty.
      ASSERT_EQ(tk_find_field(table, fields[k - 1].name, type, width, decimals, offset, number),
                tk_status::ok);
      EXPECT_EQ(number, k);
      EXPECT_EQ(offset, k);  // every field is one byte wide
    }
  }
}

// A slot holding 128 would read as a chain start; field 128 alone in its
// bucket gets a chain of its own, which is not a collision.
TEST_F(FieldIndex, FindsField128AloneInItsBucket) {
  std::vector<field_def> fields = numbered_fields("F%d", 127);
  fields.push_back({"Z", 'N', 3, 1});
  const tk_handle table = open(make_table(fields));
  ASSERT_NE(table, nullptr);
  // (90 - 47) * 10 is 430, and 430 - 3 * 127 is 49. This must hold first, as bucket 49 is read
  // below.
  ASSERT_EQ(tk_hash(2, "Z"), 49);
  EXPECT_EQ(table->hash_method, 2);
  // All 28 come from the F names: Z takes one slot and starts one chain, which cancel out.
  EXPECT_EQ(collisions(*table), 28);
  const std::uint8_t start = table->buckets[49];
  ASSERT_GE(start, 128);
  EXPECT_EQ(table->buckets[start], 128);

  char type = '\0';
  std::uint16_t width = 0, decimals = 0, offset = 0, number = 0;
  ASSERT_EQ(tk_find_field(table, "z", type, width, decimals, offset, number), tk_status::ok);
  EXPECT_EQ(number, 128);
  EXPECT_EQ(type, 'N');
  EXPECT_EQ(width, 3);
  EXPECT_EQ(decimals, 1);
  EXPECT_EQ(offset, 128);
}

TEST_F(FieldIndex, LooksUpNamesInCapitalsCutToTen) {
  std::vector<field_def> fields = keyword_fields();
  fields.push_back({"ABCDEFGHIJ", 'N', 5, 2});
  const tk_handle table = open(make_table(fields));
  ASSERT_NE(table, nullptr);

  // The trailing space in "KEY_1 " counts as a sixth place, so nothing matches, while ABCDEFGHIJK
  // loses its K and finds field 6.
  const struct {
    std::string_view name;
    tk_status status;
    std::uint16_t number;
  } cases[] = {
      {"KEY_1", tk_status::ok, 2},         {"key_1", tk_status::ok, 2},
      {"Key_1", tk_status::ok, 2},         {"ABCDEFGHIJK", tk_status::ok, 6},
      {"KEY_1 ", tk_status::not_found, 0}, {"NOFIELD", tk_status::not_found, 0},
      {"", tk_status::not_found, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The presets show which outputs a failed lookup writes: on not_found the field number becomes
    // 0 and the others stay as they were.
    char type = '?';
    std::uint16_t width = 900, decimals = 901, offset = 902, number = 903;
    EXPECT_EQ(tk_find_field(table, c.name, type, width, decimals, offset, number), c.status);
    EXPECT_EQ(number, c.number);
    if (c.status != tk_status::ok) {
      EXPECT_EQ(type, '?');
      EXPECT_EQ(width, 900);
      EXPECT_EQ(decimals, 901);
      EXPECT_EQ(offset, 902);
    } else if (c.number == 6) {
      EXPECT_EQ(type, 'N');
      EXPECT_EQ(width, 5);
      EXPECT_EQ(decimals, 2);
      // Five fields of 12 bytes come first, from offset 1: 1 + 5 * 12 is 61.
      EXPECT_EQ(offset, 61);
    }
  }
}

// By number, each field's place agrees with what its name finds; numbers
// past the directory find nothing.
TEST_F(FieldIndex, TellsWhereAFieldLiesByItsNumber) {
  std::vector<field_def> fields = keyword_fields();
  fields.push_back({"AMOUNT", 'N', 200, 2});
  const tk_handle table = open(make_table(fields));
  ASSERT_NE(table, nullptr);
  std::uint16_t expected_offset = 1;
  for (std::size_t number = 1; number <= fields.size(); ++number) {
    SCOPED_TRACE(number);
    std::uint16_t offset = 0;
    std::uint8_t width = 0;
    ASSERT_EQ(tk_field_place(table, number, offset, width), tk_status::ok);
    EXPECT_EQ(offset, expected_offset);
    EXPECT_EQ(width, fields[number - 1].width);
    char type = '\0';
    std::uint16_t found_width = 0, decimals = 0, found_offset = 0, found_number = 0;
    ASSERT_EQ(tk_find_field(table, fields[number - 1].name, type, found_width, decimals,
                            found_offset, found_number),
              tk_status::ok);
    EXPECT_EQ(found_number, number);
    EXPECT_EQ(found_offset, offset);
    EXPECT_EQ(found_width, width);
    expected_offset = static_cast<std::uint16_t>(expected_offset + width);
  }
  // Numbers start at 1, so 0 is out; 7 is one past this table's six fields, and 129 one past the
  // fullest directory.
  for (const std::size_t number : {std::size_t{0}, fields.size() + 1, std::size_t{129}}) {
    SCOPED_TRACE(number);
    std::uint16_t offset = 900;
    std::uint8_t width = 90;
    EXPECT_EQ(tk_field_place(table, number, offset, width), tk_status::not_found);
    EXPECT_EQ(offset, 900);
    EXPECT_EQ(width, 90);
  }
}

// Only a to z become capitals, in every place of the name; every other
// byte, those from 128 up included, is compared as it stands.
TEST_F(FieldIndex, LookupMakesCapitalsOfTheLettersAToZAlone) {
  // Names are held in an 8-byte word and a 2-byte one; these are the first and last places of
  // each.
  for (const std::size_t place : {0u, 7u, 8u, 9u}) {
    for (int code = 1; code <= 255; ++code) {
      // A descriptor that begins with 0x0D ends the directory.
      if (place == 0 && code == dbf::header_terminator) continue;
      const char c = static_cast<char>(code);
      const bool letter = c >= 'a' && c <= 'z';
      std::string asked = "abcdefghij";
      // With 'a' in place 0 the fields are ABCDEFGHIJ and aBCDEFGHIJ, and the asked name must
      // become the first. A letter left small would find field 2; any other byte wrongly changed
      // would match neither field.
      asked[place] = c;
      std::string capitals = "ABCDEFGHIJ";
      capitals[place] = letter ? static_cast<char>(c - 'a' + 'A') : c;
      std::string as_asked = capitals;
      as_asked[place] = c;
      SCOPED_TRACE(testing::Message() << "place " << place << " code " << code);
      const tk_handle table = open(make_table({{capitals, 'C', 1}, {as_asked, 'C', 1}}));
      ASSERT_NE(table, nullptr);
      char type = '\0';
      std::uint16_t width = 0, decimals = 0, offset = 0, number = 0;
      ASSERT_EQ(tk_find_field(table, asked, type, width, decimals, offset, number),
                tk_status::ok);
      // The second field has the asked byte in its place: it differs from
      // the first only where that byte is a letter, and is then not found.
      EXPECT_EQ(number, 1);
    }
  }
}

// The asked name is put in capitals but stored names are not, so a field stored as "name" cannot
// be found even by "name". With no fields the build leaves the method at 0, and each lookup ends
// there.
TEST_F(FieldIndex, FindsNothingInTablesWithoutCapitalNames) {
  const struct {
    const char* label;
    std::vector<field_def> fields;
    std::uint8_t hash_method;
  } tables[] = {
      {"lower-case names", {{"name", 'C', 4}, {"city", 'C', 4}}, 1},
      {"no fields", {}, 0},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.label);
    const tk_handle table = open(make_table(t.fields));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->hash_method, t.hash_method);
    for (const std::string_view name : {"name", "NAME", "city", ""}) {
      SCOPED_TRACE(name);
      char type = '\0';
      std::uint16_t width = 0, decimals = 0, offset = 0, number = 7;
      EXPECT_EQ(tk_find_field(table, name, type, width, decimals, offset, number),
                tk_status::not_found);
      EXPECT_EQ(number, 0);
    }
  }
}

TEST_F(FieldIndex, RefusesAHandleThatIsNotOpen) {
  tk_handle open_then_marked = open(test_support::keyword_table_image());
  ASSERT_NE(open_then_marked, nullptr);
  open_then_marked->open_id = 0;
  tk_handle empty;
  for (const tk_handle* table : {&empty, &open_then_marked}) {
    char type = '?';
    std::uint16_t width = 1, decimals = 2, offset = 3, number = 4;
    // Unlike a name that is not found, a refused handle leaves even the field number alone: the
    // open check returns before any output is written.
    EXPECT_EQ(tk_find_field(*table, "KEY_1", type, width, decimals, offset, number),
              tk_status::not_properly_opened);
    EXPECT_EQ(type, '?');
    EXPECT_EQ(width, 1);
    EXPECT_EQ(decimals, 2);
    EXPECT_EQ(offset, 3);
    EXPECT_EQ(number, 4);
    std::uint8_t place_width = 5;
    EXPECT_EQ(tk_field_place(*table, 1, offset, place_width), tk_status::not_properly_opened);
    EXPECT_EQ(offset, 3);
    EXPECT_EQ(place_width, 5);
  }
}

}  // namespace
}  // namespace tablelib
