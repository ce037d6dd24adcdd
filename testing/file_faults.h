#pragma once

// Every kind of step the in-memory files log, with the failure a test
// gives it, so that a test can fail each step an operation makes, one at a
// time. A step that no row names is no step the test knows how to fail:
// fault_of says so, and the test fails on it, so that a new system call
// cannot slip past the tests that fail every step.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/dbf_format.h"
#include "tablelib/status.h"

namespace test_support {

struct file_fault {
  std::string_view logged;  // first word of the step in the log
  // False for a step the in-memory files cannot make fail, which is then
  // only made, never failed.
  bool can_fail;
  tablelib::file_step step;
  tk_status status;
  // Bytes a failing transfer still moves first, as a disk that fills up or
  // goes bad halfway does.
  std::size_t moved;
};

inline constexpr std::size_t moved_before_a_fault = 5;

inline constexpr file_fault file_faults[] = {
    {"open", true, tablelib::file_step::open, tk_status::access_denied, 0},
    {"create", true, tablelib::file_step::create, tk_status::too_many_open_files, 0},
    {"seek", true, tablelib::file_step::seek, tk_device_error(6), 0},
    {"read", true, tablelib::file_step::read, tk_device_error(11), moved_before_a_fault},
    {"write", true, tablelib::file_step::write, tk_status::short_write, moved_before_a_fault},
    {"close", true, tablelib::file_step::close, tk_status::invalid_handle, 0},
    {"lock", true, tablelib::file_step::lock, tk_dos_error(33), 0},
    {"unlock", true, tablelib::file_step::unlock, tk_dos_error(33), 0},
    {"sync", true, tablelib::file_step::sync, tk_status::short_write, 0},
    {"rename", true, tablelib::file_step::rename, tk_status::access_denied, 0},
    {"remove", true, tablelib::file_step::remove, tk_status::access_denied, 0},
    {"truncate", true, tablelib::file_step::truncate, tk_device_error(10), 0},
    // Whether a name still names the file open under it.
    {"named", true, tablelib::file_step::identify, tk_device_error(11), 0},
    {"size", false, tablelib::file_step::open, tk_status::ok, 0},
    {"list", false, tablelib::file_step::open, tk_status::ok, 0},
};

// The row of a logged step ("write 61", "lock shared"); null when no row
// names its first word.
inline const file_fault* fault_of(std::string_view logged_step) {
  const std::string_view word = logged_step.substr(0, logged_step.find(' '));
  for (const file_fault& f : file_faults) {
    if (f.logged == word) return &f;
  }
  return nullptr;
}

// The failure of every step of a kind that can fail.
constexpr const file_fault& fault_for(tablelib::file_step step) {
  for (const file_fault& f : file_faults) {
    if (f.can_fail && f.step == step) return f;
  }
  return file_faults[0];
}

// Which step of its kind log[index] is, counted from 1 as
// memory_file_system::fail counts them.
inline int nth_of_its_kind(const std::vector<std::string>& log, std::size_t index) {
  const file_fault* kind = fault_of(log[index]);
  int nth = 0;
  for (std::size_t i = 0; i <= index; ++i) {
    if (fault_of(log[i]) == kind) ++nth;
  }
  return nth;
}

// Where the records a table's header counts end, from its header.
inline std::uint64_t counted_end(std::span<const std::uint8_t> table) {
  namespace dbf = tablelib::dbf;
  return dbf::load_u16le(table, dbf::header_length_at) +
         std::uint64_t{dbf::load_u32le(table, dbf::record_count_at)} *
             dbf::load_u16le(table, dbf::record_length_at);
}

// Whether the file holds every record its header counts: what a failed
// write must never leave otherwise.
inline bool count_within_records(std::span<const std::uint8_t> table) {
  return table.size() >= tablelib::dbf::header_size && counted_end(table) <= table.size();
}

}  // namespace test_support
