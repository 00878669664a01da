// test-label: threads
// Tests of control-C: a process that asked for it sees SIGINT once per check, and a blocking receive is
// interrupted by it instead of the process ending.
#include "platform/cmd/cmd_interrupt.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <thread>

#include "platform/quix/quix.h"
#include "tests/unit/support/process.h"

namespace {

TEST(CmdInterruptTest, SigintIsSeenOnceAndInterruptsAWaitingReceive) {
  ASSERT_EQ(cmd_control_c_watch(), 0);
  EXPECT_EQ(cmd_control_c_check(), 0);
  raise(SIGINT);
  EXPECT_EQ(cmd_control_c_check(), 1);
  EXPECT_EQ(cmd_control_c_check(), 0) << "a check forgets what it saw";

  setenv("CLI_QUIX_NAMESPACE", cli_test::unique_name("ctrlc").c_str(), 1);
  int h = quix_bind(QUIX_BIND_KIND_QUEUE, QUIX_SAP_ANY, nullptr, nullptr);
  ASSERT_GE(h, 0);
  std::atomic<int> rc{1}, err{0};
  std::thread shell([&] {
    quix_msg_ref_s ref;
    rc = quix_recv(h, &ref, nullptr);
    err = errno;
  });
  struct timespec ts = {0, 50 * 1000 * 1000};
  nanosleep(&ts, nullptr);
  pthread_kill(shell.native_handle(), SIGINT);
  shell.join();
  EXPECT_EQ(rc.load(), -1);
  EXPECT_EQ(err.load(), EINTR);
  EXPECT_EQ(cmd_control_c_check(), 1);
  quix_unbind(h, 0);
  unsetenv("CLI_QUIX_NAMESPACE");
}

}  // namespace
