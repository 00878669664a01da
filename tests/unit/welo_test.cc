// test-label: threads
// The kernel-event service: endpoint and service identifiers, platform threads with their wake-up event, and
// print-stream records.
#include "platform/threads/welo.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <unistd.h>

#include <atomic>

// Exercises identifiers, threads and print streams of the kernel-event service. The thread test
// shares a wakeups record with its worker: the worker counts each return from the wait, and the
// test steers it through the stop flag and welo_event_set. A thread goes through create, start,
// join and destroy in that order, and the test also checks what calls made too early return.
TEST(Welo, EndpointIdIsTheProcessId) { EXPECT_EQ(welo_get_epid(), (uint32_t)getpid()); }

namespace {

TEST(Welo, ServiceIdentifiersComeFromTheNameAlone) {
  EXPECT_EQ(welo_get_uuid_from_name("clis"), WELO_UUID_CLIS);
  EXPECT_EQ(welo_get_uuid_from_name("bgp"), welo_get_uuid_from_name("bgp"));
  EXPECT_NE(welo_get_uuid_from_name("bgp"), welo_get_uuid_from_name("ospf"));
  EXPECT_GE(welo_get_uuid_from_name("bgp"), 0x1000u);
  EXPECT_EQ(welo_get_uuid_from_name(""), 0u);
  EXPECT_EQ(welo_get_uuid_from_name(nullptr), 0u);
}

struct wakeups {
  std::atomic<int> count{0};
  std::atomic<bool> stop{false};
};

int count_wakeups(welo_thread_t_* t) {
  wakeups* w = static_cast<wakeups*>(welo_thread_arg(t));
  while (!w->stop.load()) {
    welo_thread_wait_for_notify(t);
    ++w->count;
  }
  return 7;
}

TEST(Welo, EventsSetBeforeTheWaitAreNotLostAndManySetsWakeOnce) {
  wakeups w;
  welo_thread_t_* t = welo_thread_create("counter", count_wakeups, &w, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(welo_thread_join(t, 0, nullptr), EINVAL) << "not started";
  // The event stays set until a wait takes it, and a second set adds nothing, so the count below
  // is 1 and not 2.
  EXPECT_EQ(welo_event_set(t), 0);  // before the thread even runs
  EXPECT_EQ(welo_event_set(t), 0);
  ASSERT_EQ(welo_thread_start(t), 1);
  EXPECT_EQ(welo_thread_start(t), 0) << "started once";
  for (int i = 0; i < 2000 && w.count.load() == 0; ++i) usleep(1000);
  // Leaves a wrong second wake-up time to arrive before the count is checked.
  usleep(20000);
  EXPECT_EQ(w.count.load(), 1) << "two sets before the wait: one wake-up";
  EXPECT_EQ(welo_thread_join(t, 10, nullptr), ETIMEDOUT);
  EXPECT_EQ(welo_thread_destroy(t), EBUSY) << "still running";
  // The flag goes first: woken before it was set, the worker could see false, wait again and never
  // end.
  w.stop = true;
  welo_event_set(t);
  int result = 0;
  EXPECT_EQ(welo_thread_join(t, 5000, &result), 0);
  EXPECT_EQ(result, 7);
  // One wake-up for the two early sets and one for the set that ended the loop.
  EXPECT_EQ(w.count.load(), 2);
  EXPECT_EQ(welo_thread_destroy(t), 0);
  EXPECT_EQ(welo_thread_create("x", nullptr, nullptr, nullptr), nullptr);
}

int printf_entry(welo_pstream_t*, const char*, ...) { return 0; }
int vprintf_entry(welo_pstream_t*, const char*, va_list) { return 0; }
int more_entry(welo_pstream_t*) { return 1; }

TEST(Welo, PrintStreamIsValidWithItsThreeEntries) {
  welo_pstream_t s = {printf_entry, vprintf_entry, more_entry, nullptr};
  EXPECT_EQ(welo_pstream_is_valid(&s), 1) << "the target may be anything";
  s.more_output_entry = nullptr;
  EXPECT_EQ(welo_pstream_is_valid(&s), 0);
  EXPECT_EQ(welo_pstream_is_valid(nullptr), 0);
}

}  // namespace
