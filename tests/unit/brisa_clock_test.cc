// The platform's monotonic clock.
#include "platform/sysmgr/brisa_clock.h"

#include <gtest/gtest.h>
#include <string.h>
#include <time.h>

TEST(BrisaClock, StampsNeverGoBackAndFollowTheMonotonicClock) {
  // Written byte-wise: the stamp may land anywhere, as it does inside a list header.
  unsigned char buf[9];
  uint64_t first, second;
  ASSERT_EQ(brisa_sys_mclock_get(buf + 1), 0);
  memcpy(&first, buf + 1, 8);
  struct timespec pause = {0, 2 * 1000 * 1000};
  nanosleep(&pause, nullptr);
  ASSERT_EQ(brisa_sys_mclock_get(buf + 1), 0);
  memcpy(&second, buf + 1, 8);
  EXPECT_GE(second - first, 2u * 1000 * 1000);  // nanoseconds

  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  EXPECT_LE(second, (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec);
  EXPECT_EQ(brisa_sys_mclock_get(nullptr), -1);
}
