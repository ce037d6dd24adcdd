// Field definitions from arbitrary bytes: whatever passes tk_check_field and
// is written by tk_create must open again and list back the same fields.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/fake_console.h"
#include "tablelib/files.h"
#include "tablelib/memory_files.h"
#include "tablelib/tablelib.h"
#include "tablelib/write.h"

namespace {

using console_testing::fake_console;

void require(bool condition) {
  if (!condition) std::abort();
}

// Reads definitions as: name length (0-15), name bytes, type, width,
// decimals. A first byte of 0xFF asks tk_create for 129 fields.
struct reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  // Past the end this yields zeros, so a definition cut short is still completed and judged like
  // the others.
  std::uint8_t next() { return at < size ? data[at++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reader in{data, size};
  const bool too_many = in.next() == 0xFF;

  tk_field_list fields;
  std::int16_t n = 0;
  while (in.more() && n < 128) {
    std::string name;
    // Any byte gives a length from 0 to 15; 0x1F, for example, gives 15.
    const int length = in.next() % 16;
    for (int i = 0; i < length; ++i) name.push_back(static_cast<char>(in.next()));
    const char type = static_cast<char>(in.next());
    const std::uint8_t width = in.next();
    const std::uint8_t decimals = in.next();
    tk_field entry;
    // A marker that shows whether a refused definition left the entry alone.
    entry.name = "UNTOUCHED";
    if (tk_check_field(name, type, width, decimals, entry) != tk_status::ok) {
      require(entry.name == "UNTOUCHED");
      continue;
    }
    // Slots are filled from 1, and n counts accepted definitions only, so refused ones leave no
    // gap.
    fields[static_cast<std::size_t>(++n)] = entry;
  }

  tablelib::memory_file_system files;
  // Installed before tk_create so that the table lands in memory; declared after files, it is
  // destroyed first.
  tablelib::use_file_system guard(files);
  fake_console con;
  const std::int16_t count = too_many ? 129 : n;
  const tk_status created = tk_create("NEW.DBF", count, fields, con);
  // Zero is reached too, when no definition was accepted. A refused count must leave no file
  // behind.
  if (count < 1 || count > 128) {
    require(created == tk_status::field_count_out_of_range);
    require(files.files.empty());
    return 0;
  }
  require(created == tk_status::ok);
  // Two fields, for example, make 102 bytes.
  require(files.files["NEW.DBF"].size() == 32u * static_cast<std::size_t>(count) + 38u);

  tk_handle table;
  require(tk_open("NEW.DBF", 0, table) == tk_status::ok);
  std::uint16_t record_length = 0;
  std::uint8_t day = 0, month = 0, year = 0;
  std::int16_t read_count = 0;
  tk_field_list back;
  require(tk_read_fields(table, record_length, day, month, year, read_count, back) ==
          tk_status::ok);
  require(read_count == count);
  // Starts at 1 for the deletion flag ahead of the fields: widths 20 and 10 give a record length
  // of 31.
  unsigned total = 1;
  for (std::size_t k = 1; k <= static_cast<std::size_t>(count); ++k) {
    require(back[k].name == fields[k].name);
    require(back[k].type == fields[k].type);
    require(back[k].width == fields[k].width);
    // Decimals are kept for type N alone; other types must read back 0, whatever was passed in.
    require(back[k].decimals == (fields[k].type == 'N' ? fields[k].decimals : 0));
    total += fields[k].width;
  }
  require(record_length == total);
  require(tk_close(table) == tk_status::ok);
  return 0;
}
