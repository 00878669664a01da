// The array template: growth, ordered insertion, ownership and bad indexes.
#include "cli_common/cli_array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/support/alloc_sweep.h"
#include "tests/unit/support/capture.h"

namespace {

// Counts live instances, to see what deleting an element does.
struct counted : malloc_c {
  static int live;
  counted() { ++live; }
  ~counted() { --live; }
};
int counted::live = 0;

int cmp_int(intptr_t a, intptr_t b) { return a < b ? -1 : a > b ? 1 : 0; }

TEST(Array, GrowsByDoublingAndKeepsOneSlotFree) {
  array<intptr_t, 0> a;
  EXPECT_EQ(a.data(), nullptr);
  // Capacities 2, 4, 8, 16 are reached by the 1st, 2nd, 4th and 8th element.
  const unsigned expected[] = {2, 4, 4, 8, 8, 8, 8, 16, 16};
  for (unsigned i = 0; i < sizeof expected / sizeof expected[0]; ++i) {
    ASSERT_EQ(a.add((intptr_t)i), 1);
    EXPECT_EQ(a.capacity(), expected[i]) << "after add " << i + 1;
    EXPECT_LT(a.count(), a.capacity());
  }
}

TEST(Array, OrderedInsertionIsStable) {
  // Equal keys are told apart by the address of the element they point to.
  struct item { int key; };
  static item items[] = {{1}, {3}, {2}, {2}, {0}};
  array<item*, 0> a;
  a.set_compare([](item* x, item* y) { return x->key < y->key ? -1 : x->key > y->key ? 1 : 0; });
  for (item& it : items) ASSERT_EQ(a.add(&it), 1);
  ASSERT_EQ(a.count(), 5u);
  EXPECT_EQ(a[0], &items[4]);
  EXPECT_EQ(a[1], &items[0]);
  EXPECT_EQ(a[2], &items[2]);  // the earlier 2 first
  EXPECT_EQ(a[3], &items[3]);
  EXPECT_EQ(a[4], &items[1]);
}

TEST(Array, OrderedInsertionMatchesSortForManyKeys) {
  array<intptr_t, 0> a;
  a.set_compare(cmp_int);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(a.add((intptr_t)((i * 7919) % 101)), 1);
  for (unsigned i = 1; i < a.count(); ++i) ASSERT_LE(a[i - 1], a[i]) << i;
}

TEST(Array, BadIndexReturnsZeroDummyAndChangesNothing) {
  array<intptr_t, 0> a;
  a.add(7);
  cli_test::clear_traces();
  a[1] = 99;  // writes into the dummy
  EXPECT_EQ(a[1], 0);
  a.del(1);
  a.remove(1);
  EXPECT_EQ(cli_test::traces(), (std::vector<std::string>{"log: Array bad index", "log: Array bad index",
                                                           "log: Invalid index in array delete",
                                                           "log: invalid index in array pop"}));
  EXPECT_EQ(a.count(), 1u);
  EXPECT_EQ(a[0], 7);
}

TEST(Array, OwnershipDecidesWhatDeleteDoes) {
  counted::live = 0;
  counted* kept = new (CLI_MALLOC_HEAP, CLI_MTRACK_ANY) counted;
  {
    array<counted*, 0> borrowed;
    borrowed.add(kept);
    borrowed.del(0);
    EXPECT_EQ(counted::live, 1);
  }
  {
    array<counted*, 1> owned;
    owned.add(kept);
    owned.add(new (CLI_MALLOC_HEAP, CLI_MTRACK_ANY) counted);
    owned.del(0);
    EXPECT_EQ(counted::live, 1);
  }  // the destructor disposes of the rest
  EXPECT_EQ(counted::live, 0);

  array<char*, 2> blocks;
  blocks.add(blocks.strdup("abc"));
  blocks.add(blocks.strdup("def"));
  blocks.del(0);
  EXPECT_STREQ(blocks[0], "def");
}

TEST(Array, RemoveDoesNotDispose) {
  counted::live = 0;
  counted* c = new (CLI_MALLOC_HEAP, CLI_MTRACK_ANY) counted;
  array<counted*, 1> owned;
  owned.add(c);
  owned.remove(0);
  EXPECT_EQ(owned.count(), 0u);
  EXPECT_EQ(counted::live, 1);
  delete c;
}

TEST(Array, ShortOfMemoryGrowthStillKeepsTheSpareSlot) {
  array<intptr_t, 0> a;
  a.add(1);
  a.add(2);  // capacity 4
  a.add(3);
  cli_alloc_fault_arm(1, true);  // both the doubled and the smaller size fail
  EXPECT_EQ(a.add(4), 0);
  cli_alloc_fault_disarm();
  EXPECT_EQ(a.count(), 3u);
  EXPECT_EQ(a.capacity(), 4u);
  EXPECT_EQ(a[2], 3);

  cli_alloc_fault_arm(1, false);  // the doubled size fails, the smaller one is taken
  EXPECT_EQ(a.add(4), 1);
  cli_alloc_fault_disarm();
  EXPECT_EQ(a.count(), 4u);
  EXPECT_EQ(a.capacity(), 5u);  // count + 1 elements and the spare slot
  EXPECT_EQ(a[3], 4);
}

TEST(Array, FailedAddLeavesOrderedArrayAsItWas) {
  // An ordered array of owned blocks at each size; its next add meets a failing allocation (the first only,
  // or every one). Without growth nothing is allocated; a growth fails only when the retry fails too, and then
  // the array, its order and its elements stay, and the item stays the caller's.
  for (unsigned size = 0; size < 12; ++size) {
    for (bool sticky : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (sticky ? " sticky" : ""));
      array<char*, 2> a;
      a.set_compare([](char* x, char* y) { return strcmp(x, y); });
      for (unsigned i = 0; i < size; ++i) ASSERT_EQ(a.add(a.strdup(std::to_string(i * 7 % 11).c_str())), 1);
      const unsigned capacity = a.capacity();
      std::vector<std::string> before;
      for (unsigned i = 0; i < a.count(); ++i) before.push_back(a[i]);
      const bool grows = size + 1 >= capacity;
      char* item = a.strdup("5x");

      cli_alloc_fault_arm(1, sticky);
      const int added = a.add(item);
      const unsigned seen = cli_alloc_fault_seen();
      cli_alloc_fault_disarm();

      EXPECT_EQ(seen, grows ? 2u : 0u);  // the doubled size, then the smaller one
      if (grows && sticky) {
        EXPECT_EQ(added, 0);
        EXPECT_EQ(a.count(), size);
        EXPECT_EQ(a.capacity(), capacity);
        for (unsigned i = 0; i < a.count(); ++i) EXPECT_EQ(before[i], a[i]);
        a.free(item);
        continue;
      }
      EXPECT_EQ(added, 1);
      EXPECT_EQ(a.count(), size + 1);
      EXPECT_LT(a.count(), a.capacity());
      if (grows) {
        EXPECT_EQ(a.capacity(), size + 2);
      }
      for (unsigned i = 1; i < a.count(); ++i) EXPECT_LE(strcmp(a[i - 1], a[i]), 0);
    }
  }
}
// An insertion with each allocation of its growth failing, alone and from there on: it stores the item where it
// belongs, or returns 0 with the storage, the elements and their order as they were, reports the failure, and
// leaves the item the caller's (the state releases it: a leak or a double release would show).
struct grow_state {
  array<char*, 2> a;
  char* item = nullptr;  // the caller's until the array takes it
  char* const* data = nullptr;
  unsigned capacity = 0;
  ~grow_state() { a.free(item); }
};

std::vector<std::string> words(array<char*, 2>& a) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < a.count(); ++i) out.emplace_back(a[i]);
  return out;
}

TEST(Array, FailedGrowthLeavesTheArrayAndTheItemAsTheyWere) {
  typedef std::vector<std::string> texts;
  struct {
    const char* name;
    texts before;
    bool ordered;
    int (*op)(array<char*, 2>&, char*);
    texts after;
  } cases[] = {
      {"add of the first element", {}, false, [](array<char*, 2>& a, char* i) { return a.add(i); }, {"m"}},
      {"add into full storage", {"a", "b", "c"}, false, [](array<char*, 2>& a, char* i) { return a.add(i); },
       {"a", "b", "c", "m"}},
      {"ordered add into full storage", {"a", "b", "z"}, true,
       [](array<char*, 2>& a, char* i) { return a.add(i); }, {"a", "b", "m", "z"}},
      {"insert at the front of full storage", {"a", "b", "c"}, false,
       [](array<char*, 2>& a, char* i) { return a.insert(0, i); }, {"m", "a", "b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli_test::alloc_sweep_stats stats = cli_test::alloc_sweep<grow_state>(
        [&](grow_state& st) {
          if (c.ordered) st.a.set_compare([](char* x, char* y) { return strcmp(x, y); });
          for (const std::string& w : c.before) ASSERT_EQ(st.a.add(st.a.strdup(w.c_str())), 1);
          st.item = st.a.strdup("m");
          st.data = st.a.data();
          st.capacity = st.a.capacity();
          cli_test::clear_log();
        },
        [&](grow_state& st) { return c.op(st.a, st.item); },
        [&](grow_state& st, int added, const cli_test::alloc_fault& f) {
          const bool logged = cli_test::logged_starting("<<%CLI-4-WARN_OUT_OF_MEMORY>> Out of memory cli_array:");
          if (added == 1) {
            st.item = nullptr;
            EXPECT_FALSE(logged);
            EXPECT_LT(st.a.count(), st.a.capacity()) << "one slot is always free";
            return words(st.a) == c.after;
          }
          EXPECT_FALSE(f.none());
          EXPECT_EQ(added, 0);
          EXPECT_EQ(words(st.a), c.before);
          EXPECT_EQ(st.a.data(), st.data);
          EXPECT_EQ(st.a.capacity(), st.capacity);
          EXPECT_TRUE(logged);
          return true;
        });
    cli_test::alloc_sweep_record(std::string("array::") + c.name, stats);
  }
}

}  // namespace
