#include "tablelib/name_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tablelib/files.h"
#include "tablelib/memory_files.h"
#include "tablelib/status_printer.h"
#include "testing/scratch_directory.h"

namespace fs = std::filesystem;
using tablelib::name_finder;

namespace {

struct find_case {
  std::string name;
  tk_status status;
  std::string found;
};

// One finder answers a whole run of names, some found from the listing a
// name before them left: every answer must be the one a look of its own
// gives.
void expect_found_as_alone(const std::vector<find_case>& cases) {
  for (const bool reversed : {false, true}) {
    std::vector<find_case> run = cases;
    if (reversed) std::reverse(run.begin(), run.end());
    name_finder finder;
    for (const auto& c : run) {
      SCOPED_TRACE(c.name + (reversed ? " (reversed)" : ""));
      std::string found;
      EXPECT_EQ(finder.find(c.name, found), c.status);
      EXPECT_EQ(found, c.found);
      std::string alone;
      EXPECT_EQ(tablelib::current_file_system().find(c.name, alone), c.status);
    }
  }
}

void put(const fs::path& path) { std::ofstream(path, std::ios::binary) << 'x'; }

class NameFinder : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  const test_support::scratch_directory scratch_{"name_finder_test"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(NameFinder, FindsEachNameAsALookOfItsOwnDoes) {
  for (const char* name : {"TRAWL.DBF", "notes.txt", "Twice.txt", "TWICE.TXT"}) put(path(name));
  fs::create_directory(path("sub"));
  put(path("sub/Inner.Dbf"));
  expect_found_as_alone({
      {path("trawl.dbf"), tk_status::ok, path("TRAWL.DBF")},
      {path("TRAWL.DBF"), tk_status::ok, path("TRAWL.DBF")},
      {path("NOTES.TXT"), tk_status::ok, path("notes.txt")},
      {path("twice.txt"), tk_status::file_not_found, ""},  // two entries: neither
      {path("Twice.txt"), tk_status::ok, path("Twice.txt")},
      {path("TWICE.TXT"), tk_status::ok, path("TWICE.TXT")},
      {path("trawl.dbf.dbf"), tk_status::file_not_found, ""},
      {path("sub/INNER.DBF"), tk_status::ok, path("sub/Inner.Dbf")},
      {path("sub/inner.dbf"), tk_status::ok, path("sub/Inner.Dbf")},
      {path("SUB/inner.dbf"), tk_status::path_not_found, ""},  // only the last part folds
      {path("sub/"), tk_status::ok, path("sub/")},
      {path(std::string("A\0B.dbf", 7)), tk_status::file_not_found, ""},
  });
}

// The point of the finder: a directory is read once for the run, however
// many of its names are found ignoring case, and not at all while every
// name is found as it is.
TEST(NameFinderInMemory, ListsEachDirectoryOnceAtTheFirstNameThatNeedsIt) {
  tablelib::memory_file_system files;
  for (const char* name : {"TRAWL.DBF", "a.txt", "b.txt", "c.txt", "sub/d.txt", "sub/e.txt"}) {
    files.files[name] = {'x'};
  }
  const tablelib::use_file_system use(files);
  expect_found_as_alone({
      {"TRAWL.DBF", tk_status::ok, "TRAWL.DBF"},
      {"sub/d.txt", tk_status::ok, "sub/d.txt"},
  });
  EXPECT_TRUE(std::none_of(files.log.begin(), files.log.end(),
                           [](const std::string& step) { return step.starts_with("list"); }));

  files.log.clear();
  expect_found_as_alone({
      {"A.TXT", tk_status::ok, "a.txt"},
      {"B.TXT", tk_status::ok, "b.txt"},
      {"trawl.dbf", tk_status::ok, "TRAWL.DBF"},
      {"F.TXT", tk_status::file_not_found, ""},
      {"SUB/D.TXT", tk_status::file_not_found, ""},
      {"sub/D.TXT", tk_status::ok, "sub/d.txt"},
      {"sub/E.TXT", tk_status::ok, "sub/e.txt"},
  });
  // Once a run in order, once reversed; SUB/ is a directory of none.
  EXPECT_EQ(files.log, (std::vector<std::string>{"list ", "list SUB/", "list sub/", "list sub/",
                                                 "list SUB/", "list "}));
}

// A file system that cannot list a directory is asked name by name.
class unlisted_files : public tablelib::memory_file_system {
 public:
  tk_status list_directory(std::string_view, std::vector<std::string>&) override {
    return tk_status::access_denied;
  }
};

TEST(NameFinderInMemory, FindsNameByNameWhereTheDirectoryCannotBeListed) {
  unlisted_files files;
  files.files["notes.txt"] = {'x'};
  const tablelib::use_file_system use(files);
  expect_found_as_alone({
      {"NOTES.TXT", tk_status::ok, "notes.txt"},
      {"Notes.Txt", tk_status::ok, "notes.txt"},
      {"other.txt", tk_status::file_not_found, ""},
  });
}

// The listing is the directory as the run first read it: a file made
// after that is not seen by the same finder, and is by the next one.
TEST_F(NameFinder, KeepsTheDirectoryAsItWasReadForTheRun) {
  put(path("a.txt"));
  name_finder finder;
  std::string found;
  ASSERT_EQ(finder.find(path("A.TXT"), found), tk_status::ok);
  EXPECT_EQ(found, path("a.txt"));

  put(path("b.txt"));
  found.clear();
  EXPECT_EQ(finder.find(path("B.TXT"), found), tk_status::file_not_found);
  EXPECT_EQ(found, "");
  name_finder next_run;
  EXPECT_EQ(next_run.find(path("B.TXT"), found), tk_status::ok);
  EXPECT_EQ(found, path("b.txt"));
}

}  // namespace
