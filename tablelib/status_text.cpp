/*
 * Turns a status code into the words a user sees, in three forms that all rest on one constant
 * table sorted by code. tk_message searches the table and builds a numbered text for a code it
 * lacks; tk_message_line strips the blanks around that text for use within a line; tk_status_text
 * writes it to a console and holds the program until Enter. Success has no text, and each form
 * treats that case in its own way. Apart from the console there is no state, so the calls need no
 * order.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "console/console.h"
#include "tablelib/tablelib.h"
#include "text/blanks.h"

namespace {

// One table row. The text is a view of a string literal, which lives as long as the program, so
// rows own nothing.
struct message {
  std::int16_t code;
  std::string_view text;
};

// Every text begins and ends with one blank, as the programs show them.
// Codes that no operation of ours returns (index, memo, locking, arithmetic)
// keep their texts so that any code of the shared space is named in words.
constexpr message messages[] = {
    {-1, " Operation Failed "},
    {2, " File Not Found "},
    {3, " Path Not Found "},
    {4, " Too Many Open Files "},
    {5, " File Access Denied "},
    {6, " Invalid File Handle "},
    {12, " Invalid File Access Code "},
    {15, " Invalid Drive Number "},
    {16, " Cannot Remove Current Directory "},
    {17, " Cannot Rename Across Drives "},
    {100, " Disk Read Error "},
    {101, " Disk Write Error "},
    {102, " File Not Assigned "},
    {103, " File Not Open "},
    {104, " File Not Open For Input "},
    {105, " File Not Open For Output "},
    {106, " Invalid Numeric Format "},
    {150, " Disk Is Write-Protected "},
    {151, " Unknown Unit "},
    {152, " Drive Not Ready "},
    {153, " Unknown Command "},
    {154, " CRC Error In Data "},
    {155, " Bad Drive Request Structure Length "},
    {156, " Disk Seek Error "},
    {157, " Unknown Media Type "},
    {158, " Sector Not Found "},
    {159, " Printer Out Of Paper "},
    {160, " Device Write Fault "},
    {161, " Device Read Fault "},
    {200, " Division By Zero "},
    {201, " Range Check Error "},
    {202, " Stack Overflow Error "},
    {203, " Heap Overflow Error "},
    {204, " Invalid Pointer Operation "},
    {205, " Floating Point Overflow "},
    {206, " Floating Point Underflow "},
    {207, " Invalid Floating Point Operation "},
    {501, " Invalid Operation "},
    {502, " End of File Reached "},
    {503, " Number of Fields Out of Range for DBF "},
    {504, " Invalid Field Name or Type "},
    {505, " Value of ID for Properly Opened File "},
    {506, " DBF File Not properly Opened "},
    {507, " General Error Condition "},
    {508, " File not in .DBF format "},
    {509, " File not in .NDX format "},
    {510, " Key not found or .NDX file empty "},
    {511, " Key not found, but next was located "},
    {512, " At end of index file "},
    {513, " At top of index file "},
    {514, " Memory Allocation Error "},
    {515, " Not Found "},
    {516, " File not in .DBT format or corrupt "},
    {517, " Error with expression in tk_evaluate "},
    {518, " NDX File Not properly Opened "},
    {519, " DBT File Not properly Opened "},
    {520, " Record meeting condition Reached "},
    {521, " Illegal character in field name "},
    {522, " Field type must be MCNL or D "},
    {523, " DField width out of range "},
    {524, " Number of decimal placs out of range "},
    {525, " No match on join field "},
    {526, " Record number out of range "},
    {540, " File/record locked "},
    {541, " File/record locked by self "},
    {542, " Rec locked by self "},
    {543, " DBF locked by self "},
    {544, " NrRecs bytes locked by self "},
    {545, " File/record never locked by self "},
    {546, " File/record not locked "},
    {547, " Illegal locking action "},
};

// A row added or dropped by accident stops the build here; a deliberate change must update this
// number too.
static_assert(std::size(messages) == 71);
// The binary search in tk_message depends on ascending codes. Two equal codes would pass this
// check, and the search would then find the first.
static_assert(std::is_sorted(std::begin(messages), std::end(messages),
                             [](const message& a, const message& b) { return a.code < b.code; }));

}  // namespace

fixed_text<255> tk_message(tk_status code) {
  const std::int16_t value = tk_code(code);
  if (value == 0) return {};
  // Finds the first row whose code is not below the value, which need not be a match: 18 lands on
  // the row for 100, and 600 runs off the end. Hence both tests that follow.
  const auto* it = std::lower_bound(std::begin(messages), std::end(messages), value,
                                    [](const message& m, std::int16_t v) { return m.code < v; });
  if (it != std::end(messages) && it->code == value) return it->text;
  // The number keeps an unlisted code identifiable: 25 gives " DOS error number 25 ", with the
  // same outer blanks as the table's texts.
  fixed_text<255> text = " DOS error number ";
  text.append(std::to_string(value));
  text.append(" ");
  return text;
}

// With the number, code 2 gives "File Not Found (error 2)". Success gives an empty line, or
// "(error 0)" when the number is asked for.
std::string tk_message_line(tk_status code, bool with_number) {
  const fixed_text<255> message = tk_message(code);
  std::string line(message.view());
  text::trim_blanks(line);
  // For an empty line the search returns npos, and erasing that many characters from position 0 is
  // valid and leaves it empty.
  line.erase(0, line.find_first_not_of(' '));
  if (with_number) {
    if (!line.empty()) line += ' ';
    line += "(error " + std::to_string(tk_code(code)) + ')';
  }
  return line;
}

// Success writes nothing and does not wait, so this can be called after any step. The text comes
// back with its outer blanks, and empty means success.
fixed_text<255> tk_status_text(tk_status code, console& con) {
  fixed_text<255> text = tk_message(code);
  if (!text.empty()) {
    con.write_text(text);
    con.write_line_end();
    // Waits for Enter; whatever was typed before it is of no use.
    static_cast<void>(con.read_line(fixed_text<255>::capacity));
  }
  return text;
}
