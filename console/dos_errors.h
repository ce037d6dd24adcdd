#pragma once

// The DOS error numbers that the programs report a refused file step or a
// program that failed to start in, and the one table that turns a system
// error number into one. Header-only and constexpr, so the table library
// defines its statuses from the same numbers.

#include <cerrno>

namespace console_layer {

inline constexpr int dos_file_not_found = 2;
inline constexpr int dos_path_not_found = 3;
inline constexpr int dos_too_many_open_files = 4;
inline constexpr int dos_access_denied = 5;
inline constexpr int dos_invalid_handle = 6;
inline constexpr int dos_no_memory = 8;
inline constexpr int dos_bad_environment = 10;
inline constexpr int dos_bad_format = 11;
inline constexpr int dos_seek_error = 25;
inline constexpr int dos_general_failure = 31;

// The DOS error number of a system error; general failure for any without
// a closer match.
constexpr int dos_error_number(int error_number) {
  struct mapping {
    int error_number;
    int dos_error;
  };
  constexpr mapping table[] = {
      {ENOENT, dos_file_not_found},
      {ENOTDIR, dos_path_not_found},
      {ENAMETOOLONG, dos_path_not_found},
      {ELOOP, dos_path_not_found},
      {EMFILE, dos_too_many_open_files},
      {ENFILE, dos_too_many_open_files},
      {EACCES, dos_access_denied},
      {EPERM, dos_access_denied},
      {EROFS, dos_access_denied},
      {EISDIR, dos_access_denied},
      {ETXTBSY, dos_access_denied},
      {EBADF, dos_invalid_handle},
      {ENOMEM, dos_no_memory},
      {EAGAIN, dos_no_memory},
      {E2BIG, dos_bad_environment},
      {ENOEXEC, dos_bad_format},
      {EINVAL, dos_seek_error},
  };
  for (const mapping& m : table) {
    if (m.error_number == error_number) return m.dos_error;
  }
  return dos_general_failure;
}

}  // namespace console_layer
