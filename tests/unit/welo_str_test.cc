// Strict byte numbers of typed text.
#include "platform/threads/welo_str.h"

#include <errno.h>
#include <gtest/gtest.h>

// Runs welo_str_to_uchar over a table in which the number of digits matters as well as the value:
// "007" gives 7, but "0255" is refused although 255 would fit.
TEST(WeloStrToUchar, TakesOneToThreeDigitsUpTo255AndNothingElse) {
  const struct {
    const char* text;
    int rc;
    unsigned char value;
  } cases[] = {
      {"0", 0, 0},    {"7", 0, 7},     {"255", 0, 255}, {"007", 0, 7},   {"256", -1, 0}, {"1000", -1, 0},
      {"0255", -1, 0}, {"", -1, 0},    {"-1", -1, 0},   {"+1", -1, 0},   {" 1", -1, 0},  {"1 ", -1, 0},
      {"1a", -1, 0},   {"0x1", -1, 0},
  };
  for (const auto& c : cases) {
    // No row expects 99, so finding it afterwards proves that a refusal left the output alone.
    unsigned char value = 99;
    errno = 0;
    EXPECT_EQ(welo_str_to_uchar(c.text, &value), c.rc) << '"' << c.text << '"';
    EXPECT_EQ(value, c.rc == 0 ? c.value : 99) << '"' << c.text << '"';
    if (c.rc != 0) {
      EXPECT_EQ(errno, EINVAL);
    }
  }
  unsigned char value = 99;
  EXPECT_EQ(welo_str_to_uchar(nullptr, &value), -1);
  EXPECT_EQ(value, 99);
}
