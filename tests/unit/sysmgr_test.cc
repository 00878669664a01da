// The system manager: configuration URIs with their setting, the supervisor state, heartbeats, and whether a
// process is a forked copy.
#include "platform/sysmgr/sysmgr.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

TEST(Sysmgr, RunningConfigurationUriFromTheSettingCompletedWithAStoreName) {
  unsetenv("CLI_RUNNING_CONFIG_URI");
  EXPECT_STREQ(sysmgr_running_cfg_uri_get(261), "sys:/running/261");
  EXPECT_STREQ(sysmgr_uri_complete(sysmgr_running_cfg_uri_get(261), 0, "clis-nvdb"), "sys:/running/261/clis-nvdb");
  setenv("CLI_RUNNING_CONFIG_URI", "lab:/cfg", 1);
  EXPECT_STREQ(sysmgr_running_cfg_uri_get(7), "lab:/cfg/7");
  unsetenv("CLI_RUNNING_CONFIG_URI");
  // Completing what the last call returned reads it before it writes.
  const char* once = sysmgr_uri_complete("a:/b", 0, "c");
  EXPECT_STREQ(sysmgr_uri_complete(once, 0, "d"), "a:/b/c/d");
  EXPECT_STREQ(sysmgr_uri_complete("a:/b", 0, nullptr), "a:/b");
  EXPECT_STREQ(sysmgr_uri_complete(nullptr, 0, nullptr), "");
}

TEST(Sysmgr, SupervisorStateAndHeartbeats) {
  EXPECT_EQ(sysmgr_supstate_get(), SYSMGR_SUPSTATE_ACTIVE);
  EXPECT_EQ(sysmgr_supstate_set(SYSMGR_SUPSTATE_STANDBY), SYSMGR_SUPSTATE_ACTIVE);
  EXPECT_EQ(sysmgr_supstate_get(), SYSMGR_SUPSTATE_STANDBY);
  sysmgr_supstate_set(SYSMGR_SUPSTATE_ACTIVE);
  const unsigned before = sysmgr_heartbeat_count();
  EXPECT_EQ(sysmgr_heartbeat(0), 0);
  EXPECT_EQ(sysmgr_heartbeat_count(), before + 1);
}

TEST(Sysmgr, AForkedChildKnowsItIsOne) {
  EXPECT_EQ(cli_is_forked_process(), 0);
  // The child only asks and leaves: this process runs no other thread yet.
  pid_t pid = fork();
  if (pid == 0) _exit(cli_is_forked_process() == 1 ? 0 : 1);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
