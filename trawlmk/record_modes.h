#pragma once

// trawlmk's modes that keep the records of the table that is there: add,
// remove, rename and prune. Each runs whole, ends the program through the
// console and returns its exit code.

#include <string_view>
#include <vector>

#include "console/console.h"
#include "trawlmk/file_lookup.h"
#include "trawlmk/given_records.h"
#include "trawlmk/trawlmk.h"

namespace trawlmk::detail {

struct mode_context {
  console& con;
  standard_streams& streams;
  file_lookup& files;
};

// from_input: the records are lines of standard input rather than the
// arguments, and are named by their line numbers.
int add_records(const mode_context& context, const std::vector<given_record>& records,
                bool from_input);
int remove_records(const mode_context& context, const std::vector<given_record>& records,
                   bool from_input);
int rename_records(const mode_context& context, std::string_view old_name,
                   std::string_view new_name);
int prune_records(const mode_context& context, bool dry_run);

}  // namespace trawlmk::detail
