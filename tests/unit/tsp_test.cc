// Tests of the scheduler hints.
#include "platform/tsp/tsp.h"

#include <gtest/gtest.h>

namespace {

TEST(TspTest, MayYieldReportsThatItYielded) {
  tsp_before_yield();
  tsp_after_yield();
  EXPECT_EQ(tsp_sched_may_yield(), 1);
}

}  // namespace
