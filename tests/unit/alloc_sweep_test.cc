// Allocation-failure sweeps: an array insertion that must be all or nothing whichever allocation fails, and the
// sweep's own reports (a mishandled failure, a leak) naming the allocation point.
#include "tests/unit/support/alloc_sweep.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "cli_common/cli_array.h"

namespace {

const char* const kWords[] = {"alpha", "beta", "gamma"};

// An owning array of three copied words: count 3 in a capacity of 4, so the next add must grow the storage.
struct full_array {
  array<char*, 2> words;
  char* pending = nullptr;  // the copy being added, the caller's until the array takes it
  ~full_array() { words.free(pending); }
};

bool holds_words(array<char*, 2>& a) {
  for (unsigned i = 0; i < 3; ++i) {
    if (strcmp(a[i], kWords[i]) != 0) return false;
  }
  return true;
}

TEST(AllocSweep, ArrayAddIntoFullStorageIsAllOrNothing) {
  int added = 0, refused = 0;
  cli_test::alloc_sweep_stats stats = cli_test::alloc_sweep<full_array>(
      [](full_array& s) {
        for (const char* w : kWords) ASSERT_EQ(s.words.add(s.words.strdup(w)), 1);
        ASSERT_EQ(s.words.capacity(), 4u);
      },
      [](full_array& s) {
        s.pending = s.words.strdup("delta");
        if (s.pending == nullptr) return -1;
        int r = s.words.add(s.pending);
        if (r == 1) s.pending = nullptr;
        return r;
      },
      [&](full_array& s, int r, const cli_test::alloc_fault& f) {
        if (!holds_words(s.words)) return false;
        if (r == 1) {
          ++added;
          return s.words.count() == 4 && strcmp(s.words[3], "delta") == 0;
        }
        if (f.none()) return false;
        if (r == 0) ++refused;
        return s.words.count() == 3 && s.words.capacity() == 4;
      });
  // The copy and the doubled storage; when doubling fails, the exact-size retry is a third allocation.
  EXPECT_EQ(stats.points, 2u);
  EXPECT_EQ(stats.runs, 5u);
  EXPECT_EQ(stats.failures, 0u);
  // Growth failing once is saved by the retry; failing for good is refused.
  EXPECT_EQ(added, 2);
  EXPECT_EQ(refused, 1);
}

// Three blocks, all released before returning; true when all three were had. A failure of the second block is
// mishandled: it is reported as success.
bool three_blocks() {
  void* b[3];
  bool ok = true;
  for (int i = 0; i < 3; ++i) {
    b[i] = cli_heap_malloc(16);
    if (b[i] == nullptr && i != 1) ok = false;
  }
  for (void* p : b) cli_heap_free(p);
  return ok;
}

std::vector<std::string> failure_messages(const testing::TestPartResultArray& results) {
  std::vector<std::string> out;
  for (int i = 0; i < results.size(); ++i) {
    // ADD_FAILURE's message is "Failed", then the text.
    std::string m = results.GetTestPartResult(i).message();
    if (m.rfind("Failed\n", 0) == 0) m.erase(0, 7);
    out.push_back(m.substr(0, m.find('\n')));
  }
  return out;
}

TEST(AllocSweep, NamesEveryRunWhoseFailureIsMishandled) {
  testing::TestPartResultArray results;
  cli_test::alloc_sweep_stats stats;
  {
    testing::ScopedFakeTestPartResultReporter intercept(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    stats = cli_test::alloc_sweep([] { return three_blocks(); },
                                  [](bool ok, const cli_test::alloc_fault& f) { return ok == f.none(); });
  }
  EXPECT_EQ(failure_messages(results),
            (std::vector<std::string>{"with allocation 2 of 3 failing: the check rejects the run"}));
  EXPECT_EQ(stats.points, 3u);
  EXPECT_EQ(stats.runs, 7u);
  EXPECT_EQ(stats.failures, 1u);
}

TEST(AllocSweep, OperationWithoutAllocationIsAnError) {
  EXPECT_NONFATAL_FAILURE(cli_test::alloc_sweep([] { return 0; }, [](int, const cli_test::alloc_fault&) { return true; }),
                          "makes no allocation");
}

// Blocks the leak checker cannot see a pointer to: their addresses are kept scrambled, so that the test can still
// release them afterwards.
std::vector<uintptr_t> g_hidden_blocks;
const uintptr_t kScramble = 0x5a5a5a5a;

TEST(AllocSweep, ReportsTheFirstRunThatLeaks) {
  if (!cli_test::alloc_sweep_checks_leaks()) GTEST_SKIP() << "this build has no leak checker";
  testing::TestPartResultArray results;
  {
    testing::ScopedFakeTestPartResultReporter intercept(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    // The first block is lost when the second cannot be had.
    cli_test::alloc_sweep(
        [] {
          void* first = cli_heap_malloc(24);
          void* second = cli_heap_malloc(24);
          if (second == nullptr) {
            if (first != nullptr) g_hidden_blocks.push_back((uintptr_t)first ^ kScramble);
            return false;
          }
          cli_heap_free(first);
          cli_heap_free(second);
          return true;
        },
        [](bool, const cli_test::alloc_fault&) { return true; });
  }
  EXPECT_EQ(failure_messages(results), (std::vector<std::string>{"with allocation 2 of 2 failing: the run leaks"}));
  // Both runs with the second allocation failing lost a block; only the first is reported.
  EXPECT_EQ(g_hidden_blocks.size(), 2u);
  for (uintptr_t b : g_hidden_blocks) cli_heap_free((void*)(b ^ kScramble));
}

}  // namespace
