#pragma once

// In-memory files for tests: a file system whose files are byte vectors,
// which logs every step and can make a chosen step fail.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/files.h"

namespace tablelib {

class memory_file_system : public file_system {
 public:
  using bytes = std::vector<std::uint8_t>;
  using file_map = std::map<std::string, bytes, std::less<>>;

  // The files by name; a test puts a table image here and reads back what
  // the library wrote.
  file_map files;

  // Names of files that may be read but not written: they open for reading
  // alone, and creating one is refused with access_denied.
  std::set<std::string, std::less<>> read_only;

  // Every step, in order: "open NAME", "create NAME", "seek N", "read N",
  // "write N", "lock", "lock shared", "unlock", "truncate N", "named
  // NAME", "sync", "size", "close", "rename FROM TO", "remove NAME", "list
  // DIRECTORY". A failed step is logged too. A lock always succeeds at once on a file
  // open for writing: the files of one test never wait for each other. A
  // file open when another is renamed over its name, or its name is
  // removed, goes on with its bytes, as a descriptor does; only its name
  // is gone.
  std::vector<std::string> log;

  // Bytes of the read-ahead window that files opened by open_existing read
  // through, as the real file system's do; 0 reads every step as asked.
  // The window's reads are logged and fail like any other.
  std::size_t read_ahead = 0;

  // As if a writer of another process held every file's lock: a shared
  // lock then waits its time out and is not had.
  bool locked_elsewhere = false;

  // The share mode of the last open_existing.
  std::uint8_t last_share_mode = 0;

  // Makes the nth step of this kind (counted from 1, over all files, from
  // the time of this call) fail with status. A failed read or write still
  // moves `moved` bytes first, as a short transfer does.
  void fail(file_step step, int nth, tk_status status, std::size_t moved = 0);

  // Makes the nth memory test from now (counted from 1) answer no, and the
  // times - 1 tests after it as well.
  void refuse_memory(int nth, int times = 1);
  // How many memory tests were made since the start.
  int memory_tests() const { return memory_tests_; }

  // How many files are open now.
  int open_files() const { return open_files_; }

  // How many steps of this kind were made since the start.
  int count(file_step step) const;

  tk_status open_existing(std::string_view name, std::uint8_t share_mode,
                          std::unique_ptr<byte_file>& file) override;
  tk_status find(std::string_view name, std::string& found) override;
  tk_status find_exact(std::string_view name) override;
  tk_status list_directory(std::string_view directory, std::vector<std::string>& names) override;
  tk_status create(std::string_view name, std::unique_ptr<byte_file>& file) override;
  tk_status open_for_writing(std::string_view name, std::unique_ptr<byte_file>& file) override;
  tk_status rename(std::string_view from, std::string_view to) override;
  tk_status remove(std::string_view name) override;
  tk_status is_named(std::string_view name, byte_file& file, bool& same) override;
  bool has_room(std::size_t bytes) override;

 private:
  friend class memory_file;
  struct fault {
    file_step step;
    int countdown;
    tk_status status;
    std::size_t moved;
  };
  // A failure due now for this step, if any: true and its fault.
  bool take_fault(file_step step, fault& due);

  // Keeps the bytes of a file whose name went while it may still be open.
  void unlink(decltype(files)::iterator it);

  std::vector<fault> faults_;
  std::vector<decltype(files)::node_type> unlinked_;
  int memory_countdown_ = 0;
  int memory_tests_ = 0;
  int memory_refusals_ = 0;
  int open_files_ = 0;
  int counts_[file_step_count] = {};
};

}  // namespace tablelib
