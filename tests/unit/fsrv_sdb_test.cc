// Shared-database subscribers: registration, the retry in order, what a failure reports, and the interface
// table read again on a retry.
#include "platform/sdb/fsrv_sdb.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/im/if_index.h"
#include "platform/im/im.h"
#include "platform/sysmgr/syserr.h"
#include "tests/unit/support/process.h"

namespace {

// Registers small recording callbacks with the process-wide subscriber list, runs the
// shared-database retry and checks who was called, in what order and with what result. Each
// callback appends its context number to this vector, which the fixture empties before a test. The
// last test leaves the callbacks out and follows the interface table through the same retry call.
std::vector<int> g_calls;

int refresh_ok(void* context) {
  // The context is not a real pointer but a small number cast to one, which identifies the
  // registration in g_calls.
  g_calls.push_back((int)(intptr_t)context);
  return 0;
}

int refresh_fails(void* context) {
  g_calls.push_back((int)(intptr_t)context);
  // The retry builds its return code from this errno value, so the callback must set it before it
  // returns -1.
  errno = ENOTCONN;
  return -1;
}

class FsrvSdb : public ::testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
  void TearDown() override {
    // Registrations outlive a test, so every callback and context pair with a number from 0 to 19
    // is taken out here. Pairs that were not registered merely return -1. A test that uses a
    // context of 20 or more would leak it into the next one.
    for (intptr_t i = 0; i < 20; ++i) {
      fsrv_sdb_subscriber_unregister(refresh_ok, (void*)i);
      fsrv_sdb_subscriber_unregister(refresh_fails, (void*)i);
    }
    unsetenv(IM_TABLE_SETTING);
  }
};

TEST_F(FsrvSdb, RetryRunsEverySubscriberOnceInOrder) {
  ASSERT_EQ(fsrv_sdb_subscriber_register(refresh_ok, (void*)1), 0);
  ASSERT_EQ(fsrv_sdb_subscriber_register(refresh_ok, (void*)2), 0);
  ASSERT_EQ(fsrv_sdb_subscriber_register(refresh_ok, (void*)1), 0);  // again: no second entry
  fsrv_sdb_init_arg_t arg = {FSRV_SDB_INIT_VERSION, 0};
  EXPECT_EQ(fsrv_sdb_subscriber_retry_sharedb_init(&arg), 0);
  EXPECT_EQ(arg.status, FSRV_SDB_STATUS_READY);
  EXPECT_EQ(g_calls, (std::vector<int>{1, 2}));
}

TEST_F(FsrvSdb, AFailingSubscriberStopsTheRetryWithItsCause) {
  fsrv_sdb_subscriber_register(refresh_ok, (void*)1);
  fsrv_sdb_subscriber_register(refresh_fails, (void*)2);
  fsrv_sdb_subscriber_register(refresh_ok, (void*)3);
  fsrv_sdb_init_arg_t arg = {FSRV_SDB_INIT_VERSION, 0};
  int rc = fsrv_sdb_subscriber_retry_sharedb_init(&arg);
  EXPECT_EQ((uint32_t)rc, SYSERR_MAKE(SYSERR_FACILITY_FSRV, ENOTCONN));
  EXPECT_EQ(arg.status, FSRV_SDB_STATUS_FAILED);
  // Subscriber 3 is missing because the retry stops at the first failure.
  EXPECT_EQ(g_calls, (std::vector<int>{1, 2}));
}

TEST_F(FsrvSdb, BadRecordsAndRegistrationsAreRefused) {
  fsrv_sdb_init_arg_t arg = {2, 77};
  EXPECT_EQ((uint32_t)fsrv_sdb_subscriber_retry_sharedb_init(&arg), SYSERR_MAKE(SYSERR_FACILITY_FSRV, EINVAL));
  // An unknown version is refused before the record is written, so status keeps the 77 it came
  // with.
  EXPECT_EQ(arg.status, 77u);
  EXPECT_EQ((uint32_t)fsrv_sdb_subscriber_retry_sharedb_init(nullptr), SYSERR_MAKE(SYSERR_FACILITY_FSRV, EINVAL));
  EXPECT_EQ(fsrv_sdb_subscriber_register(nullptr, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(fsrv_sdb_subscriber_unregister(refresh_ok, (void*)9), -1);
  EXPECT_EQ(errno, ENOENT);
  // Distinct contexts make distinct entries, so this loop fills the list and the next registration
  // finds no room.
  for (intptr_t i = 0; i < FSRV_SDB_SUBSCRIBERS_MAX; ++i) ASSERT_EQ(fsrv_sdb_subscriber_register(refresh_ok, (void*)i), 0);
  EXPECT_EQ(fsrv_sdb_subscriber_register(refresh_fails, nullptr), -1);
  EXPECT_EQ(errno, ENOSPC);
}

TEST_F(FsrvSdb, RetryReadsTheInterfaceTableAgain) {
  cli_test::temp_dir dir;
  const std::string table = dir.path() + "/interfaces";
  auto write_table = [&](const char* text) {
    FILE* f = fopen(table.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
  };
  write_table("Ethernet1/1 down\n");
  setenv(IM_TABLE_SETTING, table.c_str(), 1);
  uint32_t iod = im_get_if_by_name("Ethernet1/1");
  ASSERT_NE(iod, 0u);
  // The answer is 1 for an interface that is down and 0 for one that is ready.
  EXPECT_EQ(im_is_if_ready(iod), 1);
  write_table("Ethernet1/1 ready\n");
  fsrv_sdb_init_arg_t arg = {FSRV_SDB_INIT_VERSION, 0};
  EXPECT_EQ(fsrv_sdb_subscriber_retry_sharedb_init(&arg), 0);
  EXPECT_EQ(im_is_if_ready(iod), 0);
  // A table file that has gone makes the retry fail with its cause.
  setenv(IM_TABLE_SETTING, (dir.path() + "/missing").c_str(), 1);
  EXPECT_EQ((uint32_t)fsrv_sdb_subscriber_retry_sharedb_init(&arg), SYSERR_MAKE(SYSERR_FACILITY_FSRV, ENOENT));
  EXPECT_EQ(arg.status, FSRV_SDB_STATUS_FAILED);
}

}  // namespace
