#include "trawlmk/file_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/files.h"
#include "testing/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

TEST(FileLookup, FindsANameAsTheViewerDoes) {
  test_support::scratch_directory dir;
  ASSERT_FALSE(dir.path().empty());
  fs::create_directory(dir.path() / "a");
  for (const char* name : {"a/README", "a/x.txt", "a/X.TXT", "top.txt"}) {
    ASSERT_TRUE(test_support::write_file(dir.path() / name, std::string("text\n")));
  }
  const std::string root = dir.path().string() + "/";
  const struct {
    std::string name;
    bool found;
  } cases[] = {
      {"a/README", true},  {"a/readme", true},   // the last part in another case
      {"a/x.txt", true},                         // exactly, though another differs in case alone
      {"a/x.Txt", false},                        // two entries equal it ignoring case: no one file
      {"a/none", false},   {"A/README", false},  // the directories as they are spelled
      {"b/README", false}, {"top.TXT", true},
      {"a", true},         {std::string("a/README\0x", 10), false},
  };
  const auto lookup = trawlmk::detail::open_directory_lookup();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lookup->names_a_file(root + c.name), c.found);
  }
}

// One listing of a directory serves every name looked up in it: a file
// made after the first look there is not seen by the same lookup.
TEST(FileLookup, ReadsEachDirectoryOnce) {
  test_support::scratch_directory dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string root = dir.path().string() + "/";
  const auto lookup = trawlmk::detail::open_directory_lookup();
  EXPECT_FALSE(lookup->names_a_file(root + "late.txt"));
  ASSERT_TRUE(test_support::write_file(dir.path() / "late.txt", std::string("text\n")));
  EXPECT_FALSE(lookup->names_a_file(root + "late.txt"));
  EXPECT_TRUE(trawlmk::detail::open_directory_lookup()->names_a_file(root + "late.txt"));
}

}  // namespace
