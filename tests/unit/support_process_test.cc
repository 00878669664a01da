// Starting and waiting for helper programs: exit status, death by signal, timeout, and that a helper runs on
// the same processor as the test (through the emulator in the cross build).
#include "tests/unit/support/process.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// Checks the process helpers against real children and a real directory: how an end is reported,
// which byte order a helper has, and what is left after a failed start, a timeout or the end of a
// temp_dir.
TEST(HelperProcess, ResultTellsHowTheHelperEnded) {
  struct {
    std::vector<std::string> args;
    int expected;
  } cases[] = {
      {{"exit", "0"}, 0},
      {{"exit", "3"}, 3},
      {{"exit", "200"}, 200},
      {{"signal", "15"}, 128 + SIGTERM},
      {{"signal", "6"}, 128 + SIGABRT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli_test::run_helper("exit_status_helper", c.args), c.expected) << c.args[0] << " " << c.args[1];
  }
}

TEST(HelperProcess, HelperRunsOnTheTestsProcessor) {
  const unsigned one = 1;
  unsigned char first;
  memcpy(&first, &one, 1);
  // The first byte in memory of the integer 1 is 0 on a big-endian processor and 1 on a
  // little-endian one, so the helper must exit with 1 or 2 to match.
  EXPECT_EQ(cli_test::run_helper("exit_status_helper", {"byte-order"}), first == 0 ? 1 : 2);
}

TEST(HelperProcess, MissingHelperIsNotStarted) {
  // Cleared so that the ENOENT below can only come from the spawn.
  errno = 0;
  EXPECT_EQ(cli_test::spawn_helper("no_such_helper", {}), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(cli_test::run_helper("no_such_helper", {}), -1);
}

TEST(HelperProcess, TimeoutKillsAndReapsTheHelper) {
  pid_t pid = cli_test::spawn_helper("exit_status_helper", {"sleep", "20000"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(cli_test::wait_helper(pid, 50), -1);
  int status;
  // ECHILD shows that the child was already reaped: a running one would give 0, a zombie its pid.
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(TempDir, IsRemovedWithItsContents) {
  std::string path;
  {
    cli_test::temp_dir dir;
    path = dir.path();
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(mkdir((path + "/sub").c_str(), 0700), 0);
    // The unnamed stream closes at the end of this statement, so the file is complete before dir
    // is destroyed.
    std::ofstream(path + "/sub/file") << "x";
  }
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), -1);
}

}  // namespace
