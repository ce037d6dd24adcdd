#pragma once

// tk_read_fields with its out-values gathered into one value, for tests that
// read a directory and look at what came back.

#include <cstdint>

#include "tablelib/tablelib.h"

namespace tablelib {

// In the order of tk_read_fields' parameters, so a structured binding names
// them as the call does.
struct field_directory {
  tk_status status = tk_status::ok;
  std::uint16_t record_length = 0;
  std::uint8_t day = 0;
  std::uint8_t month = 0;
  std::uint8_t year = 0;
  std::int16_t count = -1;  // not a count, so a test sees that it was written
  tk_field_list fields;
};

field_directory read_field_directory(const tk_handle& table);

}  // namespace tablelib
