// Typed allocation: the memory-type table, places, routing through the tracker, the malloc_c members and the
// failure-injection switch.
#include "cli_common/cli_malloc.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "cli_common/cli_array.h"
#include "cli_common/cli_smalloc.h"
#include "platform/sm/mtrack.h"
#include "platform/sm/sm.h"
#include "tests/unit/support/alloc_sweep.h"
#include "tests/unit/support/process.h"

namespace {

// The default of 5 shows whether the constructor really ran: storage returned without construction
// would not be expected to hold it.
struct object : malloc_c {
  int value = 5;
};

// A private segment attached for one test, detached and removed at its end.
class WithSegment : public ::testing::Test {
 protected:
  // Works from names made by unique_name, and keeps the segment's name in name_ because TearDown
  // has to unlink the same one. A failed create is a fatal failure, so gtest skips the test body
  // but still runs TearDown.
  void SetUp() override {
    setenv(SM_NAMESPACE_SETTING, cli_test::unique_name("cmt").c_str(), 1);
    name_ = cli_test::unique_name("/cli");
    ASSERT_EQ(cli_smalloc_create_nondefault(name_.c_str(), CLI_SM_ACCESS_READ_WRITE, 1 << 20, 0), 1);
  }
  // Detaches first, then removes the name while the namespace setting is still in the environment.
  // The Place test asserts that sm_info_g is null, so a segment left attached here would break it.
  void TearDown() override {
    cli_smalloc_close();
    sm_unlink(name_.c_str());
    unsetenv(SM_NAMESPACE_SETTING);
  }
  // Number of blocks in use in the attached segment. Tests compare two readings, so whatever the
  // segment holds from its creation does not matter.
  static uint32_t blocks() {
    sm_usage_t u{};
    EXPECT_EQ(sm_usage(sm_info_g, &u), 0);
    return u.blocks;
  }
  std::string name_;
};

// Returns a copy of the tracker's figures, so a value taken early serves as a baseline for later
// readings. EXPECT is used because ASSERT cannot return from a function that has a result.
mtrack_stat_t heap_stat(cli_mem_type_t type) {
  mtrack_stat_t s{};
  EXPECT_EQ(mtrack_stats(CLI_MTRACK_MODULE, type, &s), 0);
  return s;
}

mtrack_stat_t segment_stat(cli_mem_type_t type) {
  mtrack_stat_t s{};
  EXPECT_EQ(mtrack_sm_stats(CLI_MTRACK_MODULE, type, &s), 0);
  return s;
}

// Declared first: in a run of the whole file it starts tracking before the other tests, which hold either way.
TEST_F(WithSegment, TrackingAccountsEveryTypeInBothPlacesAndReleasesEarlierBlocks) {
  // Blocks from before tracking started, released after it.
  array<char*, 2>* early = new (CLI_MALLOC_HEAP, CLI_MTRACK_ARRAY) array<char*, 2>;
  ASSERT_NE(early, nullptr);
  early->add(early->strdup("before"));
  // Booked under a type that nothing else in this test uses, so its count can be checked against
  // plain zero at the end.
  void* early_shared = cli_malloc(CLI_MALLOC_SHARED, 40, CLI_MTRACK_NVDB);

  EXPECT_EQ(cli_mtrack_init(), 0);
  EXPECT_EQ(cli_mtrack_initialised, 1);
  EXPECT_STREQ(mtrack_name(CLI_MTRACK_MODULE), "CLI Server");
  EXPECT_STREQ(mtrack_sm_name(CLI_MTRACK_MODULE), "CLI Server");
  // Walks 0 to CLI_MTRACK_MAX - 1, so the tracker's type names must agree with the lookup table
  // entry by entry. CLI_MTRACK_MAX itself has a name in the table but none in the tracker.
  for (int t = 0; t < CLI_MTRACK_MAX; ++t) EXPECT_STREQ(mtrack_type_name(CLI_MTRACK_MODULE, t), __cli_mem_type_t_find(t));
  EXPECT_EQ(mtrack_type_name(CLI_MTRACK_MODULE, CLI_MTRACK_MAX), nullptr);

  // Later checks are differences from these baselines, which keeps them independent of whatever
  // else was already counted.
  const mtrack_stat_t msg0 = heap_stat(CLI_MTRACK_MSG), str0 = heap_stat(CLI_MTRACK_STRING),
                      arr0 = heap_stat(CLI_MTRACK_ARRAY), any0 = heap_stat(CLI_MTRACK_ANY);
  void* msg = cli_malloc(CLI_MALLOC_HEAP, 24, CLI_MTRACK_MSG);
  array<char*, 2> heap_list;
  heap_list.add(heap_list.strdup("abc"));  // storage ARRAY, copy STRING
  // realloc takes no type, so a block it allocates from null is counted under CLI_MTRACK_ANY.
  void* any = heap_list.realloc(nullptr, 8);
  // The tracker books the size asked for: 24 bytes requested adds exactly 24, with no header or
  // rounding.
  EXPECT_EQ(heap_stat(CLI_MTRACK_MSG).bytes, msg0.bytes + 24);
  EXPECT_EQ(heap_stat(CLI_MTRACK_STRING).count, str0.count + 1);
  // "abc" is three characters plus the NUL, hence 4 bytes.
  EXPECT_EQ(heap_stat(CLI_MTRACK_STRING).bytes, str0.bytes + 4);
  // Only the storage is counted, because the list object itself lives on the stack. The segment
  // array below is allocated too and so adds two.
  EXPECT_EQ(heap_stat(CLI_MTRACK_ARRAY).count, arr0.count + 1);
  EXPECT_EQ(heap_stat(CLI_MTRACK_ANY).count, any0.count + 1);

  // The segment place goes to the segment tracker.
  const mtrack_stat_t sarr0 = segment_stat(CLI_MTRACK_ARRAY), sstr0 = segment_stat(CLI_MTRACK_STRING);
  auto* shared = new (CLI_MALLOC_SHARED, CLI_MTRACK_ARRAY) array<char*, 2>;
  ASSERT_NE(shared, nullptr);
  shared->add(shared->strdup("in the segment"));
  EXPECT_EQ(segment_stat(CLI_MTRACK_ARRAY).count, sarr0.count + 2);  // the object and its storage
  // "in the segment" has 14 characters, and the NUL makes 15.
  EXPECT_EQ(segment_stat(CLI_MTRACK_STRING).bytes, sstr0.bytes + 15);
  // The delete names no place, yet the object, its storage and the copied string must all leave
  // the segment's figures.
  delete shared;
  EXPECT_EQ(segment_stat(CLI_MTRACK_ARRAY).count, sarr0.count);
  EXPECT_EQ(segment_stat(CLI_MTRACK_STRING).count, sstr0.count);

  cli_free(CLI_MALLOC_HEAP, msg);
  // The list does not own this block, as it was never added, so it needs its own release. reset()
  // then gives back both the storage and the copied string.
  heap_list.free(any);
  heap_list.reset();
  EXPECT_EQ(heap_stat(CLI_MTRACK_MSG).count, msg0.count);
  EXPECT_EQ(heap_stat(CLI_MTRACK_STRING).count, str0.count);
  EXPECT_EQ(heap_stat(CLI_MTRACK_ARRAY).count, arr0.count);
  EXPECT_EQ(heap_stat(CLI_MTRACK_ANY).count, any0.count);

  // Releasing the earlier blocks leaves the figures alone and the blocks really go.
  uint32_t before = blocks();
  delete early;
  cli_free(CLI_MALLOC_SHARED, early_shared);
  // Only early_shared lies in the segment. The early array, its storage and its string are heap
  // blocks, so the count falls by one.
  EXPECT_EQ(blocks(), before - 1);
  // The early string was never counted, so subtracting it on release would push the figure below
  // its baseline.
  EXPECT_EQ(heap_stat(CLI_MTRACK_STRING).count, str0.count);
  EXPECT_EQ(segment_stat(CLI_MTRACK_NVDB).count, 0u);
}

// Value 35 still has a name although it is not a usable type, while values outside the table give
// null. In the other direction case is ignored, and an unknown, partial, empty or null name gives
// 0. That is also the value of CLI_MTRACK_ANY, so the result alone cannot tell a failed lookup
// from a real match.
TEST(MemType, TableLookupsBothWays) {
  struct {
    int value;
    const char* name;
  } by_value[] = {{0, "CLI_MTRACK_ANY"},     {1, "CLI_MTRACK_STRING"}, {18, "CLI_MTRACK_ARRAY"},
                  {26, "CLI_MTRACK_EXP"},    {34, "CLI_MTRACK_ASNLIST"}, {35, "CLI_MTRACK_MAX"},
                  {36, nullptr},             {99, nullptr},            {-1, nullptr}};
  for (const auto& c : by_value) {
    const char* found = __cli_mem_type_t_find(c.value);
    if (c.name == nullptr) {
      EXPECT_EQ(found, nullptr) << c.value;
    } else {
      EXPECT_STREQ(found, c.name) << c.value;
    }
  }
  struct {
    const char* name;
    int value;
  } by_name[] = {{"cli_mtrack_exp", 26}, {"CLI_MTRACK_ASNLIST", 34}, {"Cli_Mtrack_Msg", 19},
                 {"CLI_MTRACK_MAX", 35}, {"CLI_MTRACK_EXPX", 0},     {"CLI_MTRACK", 0},
                 {"", 0},                {nullptr, 0}};
  // Streaming a null char pointer is undefined, so the null case prints a word instead.
  for (const auto& c : by_name) EXPECT_EQ(__cli_mem_type_t_str2enum(c.name), c.value) << (c.name ? c.name : "null");
  // Every type round-trips.
  for (int v = 0; v < CLI_MTRACK_MAX; ++v) EXPECT_EQ(__cli_mem_type_t_str2enum(__cli_mem_type_t_find(v)), v);
}

TEST(Place, WithoutSegmentEverythingIsHeap) {
  // Precondition of the whole test: with a segment attached, the null result expected below would
  // not hold.
  ASSERT_EQ(sm_info_g, nullptr);
  object on_stack;
  static object in_data;
  object* on_heap = new (CLI_MALLOC_HEAP, CLI_MTRACK_ANY) object;
  ASSERT_NE(on_heap, nullptr);
  EXPECT_EQ(on_heap->value, 5);
  // Stack, static data and heap objects must all report the heap place, since the only alternative
  // is the segment.
  for (const object* o : std::vector<const object*>{&on_stack, &in_data, on_heap}) {
    EXPECT_EQ(o->get_malloc_type(), CLI_MALLOC_HEAP);
  }
  // The segment place has nothing to give while no segment is attached.
  EXPECT_EQ(cli_malloc(CLI_MALLOC_SHARED, 10, CLI_MTRACK_ANY), nullptr);
  cli_free(CLI_MALLOC_SHARED, nullptr);
  // This is not the standard placement new: the address only selects the place and the object gets
  // a block of its own. That is why near and on_heap are each deleted.
  object* near = new (static_cast<void*>(on_heap), CLI_MTRACK_ANY) object;
  ASSERT_NE(near, nullptr);
  void* from_src = cli_malloc_from_src(on_heap, 10);
  ASSERT_NE(from_src, nullptr);
  cli_free(CLI_MALLOC_HEAP, from_src);
  delete near;
  delete on_heap;
}

TEST_F(WithSegment, ObjectsInTheSegmentKeepTheirBlocksThere) {
  const uint32_t empty = blocks();
  object* shared = new (CLI_MALLOC_SHARED, CLI_MTRACK_CLIS) object;
  ASSERT_NE(shared, nullptr);
  EXPECT_TRUE(cli_in_segment(shared));
  EXPECT_EQ(shared->get_malloc_type(), CLI_MALLOC_SHARED);
  object local;
  EXPECT_EQ(local.get_malloc_type(), CLI_MALLOC_HEAP);

  char* copy = shared->strdup("copy");
  void* block = shared->malloc(100, CLI_MTRACK_NVREC);
  EXPECT_TRUE(cli_in_segment(copy));
  EXPECT_TRUE(cli_in_segment(block));
  memset(block, 'z', 100);
  // On success the old pointer is given up, so from here only bigger may be used or released.
  void* bigger = shared->realloc(block, 5000);
  ASSERT_TRUE(cli_in_segment(bigger));
  // Index 99 is the last byte of the original 100, so the whole old content has to survive the
  // growth.
  EXPECT_EQ(static_cast<char*>(bigger)[99], 'z');
  char* heap_copy = local.strdup("copy");
  EXPECT_FALSE(cli_in_segment(heap_copy));

  // "Near" follows the place of the address it is given.
  object* beside = new (static_cast<void*>(shared), CLI_MTRACK_ANY) object;
  object* not_beside = new (static_cast<void*>(&local), CLI_MTRACK_ANY) object;
  EXPECT_TRUE(cli_in_segment(beside));
  EXPECT_FALSE(cli_in_segment(not_beside));
  void* src_shared = cli_malloc_from_src(copy, 4);
  void* src_heap = cli_malloc_from_src(heap_copy, 4);
  EXPECT_TRUE(cli_in_segment(src_shared));
  EXPECT_FALSE(cli_in_segment(src_heap));

  // cli_free is told the place, which must match where the block came from; malloc_c's free and
  // delete take only the pointer.
  cli_free(CLI_MALLOC_HEAP, src_heap);
  cli_free(CLI_MALLOC_SHARED, src_shared);
  delete not_beside;
  delete beside;
  local.free(heap_copy);
  // Blocks obtained through shared are released through it, so this has to happen before the
  // object is deleted.
  shared->free(bigger);
  shared->free(copy);
  delete shared;
  // The object, its copy, the resized block, the neighbour and the block from src_shared are all
  // gone, so the count is back at its start.
  EXPECT_EQ(blocks(), empty);
  EXPECT_EQ(sm_check(sm_info_g), 0);
}

TEST(Realloc, NullSizeZeroAndFailure) {
  object o;
  char* block = static_cast<char*>(o.realloc(nullptr, 6));  // allocates
  ASSERT_NE(block, nullptr);
  strcpy(block, "hello");
  // Size zero still returns a block, and the returned pointer replaces the old one. The text is
  // written again afterwards because nothing is promised about bytes beyond a size of zero.
  char* kept = static_cast<char*>(o.realloc(block, 0));  // never frees
  ASSERT_NE(kept, nullptr);
  block = static_cast<char*>(o.realloc(kept, 6));
  ASSERT_NE(block, nullptr);
  strcpy(block, "hello");

  // Arms the very next allocation point to fail, once.
  cli_alloc_fault_arm(1, false);
  EXPECT_EQ(o.realloc(block, 1 << 16), nullptr);
  cli_alloc_fault_disarm();
  EXPECT_STREQ(block, "hello");  // still the caller's, unchanged
  o.free(block);
}

TEST(Strdup, CopiesNullAndFailure) {
  object o;
  // Null in gives null out, so a caller that may pass null cannot read a null result as an
  // allocation failure.
  EXPECT_EQ(o.strdup(nullptr), nullptr);
  char* empty = o.strdup("");
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  o.free(empty);
  const char* text = "some text";
  char* copy = o.strdup(text);
  ASSERT_NE(copy, nullptr);
  // Compares addresses, not text: the copy must be a separate block.
  EXPECT_NE(copy, text);
  EXPECT_STREQ(copy, text);
  o.free(copy);
  cli_alloc_fault_arm(1, false);
  EXPECT_EQ(o.strdup(text), nullptr);
  cli_alloc_fault_disarm();
}

TEST(FaultSwitch, FailsTheNthPointOrEveryPointFromIt) {
  // Six allocation points of every kind; which of them fail.
  auto run = [](unsigned n, bool sticky) {
    object o;
    std::vector<void*> blocks;
    std::string failed;
    cli_alloc_fault_arm(n, sticky);
    for (int i = 0; i < 6; ++i) {
      void* b = nullptr;
      // Points 1 and 4 are cli_malloc, 2 and 5 strdup, 3 and 6 cli_heap_malloc, so one shared
      // counter must cover both layers.
      switch (i % 3) {
        case 0: b = cli_malloc(CLI_MALLOC_HEAP, 8, CLI_MTRACK_ANY); break;
        case 1: b = o.strdup("x"); break;
        case 2: b = cli_heap_malloc(8); break;
      }
      failed += b == nullptr ? 'F' : '.';
      blocks.push_back(b);
    }
    unsigned seen = cli_alloc_fault_seen();
    cli_alloc_fault_disarm();
    for (size_t i = 0; i < blocks.size(); ++i) {
      // Each block goes back through the family it came from. Failed points left nulls in the
      // list, so both release calls are also exercised with null.
      if (i % 3 == 2) {
        cli_heap_free(blocks[i]);
      } else {
        cli_free(CLI_MALLOC_HEAP, blocks[i]);
      }
    }
    // Failed points count as well, and the vector's own growth does not. Each run sees six, so
    // arming must restart the count.
    EXPECT_EQ(seen, 6u);
    return failed;
  };
  struct {
    unsigned n;
    bool sticky;
    const char* failed;
  } cases[] = {
      {0, false, "......"}, {0, true, "......"}, {1, false, "F....."}, {3, false, "..F..."},
      {6, false, ".....F"}, {7, false, "......"}, {1, true, "FFFFFF"},  {4, true, "...FFF"},
  };
  // With n = 3, not sticky, only the third point fails: "..F...". With n = 4, sticky, points 4 to
  // 6 fail: "...FFF". Zero never fails, and 7 lies beyond the six points.
  for (const auto& c : cases) EXPECT_EQ(run(c.n, c.sticky), c.failed) << c.n << (c.sticky ? " sticky" : "");

  // Resizes count, releases do not; disarmed, nothing counts.
  void* block = cli_heap_malloc(8);
  // Armed after the first allocation so that only the resize can count. Zero makes the switch
  // count without failing anything.
  cli_alloc_fault_arm(0, false);
  block = cli_heap_realloc(block, 64);
  cli_heap_free(block);
  EXPECT_EQ(cli_alloc_fault_seen(), 1u);
  cli_alloc_fault_disarm();
  void* more = cli_heap_malloc(8);
  // The count stays readable after disarming and the new allocation has not moved it.
  EXPECT_EQ(cli_alloc_fault_seen(), 1u);
  cli_heap_free(more);
}

struct counted : malloc_c {
  static int made;
  counted() { ++made; }
};
int counted::made = 0;

TEST(FaultSwitch, FailedNewRunsNoConstructor) {
  // The counter is static, so it would carry over if the test ran more than once in a process.
  counted::made = 0;
  cli_alloc_fault_arm(1, false);
  // The language skips the constructor on a null result only if the operator new is declared
  // non-throwing, so this test also guards that declaration.
  counted* c = new (CLI_MALLOC_HEAP, CLI_MTRACK_CMD) counted;
  cli_alloc_fault_disarm();
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(counted::made, 0);
}

// The C library may free the block and return null for size zero. Here the result must be a block
// that can be resized again, from 0 to 100 bytes.
TEST(HeapHelpers, ReallocToZeroKeepsABlock) {
  char* b = static_cast<char*>(cli_heap_malloc(4));
  ASSERT_NE(b, nullptr);
  b = static_cast<char*>(cli_heap_realloc(b, 0));
  ASSERT_NE(b, nullptr);
  b = static_cast<char*>(cli_heap_realloc(b, 100));
  ASSERT_NE(b, nullptr);
  cli_heap_free(b);
}

// Every allocating call of the layer with its one allocation failing: null, no constructor run, and a block
// being resized still the caller's with its bytes. The state releases whatever a run got, so that the sweep's
// leak check sees any block the layer lost or handed out twice.
struct layer_state {
  object o;
  void* old = nullptr;  // the block a resize starts from; the caller's until a resize succeeds
  void* got = nullptr;
  bool heap_block = false;  // got and old come from cli_heap_malloc, else from the typed layer
  bool is_object = false;   // got is an object of malloc_c's operator new
  // The destructor body runs before members are destroyed, so o can still release blocks. Null
  // pointers are passed on freely, since got is null after a failure and old is null unless the
  // case resizes.
  ~layer_state() {
    if (is_object) {
      delete static_cast<object*>(got);
    } else if (heap_block) {
      cli_heap_free(got);
      cli_heap_free(old);
    } else {
      o.free(got);
      o.free(old);
    }
  }
};

TEST(LayerSweep, FailedAllocationGivesNullAndKeepsTheOldBlock) {
  struct {
    const char* name;
    bool heap_block;
    bool resize;  // starts from a block of "hello"
    // A plain function pointer accepts only lambdas without captures, so everything a case needs
    // travels in layer_state.
    void* (*op)(layer_state&);
  } cases[] = {
      {"cli_malloc", false, false, [](layer_state&) { return cli_malloc(CLI_MALLOC_HEAP, 64, CLI_MTRACK_NVREC); }},
      {"cli_malloc_from_src", false, false, [](layer_state& st) { return cli_malloc_from_src(&st.o, 64); }},
      {"malloc_c::operator new in a place", false, false,
       [](layer_state& st) {
         // Set before the allocation so that the destructor picks delete for whatever comes back.
         st.is_object = true;
         return static_cast<void*>(new (CLI_MALLOC_HEAP, CLI_MTRACK_CMD) object);
       }},
      {"malloc_c::operator new near an address", false, false,
       [](layer_state& st) {
         st.is_object = true;
         return static_cast<void*>(new (static_cast<void*>(&st.o), CLI_MTRACK_CMD) object);
       }},
      {"malloc_c::malloc", false, false, [](layer_state& st) { return st.o.malloc(64, CLI_MTRACK_STRING); }},
      {"malloc_c::realloc of null", false, false, [](layer_state& st) { return st.o.realloc(nullptr, 64); }},
      {"malloc_c::realloc", false, true, [](layer_state& st) { return st.o.realloc(st.old, 1 << 16); }},
      {"malloc_c::strdup", false, false,
       [](layer_state& st) { return static_cast<void*>(st.o.strdup("some text")); }},
      {"cli_heap_malloc", true, false, [](layer_state&) { return cli_heap_malloc(64); }},
      {"cli_heap_realloc", true, true, [](layer_state& st) { return cli_heap_realloc(st.old, 1 << 16); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli_test::alloc_sweep_stats stats = cli_test::alloc_sweep<layer_state>(
        [&](layer_state& st) {
          st.heap_block = c.heap_block;
          if (!c.resize) return;
          // The starting block comes from the same family as the call under test, because resize
          // and release must match it.
          st.old = c.heap_block ? cli_heap_malloc(6) : st.o.malloc(6, CLI_MTRACK_ANY);
          ASSERT_NE(st.old, nullptr);
          // Six bytes take in the NUL, so the block can be compared as a string later.
          memcpy(st.old, "hello", 6);
        },
        [&](layer_state& st) { st.got = c.op(st); },
        [&](layer_state& st, const cli_test::alloc_fault& f) {
          // A null result is right only in a run where a fault was injected; without one it means
          // the call failed by itself.
          if (st.got == nullptr) {
            // A failed resize leaves the block alone: the state still releases it.
            return !f.none() && (!c.resize || strcmp(static_cast<char*>(st.old), "hello") == 0);
          }
          if (c.resize) {
            EXPECT_STREQ(static_cast<char*>(st.got), "hello");
            // Without this the destructor would release old as well as got, freeing a block that
            // the resize has already taken over.
            st.old = nullptr;  // released by the resize
          }
          // The one allocation point is the one that fails.
          return f.none() && (!st.is_object || static_cast<object*>(st.got)->value == 5);
        });
    cli_test::alloc_sweep_record(c.name, stats);
  }
}

}  // namespace
