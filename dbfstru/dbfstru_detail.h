#pragma once

// What the lister's modes share.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tablelib/describe.h"
#include "tablelib/tablelib.h"

class console;

namespace dbfstru::detail {

// The heading line, a row for each field and the total line, as the
// interactive listing writes them.
void write_listing(console& con, const std::vector<tk_field>& fields, text::code_page page);

// A name as a table shows it: its bytes read in the table's code page.
std::string shown_name(std::string_view stored, text::code_page page);

// Where each field of a directory begins in a record, counted from the
// deletion flag at 0, and last where a record of these widths ends: one
// more entry than fields. A directory read past the room of a field list
// sums past what the header's record length can say.
std::vector<std::size_t> field_offsets(const std::vector<tk_descriptor>& fields);

// One thing the checker found. Damage is what makes readers disagree or
// lose data; a note is what readers take but a careful writer would not
// write. The members after text are those that apply, else empty or 0.
struct check_finding {
  bool damage = false;
  std::string text;       // the whole sentence, its figures included
  std::size_t field = 0;  // from 1
  std::string field_name;
  std::uint64_t record = 0;  // from 1: the first record it was found in
  bool has_value = false;
  std::string value;  // the first offending value, as text (controls kept)
  std::uint64_t count = 0;
};

struct check_result {
  std::vector<check_finding> findings;  // causes first, then what they explain
  // A writer held the table's lock past the wait: read without the lock.
  bool read_unlocked = false;
};

// How long the checker waits for a writer to let go of the table.
inline constexpr int check_lock_wait_ms = 10'000;

// Reads the table named file_name whole, under a shared lock so that no
// append in progress looks like damage, and adds what it holds that is
// damaged or unusual. A status other than 0 means the table could not be
// read through; what it found before then is not complete.
tk_status check_table(const std::string& file_name, check_result& result);

// A value as a finding quotes it: in double quotes, escaped as a JSON
// string is.
std::string quoted(std::string_view value);

}  // namespace dbfstru::detail
