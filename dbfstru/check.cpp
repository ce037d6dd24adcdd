// The checker: what a table holds that is damaged or unusual, each finding
// with its figures and the first value it is about. Where the figures point
// to one cause, that cause is said first. It reads the header, the
// directory and every record, and never writes.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/json.h"
#include "dbfstru/dbfstru_detail.h"
#include "tablelib/dbf_format.h"
#include "tablelib/describe.h"
#include "tablelib/files.h"
#include "tablelib/scan.h"
#include "tablelib/tablelib.h"
#include "text/code_page.h"

namespace dbf = tablelib::dbf;

namespace {

// The library reads both lengths as signed 16-bit numbers, as the
// format's other readers do; a dBASE III table never comes near.
constexpr std::int64_t longest_length_read = 0x7FFF;

// The shifted reads of a diagnosis go this many bytes at a time.
constexpr std::size_t shifted_read_block = 64 * 1024;

constexpr char line_feed = 0x0A;

template <class Integer>
std::string number_text(Integer n) {
  return std::to_string(n);
}

std::string hex_byte(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(byte));
  return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number as dBASE stores one, blanks already taken off: a sign, digits,
// a point and more digits, at least one digit in all; with exponent, an
// exponent may follow.
bool is_number(std::string_view value, bool exponent) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < value.size() && is_digit(value[i])) ++i;
    return i - from;
  };
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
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

// What a value's form says. A value may be padded with NUL bytes and in
// exponent form at once.
struct value_form {
  bool damaged = false;     // no reader can parse it
  bool exponent = false;    // a number in exponent form in an N field
  bool nul_padded = false;  // NUL bytes where blanks belong
};

value_form form_of(value_kind kind, std::string_view value) {
  value_form form;
  const auto padding = [](char c) { return c == ' ' || c == '\0'; };
  std::size_t first = 0;
  std::size_t end = value.size();
  while (first < end && padding(value[first])) ++first;
  while (end > first && padding(value[end - 1])) --end;
  form.nul_padded = value.substr(0, first).find('\0') != std::string_view::npos ||
                    value.substr(end).find('\0') != std::string_view::npos;
  const std::string_view core = value.substr(first, end - first);
  // Blank is empty; a field of stars is how the common writers mark a
  // number they have none of, or one too wide for the field; zeros are an
  // empty date to the same writers.
  if (core.empty()) return form;
  if (kind == value_kind::date) {
    form.damaged = !is_date(core) && core != "00000000";
    return form;
  }
  if (core.find_first_not_of('*') == std::string_view::npos) return form;
  if (is_number(core, false)) return form;
  if (is_number(core, true)) {
    form.exponent = kind == value_kind::number;
    return form;
  }
  form.damaged = true;
  return form;
}

// How many records had something, the first of them and its value.
struct tally {
  std::uint64_t count = 0;
  std::uint64_t first = 0;
  std::string value;  // as stored

  void add(std::uint64_t record, std::string_view stored) {
    if (count++ != 0) return;
    first = record;
    value = stored;
  }
};

// A field whose values have a form to check, and where they lie.
struct checked_field {
  std::size_t number = 0;  // from 1
  value_kind kind = value_kind::other;
  std::size_t offset = 0;
  std::size_t width = 0;
  tally damaged;
  tally exponent;
  tally nul_padded;
};

// The flags and the values of records as they come, with what each holds.
class record_check {
 public:
  record_check(const std::vector<tk_descriptor>& fields, std::size_t record_length) {
    const std::vector<std::size_t> offsets = dbfstru::detail::field_offsets(fields);
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const tk_descriptor& field = fields[k];
      const value_kind kind = kind_of(field.type);
      // A field running past the record has no whole value; the record
      // length's finding tells of it.
      if (kind != value_kind::other && offsets[k] + field.width <= record_length) {
        fields_.push_back({k + 1, kind, offsets[k], field.width, {}, {}, {}});
      }
    }
  }

  // record holds the record length's bytes, its deletion flag first.
  void visit(std::uint64_t n, std::span<const std::uint8_t> record) {
    const char* bytes = reinterpret_cast<const char*>(record.data());
    if (record[0] != dbf::active_flag && record[0] != dbf::deleted_flag) {
      flags_.add(n, std::string_view(bytes, 1));
    }
    for (checked_field& f : fields_) {
      const std::string_view value(bytes + f.offset, f.width);
      const value_form form = form_of(f.kind, value);
      // A value no reader parses is that alone; what else it shows is
      // beside the point.
      if (form.damaged) {
        f.damaged.add(n, value);
        continue;
      }
      if (form.exponent) f.exponent.add(n, value);
      if (form.nul_padded) f.nul_padded.add(n, value);
    }
  }

  // Whether no record so far had a flag or a value that is damage.
  bool sound() const {
    return flags_.count == 0 && std::none_of(fields_.begin(), fields_.end(),
                                             [](const auto& f) { return f.damaged.count > 0; });
  }

  const tally& flags() const { return flags_; }
  const std::vector<checked_field>& fields() const { return fields_; }

 private:
  std::vector<checked_field> fields_;
  tally flags_;
};

// Every record the file holds whole, in order, as the library's walk hands
// them over: the one place that walks a table's records.
template <class Visit>
tk_status for_each_record(tk_handle& table, std::uint64_t count, Visit&& visit) {
  tk_status status = tk_scan_begin(table);
  if (status != tk_status::ok) return status;
  tk_record_view record;
  for (std::uint64_t n = 1; n <= count; ++n) {
    status = tk_scan_next(table, record);
    if (status != tk_status::ok) return status;
    visit(n, record.bytes);
  }
  return tk_status::ok;
}

// count records of length bytes read from the file at start, past the
// library: how the records would read if the header said another start.
tk_status walk_from(tablelib::byte_file& file, std::int64_t start, std::uint64_t count,
                    std::size_t length, record_check& check) {
  const std::size_t per_block = std::max<std::size_t>(1, shifted_read_block / length);
  std::vector<std::uint8_t> block;
  tk_status status = file.seek(start);
  for (std::uint64_t n = 1; n <= count && status == tk_status::ok;) {
    const std::size_t records =
        static_cast<std::size_t>(std::min<std::uint64_t>(per_block, count - n + 1));
    block.resize(records * length);
    std::size_t got = 0;
    status = file.read(block, got);
    if (status != tk_status::ok) break;
    for (std::size_t i = 0; i < records; ++i, ++n) {
      check.visit(n, std::span<const std::uint8_t>(block).subspan(i * length, length));
    }
  }
  return status;
}

std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
  return number_text(count) + " " + std::string(count == 1 ? one : many);
}

class table_check {
 public:
  table_check(const tk_description& d, tablelib::byte_file* file,
              std::vector<dbfstru::detail::check_finding>& findings)
      : d_(d), file_(file), findings_(findings) {}

  void structure();
  void size();
  void memo();
  void code_pages();
  tk_status records(tk_handle& table);

  // The causes go before the findings they explain.
  void put_causes_first() { findings_.insert(findings_.begin(), causes_.begin(), causes_.end()); }

 private:
  using check_finding = dbfstru::detail::check_finding;

  std::string name_of(const tk_descriptor& field) const {
    return dbfstru::detail::shown_name(field.name, d_.code_page);
  }
  // A value's text: its bytes read in the table's code page, each control
  // byte kept as itself, so that quoting escapes it rather than show a glyph.
  std::string value_text(std::string_view stored) const {
    std::string text;
    std::size_t run = 0;
    const auto flush = [&](std::size_t end) {
      if (end > run) {
        text += dbfstru::detail::shown_name(stored.substr(run, end - run), d_.code_page);
      }
    };
    for (std::size_t i = 0; i < stored.size(); ++i) {
      const auto byte = static_cast<std::uint8_t>(stored[i]);
      if (byte >= 0x20 && byte != 0x7F) continue;
      flush(i);
      text += stored[i];
      run = i + 1;
    }
    flush(stored.size());
    return text;
  }

  static check_finding plain(bool is_damage, std::string text) {
    check_finding f;
    f.damage = is_damage;
    f.text = std::move(text);
    return f;
  }
  void damage(std::string text) { findings_.push_back(plain(true, std::move(text))); }
  void note(std::string text) { findings_.push_back(plain(false, std::move(text))); }
  void cause(std::string text) { causes_.push_back(plain(true, std::move(text))); }

  // "field 2 AREA: 3 values ..., the first "x" in record 4", or for one
  // "field 2 AREA: 1 value ..., "x" in record 4".
  void add_tally(bool is_damage, const checked_field* field, const tally& t, std::string_view one,
                 std::string_view many) {
    check_finding f;
    f.damage = is_damage;
    f.record = t.first;
    f.count = t.count;
    f.has_value = true;
    f.value = value_text(t.value);
    if (field != nullptr) {
      f.field = field->number;
      f.field_name = name_of(d_.fields[field->number - 1]);
      f.text =
          "field " + number_text(static_cast<std::uint64_t>(f.field)) + " " + f.field_name + ": ";
    }
    f.text += counted(t.count, one, many) + (t.count == 1 ? ", " : ", the first ") +
              dbfstru::detail::quoted(f.value) + " in record " + number_text(t.first);
    findings_.push_back(std::move(f));
  }

  void shift_diagnosis(std::uint64_t walked, const record_check& as_read);

  // Whether the file's last byte is an end-of-file mark.
  bool ends_with_mark() const {
    std::vector<std::uint8_t> last(1);
    std::size_t got = 0;
    return file_ != nullptr && d_.file_size > 0 && file_->seek(d_.file_size - 1) == tk_status::ok &&
           file_->read(last, got) == tk_status::ok && last[0] == dbf::end_of_file_mark;
  }

  const tk_description& d_;
  tablelib::byte_file* file_;  // for reads past the library; may be none
  std::vector<check_finding>& findings_;
  std::vector<check_finding> causes_;
  std::uint64_t whole_ = 0;  // records of the count that the file holds whole
};

void table_check::structure() {
  if (!d_.terminated) damage("no terminator (0x0D) after the field directory");
  const std::size_t n = d_.fields.size();
  const auto header_length = static_cast<std::int64_t>(dbf::header_length_for(n));
  if (d_.header_length != header_length) {
    damage("header length " + number_text(d_.header_length) + ", not " +
           number_text(header_length) + " (32 x " + number_text(static_cast<std::uint64_t>(n)) +
           " + 33 for the " + number_text(static_cast<std::uint64_t>(n)) + " fields)");
    // A directory that lost a descriptor, or a header that kept the length
    // of one more or one fewer.
    const bool one_more =
        d_.header_length == static_cast<std::int64_t>(dbf::header_length_for(n + 1));
    const bool one_fewer =
        n > 0 && d_.header_length == static_cast<std::int64_t>(dbf::header_length_for(n - 1));
    if (d_.terminated && (one_more || one_fewer)) {
      const std::size_t other = one_more ? n + 1 : n - 1;
      cause("the header length " + number_text(d_.header_length) + " is that of " +
            number_text(static_cast<std::uint64_t>(other)) + " fields (32 x " +
            number_text(static_cast<std::uint64_t>(other)) + " + 33), one " +
            (one_more ? "more" : "fewer") + " than the directory's " +
            number_text(static_cast<std::uint64_t>(n)));
    }
  }
  const std::size_t record_length = dbfstru::detail::field_offsets(d_.fields).back();
  if (d_.record_length != record_length) {
    damage("record length " + number_text(d_.record_length) + ", not " +
           number_text(record_length) + " (the field widths plus 1)");
  }
}

void table_check::size() {
  const std::int64_t size = d_.file_size;
  const std::int64_t start = d_.header_length;
  const std::int64_t length = d_.record_length;
  const std::int64_t count = d_.record_count;
  if (size < start) {
    damage("the file is " + number_text(size) + " bytes, shorter than its header length " +
           number_text(start));
  }
  const std::int64_t present = std::max<std::int64_t>(0, size - start);
  const std::int64_t held =
      length == 0 ? (size >= start ? count : 0) : std::min(count, present / length);
  whole_ = static_cast<std::uint64_t>(held);
  const std::string_view after = d_.after_records;
  const bool marks_only =
      after.find_first_not_of(static_cast<char>(dbf::end_of_file_mark)) == std::string::npos;
  if (held < count) {
    std::string finding = number_text(count - held) + " of " + number_text(count) +
                          " records missing at the end of the file";
    const std::int64_t cut = present - held * length;
    // An end-of-file mark alone where the next record would begin is no
    // part of it.
    const bool mark_alone = cut == 1 && marks_only;
    if (length > 0 && cut > 0 && !mark_alone) {
      finding += "; record " + number_text(held + 1) + " has " + number_text(cut) + " of its " +
                 number_text(length) + " bytes";
    }
    damage(finding);
    if (length > 0 && count - held == 1 && (cut == 0 || mark_alone)) {
      cause("the header counts one record more than the file holds: " + number_text(held) +
            " whole records follow the header, and nothing of another");
    }
  }
  const std::int64_t end = start + count * length;
  if (size > end) {
    const std::int64_t extra = size - end;
    // One mark ends the records; a table as created has no records and
    // the marks a new table is made with.
    const bool one_mark = extra == 1 && marks_only;
    const bool as_created =
        count == 0 && extra == static_cast<std::int64_t>(dbf::new_table_trailer) && marks_only;
    if (!one_mark && !as_created) {
      damage(number_text(extra) + (extra == 1 ? " byte" : " bytes") +
             " after the last record, where at most one 0x1A belongs");
      // A record appended whose count was never written: one record more,
      // perhaps with its mark.
      if (length > 0 && (extra == length || (extra == length + 1 && ends_with_mark()))) {
        cause("the header counts one record fewer than the file holds: " + number_text(count + 1) +
              " whole records follow the header");
      }
    }
  }
}

void table_check::memo() {
  std::vector<std::string> names;
  for (const tk_descriptor& field : d_.fields) {
    if (field.type == 'M') names.push_back(name_of(field));
  }
  if (names.empty()) return;
  const std::string memo_file = tk_companion_name(d_.file, tk_memo_extension);
  std::string found;
  if (tk_find_file(memo_file, found) == tk_status::ok) return;
  std::string finding = names.size() == 1 ? "memo field " : "memo fields ";
  for (std::size_t i = 0; i < names.size(); ++i) finding += (i == 0 ? "" : ", ") + names[i];
  finding += names.size() == 1 ? " has" : " have";
  damage(finding + " no memo file " + memo_file + " beside the table");
}

void table_check::code_pages() {
  if (d_.cpg_page == text::code_page::none || d_.driver_page == text::code_page::none) return;
  if (d_.cpg_page == d_.driver_page) return;
  note("the .cpg file names " + std::string(text::code_page_name(d_.cpg_page)) + ", byte 29 (" +
       hex_byte(d_.language_driver) + ") names " +
       std::string(text::code_page_name(d_.driver_page)));
}

// Records that begin one byte off where the header says read as flags that
// are none and values shifted by a byte. Read from one byte later or
// earlier, such records come out whole and clean: that is the cause.
void table_check::shift_diagnosis(std::uint64_t walked, const record_check& as_read) {
  if (file_ == nullptr || as_read.flags().count == 0 || walked == 0) return;
  const std::int64_t start = d_.header_length;
  const auto length = static_cast<std::int64_t>(d_.record_length);
  const auto count = static_cast<std::int64_t>(walked);
  for (const int shift : {1, -1}) {
    // Guards against a stray flag that a shifted read happens to make
    // sound: a late start shows in the first record's flag, an early one
    // in a header longer than its directory.
    if (shift > 0 && as_read.flags().first != 1) continue;
    if (shift < 0 && d_.terminated &&
        d_.header_length == static_cast<std::int64_t>(dbf::header_length_for(d_.fields.size()))) {
      continue;
    }
    const std::int64_t from = start + shift;
    if (from < static_cast<std::int64_t>(dbf::header_size) || from >= d_.file_size) continue;
    // Read late, the last record may lack the byte the shift took.
    const std::int64_t whole_from = std::min(count, (d_.file_size - from) / length);
    if (whole_from < 1 || whole_from < count - 1) continue;
    record_check shifted(d_.fields, d_.record_length);
    if (walk_from(*file_, from, static_cast<std::uint64_t>(whole_from), d_.record_length,
                  shifted) != tk_status::ok) {
      return;
    }
    if (!shifted.sound()) continue;
    // Whole, when the file holds every record the header counts from
    // there; else what it holds is sound, and the records missing are told
    // as such.
    const bool all_whole =
        from + static_cast<std::int64_t>(d_.record_count) * length <= d_.file_size;
    const std::string whole = "read from byte " + number_text(from) + " (the header length " +
                              number_text(start) + (shift > 0 ? " + 1" : " - 1") + ") they are " +
                              (all_whole ? "whole" : "sound");
    if (shift < 0) {
      cause("the records start one byte early: " + whole);
      return;
    }
    // A line-end conversion puts a line feed after every carriage return,
    // and the directory's terminator is one.
    std::vector<std::uint8_t> two(2);
    std::size_t got = 0;
    const bool line_feed_after_terminator =
        d_.terminated && file_->seek(start - 1) == tk_status::ok &&
        file_->read(two, got) == tk_status::ok && two[0] == dbf::header_terminator &&
        two[1] == static_cast<std::uint8_t>(line_feed);
    cause(std::string("the records start one byte late: ") +
          (line_feed_after_terminator
               ? "a line feed follows the field directory's terminator (a line-end "
                 "conversion?); "
               : "") +
          whole);
    return;
  }
}

tk_status table_check::records(tk_handle& table) {
  const std::size_t length = d_.record_length;
  if (length == 0 || whole_ == 0) return tk_status::ok;
  if (d_.header_length > longest_length_read || d_.record_length > longest_length_read) {
    note("values not checked: the library reads no header or record length past " +
         number_text(longest_length_read));
    return tk_status::ok;
  }
  // A count of 2^31 or more is out of the library's range altogether.
  std::int32_t count = 0;
  if (tk_record_count(table, count) != tk_status::ok || count <= 0) {
    note("values not checked: the library reads no record count of 2^31 or more");
    return tk_status::ok;
  }
  const std::uint64_t walked = std::min<std::uint64_t>(whole_, static_cast<std::uint64_t>(count));

  record_check check(d_.fields, length);
  const tk_status status = for_each_record(
      table, walked,
      [&](std::uint64_t n, std::span<const std::uint8_t> record) { check.visit(n, record); });
  if (status != tk_status::ok) return status;

  if (check.flags().count > 0) {
    add_tally(true, nullptr, check.flags(), "record whose deletion flag is neither blank nor *",
              "records whose deletion flag is neither blank nor *");
  }
  for (const checked_field& f : check.fields()) {
    const bool date = f.kind == value_kind::date;
    if (f.damaged.count > 0) {
      add_tally(true, &f, f.damaged,
                date ? "value that is not a date" : "value that is not a number",
                date ? "values that are not dates" : "values that are not numbers");
    }
    if (f.exponent.count > 0) {
      add_tally(false, &f, f.exponent, "number in exponent form", "numbers in exponent form");
    }
    if (f.nul_padded.count > 0) {
      add_tally(false, &f, f.nul_padded, "value padded with NUL bytes instead of blanks",
                "values padded with NUL bytes instead of blanks");
    }
  }
  shift_diagnosis(walked, check);
  return tk_status::ok;
}

}  // namespace

namespace dbfstru::detail {

std::string quoted(std::string_view value) {
  std::string text;
  console_layer::append_json_string(text, value);
  return text;
}

tk_status check_table(const std::string& file_name, check_result& result) {
  // The shared lock keeps writers out while the table is read, so that an
  // append half done is not taken for damage. A writer that holds the
  // table longer than the wait is not waited for: the check goes on
  // without the lock, and says so.
  std::unique_ptr<tablelib::byte_file> file;
  std::string found;
  tk_status status = tk_find_file(file_name, found);
  if (status == tk_status::ok) {
    status = tablelib::current_file_system().open_existing(found, tablelib::read_access, file);
  }
  if (status != tk_status::ok) return status;
  bool held = false;
  status = file->lock_shared(check_lock_wait_ms, held);
  if (status != tk_status::ok) {
    static_cast<void>(file->close());  // the lock's failure is the one told
    return status;
  }
  result.read_unlocked = !held;

  tk_handle table;
  status = tk_open(file_name, 0, table);
  if (status == tk_status::ok) {
    tk_description description;
    status = tk_describe(file_name, description);
    if (status == tk_status::ok) {
      table_check check(description, file.get(), result.findings);
      check.structure();
      check.size();
      status = check.records(table);
      check.memo();
      check.code_pages();
      check.put_causes_first();
    }
    const tk_status closed = tk_close(table);
    if (status == tk_status::ok) status = closed;
  }
  const tk_status released = file->close();
  return status != tk_status::ok ? status : released;
}

}  // namespace dbfstru::detail
