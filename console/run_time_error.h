#pragma once

// The end of a program whose console read or write failed, as the run-time
// reports it: "Runtime error N at PLACE." on standard error, exit code N.

#include <string_view>

namespace console_layer {

inline constexpr int run_time_error_read = 100;
inline constexpr int run_time_error_write = 101;

// The places named in the report.
inline constexpr std::string_view place_input = "standard input";
inline constexpr std::string_view place_output = "standard output";

// The caller restores the terminal first. Writes straight to the file
// descriptor: standard error's buffer may be the one that failed.
[[noreturn]] void end_with_run_time_error(int error_number, std::string_view place);

}  // namespace console_layer
