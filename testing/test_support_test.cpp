/*
 * Checks the test helpers for scratch directories, whole-file reads and writes, and finding built
 * programs. The file test writes only below a scratch directory of its own, once its path is known
 * not to be empty. The program tests depend on the environment of the process, so the case of an
 * unset variable runs in a child.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/built_programs.h"
#include "testing/files.h"
#include "testing/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::scratch_directory;
using test_support::write_file;

TEST(ScratchDirectory, IsMadeEmptyAndRemovedWithWhatItHolds) {
  // Declared outside the block so that the path outlives the directory object, whose destructor
  // has to run before the last check.
  fs::path kept;
  {
    const scratch_directory dir("scratch_test");
    ASSERT_FALSE(dir.path().empty());
    kept = dir.path();
    EXPECT_TRUE(fs::is_directory(kept));
    EXPECT_TRUE(fs::is_empty(kept));
    EXPECT_EQ(kept.filename().string().rfind("scratch_test.", 0), 0u) << kept;
    fs::create_directory(kept / "inner");
    ASSERT_TRUE(write_file(kept / "inner" / "A.TXT", "text"));
    // Two at once are two directories.
    const scratch_directory other("scratch_test");
    EXPECT_NE(other.path(), kept);
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(Files, WrittenBytesAreReadBackExactly) {
  const scratch_directory dir;
  ASSERT_FALSE(dir.path().empty());
  const fs::path file = dir.path() / "T.DBF";
  // The length is given because the second byte is NUL, where a plain literal would end after one
  // byte.
  const std::string bytes("\x03\0\r\n\x1a\xff", 6);

  ASSERT_TRUE(write_file(file, std::string(100, 'x')));
  // A shorter content replaces the file whole.
  ASSERT_TRUE(write_file(file, test_support::bytes_of(bytes)));
  EXPECT_EQ(read_file(file), bytes);
  EXPECT_EQ(test_support::text_of(test_support::bytes_of(bytes)), bytes);

  EXPECT_EQ(read_file(dir.path() / "none"), "");
  EXPECT_FALSE(write_file(dir.path() / "none" / "T.DBF", bytes));
}

TEST(BuiltPrograms, AreInTheDirectoryTheTestRunnerNames) {
  const char* bin = std::getenv("TRAWL_BIN_DIR");
  ASSERT_NE(bin, nullptr) << "the test runner sets TRAWL_BIN_DIR";
  EXPECT_EQ(test_support::built_programs(), fs::path(bin));
  EXPECT_EQ(test_support::built_program("trawl"), fs::path(bin) / "trawl");
}

// The directory is read once, so a fresh process tells what comes of a
// variable that is not set: no program is known.
TEST(BuiltProgramsDeathTest, NoneAreKnownWithoutTheVariable) {
  // The "threadsafe" style runs the test binary anew for the child; a plain fork would inherit a
  // directory that an earlier test had already read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::unsetenv("TRAWL_BIN_DIR");
        std::exit(test_support::built_program("trawl").empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
