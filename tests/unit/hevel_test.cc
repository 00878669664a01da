// Event history: ring order and overwrite, record cut, keeping switches, history identifiers, debug print.
#include "platform/hevel/hevel.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace {

// Exercises the in-memory event history: records are logged under an event number, read back by
// position from the oldest, and filtered by switches on event and subtype pairs. The history is
// shared by the process, so the fixture clears it before and after each test. The switches are not
// part of that clearing step, so the tests that turn a pair off also turn it on again. One value
// serves as the event throughout.
constexpr unsigned kEvent = 0x110000u;

class Hevel : public ::testing::Test {
 protected:
  void SetUp() override { hevel_hist_clear(); }
  void TearDown() override { hevel_hist_clear(); }

  static uint32_t word_of(unsigned i) {
    uint32_t w = 0;
    // The read returns the number of bytes copied, so 4 shows that a whole word came back.
    EXPECT_EQ(hevel_hist_read(i, nullptr, &w, sizeof w, nullptr), 4);
    return w;
  }
};

TEST_F(Hevel, RingKeepsOrderAndOverwritesTheOldest) {
  // Three records more than the ring holds push out the values 0, 1 and 2, which leaves 3 at
  // position 0 and total - 1 at the last position.
  const uint32_t total = HEVEL_HIST_RECORDS + 3;
  for (uint32_t i = 0; i < total; ++i) ASSERT_EQ(hevel_hist_event(kEvent, sizeof i, &i), 0);
  ASSERT_EQ(hevel_hist_count(), (unsigned)HEVEL_HIST_RECORDS);
  EXPECT_EQ(word_of(0), 3u);
  EXPECT_EQ(word_of(1), 4u);
  EXPECT_EQ(word_of(HEVEL_HIST_RECORDS - 1), total - 1);
  hevel_hist_clear();
  EXPECT_EQ(hevel_hist_count(), 0u);
  EXPECT_EQ(hevel_hist_read(0, nullptr, nullptr, 0, nullptr), -1);
}

TEST_F(Hevel, LongRecordIsCutButKeepsItsLength) {
  std::vector<unsigned char> big(HEVEL_RECORD_MAX + 500);
  for (size_t i = 0; i < big.size(); ++i) big[i] = (unsigned char)i;
  ASSERT_EQ(hevel_hist_event(kEvent, (unsigned)big.size(), big.data()), 0);
  // The 0xEE filler shows where copying stopped: the byte at HEVEL_RECORD_MAX must still hold it,
  // although the buffer has room for 500 more.
  std::vector<unsigned char> back(big.size(), 0xEE);
  unsigned event = 0, length = 0;
  EXPECT_EQ(hevel_hist_read(0, &event, back.data(), (unsigned)back.size(), &length), HEVEL_RECORD_MAX);
  EXPECT_EQ(event, kEvent);
  // The reported length is that of the record as logged, not of the part that was kept.
  EXPECT_EQ(length, big.size());
  EXPECT_EQ(memcmp(back.data(), big.data(), HEVEL_RECORD_MAX), 0);
  EXPECT_EQ(back[HEVEL_RECORD_MAX], 0xEE);
  // A small buffer gets what fits.
  unsigned char two[2];
  EXPECT_EQ(hevel_hist_read(0, nullptr, two, 2, nullptr), 2);
  EXPECT_EQ(two[1], 1);
}

TEST_F(Hevel, NullRecordIsRefused) {
  EXPECT_EQ(hevel_hist_event(kEvent, 4, nullptr), -1);
  EXPECT_EQ(hevel_his_log_event_for_uuid_inst(261, kEvent, 3, 0, 4, nullptr), -1);
  EXPECT_EQ(hevel_hist_count(), 0u);
}

TEST_F(Hevel, RecordsCarryTheirHistoryAndSubtype) {
  uint32_t a = 7, b = 8;
  ASSERT_EQ(hevel_hist_event(kEvent, 4, &a), 0);
  ASSERT_EQ(hevel_his_log_event_for_uuid_inst(261, kEvent, 5, 9, 4, &b), 0);
  // The 99s are there to be overwritten; without them a read that skipped the subtype could pass
  // for a subtype of 0.
  unsigned uuid = 99, event = 0, subtype = 99;
  uint32_t w = 0;
  ASSERT_EQ(hevel_hist_read_uuid(0, &uuid, &event, &subtype, &w, 4, nullptr), 4);
  EXPECT_EQ(uuid, HEVEL_UUID_SELF);
  EXPECT_EQ(subtype, 0u);
  EXPECT_EQ(w, 7u);
  ASSERT_EQ(hevel_hist_read_uuid(1, &uuid, &event, &subtype, &w, 4, nullptr), 4);
  EXPECT_EQ(uuid, 261u);
  EXPECT_EQ(event, kEvent);
  EXPECT_EQ(subtype, 5u);
  EXPECT_EQ(w, 8u);
}

TEST_F(Hevel, SwitchedOffPairIsNotKept) {
  EXPECT_EQ(hevel_hist_event_subtype_check(kEvent, 5), 0);
  ASSERT_EQ(hevel_hist_event_subtype_set(kEvent, 5, 0), 0);
  // Switching off does not count up: the single switch-on further down must be enough to undo both
  // calls.
  ASSERT_EQ(hevel_hist_event_subtype_set(kEvent, 5, 0), 0);  // twice is once
  EXPECT_NE(hevel_hist_event_subtype_check(kEvent, 5), 0);
  EXPECT_EQ(hevel_hist_event_subtype_check(kEvent, 6), 0);
  EXPECT_EQ(hevel_hist_event_subtype_check(kEvent + 1, 5), 0);

  uint32_t w = 1;
  // Dropping a record by its switch is a success for the caller, so only the count tells that it
  // was not kept.
  EXPECT_EQ(hevel_his_log_event_for_uuid_inst(261, kEvent, 5, 0, 4, &w), 0);
  EXPECT_EQ(hevel_hist_count(), 0u);
  EXPECT_EQ(hevel_his_log_event_for_uuid_inst(261, kEvent, 6, 0, 4, &w), 0);
  EXPECT_EQ(hevel_hist_count(), 1u);

  ASSERT_EQ(hevel_hist_event_subtype_set(kEvent, 5, 1), 0);
  EXPECT_EQ(hevel_hist_event_subtype_check(kEvent, 5), 0);
  EXPECT_EQ(hevel_his_log_event_for_uuid_inst(261, kEvent, 5, 0, 4, &w), 0);
  EXPECT_EQ(hevel_hist_count(), 2u);
}

TEST_F(Hevel, SwitchTableHasABound) {
  for (unsigned i = 0; i < HEVEL_HIST_OFF_MAX; ++i) ASSERT_EQ(hevel_hist_event_subtype_set(kEvent, i, 0), 0);
  errno = 0;
  EXPECT_EQ(hevel_hist_event_subtype_set(kEvent, HEVEL_HIST_OFF_MAX, 0), -1);
  EXPECT_EQ(errno, ENOSPC);
  // A pair refused for lack of room stays on, and its records go on being kept.
  EXPECT_EQ(hevel_hist_event_subtype_check(kEvent, HEVEL_HIST_OFF_MAX), 0);
  // Turning one back on makes room; the others stay off.
  ASSERT_EQ(hevel_hist_event_subtype_set(kEvent, 0, 1), 0);
  EXPECT_EQ(hevel_hist_event_subtype_set(kEvent, HEVEL_HIST_OFF_MAX, 0), 0);
  for (unsigned i = 1; i <= HEVEL_HIST_OFF_MAX; ++i) EXPECT_NE(hevel_hist_event_subtype_check(kEvent, i), 0) << i;
  // All pairs, including the one added last, are switched on again so that later tests start with
  // an empty table.
  for (unsigned i = 0; i <= HEVEL_HIST_OFF_MAX; ++i) ASSERT_EQ(hevel_hist_event_subtype_set(kEvent, i, 1), 0);
  EXPECT_EQ(hevel_hist_event_subtype_check(kEvent, 7), 0);
}

TEST_F(Hevel, DebugPrintGoesToStandardErrorWhenOn) {
  hevel_debug_print_set(0);
  EXPECT_EQ(hevel_chk_int(100, 0, 0, 1), 0);
  hevel_debug_print_set(1);
  EXPECT_NE(hevel_chk_int(100, 0, 0, 1), 0);
  ::testing::internal::CaptureStderr();
  // The return value is the number of characters printed: "x=42" and the newline make 5.
  EXPECT_EQ(buginf("x=%d\n", 42), 5);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "x=42\n");
  hevel_debug_print_set(0);
}

}  // namespace
