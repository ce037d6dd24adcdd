// The checker: what a table holds that is damaged or unusual, each finding
// with its figures. It reads the header, the directory and every record,
// and never writes.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbfstru/dbfstru_detail.h"
#include "tablelib/dbf_format.h"
#include "tablelib/tablelib.h"
#include "text/code_page.h"

namespace dbf = tablelib::dbf;

namespace {

// The library reads both lengths as signed 16-bit numbers, as the
// format's other readers do; a dBASE III table never comes near.
constexpr std::int64_t longest_length_read = 0x7FFF;

std::string number_text(std::int64_t n) { return std::to_string(n); }

std::string hex_byte(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(byte));
  return text;
}

// An empty value counts as blank too.
bool is_blank(std::string_view value) {
  return value.find_first_not_of(' ') == std::string_view::npos;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number as dBASE stores one, blanks around it: a sign, digits, a point
// and more digits, at least one digit in all; for F, an exponent may
// follow.
bool is_number(std::string_view value, bool exponent) {
  // Needs a value that is not all blanks: otherwise first would be npos and substr would throw.
  // is_sound turns blank values away before calling.
  const std::size_t first = value.find_first_not_of(' ');
  value = value.substr(first, value.find_last_not_of(' ') - first + 1);
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < value.size() && is_digit(value[i])) ++i;
    return i - from;
  };
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "-" fail.
  std::size_t count = digits();
  if (i < value.size() && value[i] == '.') {
    ++i;
    count += digits();
  }
  if (count == 0) return false;
  if (exponent && i < value.size() && (value[i] == 'e' || value[i] == 'E')) {
    ++i;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  // Anything left over makes the value wrong, such as the inner blank in "1 2" or the exponent of
  // "1E3" in an N field.
  return i == value.size();
}

// YYYYMMDD, a day of the calendar.
bool is_date(std::string_view value) {
  // The digit test comes first because number subtracts '0' without looking. A date field of any
  // width but 8 fails here unless it is blank.
  if (value.size() != 8 || !std::all_of(value.begin(), value.end(), is_digit)) return false;
  const auto number = [&](std::size_t from, std::size_t n) {
    int result = 0;
    for (std::size_t i = from; i < from + n; ++i) result = result * 10 + (value[i] - '0');
    return result;
  };
  const int year = number(0, 4);
  const int month = number(4, 2);
  const int day = number(6, 2);
  // The month must be in range before it is used as an index into month_days.
  if (month < 1 || month > 12 || day < 1) return false;
  constexpr int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 20000229 passes because 2000 divides by 400; 19000229 fails, as February then has 28 days.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= month_days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The form a field's values must have; other means there is none to check, and records leaves such
// fields out of its walk.
enum class value_kind { other, number, float_number, date };

value_kind kind_of(char type) {
  switch (type) {
    case 'N':
      return value_kind::number;
    case 'F':
      return value_kind::float_number;
    case 'D':
      return value_kind::date;
    default:
      return value_kind::other;
  }
}

// A blank value is sound for every kind, and this test must stay first because is_number cannot
// take one.
bool is_sound(value_kind kind, std::string_view value) {
  if (is_blank(value)) return true;
  switch (kind) {
    case value_kind::number:
      return is_number(value, false);
    case value_kind::float_number:
      return is_number(value, true);
    case value_kind::date:
      return is_date(value);
    default:
      return true;
  }
}

// How many records had something, and the first of them.
struct tally {
  // While count is 0, first means nothing. Records are visited in rising order, so the first one
  // added is also the lowest.
  std::uint64_t count = 0;
  std::uint64_t first = 0;

  void add(std::uint64_t record) {
    if (count++ == 0) first = record;
  }
};

// A field whose values have a form to check, and where they lie.
struct checked_field {
  std::size_t number = 0;  // from 1
  value_kind kind = value_kind::other;
  // Counted from the start of the record, deletion flag included, so a table's first field lies at
  // 1.
  std::size_t offset = 0;
  std::size_t width = 0;
  tally wrong;
};

// "3 values that are not numbers or blank, the first in record 4", or for
// one "1 value that is not a number or blank, in record 4".
std::string tally_text(const tally& t, std::string_view one, std::string_view many,
                       std::string_view first_one, std::string_view first_many) {
  // The last two texts carry their own punctuation and lead straight into the record number; count
  // must be above 0 for that number to mean anything.
  return number_text(static_cast<std::int64_t>(t.count)) + " " +
         std::string(t.count == 1 ? one : many) +
         std::string(t.count == 1 ? first_one : first_many) +
         number_text(static_cast<std::int64_t>(t.first));
}

// Every record the file holds whole, in order, as the library's walk hands
// them over: the one place that walks a table's records.
template <class Visit>
tk_status for_each_record(tk_handle& table, std::uint64_t count, Visit&& visit) {
  // Stops at the first status that is not ok and returns it; the records before it have already
  // been visited by then.
  tk_status status = tk_scan_begin(table);
  if (status != tk_status::ok) return status;
  tk_record_view record;
  for (std::uint64_t n = 1; n <= count; ++n) {
    // The same view is filled again at each step, so visit should take what it needs from the
    // bytes before it returns.
    status = tk_scan_next(table, record);
    if (status != tk_status::ok) return status;
    visit(n, record.deletion_flag, record.bytes);
  }
  return tk_status::ok;
}

// Compares a table's description with what its own figures imply and appends a sentence for each
// mismatch, in the order the methods are called. It keeps references, so the description and the
// findings must outlive it. size must run before records, which needs the number of whole records
// that size works out.
class table_check {
 public:
  table_check(const tk_description& d, std::vector<std::string>& findings)
      : d_(d), findings_(findings) {}

  void structure();
  void size(std::uint64_t& whole);
  void memo();
  void code_pages();
  tk_status records(tk_handle& table, std::uint64_t whole);

 private:
  std::string name_of(const tk_descriptor& field) const {
    return dbfstru::detail::shown_name(field.name, d_.code_page);
  }
  void add(std::string finding) { findings_.push_back(std::move(finding)); }

  const tk_description& d_;
  std::vector<std::string>& findings_;
};

void table_check::structure() {
  if (!d_.terminated) add("no terminator (0x0D) after the field directory");
  const std::int64_t n = static_cast<std::int64_t>(d_.fields.size());
  const auto header_length = static_cast<std::int64_t>(dbf::header_length_for(d_.fields.size()));
  if (d_.header_length != header_length) {
    add("header length " + number_text(d_.header_length) + ", not " + number_text(header_length) +
        " (32 x " + number_text(n) + " + 33 for the " + number_text(n) + " fields)");
  }
  // Starts at 1 for the deletion flag: fields of 10 and 8 bytes make a record of 19.
  std::int64_t record_length = 1;
  for (const tk_descriptor& field : d_.fields) record_length += field.width;
  if (d_.record_length != record_length) {
    add("record length " + number_text(d_.record_length) + ", not " + number_text(record_length) +
        " (the field widths plus 1)");
  }
}

// Sets whole to the number of records that lie entirely in the file, never more than the header's
// count. With a header of 129 bytes, records of 20, a count of 10 and a file of 294 bytes, 165
// bytes are present: 8 records are whole, 2 are missing, and record 9 has 5 of its 20 bytes.
void table_check::size(std::uint64_t& whole) {
  const std::int64_t size = d_.file_size;
  const std::int64_t start = d_.header_length;
  const std::int64_t length = d_.record_length;
  const std::int64_t count = d_.record_count;
  if (size < start) {
    add("the file is " + number_text(size) + " bytes, shorter than its header length " +
        number_text(start));
  }
  // A file shorter than its header has no record bytes, not a negative number of them.
  const std::int64_t present = std::max<std::int64_t>(0, size - start);
  // A record length of 0 cannot be divided by; all records then count as held, provided the header
  // is there.
  const std::int64_t held =
      length == 0 ? (size >= start ? count : 0) : std::min(count, present / length);
  whole = static_cast<std::uint64_t>(held);
  if (held < count) {
    std::string finding = number_text(count - held) + " of " + number_text(count) +
                          " records missing at the end of the file";
    const std::int64_t cut = present - held * length;
    // An end-of-file mark alone where the next record would begin is no
    // part of it.
    const bool mark_alone =
        cut == 1 && d_.after_records == std::string(1, static_cast<char>(dbf::end_of_file_mark));
    if (length > 0 && cut > 0 && !mark_alone) {
      finding += "; record " + number_text(held + 1) + " has " + number_text(cut) + " of its " +
                 number_text(length) + " bytes";
    }
    add(finding);
  }
  // A file that reaches past this point holds every record, so the finding below and the one about
  // missing records never appear together.
  const std::int64_t end = start + count * length;
  if (size > end) {
    const std::int64_t extra = size - end;
    const std::string_view after = d_.after_records;
    // Also true when after is empty, since nothing but marks was found in it.
    const bool marks_only =
        after.find_first_not_of(static_cast<char>(dbf::end_of_file_mark)) == std::string::npos;
    // One mark ends the records; a table as created has no records and
    // the marks a new table is made with.
    const bool one_mark = extra == 1 && marks_only;
    const bool as_created = count == 0 &&
                            extra == static_cast<std::int64_t>(dbf::new_table_trailer) &&
                            marks_only;
    if (!one_mark && !as_created) {
      add(number_text(extra) + (extra == 1 ? " byte" : " bytes") +
          " after the last record, where at most one 0x1A belongs");
    }
  }
}

void table_check::memo() {
  std::vector<std::string> names;
  for (const tk_descriptor& field : d_.fields) {
    if (field.type == 'M') names.push_back(name_of(field));
  }
  // Without memo fields no memo file is looked for.
  if (names.empty()) return;
  const std::string memo_file = tk_companion_name(d_.file, tk_memo_extension);
  std::string found;
  if (tk_find_file(memo_file, found) == tk_status::ok) return;
  // One field gives "memo field NOTES has no memo file"; two give "memo fields NOTES, BIO have no
  // memo file".
  std::string finding = names.size() == 1 ? "memo field " : "memo fields ";
  for (std::size_t i = 0; i < names.size(); ++i) finding += (i == 0 ? "" : ", ") + names[i];
  finding += names.size() == 1 ? " has" : " have";
  add(finding + " no memo file " + memo_file + " beside the table");
}

void table_check::code_pages() {
  // Only two named pages can contradict each other; if either source names none, there is nothing
  // to compare.
  if (d_.cpg_page == tk_code_page::none || d_.driver_page == tk_code_page::none) return;
  if (d_.cpg_page == d_.driver_page) return;
  add("the .cpg file names " + std::string(tk_code_page_name(d_.cpg_page)) + ", byte 29 (" +
      hex_byte(d_.language_driver) + ") names " + std::string(tk_code_page_name(d_.driver_page)));
}

// Checks the values in one pass over the records. Where the library cannot read the table's
// figures, a finding says so and the status is still ok; only a failed walk returns an error.
tk_status table_check::records(tk_handle& table, std::uint64_t whole) {
  const std::size_t length = d_.record_length;
  if (length == 0 || whole == 0) return tk_status::ok;
  if (d_.header_length > longest_length_read || d_.record_length > longest_length_read) {
    add("values not checked: the library reads no header or record length past 32767");
    return tk_status::ok;
  }
  // A count of 2^31 or more is out of the library's range altogether.
  std::int32_t count = 0;
  if (tk_record_count(table, count) != tk_status::ok || count <= 0) {
    add("values not checked: the library reads no record count of 2^31 or more");
    return tk_status::ok;
  }
  // The walk keeps within both the records the file holds whole and the count the library gives.
  const std::uint64_t walked = std::min<std::uint64_t>(whole, static_cast<std::uint64_t>(count));

  std::vector<checked_field> fields;
  std::size_t offset = 1;
  for (std::size_t k = 0; k < d_.fields.size(); ++k) {
    const tk_descriptor& field = d_.fields[k];
    const value_kind kind = kind_of(field.type);
    // A field running past the record has no whole value; the record
    // length's finding tells of it.
    if (kind != value_kind::other && offset + field.width <= length) {
      fields.push_back({k + 1, kind, offset, field.width, {}});
    }
    // Every field moves the offset on, the unchecked ones too, or the later fields would be read
    // from the wrong place.
    offset += field.width;
  }

  tally flags;
  const tk_status status = for_each_record(
      table, walked,
      [&](std::uint64_t n, std::int16_t flag, std::span<const std::uint8_t> record) {
        // A flag of -1 stands for a byte that is neither blank nor *.
        if (flag == -1) flags.add(n);
        for (checked_field& f : fields) {
          const std::string_view value(reinterpret_cast<const char*>(record.data()) + f.offset,
                                       f.width);
          if (!is_sound(f.kind, value)) f.wrong.add(n);
        }
      });
  // The tallies of a broken walk cover only part of the table, so none of them is reported.
  if (status != tk_status::ok) return status;

  if (flags.count > 0) {
    add(tally_text(flags, "record whose deletion flag is neither blank nor *",
                   "records whose deletion flag is neither blank nor *", ": record ",
                   ", the first record "));
  }
  // One finding for each field with wrong values, in directory order, such as "field 2 BORN: 1
  // value that is not a date or blank, in record 4".
  for (const checked_field& f : fields) {
    if (f.wrong.count == 0) continue;
    const bool date = f.kind == value_kind::date;
    add("field " + number_text(static_cast<std::int64_t>(f.number)) + " " +
        name_of(d_.fields[f.number - 1]) + ": " +
        tally_text(f.wrong, date ? "value that is not a date or blank"
                                 : "value that is not a number or blank",
                   date ? "values that are not dates or blank"
                        : "values that are not numbers or blank",
                   ", in record ", ", the first in record "));
  }
  return tk_status::ok;
}

}  // namespace

namespace dbfstru::detail {

// Appends to findings without clearing them. The description is read by file name, while the open
// handle serves the walk over the records. Findings made before a step fails stay in the list, so
// a caller may get both an error and findings.
tk_status check_table(const std::string& file_name, std::vector<std::string>& findings) {
  tk_handle table;
  tk_status status = tk_open(file_name, 0, table);
  if (status != tk_status::ok) return status;
  tk_description description;
  status = tk_describe(file_name, description);
  if (status == tk_status::ok) {
    table_check check(description, findings);
    check.structure();
    std::uint64_t whole = 0;
    check.size(whole);
    // A failed walk does not end the check: the memo file and code pages are still looked at, and
    // the status is returned afterwards.
    status = check.records(table, whole);
    check.memo();
    check.code_pages();
  }
  // Reached even when the description failed, so an opened table is closed on every path; the
  // earlier failure takes precedence over one from closing.
  const tk_status closed = tk_close(table);
  return status != tk_status::ok ? status : closed;
}

}  // namespace dbfstru::detail
