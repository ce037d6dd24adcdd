// Writes the seed inputs of the fuzz targets, or checks the committed ones.
//
//   make_fuzz_seeds DIR          writes DIR/table_fuzz/... and DIR/create_fuzz/...
//   make_fuzz_seeds --check DIR  exits 1 when a seed under DIR differs
//
// table_fuzz seeds are table images: the keyword table with a few records,
// one with a memo field and a deleted record, and one with 130 descriptors.
// create_fuzz seeds are field definitions as that target reads them: a first
// byte (0xFF asks for 129 fields), then per field a name length, the name,
// the type letter, the width and the decimals. program_fuzz seeds are runs
// of the programs as that target reads them: flags, the typed script, a
// .cpg file and the table.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tablelib/dbf_format.h"
#include "tablelib/table_image.h"
#include "testing/files.h"

namespace {

using tablelib::field_def;
using bytes = std::vector<std::uint8_t>;

bytes table(const std::vector<field_def>& fields, const std::vector<std::string>& records,
            std::uint8_t version = tablelib::dbf::version_plain) {
  tablelib::table_image image = tablelib::make_table(fields, records);
  image.set_version(version).set_date(126, 12, 22);
  image.bytes.push_back(tablelib::dbf::end_of_file_mark);
  return image.bytes;
}

bytes definitions(const std::vector<field_def>& fields, std::uint8_t first = 0) {
  bytes out{first};
  for (const field_def& field : fields) {
    out.push_back(static_cast<std::uint8_t>(field.name.size()));
    out.insert(out.end(), field.name.begin(), field.name.end());
    out.insert(out.end(), {static_cast<std::uint8_t>(field.type), field.width, field.decimals});
  }
  return out;
}

// flags, the script's length in two bytes and the script, the .cpg file's
// length in one byte and its bytes, then the table.
bytes program_run(std::uint8_t flags, std::string_view script, std::string_view cpg,
                  const bytes& table_bytes) {
  bytes out{flags, static_cast<std::uint8_t>(script.size() & 0xFF),
            static_cast<std::uint8_t>(script.size() >> 8)};
  out.insert(out.end(), script.begin(), script.end());
  out.push_back(static_cast<std::uint8_t>(cpg.size()));
  out.insert(out.end(), cpg.begin(), cpg.end());
  out.insert(out.end(), table_bytes.begin(), table_bytes.end());
  return out;
}

std::vector<std::pair<std::string, bytes>> seeds() {
  const std::vector<field_def> keyword = tablelib::keyword_fields();
  const std::vector<field_def> mixed = {
      {"NAME", 'C', 20}, {"PRICE", 'N', 10, 2}, {"BORN", 'D', 8}, {"OK", 'L', 1}, {"NOTES", 'M', 10}};
  std::vector<field_def> wide;
  for (int k = 1; k <= 130; ++k) wide.push_back({"F" + std::to_string(k), 'C', 1});
  return {
      {"table_fuzz/keyword.dbf",
       table(keyword, {" A.TXT       cats        dogs", "*B.TXT       cats", " C.TXT       \x1b[2J"})},
      {"table_fuzz/mixed.dbf",
       table(mixed, {" Ann                    12.5019700101T0000000001"},
             tablelib::dbf::version_with_memo)},
      {"table_fuzz/wide.dbf", table(wide, {std::string(131, ' ')})},
      {"create_fuzz/keyword", definitions(keyword)},
      {"create_fuzz/mixed", definitions(mixed)},
      {"create_fuzz/too_many", definitions(keyword, 0xFF)},
      // A search that finds two records, views the second and leaves; the
      // lines are typed as keys, the selection's keys follow the 0xFF.
      {"program_fuzz/search",
       program_run(2 | 4, "cats\r\r\xff\x00\x50\r", "",
                   table(keyword, {" A.TXT       cats", "*B.TXT       cats", " a.txt       cats"}))},
      {"program_fuzz/code_page",
       program_run(4, "CAF\xc9\r\r\xff\r", "CP850",
                   table(keyword, {" CAF\x90.TXT    CAF\x90"}))},
      {"program_fuzz/dbfstru", program_run(1, "mixed\n", "", table(mixed, {}))},
  };
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: %s [--check] CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[argc - 1];
  int status = 0;
  for (const auto& [name, data] : seeds()) {
    const std::filesystem::path path = dir / name;
    if (check) {
      if (test_support::bytes_of(test_support::read_file(path)) != data) {
        std::fprintf(stderr, "%s differs from its seed\n", path.c_str());
        status = 1;
      }
      continue;
    }
    std::filesystem::create_directories(path.parent_path());
    if (!test_support::write_file(path, data)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      status = 1;
    }
  }
  return status;
}
