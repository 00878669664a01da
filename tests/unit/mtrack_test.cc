// test-label: threads
// The platform's memory tracker: figures per module and type, resizes, blocks it never saw, and segment
// blocks across lives of a segment.
#include "platform/sm/mtrack.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/sm/sm.h"
#include "tests/unit/support/process.h"

namespace {

const char* kNames[] = {"ANY", "STRING", "ARRAY"};

mtrack_stat_t heap_stat(int module, int type) {
  mtrack_stat_t s{};
  EXPECT_EQ(mtrack_stats(module, type, &s), 0);
  return s;
}

mtrack_stat_t segment_stat(int module, int type) {
  mtrack_stat_t s{};
  EXPECT_EQ(mtrack_sm_stats(module, type, &s), 0);
  return s;
}

TEST(Tracker, StartRefusesBadArgumentsAndKeepsNames) {
  EXPECT_EQ(mtrack_init(nullptr, 900, kNames, 3), -1);
  EXPECT_EQ(mtrack_init("t", 900, nullptr, 3), -1);
  EXPECT_EQ(mtrack_init("t", 900, kNames, 0), -1);
  EXPECT_EQ(mtrack_init("t", 900, kNames, MTRACK_MAX_TYPES + 1), -1);
  EXPECT_EQ(errno, EINVAL);
  mtrack_stat_t s;
  EXPECT_EQ(mtrack_stats(900, 0, &s), -1);
  EXPECT_EQ(errno, ENOENT);

  ASSERT_EQ(mtrack_init("Tracker test", 900, kNames, 3), 0);
  EXPECT_STREQ(mtrack_name(900), "Tracker test");
  EXPECT_STREQ(mtrack_type_name(900, 2), "ARRAY");
  EXPECT_EQ(mtrack_type_name(900, 3), nullptr);
  EXPECT_EQ(mtrack_stats(900, 3, &s), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(mtrack_sm_name(900), nullptr);  // the segment tracker is started on its own
}

TEST(Tracker, CountsBytesPerTypeThroughResizeAndRelease) {
  ASSERT_EQ(mtrack_init("Tracker test", 901, kNames, 3), 0);
  void* a = mtrack_alloc(901, 1, 10);
  void* b = mtrack_alloc(901, 1, 30);
  void* c = mtrack_alloc(901, 2, 7);
  ASSERT_TRUE(a && b && c);
  mtrack_stat_t s = heap_stat(901, 1);
  EXPECT_EQ(s.count, 2u);
  EXPECT_EQ(s.bytes, 40u);
  EXPECT_EQ(s.allocs, 2u);
  EXPECT_EQ(heap_stat(901, 2).bytes, 7u);

  // A resize keeps the block's type and changes its bytes; it is neither an allocation nor a release.
  memset(a, 'q', 10);
  char* grown = static_cast<char*>(mtrack_realloc(a, 5000));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown[9], 'q');
  s = heap_stat(901, 1);
  EXPECT_EQ(s.count, 2u);
  EXPECT_EQ(s.bytes, 5030u);
  EXPECT_EQ(s.allocs, 2u);
  EXPECT_EQ(s.frees, 0u);
  void* kept = mtrack_realloc(grown, 0);  // never frees
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(heap_stat(901, 1).bytes, 30u);

  mtrack_free(kept);
  mtrack_free(b);
  mtrack_free(c);
  mtrack_free(nullptr);
  s = heap_stat(901, 1);
  EXPECT_EQ(s.count, 0u);
  EXPECT_EQ(s.bytes, 0u);
  EXPECT_EQ(s.frees, 2u);
  EXPECT_EQ(heap_stat(901, 2).count, 0u);
}

TEST(Tracker, BlocksItNeverSawAreResizedAndReleasedUnaccounted) {
  ASSERT_EQ(mtrack_init("Tracker test", 902, kNames, 3), 0);
  void* tracked = mtrack_alloc(902, 0, 16);
  // From the plain heap (before tracking started, say): resized and released, figures untouched.
  char* plain = static_cast<char*>(malloc(8));
  strcpy(plain, "plain");
  plain = static_cast<char*>(mtrack_realloc(plain, 4000));
  ASSERT_NE(plain, nullptr);
  EXPECT_STREQ(plain, "plain");
  mtrack_free(plain);
  // A module that was never started, and a type out of range.
  void* stray = mtrack_alloc(12345, 1, 100);
  ASSERT_NE(stray, nullptr);
  mtrack_free(stray);
  void* odd = mtrack_alloc(902, 77, 5);
  mtrack_stat_t s = heap_stat(902, 0);
  EXPECT_EQ(s.count, 2u);  // the tracked block and the out-of-range type
  EXPECT_EQ(s.bytes, 21u);
  mtrack_free(odd);
  mtrack_free(tracked);
  EXPECT_EQ(heap_stat(902, 0).count, 0u);
}

TEST(Tracker, ManyBlocksAndThreads) {
  ASSERT_EQ(mtrack_init("Tracker test", 903, kNames, 3), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::vector<void*> blocks;
      for (int i = 0; i < 2000; ++i) blocks.push_back(mtrack_alloc(903, t % 3, 8));
      for (size_t i = 0; i < blocks.size(); i += 2) blocks[i] = mtrack_realloc(blocks[i], 24);
      for (void* b : blocks) mtrack_free(b);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int type = 0; type < 3; ++type) {
    mtrack_stat_t s = heap_stat(903, type);
    EXPECT_EQ(s.count, 0u) << type;
    EXPECT_EQ(s.bytes, 0u) << type;
    EXPECT_EQ(s.allocs, s.frees) << type;
  }
  EXPECT_EQ(heap_stat(903, 0).allocs, 4000u);  // threads 0 and 3
}

class SegmentTracker : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv(SM_NAMESPACE_SETTING, cli_test::unique_name("mtt").c_str(), 1);
    name_ = cli_test::unique_name("/mtrack");
    ASSERT_EQ(mtrack_sm_init("Tracker test", 904, kNames, 3), 0);
    ASSERT_EQ(create(), 0);
  }
  void TearDown() override {
    if (handle_ != nullptr) {
      sm_close(handle_);
    }
    sm_unlink(name_.c_str());
    unsetenv(SM_NAMESPACE_SETTING);
  }
  int create() {
    return sm_create(name_.c_str(), 65536, &handle_, O_CREAT | O_RDWR, 0700, SM_MODE_READ_WRITE, SM_OPT_FIXED, 0, 0);
  }
  std::string name_;
  void* handle_ = nullptr;
};

TEST_F(SegmentTracker, AccountsSegmentBlocksAndForgetsThoseOfAnEarlierLife) {
  void* a = mtrack_sm_alloc(904, 2, 100, handle_);
  void* b = mtrack_sm_alloc(904, 2, 50, handle_);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(sm_in_range(handle_, a, 100), 0);
  EXPECT_EQ(segment_stat(904, 2).bytes, 150u);
  b = mtrack_sm_realloc(b, 3000, handle_);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(segment_stat(904, 2).bytes, 3100u);
  mtrack_sm_free(b, handle_);
  EXPECT_EQ(segment_stat(904, 2).count, 1u);

  // The segment goes away with `a` still allocated, and a new one takes the same address. A block of the new
  // life at a's address is not a's: releasing it untracked leaves a's figures alone, and a tracked one is
  // accounted once.
  ASSERT_EQ(sm_close(handle_), 0);
  handle_ = nullptr;
  ASSERT_EQ(sm_unlink(name_.c_str()), 0);
  ASSERT_EQ(create(), 0);
  void* d = sm_malloc(100, handle_);
  ASSERT_EQ(d, a);  // the first block of an empty segment
  mtrack_sm_free(d, handle_);
  EXPECT_EQ(segment_stat(904, 2).frees, 1u);
  void* c = mtrack_sm_alloc(904, 1, 100, handle_);
  ASSERT_EQ(c, a);
  mtrack_sm_free(c, handle_);
  EXPECT_EQ(segment_stat(904, 1).count, 0u);
  EXPECT_EQ(segment_stat(904, 1).frees, 1u);
  sm_usage_t u;
  ASSERT_EQ(sm_usage(handle_, &u), 0);
  EXPECT_EQ(u.blocks, 0u);
}

TEST_F(SegmentTracker, FailedSegmentAllocationIsNotAccounted) {
  EXPECT_EQ(mtrack_sm_alloc(904, 1, 1u << 20, handle_), nullptr);
  void* a = mtrack_sm_alloc(904, 1, 10, handle_);
  EXPECT_EQ(mtrack_sm_realloc(a, 1u << 20, handle_), nullptr);
  mtrack_stat_t s = segment_stat(904, 1);
  EXPECT_EQ(s.count, 1u);
  EXPECT_EQ(s.bytes, 10u);
  mtrack_sm_free(a, handle_);
}

}  // namespace
