#pragma once

// Keyword tables for tests, from their records: what trawlmk makes and
// trawl searches, built on the table images of the table library.

#include <string>
#include <vector>

#include "tablelib/table_image.h"

namespace test_support {

// One record: the text file's name, its key words and the deletion flag.
struct keyword_entry {
  std::string file_name;
  std::vector<std::string> keys = {};
  char flag = ' ';
};

// The record as stored on these fields: the flag, then the name and the
// key words, each blank-padded or cut to its field's width; the fields
// left over are blank.
std::string keyword_record(const keyword_entry& entry,
                           const std::vector<tablelib::field_def>& fields =
                               tablelib::keyword_fields());

// The table of these records on these fields, as make_table builds it.
tablelib::table_image keyword_table_image(const std::vector<keyword_entry>& entries = {},
                                          const std::vector<tablelib::field_def>& fields =
                                              tablelib::keyword_fields());

// The table as trawlmk creates it: no records, and the trailer of a new
// table after the header.
tablelib::table_image new_keyword_table_image();

}  // namespace test_support
