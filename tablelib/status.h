#pragma once

// The status code space of the table library and what each code means,
// and the one place where a system error number becomes a status.

#include <cerrno>
#include <cstdint>

#include "console/dos_errors.h"

// 0 is success. 1 to 99 are DOS error numbers of a refused file step, 150 + n
// is device error n; the rest are the library's own conditions.
enum class [[nodiscard]] tk_status : std::int16_t {
  operation_failed = -1,
  ok = 0,
  file_not_found = console_layer::dos_file_not_found,
  path_not_found = console_layer::dos_path_not_found,
  too_many_open_files = console_layer::dos_too_many_open_files,
  access_denied = console_layer::dos_access_denied,
  invalid_handle = console_layer::dos_invalid_handle,
  invalid_access_code = 12,
  invalid_drive = 15,
  short_read = 100,   // a read delivered fewer bytes than asked
  short_write = 101,  // a write stored fewer bytes than asked
  not_assigned = 102,
  not_open = 103,  // a step on a file that is not open
  range_check = 201,
  invalid_operation = 501,  // not a dBASE III table
  end_of_file = 502,        // record number outside the table
  field_count_out_of_range = 503,
  invalid_field_name_or_type = 504,
  open_marker = 505,  // the value of tk_table::open_id while open
  not_properly_opened = 506,
  general_error = 507,
  not_dbf_format = 508,
  no_memory = 514,
  not_found = 515,
  illegal_name_character = 521,
  bad_field_type = 522,
  bad_field_width = 523,
  bad_decimals = 524,
  record_number_out_of_range = 526,
};

// A DOS error number (1 to 99) as a status.
constexpr tk_status tk_dos_error(int number) { return static_cast<tk_status>(number); }
// Device error n (0 to 31) that a disk or device reports: 150 + n.
constexpr tk_status tk_device_error(int number) { return static_cast<tk_status>(150 + number); }
constexpr std::int16_t tk_code(tk_status status) { return static_cast<std::int16_t>(status); }

// Codes that the programs report and that callers compare with.
static_assert(tk_code(tk_status::file_not_found) == 2 && tk_code(tk_status::path_not_found) == 3 &&
              tk_code(tk_status::too_many_open_files) == 4 &&
              tk_code(tk_status::access_denied) == 5 && tk_code(tk_status::invalid_handle) == 6);

// tk_table::open_id while the table is open.
inline constexpr std::int16_t tk_open_marker = tk_code(tk_status::open_marker);

// A position that a file cannot reach is refused as a seek error, a DOS error
// number without an enumerator: it has no message of its own.
inline constexpr tk_status tk_seek_error = tk_dos_error(console_layer::dos_seek_error);

namespace tablelib {

// The file steps, for the rules that depend on the step.
enum class file_step : std::uint8_t {
  open, create, seek, read, write, close, lock, unlock, sync, rename, remove, truncate, identify
};
inline constexpr int file_step_count = 13;

// The one place where a system error number becomes a status. The step
// matters: a full disk is a short write, an I/O error a write or read fault.
constexpr tk_status status_from_errno(int error_number, file_step step) {
  if (error_number == ENOSPC || error_number == EDQUOT || error_number == EFBIG) {
    if (step == file_step::write || step == file_step::close || step == file_step::sync ||
        step == file_step::truncate) {
      return tk_status::short_write;
    }
  }
  // A lock for writing is refused on a file opened for reading alone.
  if (error_number == EBADF && step == file_step::lock) return tk_status::access_denied;
  if (error_number == EIO) {
    return step == file_step::read ? tk_device_error(11) : tk_device_error(10);
  }
  return tk_dos_error(console_layer::dos_error_number(error_number));
}

}  // namespace tablelib
