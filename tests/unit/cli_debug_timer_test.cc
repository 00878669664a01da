// Debug timers: durations measured on a test clock into totals, zero counts and histogram buckets; a clock
// that steps back; the set's find, reset and clear; the two print layouts byte for byte.
#include "cli_common/cli_debug_timer.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "cli_common/cli_command_context.h"
#include "tests/unit/support/alloc_sweep.h"

namespace {

// The test clock: microseconds, moved by the tests. It starts away from the zero time ("not started").
int64_t g_now_us = 1000000;

// Splits g_now_us into whole seconds and the microseconds left over, so 1900000 reads as 1 s and
// 900000 us. The timers read time only through this function while it is installed, which makes
// each duration in the tests exact.
void test_clock(clis_dbg_tmr_time_t* now) {
  now->sec = (int32_t)(g_now_us / 1000000);
  now->usec = (int32_t)(g_now_us % 1000000);
}

// The named timers in clis_tmr_g and the clock are process-wide. The fixture therefore empties the
// set and installs the test clock before a test, then empties it again and puts the default clock
// back with nullptr, so no test sees another's timers.
class DebugTimer : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now_us = 1000000;
    cli_tmr_set_clock(test_clock);
    cli_tmr_record_clear();
  }
  void TearDown() override {
    cli_tmr_record_clear();
    cli_tmr_set_clock(nullptr);
  }

  // One measurement of `us` microseconds of timer `name`.
  static void measure(const char* name, int64_t us) {
    // Time moves only between the two calls, so the recorded duration is exactly `us`. Repeating a
    // name adds to the same timer.
    cli_tmr_record_start(name);
    g_now_us += us;
    cli_tmr_record_end(name);
  }

  // A fresh context for each call keeps the output of an earlier print out of the result.
  std::string printed(void (*print)(_cli_data_t*, ...)) {
    command_context_c ctx;
    print(cli_cdata_of(&ctx));
    return ctx.output().c_str();
  }
};

// Seconds are rounded half up to pick the bucket: 499999 us stays in bucket 0, 500000 us goes to
// bucket 1 and 14500000 us to bucket 15. The last bucket also takes whatever is longer, as 99 s
// shows.
TEST_F(DebugTimer, DurationsFallIntoTheBucketOfTheirRoundedSeconds) {
  const struct {
    int64_t us;
    unsigned bucket;
  } cases[] = {{0, 0},        {499999, 0},   {500000, 1},    {600000, 1},   {1499999, 1},
               {14400000, 14}, {14500000, 15}, {15000000, 15}, {99000000, 15}};
  for (const auto& c : cases) {
    // Without this the cases would pile up in one timer, and the single call expected below would
    // fail from the second case on.
    cli_tmr_record_clear();
    measure("t", c.us);
    // The second argument 0 looks the name up without creating it, so a null result means the
    // measurement left no timer behind.
    clis_dbg_tmr_c* t = clis_tmr_g.find("t", 0);
    ASSERT_NE(t, nullptr);
    for (unsigned b = 0; b < CLIS_DBG_TMR_BUCKETS; ++b) {
      EXPECT_EQ(t->bucket(b), b == c.bucket ? 1u : 0u) << c.us << " us, bucket " << b;
    }
    EXPECT_EQ(t->numcall(), 1u);
    // Only a duration of exactly zero counts as a zero call; 499999 us shares bucket 0 with it but
    // is not counted here.
    EXPECT_EQ(t->numzero(), c.us == 0 ? 1u : 0u) << c.us;
    // The total keeps the exact time; rounding applies to the buckets and the maximum only.
    EXPECT_EQ(t->total().sec, (int32_t)(c.us / 1000000)) << c.us;
    EXPECT_EQ(t->total().usec, (int32_t)(c.us % 1000000)) << c.us;
  }
}

// 700000 + 400000 us gives 1100000 us, which must carry into 1 s and 100000 us. Each duration is
// rounded on its own: 0.7 s goes to bucket 1 and 0.4 s to bucket 0, so the maximum is 1.
TEST_F(DebugTimer, TotalsCarryMicrosecondsAndTheMaximumIsRounded) {
  measure("t", 700000);
  measure("t", 400000);
  clis_dbg_tmr_c* t = clis_tmr_g.find("t", 0);
  EXPECT_EQ(t->total().sec, 1);
  EXPECT_EQ(t->total().usec, 100000);
  EXPECT_EQ(t->bucket(0), 1u);
  EXPECT_EQ(t->bucket(1), 1u);
  EXPECT_EQ(t->maximum(), 1u);
  EXPECT_EQ(t->numcall(), 2u);
  EXPECT_EQ(t->numzero(), 0u);
}

TEST_F(DebugTimer, AClockThatStepsBackGivesNoNegativeDuration) {
  cli_tmr_record_start("t");
  // The clock falls from 1 s to -1.5 s. The measurement still counts, but as a duration of zero.
  g_now_us -= 2500000;
  cli_tmr_record_end("t");
  clis_dbg_tmr_c* t = clis_tmr_g.find("t", 0);
  EXPECT_EQ(t->total().sec, 0);
  EXPECT_EQ(t->total().usec, 0);
  EXPECT_EQ(t->numzero(), 1u);
  EXPECT_EQ(t->bucket(0), 1u);
  EXPECT_EQ(t->maximum(), 0u);
  // A borrow across the second: 1.9 s to 2.1 s is 0.2 s.
  cli_tmr_record_clear();
  // Subtracting field by field gives 1 s and -800000 us, so one second has to be borrowed to reach
  // 0 s and 200000 us.
  g_now_us = 1900000;
  cli_tmr_record_start("u");
  g_now_us = 2100000;
  cli_tmr_record_end("u");
  EXPECT_EQ(clis_tmr_g.find("u", 0)->total().usec, 200000);
  EXPECT_EQ(clis_tmr_g.find("u", 0)->total().sec, 0);
}

TEST_F(DebugTimer, AnEndWithoutAStartRecordsNothingAndAStartStaysUntilTheNext) {
  // Ending by name does not create a timer, unlike starting by name.
  cli_tmr_record_end("never");
  EXPECT_EQ(clis_tmr_g.find("never", 0), nullptr);
  EXPECT_EQ(clis_tmr_g.count(), 0u);

  // The second argument 1 creates the timer if the name is new. The pointer is kept to check later
  // that starting, ending and finding the same name use this very object.
  clis_dbg_tmr_c* t = clis_tmr_g.find("kept", 1);
  t->record_end();  // created, never started
  EXPECT_EQ(t->numcall(), 0u);

  cli_tmr_record_start("kept");
  g_now_us += 1000000;
  cli_tmr_record_end("kept");
  g_now_us += 1000000;
  cli_tmr_record_end("kept");  // measured again from the same start: 2 s
  // The two ends measured 1 s and 2 s from one start, hence a total of 3 s. The earlier end
  // without a start is not among the calls.
  EXPECT_EQ(t->numcall(), 2u);
  EXPECT_EQ(t->total().sec, 3);
  EXPECT_EQ(t->maximum(), 2u);
  EXPECT_EQ(clis_tmr_g.find("kept", 1), t);  // found, not created again
  EXPECT_EQ(clis_tmr_g.count(), 1u);
}

// The fields of the print layouts, as printf would place them.
std::string left(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }
// The text must not be longer than `width`, because the subtraction is unsigned and would wrap to
// a huge count.
std::string right(const std::string& s, size_t width) { return std::string(width - s.size(), ' ') + s; }

// The nonzero column is the calls less the zero calls: 2 - 0 for parse and 1 - 1 for apply_config.
TEST_F(DebugTimer, ThePrintShowsTotalsInCreationOrder) {
  measure("parse", 700000);
  measure("parse", 400000);
  measure("apply_config", 0);
  const std::string header = "Time consumed by functions\n"
                             "---------------------\n" +
                             left("Function", 40) + "   Seconds  uSeconds   numcall   numzero  nonzero\n";
  EXPECT_EQ(printed(cli_tmr_record_print),
            header + left("parse", 40) + "        1   100000        2         0         2\n" +
                left("apply_config", 40) + "        0        0        1         1         0\n");

  // A reset zeroes the figures but keeps the timers and their order, while a clear removes the
  // timers and leaves the header alone.
  cli_tmr_record_reset();
  EXPECT_EQ(printed(cli_tmr_record_print),
            header + left("parse", 40) + "        0        0        0         0         0\n" +
                left("apply_config", 40) + "        0        0        0         0         0\n");
  cli_tmr_record_clear();
  EXPECT_EQ(printed(cli_tmr_record_print), header);
}

// The durations round to 1, 15 and 6 s. They land in the second column of the first row, the first
// column of the last row and the second column of the second row; the maximum, 15, follows the
// last bucket.
TEST_F(DebugTimer, TheHistogramShowsFourRowsPerTimer) {
  measure("walk", 600000);
  measure("walk", 14500000);
  measure("walk", 6000000);
  const std::string blank = std::string(40, ' ');
  const std::string header = "Time consumed by functions - histogram\n"
                             "--------------------------------------\n" +
                             left("Function Name", 40) + "    0 sec    1 sec    2 sec     3 sec     4 sec\n" +
                             blank + "    5 sec    6 sec    7 sec     8 sec     9 sec\n" + blank +
                             "   10 sec   11 sec   12 sec    13 sec    14 sec\n" + blank + "   15 sec  Max Val \n";
  EXPECT_EQ(printed(cli_tmr_record_print_hist),
            header + left("walk", 40) + right("0", 9) + right("1", 9) + right("0", 9) + right("0", 10) +
                right("0", 10) + "\n" + blank + right("0", 9) + right("1", 9) + right("0", 9) + right("0", 10) +
                right("0", 10) + "\n" + blank + right("0", 9) + right("0", 9) + right("0", 9) + right("0", 10) +
                right("0", 10) + "\n" + blank + right("1", 9) + right("15", 9) + " \n");
  cli_tmr_record_clear();
  EXPECT_EQ(printed(cli_tmr_record_print_hist), header);
}

// Uses a set of its own, so the failing allocations never touch clis_tmr_g. The second name is
// long enough to need its own block, which gives the sweep a failure after the timer itself has
// been allocated.
TEST(DebugTimerSet, ATimerThatCannotBeCreatedLeavesTheSetAsItWas) {
  struct state {
    clis_dbg_tmr_ptrs_c set;
  };
  cli_test::alloc_sweep_record(
      "find with create",
      cli_test::alloc_sweep<state>(
          [](state& s) { ASSERT_NE(s.set.find("first", 1), nullptr); },
          [](state& s) { return s.set.find("a name longer than the inline buffer of a fixed string, which takes "
                                          "a block of its own to hold all of its characters", 1); },
          [](state& s, clis_dbg_tmr_c* t, const cli_test::alloc_fault& f) {
            // Null is accepted only when a fault was armed, and then the first timer must be the
            // only one in the set. Otherwise the new timer must be found under its full name.
            if (t == nullptr) return !f.none() && s.set.count() == 1;
            return s.set.count() == 2 && s.set.find(t->name(), 0) == t && strlen(t->name()) > 100;
          }));
}

TEST(DebugTimerClock, TheMonotonicClockMeasuresRealTime) {
  // This test runs outside the fixture, so it selects the default clock itself.
  cli_tmr_set_clock(nullptr);
  clis_dbg_tmr_c t("real");
  t.record_start();
  t.record_end();
  EXPECT_EQ(t.numcall(), 1u);
  // The real elapsed time is unknown, so the checks are bounds: under 2 s, and no negative
  // microseconds.
  EXPECT_LT(t.total().sec, 2);
  EXPECT_GE(t.total().usec, 0);
}

}  // namespace
