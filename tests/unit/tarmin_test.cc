// Error texts of the thread library.
#include "platform/threads/tarmin.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "tests/unit/support/capture.h"

namespace {

TEST(Tarmin, ErrorTextsWithAndWithoutTag) {
  char buf[128];
  EXPECT_STREQ(tarmin_strerror(ENOENT, buf, sizeof buf), strerror(ENOENT));
  EXPECT_STREQ(tarmin_strerror(999999, buf, sizeof buf), "Unknown error 999999");
  char small[8];
  EXPECT_EQ(strlen(tarmin_strerror(EINVAL, small, sizeof small)), sizeof small - 1);  // cut, terminated

  int written = 0;
  EXPECT_EQ(cli_test::stderr_of([&] { written = tarmin_perror(EEXIST, "cli_share_segment"); }),
            std::string("cli_share_segment: ") + strerror(EEXIST) + "\n");
  EXPECT_EQ(written, (int)(strlen("cli_share_segment: \n") + strlen(strerror(EEXIST))));
  EXPECT_EQ(cli_test::stderr_of([] { tarmin_perror(EACCES, nullptr); }), std::string(strerror(EACCES)) + "\n");
  EXPECT_EQ(cli_test::stderr_of([] { tarmin_perror(EACCES, ""); }), std::string(strerror(EACCES)) + "\n");
}

}  // namespace
