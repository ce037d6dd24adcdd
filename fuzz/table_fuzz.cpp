// Any bytes as a table file: every read operation must answer with a status,
// stay inside its buffers, and leave the file as it was.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tablelib/describe.h"
#include "tablelib/files.h"
#include "tablelib/memory_files.h"
#include "tablelib/scan.h"
#include "tablelib/table.h"
#include "tablelib/tablelib.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Record numbers worth asking for: the first few, the last few and some
// outside the range, so a huge claimed count costs nothing.
std::vector<double> record_numbers(double count) {
  std::vector<double> numbers = {-1.0, 0.0, 0.5, count, count + 1.0, 2147483648.0};
  for (double n = 1.0; n <= count && n <= 40.0; n += 1.0) numbers.push_back(n);
  for (double n = count - 3.0; n <= count; n += 1.0) {
    if (n > 40.0) numbers.push_back(n);
  }
  return numbers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tablelib::memory_file_system files;
  const std::vector<std::uint8_t> original(data, data + size);
  files.files["T.DBF"] = original;
  tablelib::use_file_system guard(files);

  // Any bytes long enough for a header are described, whatever their
  // version, and the file is let go again.
  tk_description described;
  const tk_status describe = tk_describe("T.DBF", described);
  require((describe == tk_status::ok) == (size >= 32));
  require(files.open_files() == 0);
  if (describe == tk_status::ok) {
    require(described.file_size == static_cast<std::int64_t>(size));
    require(described.fields.size() <= 2046);
    for (const tk_descriptor& d : described.fields) require(d.name.size() <= 11);
  }

  tk_handle table;
  const tk_status opened = tk_open("T.DBF", 1, table);
  if (opened != tk_status::ok) {
    require(table == nullptr);
    require(files.open_files() == 0);
    require(files.files["T.DBF"] == original);
    return 0;
  }
  require(table != nullptr && table->open_id == tk_open_marker);

  std::uint16_t record_length = 0;
  std::uint8_t day = 0, month = 0, year = 0;
  std::int16_t field_count = 0;
  tk_field_list fields;
  const tk_status directory =
      tk_read_fields(table, record_length, day, month, year, field_count, fields);
  require(field_count >= 0 && field_count <= 128);

  // The whole directory begins with what the field list holds, all of it:
  // both find the first 128 descriptors by the terminator alone.
  std::vector<tk_field> listed;
  const tk_status list = tk_list_fields(table, listed);  // any status; the entries are checked
  require(listed.size() <= 2046);
  if (directory == tk_status::ok && list == tk_status::ok) {
    require(listed.size() >= static_cast<std::size_t>(field_count));
  }
  // The description finds the directory as the listing does.
  if (list == tk_status::ok) {
    require(described.fields.size() == listed.size());
    for (std::size_t k = 0; k < listed.size(); ++k) {
      require(std::string_view(described.fields[k].name).substr(0, 10) == listed[k].name.view());
      require(described.fields[k].width == listed[k].width);
    }
  }
  for (std::size_t k = 0; k < listed.size() && k < static_cast<std::size_t>(field_count); ++k) {
    const tk_field& f = fields[k + 1];
    require(listed[k].name == f.name && listed[k].type == f.type && listed[k].width == f.width &&
            listed[k].decimals == f.decimals);
  }

  std::vector<fixed_text<10>> names;
  for (int k = 1; k <= field_count; ++k) names.push_back(fields[static_cast<std::size_t>(k)].name);
  names.insert(names.end(), {"", "KEY_1", "filename", "ABCDEFGHIJK", "\xff\xfe"});
  for (const auto& name : names) {
    char type = '?';
    std::uint16_t width = 0, decimals = 0, offset = 0, number = 7;
    if (tk_find_field(table, name, type, width, decimals, offset, number) == tk_status::ok) {
      require(number >= 1 && number <= table->field_count);
    } else {
      require(number == 0);
    }
  }

  // The same table read ahead through a window smaller than most records'
  // runs must answer every record exactly as the file does.
  tablelib::memory_file_system windowed_files;
  windowed_files.read_ahead = 100;
  windowed_files.files["T.DBF"] = original;
  tk_handle windowed;
  {
    tablelib::use_file_system windowed_guard(windowed_files);
    require(tk_open("T.DBF", 1, windowed) == tk_status::ok);
  }

  std::vector<std::uint8_t> record(record_length);
  std::vector<std::uint8_t> windowed_record(record_length);
  for (const double n : record_numbers(table->record_count)) {
    std::int16_t flag = 9;
    const tk_status read = tk_read_record(table, n, record, flag);
    require(flag >= -1 && flag <= 1);
    std::int16_t windowed_flag = 9;
    require(tk_read_record(windowed, n, windowed_record, windowed_flag) == read);
    require(windowed_flag == flag && windowed_record == record);
    for (const auto& name : names) {
      char type = '?';
      fixed_text<255> value;
      static_cast<void>(tk_get_field(table, name, type, record, value));
    }
  }
  // A walk hands over each record exactly as tk_read_record gives it, in
  // blocks of a few records or of the real size, except that a record not
  // read whole comes with no bytes. It is cut off after a few hundred
  // records: a huge count of short records costs nothing then.
  for (const std::size_t block : {std::size_t{150}, tk_scan_block}) {
    require(tk_scan_begin(table, block) == tk_status::ok);
    tk_record_view view;
    double previous = 0;
    for (int k = 0; k < 300; ++k) {
      const tk_status walked = tk_scan_next(table, view);
      if (walked == tk_status::end_of_file) break;
      require(view.number > previous && view.number <= table->record_count);
      previous = view.number;
      std::int16_t flag = 9;
      require(tk_read_record(windowed, view.number, record, flag) == walked);
      if (walked != tk_status::ok) {
        require(view.deletion_flag == -1 && view.bytes.empty());
        continue;
      }
      require(flag == view.deletion_flag && view.bytes.size() == record.size() &&
              std::equal(view.bytes.begin(), view.bytes.end(), record.begin()));
    }
  }

  // A buffer one byte short must be refused, not overrun.
  if (record_length > 0) {
    std::vector<std::uint8_t> short_record(record_length - 1u);
    std::int16_t flag = 0;
    static_cast<void>(tk_read_record(table, 1.0, short_record, flag));
  }

  require(tk_close(windowed) == tk_status::ok);
  require(tk_close(table) == tk_status::ok);
  require(table == nullptr);
  require(files.open_files() == 0);
  require(files.files["T.DBF"] == original);
  return 0;
}
