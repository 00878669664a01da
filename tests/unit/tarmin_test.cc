// Error texts of the thread library.
#include "platform/threads/tarmin.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

// Runs `print` with standard error sent to a file and returns what it wrote there.
template <typename F>
std::string stderr_of(F print) {
  fflush(stderr);
  int saved = dup(STDERR_FILENO);
  FILE* file = tmpfile();
  dup2(fileno(file), STDERR_FILENO);
  print();
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  rewind(file);
  for (int c; (c = fgetc(file)) != EOF;) text += (char)c;
  fclose(file);
  return text;
}

TEST(Tarmin, ErrorTextsWithAndWithoutTag) {
  char buf[128];
  EXPECT_STREQ(tarmin_strerror(ENOENT, buf, sizeof buf), strerror(ENOENT));
  EXPECT_STREQ(tarmin_strerror(999999, buf, sizeof buf), "Unknown error 999999");
  char small[8];
  EXPECT_EQ(strlen(tarmin_strerror(EINVAL, small, sizeof small)), sizeof small - 1);  // cut, terminated

  int written = 0;
  EXPECT_EQ(stderr_of([&] { written = tarmin_perror(EEXIST, "cli_share_segment"); }),
            std::string("cli_share_segment: ") + strerror(EEXIST) + "\n");
  EXPECT_EQ(written, (int)(strlen("cli_share_segment: \n") + strlen(strerror(EEXIST))));
  EXPECT_EQ(stderr_of([] { tarmin_perror(EACCES, nullptr); }), std::string(strerror(EACCES)) + "\n");
  EXPECT_EQ(stderr_of([] { tarmin_perror(EACCES, ""); }), std::string(strerror(EACCES)) + "\n");
}

}  // namespace
