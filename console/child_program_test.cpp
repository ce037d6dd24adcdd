/*
 * Checks that run_child_program turns down a NUL in either of its strings before anything starts,
 * using a shell script that leaves a trace of each run.
 */
#include "console/child_program.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/files.h"
#include "testing/program_runner.h"
#include "testing/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::scratch_directory;

TEST(ChildProgram, NameHoldingNulStartsNothingAndIsNotFound) {
  const scratch_directory dir;
  ASSERT_FALSE(dir.path().empty());
  // Records every run; the bytes before a NUL name it too.
  const fs::path viewer = dir.path() / "PAGER.COM";
  std::ofstream(viewer) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " << (dir.path() / "ran") << "\n";
  ASSERT_EQ(::chmod(viewer.c_str(), 0755), 0);
  const std::string path = viewer.string();

  struct nul_case {
    const char* name;
    std::string path;
    std::string argument;
  };
  // The lengths are given because a plain C string would end at the NUL: the 10 bytes are A.TXT,
  // the NUL and EVIL.
  const nul_case cases[] = {
      {"in the argument", path, std::string("A.TXT\0EVIL", 10)},
      {"in the path", path + std::string("\0.EXE", 5), "A.TXT"},
  };
  for (const nul_case& nc : cases) {
    SCOPED_TRACE(nc.name);
    const console_layer::child_run run = console_layer::run_child_program(nc.path, nc.argument);
    EXPECT_EQ(run.dos_error, 2);
    EXPECT_EQ(run.ending_signal, 0);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "ran"));

  // The same script without a NUL: if this run left no line either, the missing file above would
  // prove nothing.
  const console_layer::child_run run = console_layer::run_child_program(path, "A.TXT");
  EXPECT_EQ(run.dos_error, 0);
  EXPECT_EQ(read_file(dir.path() / "ran"), "A.TXT\n");
}

}  // namespace
