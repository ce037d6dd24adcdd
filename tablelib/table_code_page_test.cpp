#include "tablelib/table_code_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace {

using text::as_bytes;

TEST(CodePageOfDriver, ReadsTheNumbersOfThePythonModules) {
  struct driver_case {
    std::uint8_t driver;
    text::code_page page;
  };
  const driver_case cases[] = {
      {0x00, text::code_page::none},  // not set
      {0x01, text::code_page::cp437},  {0x02, text::code_page::cp850},
      {0x03, text::code_page::cp1252}, {0x1C, text::code_page::cp863},
      {0x24, text::code_page::cp860},  {0x26, text::code_page::cp866},
      {0x57, text::code_page::cp1252}, {0x64, text::code_page::cp852},
      {0x65, text::code_page::cp866},  {0x66, text::code_page::cp865},
      {0x67, text::code_page::cp861},  {0x6B, text::code_page::cp857},
      {0xC8, text::code_page::cp1250}, {0xC9, text::code_page::cp1251},
      {0xCB, text::code_page::cp1253},
      {0xF0, text::code_page::utf8},
      {0x13, text::code_page::none},  // Shift-JIS, a page of more than one byte a character
      {0x68, text::code_page::none},  // named by dbf, but without a codec
      {0xFF, text::code_page::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.driver));
    EXPECT_EQ(tk_code_page_of_driver(c.driver), c.page);
  }
}

TEST(CodePageOfCpg, KnowsTheNamesOnTheFirstLine) {
  struct cpg_case {
    std::string_view bytes;
    text::code_page page;
  };
  const cpg_case cases[] = {
      {"UTF-8", text::code_page::utf8},
      {"utf8\n", text::code_page::utf8},
      {"65001\r\n", text::code_page::utf8},
      {"\xEF\xBB\xBFUTF-8", text::code_page::utf8},
      {"CP850", text::code_page::cp850},
      {"850", text::code_page::cp850},
      {"1252", text::code_page::cp1252},
      {"cp1252", text::code_page::cp1252},
      {"Windows-1252", text::code_page::cp1252},
      {"ISO-8859-1", text::code_page::cp1252},
      {"88591", text::code_page::cp1252},
      {"ANSI 1251", text::code_page::cp1251},
      {"OEM 866", text::code_page::cp866},
      {"IBM437", text::code_page::cp437},
      {"  1253\t \n", text::code_page::cp1253},
      {"mac_roman", text::code_page::mac_roman},
      {"UTF-8\nCP850", text::code_page::utf8},
      {"", text::code_page::none},
      {"\nUTF-8", text::code_page::none},
      {"KOI8-R", text::code_page::none},
      {"CP932", text::code_page::none},
      {"UTF-16", text::code_page::none},
      {"CP850X", text::code_page::none},
      {"CP\xC3\xA9", text::code_page::none},
      {std::string_view("UTF-8\0", 6), text::code_page::utf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(tk_code_page_of_cpg(as_bytes(c.bytes)), c.page);
  }
}

TEST(CodePageOfCpg, LooksNoFurtherThanItsLimit) {
  const std::string line_ends_in_time = "UTF-8\n" + std::string(200, 'x');
  EXPECT_EQ(tk_code_page_of_cpg(as_bytes(line_ends_in_time)), text::code_page::utf8);
  const std::string long_line = "UTF-8" + std::string(tk_cpg_limit, ' ') + "\n";
  EXPECT_EQ(tk_code_page_of_cpg(as_bytes(long_line)), text::code_page::none);
  const std::string just_fits = "UTF-8" + std::string(tk_cpg_limit - 5, ' ');
  EXPECT_EQ(tk_code_page_of_cpg(as_bytes(just_fits)), text::code_page::utf8);
}

}  // namespace
