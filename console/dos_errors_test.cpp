#include "console/dos_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace console_layer {
namespace {

// The numbers a program that cannot be started is reported with.
TEST(DosErrorNumber, CoversTheErrorsOfStartingAProgram) {
  const struct {
    int error_number;
    int expected;
  } cases[] = {{ENOENT, 2}, {EACCES, 5}, {EAGAIN, 8},  {ENOMEM, 8},
               {E2BIG, 10}, {ENOEXEC, 11}, {EXDEV, 31}, {0, 31}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_number);
    EXPECT_EQ(dos_error_number(c.error_number), c.expected);
  }
}

}  // namespace
}  // namespace console_layer
