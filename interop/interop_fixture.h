#pragma once

// What the tests against other dBASE tools share: running a peer program,
// finding the Python modules, and running our programs on the tables the
// peers leave in a test directory. A test whose peer is not installed is
// skipped and says which package brings it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tablelib/files.h"
#include "testing/scratch_directory.h"

namespace interop_testing {

namespace fs = std::filesystem;

struct run_result {
  int exit_code = -1;  // -1 when the program did not end normally
  std::string out;
  std::string err;
};

std::vector<std::string> split_lines(const std::string& text);

// Runs argv[0] (looked up on PATH when it has no slash) in dir, with standard
// input from /dev/null and both output streams captured through files in
// capture_dir, so that a chatty peer can never block on a full pipe.
run_result run_in(const fs::path& dir, const fs::path& capture_dir,
                  const std::vector<std::string>& argv);

std::optional<std::string> find_on_path(std::string_view name);

// The library's file layer with every name taken inside one directory, so
// that the programs, which work in the current directory, can run in a test
// directory without the test leaving its own.
class directory_file_system : public tablelib::file_system {
 public:
  explicit directory_file_system(fs::path dir) : dir_(std::move(dir)) {}

  tk_status open_existing(std::string_view name, std::uint8_t share_mode,
                          std::unique_ptr<tablelib::byte_file>& file) override;
  tk_status find(std::string_view name, std::string& found) override;
  tk_status create(std::string_view name, std::unique_ptr<tablelib::byte_file>& file) override;
  tk_status open_for_writing(std::string_view name,
                             std::unique_ptr<tablelib::byte_file>& file) override;
  tk_status rename(std::string_view from, std::string_view to) override;
  tk_status remove(std::string_view name) override;
  bool has_room(std::size_t bytes) override;

 private:
  std::string inside(std::string_view name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

struct field_row {
  std::string name;
  char type;
  int width;
  int decimals;
  friend bool operator==(const field_row&, const field_row&) = default;
};

void PrintTo(const field_row& row, std::ostream* os);

struct dbfread_structure {
  std::string summary;  // "records N length L date YYYY-MM-DD"
  std::vector<field_row> fields;
};

class Interop : public ::testing::Test {
 protected:
  void SetUp() override;

  // A peer program run in the work directory; a failure shows its output.
  void run_peer(const std::vector<std::string>& argv, run_result* result = nullptr);

  // An interpreter that can import the module: the Debian packages install
  // their modules for the system's python3, which a user's PATH may hide
  // behind another one.
  std::optional<std::string> python_with(const std::string& module);

  // A peer program's path, or empty with the reason for skipping in missing_.
  std::string peer_program(const std::string& name, std::string_view package);
  std::string peer_python(const std::string& module, std::string_view package);

  void run_python_peer(const std::string& python, std::vector<std::string> args,
                       run_result* result = nullptr);

  // The structure dbfread reads, names in encoding (or in the page that
  // byte 29 names, when empty).
  dbfread_structure dbfread_fields(const std::string& python, const std::string& table,
                                   const std::string& encoding = {});

  // The active records of TRAWL.DBF whose KEY_1, KEY_2, ... equal the
  // words, as dbfread reads them in encoding (or by byte 29 when empty):
  // one JSON object a line, {"file": ..., "keys": [...]}.
  std::vector<std::string> dbfread_matches(const std::string& python,
                                           const std::vector<std::string>& words,
                                           const std::string& encoding = {});

  // The built trawl --list, with these arguments after --list, run in the
  // work directory.
  run_result trawl_list(const std::vector<std::string>& arguments);

  // A line of trawl --list --json without its record number, which it
  // gives in record.
  static std::string without_record(const std::string& line, int& record);

  // dbfstru on the table named typed_name, read back from its listing.
  std::vector<field_row> dbfstru_listing(const std::string& typed_name, int& total);

  // dbfstru --json on the named table, read back by the Python peer in the
  // form of dbfread_fields.
  dbfread_structure dbfstru_json(const std::string& python, const std::string& name);
  // The records dbfstru --check finds in the named table: the header's
  // count less those it reports missing at the end, a record it reports
  // cut short counted in.
  int dbfstru_check_records(const std::string& name, int header_count);
  // dbfread's count of the records it reads, active and deleted, up to the
  // end of the records; header_count gets the header's count.
  int dbfread_records(const std::string& python, const std::string& table, int& header_count);

  // The columns of a listing row: name 8-19, type text 20-28, width 29-35,
  // decimals 36-42 (numeric fields only).
  static field_row parse_row(const std::string& line);

  void make_keyword_table();

  const test_support::scratch_directory scratch_{"interop_test"};
  const fs::path& root_ = scratch_.path();
  const fs::path work_ = root_ / "work";  // the peers' and the programs' current directory
  std::string missing_;
};

}  // namespace interop_testing
