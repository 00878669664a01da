// The platform's white-space skipper, bounded case-insensitive comparison and path base name.
#include "platform/str/str_util.h"

#include <gtest/gtest.h>

namespace {

TEST(StrUtil, EatSpacesSkipsEveryWhiteSpaceByteNewlinesToo) {
  const char* s = " \t\n\v\f\rword ";
  EXPECT_EQ(str_eatspaces(s), s + 6);
  const char* blank = "   ";
  EXPECT_EQ(str_eatspaces(blank), blank + 3);
  const char* high = "\xa0x";  // no locale: 0xa0 is an ordinary byte
  EXPECT_EQ(str_eatspaces(high), high);
  EXPECT_EQ(str_eatspaces(nullptr), nullptr);
}

TEST(StrUtil, NcmpiFoldsAsciiCaseAndStopsAtTheEnd) {
  struct {
    const char *a, *b;
    size_t n;
    int sign;
  } cases[] = {
      {"Interface", "interface", 9, 0},
      {"VLAN 10", "vlan", 4, 0},       // only n bytes count
      {"vla", "vlan", 4, -1},          // the shorter text sorts first
      {"vlan", "vla", 4, 1},
      {"abc", "abd", 2, 0},
      {"abc", "ABD", 3, -1},
      {"same", "same", 100, 0},        // stops after the NUL, whatever n says
      {"\xc9t\xe9", "\xe9t\xc9", 3, -1},  // bytes above 0x7f are not folded
      {"", "", 5, 0},
      {"x", "", 0, 0},
  };
  for (const auto& c : cases) {
    int r = str_ncmpi(c.a, c.b, c.n);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b << " / " << c.n;
  }
  EXPECT_EQ(str_ncmpi(nullptr, "", 3), 0);
  EXPECT_LT(str_ncmpi(nullptr, "a", 3), 0);
}

TEST(StrUtil, BasenameIsThePartBehindTheLastSlash) {
  const char* tty = "/dev/pts/3";
  EXPECT_EQ(str_basename(tty), tty + 9);
  const char* plain = "ttyS0";
  EXPECT_EQ(str_basename(plain), plain);
  EXPECT_STREQ(str_basename("dir/"), "");
  EXPECT_STREQ(str_basename("/"), "");
  EXPECT_EQ(str_basename(nullptr), nullptr);
}

}  // namespace
