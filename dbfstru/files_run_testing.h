#pragma once

// dbfstru given names, run once on in-memory files of its own, for the
// tests of its modes for scripts.

#include <string>
#include <vector>

#include "console/fake_console.h"
#include "console/fake_standard_streams.h"
#include "dbfstru/dbfstru.h"
#include "tablelib/files.h"
#include "tablelib/memory_files.h"

namespace dbfstru_testing {

struct files_run {
  int run(std::vector<std::string> arguments) {
    tablelib::use_file_system use{files};
    return run_dbfstru_files(con, arguments, streams);
  }

  tablelib::memory_file_system files;
  console_testing::fake_console con;
  console_testing::fake_standard_streams streams;
};

}  // namespace dbfstru_testing
