/*
 * Fills a target folder in three steps: the list is read and parsed whole, the texts it names are
 * copied, and the records are appended to the table. The first failure ends the run with a message
 * on the error stream and exit code 1; wrong arguments give 2. Copying comes before the append, so
 * a text that cannot be copied leaves the table untouched, though texts copied earlier stay.
 */
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "console/console.h"
#include "tablelib/keyword_table.h"
#include "tools/demo_fill.h"

// trawl_demo_fill SOURCE_DIR TARGET_DIR: appends the records listed in
// SOURCE_DIR/records.txt to TARGET_DIR/TRAWL.DBF and copies the texts they
// name from SOURCE_DIR to TARGET_DIR.
int main(int argc, char** argv) {
  // An argc of zero or less gives an empty span, which the size check turns away before args[1] is
  // read.
  const std::span<char*> args(argv, argc > 0 ? static_cast<std::size_t>(argc) : 0);
  if (args.size() != 3) {
    std::cerr << "usage: trawl_demo_fill SOURCE_DIR TARGET_DIR\n";
    return 2;
  }
  const std::filesystem::path source = args[1];
  const std::filesystem::path target = args[2];

  std::ifstream in(source / "records.txt", std::ios::binary);
  if (!in) {
    std::cerr << (source / "records.txt").string() << ": cannot read\n";
    return 1;
  }
  const std::string list{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<demo_record> records;
  std::string error;
  if (parse_records(list, records, error) != fill_status::ok) {
    std::cerr << (source / "records.txt").string() << ": " << error << "\n";
    return 1;
  }

  for (const demo_record& record : records) {
    std::error_code failure;
    // Texts of records marked deleted are copied too. Overwriting lets a second run pass this
    // step, but its append adds the records again.
    std::filesystem::copy_file(source / record.file_name, target / record.file_name,
                               std::filesystem::copy_options::overwrite_existing, failure);
    if (failure) {
      std::cerr << (source / record.file_name).string() << ": " << failure.message() << "\n";
      return 1;
    }
  }
  const std::string table = (target / tablelib::keyword_table::file_name).string();
  // The date of the header, as the programs take it.
  const std::unique_ptr<console> con = open_line_console();
  if (append_records(table, records, *con, error) != fill_status::ok) {
    std::cerr << error << "\n";
    return 1;
  }
  std::cout << records.size() << " records added to " << table << "\n";
  return 0;
}
