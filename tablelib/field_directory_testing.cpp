/*
 * Wraps tk_read_fields so outputs the call leaves untouched come back as field_directory's
 * defaults.
 */
#include "tablelib/field_directory_testing.h"

namespace tablelib {

field_directory read_field_directory(const tk_handle& table) {
  field_directory d;
  d.status = tk_read_fields(table, d.record_length, d.day, d.month, d.year, d.count, d.fields);
  return d;
}

}  // namespace tablelib
