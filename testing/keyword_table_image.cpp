/*
 * Test entries become records, one for each entry and in the order given, and the table library
 * lays out the image from them.
 */
#include "testing/keyword_table_image.h"

namespace test_support {

std::string keyword_record(const keyword_entry& entry,
                           const std::vector<tablelib::field_def>& fields) {
  // Values go by position, so the name must come first: a name with two key words gives three
  // values.
  std::vector<std::string> values{entry.file_name};
  values.insert(values.end(), entry.keys.begin(), entry.keys.end());
  return tablelib::make_record(fields, values, entry.flag);
}

tablelib::table_image keyword_table_image(const std::vector<keyword_entry>& entries,
                                          const std::vector<tablelib::field_def>& fields) {
  std::vector<std::string> records;
  records.reserve(entries.size());
  for (const keyword_entry& entry : entries) records.push_back(keyword_record(entry, fields));
  return tablelib::make_table(fields, records);
}

tablelib::table_image new_keyword_table_image() {
  return tablelib::make_new_table(tablelib::keyword_fields());
}

}  // namespace test_support
