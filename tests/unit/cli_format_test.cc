// The size count of formatted text.
#include "cli_common/cli_format.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

namespace {

// Counts, then formats with the same argument list, to show that the count leaves it usable.
int count_then_format(std::string* out, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int count = cli_vprintf_count(fmt, ap);
  if (count > 0) {
    out->assign((size_t)count, '?');
    vsnprintf(&(*out)[0], (size_t)count, fmt, ap);
    out->resize((size_t)count - 1);
  }
  va_end(ap);
  return count;
}

TEST(PrintfCount, SizeIncludesTheNul) {
  std::string out;
  EXPECT_EQ(count_then_format(&out, "%s", ""), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(count_then_format(&out, "%d-%s", 42, "abc"), 7);
  EXPECT_EQ(out, "42-abc");
  EXPECT_EQ(count_then_format(&out, "%5.1f|%-4s|%%", 3.14159, "x"), 13);
  EXPECT_EQ(out, "  3.1|x   |%");
  std::string big(100000, 'b');  // far beyond the trial print's scratch space
  EXPECT_EQ(count_then_format(&out, "<%s>", big.c_str()), 100003);
  EXPECT_EQ(out, "<" + big + ">");
}

TEST(PrintfCount, ZeroWhenFormattingFails) {
  std::string out;
  const char* fmt = nullptr;
  EXPECT_EQ(count_then_format(&out, fmt), 0);
  EXPECT_EQ(count_then_format(&out, "%ls", L"\x263A"), 0);  // not printable in the C locale
}

}  // namespace
