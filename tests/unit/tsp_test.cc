// test-label: threads
// Tests of the scheduler hints.
#include "platform/tsp/tsp.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Checks that the yield hint reports a yield and that the counts are kept per thread.
TEST(TspTest, MayYieldReportsThatItYielded) {
  tsp_before_yield();
  tsp_after_yield();
  EXPECT_EQ(tsp_sched_may_yield(), 1);
}

TEST(TspTest, EachThreadCountsItsOwnBracketsAndYields) {
  tsp_counts_s before, after;
  // Earlier tests may have counted on this thread, so only differences are compared.
  tsp_counts(&before);
  tsp_before_yield();
  tsp_before_yield();
  tsp_after_yield();
  tsp_sched_may_yield();
  std::thread other([] {
    tsp_counts_s fresh;
    tsp_counts(&fresh);
    EXPECT_EQ(fresh.opened + fresh.closed + fresh.yields, 0ul);
    // Shared counters would show here: the outer differences would be 3 opened and 2 yields.
    tsp_before_yield();
    tsp_sched_may_yield();
  });
  other.join();
  tsp_counts(&after);
  EXPECT_EQ(after.opened - before.opened, 2ul);
  EXPECT_EQ(after.closed - before.closed, 1ul);
  EXPECT_EQ(after.yields - before.yields, 1ul);
  tsp_counts(nullptr);  // ignored
}

}  // namespace
