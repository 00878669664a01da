// Shared segments of the library: the open, create and close calls and their messages, fixed data, used
// memory, the excess-allocation check, and structures shared by two processes.
#include "cli_common/cli_smalloc.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "cli_common/cli_array.h"
#include "cli_common/cli_malloc.h"
#include "cli_common/cli_string.h"
#include "cli_common/cli_string_array.h"
#include "platform/sm/sm.h"
#include "tests/unit/support/alloc_sweep.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/process.h"

namespace {

std::vector<std::string> g_syslog;
void keep_line(int priority, const char* text) {
  EXPECT_EQ(priority, LOG_CRIT);
  g_syslog.push_back(text);
}

// A private namespace (so that the default segment name is private too) and a private segment name.
class Smalloc : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv(SM_NAMESPACE_SETTING, cli_test::unique_name("cst").c_str(), 1);
    name_ = cli_test::unique_name("/cli/seg");
    g_syslog.clear();
    cli_smalloc_set_syslog(keep_line);
    cli_test::clear_traces();
  }
  void TearDown() override {
    g_clis_debug_memory = 0;
    syslog_excess_malloc();
    cli_smalloc_close();
    sm_info_g = nullptr;
    sm_unlink(name_.c_str());
    sm_unlink(CLI_SM_DEFAULT_NAME);
    cli_smalloc_set_syslog(nullptr);
    unsetenv(SM_NAMESPACE_SETTING);
  }
  std::string name_;
};

TEST_F(Smalloc, WithoutSegmentFiguresAreEmpty) {
  EXPECT_EQ(cli_get_segment(), nullptr);
  EXPECT_EQ(cli_get_used_memory(), -1);
  cli_set_fixed_data(77);
  EXPECT_EQ(cli_get_fixed_data(), 0u);
  EXPECT_EQ(cli_smalloc_close(), 0);
  EXPECT_EQ(cli_smalloc_close_nondefault("x"), 0);
  EXPECT_EQ(cli_smalloc_close_nosmm(1), 0);
  EXPECT_TRUE(cli_test::traces().empty());
  EXPECT_EQ(cli_smalloc_open_nondefault(nullptr, 2), 0);
  EXPECT_EQ(cli_smalloc_create_nondefault(nullptr, 2, 4096, 0), 0);
}

TEST_F(Smalloc, EveryVariantCreatesReopensAndCloses) {
  struct variant {
    const char* what;
    int (*create)(const std::string& name);
    int (*open)(const std::string& name);
    int (*close)(const std::string& name);
    bool managed;
    bool default_name;
  };
  const variant variants[] = {
      {"default", [](const std::string&) { return cli_smalloc_create(2, 65536, 3); },
       [](const std::string&) { return cli_smalloc_open(2); }, [](const std::string&) { return cli_smalloc_close(); },
       true, true},
      {"named", [](const std::string& n) { return cli_smalloc_create_nondefault(n.c_str(), 2, 65536, 3); },
       [](const std::string& n) { return cli_smalloc_open_nondefault(n.c_str(), 2); },
       [](const std::string& n) { return cli_smalloc_close_nondefault(n.c_str()); }, true, false},
      {"nosmm", [](const std::string&) { return cli_smalloc_create_nosmm(2, 65536, 3, 0); },
       [](const std::string&) { return cli_smalloc_open_nosmm(2, 0); },
       [](const std::string&) { return cli_smalloc_close_nosmm(0); }, false, true},
      {"nosmm option 1", [](const std::string&) { return cli_smalloc_create_nosmm(2, 65536, 3, 1); },
       [](const std::string&) { return cli_smalloc_open_nosmm(2, 1); },
       [](const std::string&) { return cli_smalloc_close_nosmm(1); }, false, true},
  };
  for (const variant& v : variants) {
    SCOPED_TRACE(v.what);
    const std::string name = v.default_name ? CLI_SM_DEFAULT_NAME : name_;
    ASSERT_EQ(v.create(name), 1);
    ASSERT_NE(cli_get_segment(), nullptr);
    EXPECT_EQ(cli_get_segment(), sm_info_g);
    EXPECT_EQ(sm_pass(sm_info_g), 3u);
    if (v.managed) {
      EXPECT_STREQ(sm_segment_name(sm_info_g), name.c_str());
    } else {
      EXPECT_EQ(sm_segment_name(sm_info_g), nullptr);
    }
    cli_set_fixed_data(0xCAFEu);
    EXPECT_EQ(v.close(name), 1);
    EXPECT_EQ(cli_get_segment(), nullptr);
    ASSERT_EQ(v.open(name), 1);
    EXPECT_EQ(cli_get_fixed_data(), 0xCAFEu);
    EXPECT_EQ(v.close(name), 1);
    EXPECT_EQ(sm_unlink(name.c_str()), 0);
  }
  EXPECT_TRUE(g_syslog.empty());
  EXPECT_TRUE(cli_test::traces().empty());
}

TEST_F(Smalloc, FailedOpenIsLoggedAndTraced) {
  EXPECT_EQ(cli_smalloc_open(2), 0);
  EXPECT_EQ(g_syslog, std::vector<std::string>{"Status of sm_open is 2\n"});  // ENOENT
  EXPECT_TRUE(cli_test::traced("sys: Error openning cli shared segment /rsw/shm/cli"));
  // The other open variants trace only.
  g_syslog.clear();
  cli_test::clear_traces();
  EXPECT_EQ(cli_smalloc_open_nondefault(name_.c_str(), 2), 0);
  EXPECT_EQ(cli_smalloc_open_nosmm(2, 1), 0);
  EXPECT_TRUE(g_syslog.empty());
  EXPECT_EQ(cli_test::traces(), (std::vector<std::string>{"sys: Error openning cli shared segment " + name_,
                                                           "sys: Error openning cli shared segment /rsw/shm/cli"}));
  EXPECT_EQ(cli_get_segment(), nullptr);
}

TEST_F(Smalloc, FailedCreateTracesAndPrintsTheErrorText) {
  int r = -1;
  std::string printed =
      cli_test::stderr_of([&] { r = cli_smalloc_create_nondefault(name_.c_str(), 2, 0, 0); });  // no size
  EXPECT_EQ(r, 0);
  EXPECT_EQ(printed, std::string("cli_share_segment: ") + strerror(EINVAL) + "\n");
  EXPECT_TRUE(cli_test::traced("sys: Error openning cli shared segment " + name_));
  EXPECT_EQ(cli_get_segment(), nullptr);
}

TEST_F(Smalloc, SecondAttachmentIsRefusedAndTheFirstKept) {
  ASSERT_EQ(cli_smalloc_create_nondefault(name_.c_str(), 2, 65536, 0), 1);
  void* first = sm_info_g;
  cli_test::stderr_of([] { EXPECT_EQ(cli_smalloc_create(2, 65536, 0), 0); });
  EXPECT_EQ(cli_smalloc_open(2), 0);
  EXPECT_EQ(g_syslog, std::vector<std::string>{"Status of sm_open is 17\n"});  // EEXIST
  EXPECT_EQ(sm_info_g, first);
  EXPECT_EQ(sm_check(first), 0);
}

TEST_F(Smalloc, FailingCloseLeavesTheSegmentAttached) {
  ASSERT_EQ(cli_smalloc_create_nondefault(name_.c_str(), 2, 65536, 0), 1);
  void* real = sm_info_g;
  int not_a_segment = 0;
  sm_info_g = &not_a_segment;
  EXPECT_EQ(cli_smalloc_close_nondefault(name_.c_str()), 0);
  EXPECT_EQ(cli_smalloc_close(), 0);
  EXPECT_EQ(sm_info_g, &not_a_segment);
  EXPECT_EQ(cli_test::traces(), (std::vector<std::string>{"sys: Error closing cli shared segment " + name_,
                                                           "sys: Error closing cli shared segment /rsw/shm/cli"}));
  sm_info_g = real;
  EXPECT_EQ(cli_smalloc_close(), 1);
}

TEST_F(Smalloc, FixedDataAndUsedMemoryComeFromTheHeader) {
  ASSERT_EQ(cli_smalloc_create_nondefault(name_.c_str(), 2, 65536, 0), 1);
  sm_usage_t u;
  ASSERT_EQ(sm_usage(sm_info_g, &u), 0);
  EXPECT_EQ(cli_get_used_memory(), (int)(u.used + u.additional));
  const int empty = cli_get_used_memory();
  void* block = cli_malloc(CLI_MALLOC_SHARED, 1000, CLI_MTRACK_ANY);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(cli_get_used_memory(), empty + 1000);
  cli_free(CLI_MALLOC_SHARED, block);
  EXPECT_EQ(cli_get_used_memory(), empty);

  cli_set_fixed_data(0xFFFFFFFFu);
  EXPECT_EQ(cli_get_fixed_data(), 0xFFFFFFFFu);
  // Read-only access sees the word and cannot change it.
  ASSERT_EQ(cli_smalloc_close(), 1);
  ASSERT_EQ(cli_smalloc_open_nondefault(name_.c_str(), 1), 1);
  cli_set_fixed_data(5);
  EXPECT_EQ(cli_get_fixed_data(), 0xFFFFFFFFu);
  EXPECT_EQ(cli_malloc(CLI_MALLOC_SHARED, 10, CLI_MTRACK_ANY), nullptr);
}

// Allocates from a shared object here, so that the recorded caller lies in this function.
__attribute__((noinline)) void* allocate_here(const malloc_c* o) {
  void* block = o->malloc(8, CLI_MTRACK_ANY);
  __asm__ volatile("" ::: "memory");  // no tail call: the return address stays in this function
  return block;
}

bool inside(const void* address, void* (*function)(const malloc_c*)) {
  auto a = reinterpret_cast<uintptr_t>(address), f = reinterpret_cast<uintptr_t>(function);
  return a > f && a < f + 512;
}

TEST_F(Smalloc, ExcessCheckWatchesOneBlockAndReportsWhatIsLeft) {
  ASSERT_EQ(cli_smalloc_create_nondefault(name_.c_str(), 2, 65536, 0), 1);
  auto* owner = new (CLI_MALLOC_SHARED, CLI_MTRACK_ANY) array<char*, 0>;
  ASSERT_NE(owner, nullptr);
  void* unrecorded = owner->malloc(16, CLI_MTRACK_ANY);  // before the check is on
  g_clis_debug_memory = 1;

  void* watched = allocate_here(owner);
  ASSERT_NE(watched, nullptr);
  EXPECT_EQ(cli_em_list[0].address, watched);
  EXPECT_EQ(cli_em_list[0].size, 8u);
  EXPECT_TRUE(inside(cli_em_frames[0], allocate_here)) << cli_em_frames[0];
  EXPECT_EQ(cli_em_hist_idx, 0);
  void* second = cli_malloc(CLI_MALLOC_SHARED, 8, CLI_MTRACK_ANY);
  EXPECT_EQ(g_syslog, std::vector<std::string>{"too many outstanding mallocs to hold\n"});
  EXPECT_EQ(cli_em_malloc_count, 2);
  EXPECT_EQ(cli_em_list[0].address, watched);

  // Heap blocks never pass the check; the watched block's resize moves the record.
  cli_free(CLI_MALLOC_HEAP, cli_malloc(CLI_MALLOC_HEAP, 8, CLI_MTRACK_ANY));
  void* moved = owner->realloc(watched, 3000);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(cli_em_list[0].address, moved);
  EXPECT_EQ(cli_em_list[0].size, 3000u);
  EXPECT_EQ(cli_em_free_count, 1);
  EXPECT_EQ(cli_em_malloc_count, 3);

  // A resize that fails leaves the record alone.
  EXPECT_EQ(owner->realloc(moved, 1u << 20), nullptr);
  EXPECT_EQ(cli_em_list[0].address, moved);

  // Releasing blocks that are not watched: one unmatched free each, with the releasing caller.
  g_syslog.clear();
  owner->free(unrecorded);
  cli_free(CLI_MALLOC_SHARED, second);
  EXPECT_EQ(cli_em_unmatched_frees, 2);
  ASSERT_EQ(g_syslog.size(), 2u);
  char expected[64];
  snprintf(expected, sizeof expected, "excess free %lx : Backtrace: ", (unsigned long)(uintptr_t)unrecorded);
  EXPECT_EQ(g_syslog[0].rfind(expected, 0), 0u) << g_syslog[0];

  // The report names the block still watched, then the unmatched frees, and clears everything.
  g_syslog.clear();
  syslog_excess_malloc();
  char leak[128];
  snprintf(leak, sizeof leak, "excess malloc %lx: Backtrace: %p", (unsigned long)(uintptr_t)moved, cli_em_frames[0]);
  ASSERT_EQ(g_syslog.size(), 2u);
  EXPECT_EQ(g_syslog[0].rfind(std::string(leak).substr(0, 30), 0), 0u) << g_syslog[0];
  EXPECT_EQ(g_syslog[1], "*** unmatched frees 2\n");
  EXPECT_EQ(cli_em_list[0].address, nullptr);
  EXPECT_EQ(cli_em_unmatched_frees, 0);
  EXPECT_EQ(cli_em_malloc_count, 0);
  EXPECT_EQ(cli_em_free_count, 0);

  // The watched block released after the report is one unmatched free; a report with nothing left is silent.
  g_syslog.clear();
  owner->free(moved);
  EXPECT_EQ(cli_em_unmatched_frees, 1);
  g_clis_debug_memory = 0;
  delete owner;
  g_syslog.clear();
  syslog_excess_malloc();
  EXPECT_EQ(g_syslog, std::vector<std::string>{"*** unmatched frees 1\n"});
  g_syslog.clear();
  syslog_excess_malloc();
  EXPECT_TRUE(g_syslog.empty());
}

TEST_F(Smalloc, MatchedFreeStopsWatching) {
  ASSERT_EQ(cli_smalloc_create_nondefault(name_.c_str(), 2, 65536, 0), 1);
  g_clis_debug_memory = 1;
  auto* text = new (CLI_MALLOC_SHARED, CLI_MTRACK_STRING) string_c("watched");  // the object is the block
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(cli_em_list[0].address, static_cast<void*>(text));
  delete text;  // its text block was not watched: one unmatched free, then the object matches
  EXPECT_EQ(cli_em_list[0].address, nullptr);
  EXPECT_EQ(cli_em_free_count, 1);
  EXPECT_EQ(cli_em_malloc_count, 2);
  EXPECT_EQ(cli_em_unmatched_frees, 1);
}

// The structures of the peer program: a directory array whose offset is the fixed-data word, holding an
// array of names and a string.
TEST_F(Smalloc, SecondProcessReadsAndExtendsStructuresInTheSegment) {
  ASSERT_EQ(cli_smalloc_create_nondefault(name_.c_str(), 2, 1 << 20, 0), 1);
  sm_usage_t empty;
  ASSERT_EQ(sm_usage(sm_info_g, &empty), 0);

  auto* directory = new (CLI_MALLOC_SHARED, CLI_MTRACK_ARRAY) array<void*, 0>;
  auto* names = new (CLI_MALLOC_SHARED, CLI_MTRACK_ARRAY) array<char*, 2>;
  auto* text = new (CLI_MALLOC_SHARED, CLI_MTRACK_STRING) string_c("shared");
  ASSERT_TRUE(directory && names && text);
  ASSERT_EQ(names->add(names->strdup("alpha")), 1);
  ASSERT_EQ(names->add(names->strdup("beta")), 1);
  ASSERT_EQ(directory->add(names), 1);
  ASSERT_EQ(directory->add(text), 1);
  ASSERT_TRUE(cli_in_segment(names->data()) && cli_in_segment((*names)[0]) && cli_in_segment(text->c_str()));
  cli_set_fixed_data((unsigned)(reinterpret_cast<char*>(directory) - static_cast<char*>(sm_info_g)));
  const unsigned capacity = names->capacity();

  ASSERT_EQ(cli_test::run_helper("cli_segment_peer", {"extend", name_}), 0);

  ASSERT_EQ(names->count(), 10u);
  EXPECT_GT(names->capacity(), capacity);  // the peer grew the storage
  EXPECT_TRUE(cli_in_segment(names->data()));
  const char* expected[] = {"alpha", "beta", "gamma", "name3", "name4", "name5", "name6", "name7", "name8", "name9"};
  for (unsigned i = 0; i < 10; ++i) {
    EXPECT_STREQ((*names)[i], expected[i]);
    EXPECT_TRUE(cli_in_segment((*names)[i]));
  }
  EXPECT_STREQ(text->c_str(), "shared and extended");
  EXPECT_TRUE(cli_in_segment(text->c_str()));

  // Everything goes back: nothing of either process is left in the segment.
  delete names;
  delete text;
  delete directory;
  sm_usage_t after;
  ASSERT_EQ(sm_usage(sm_info_g, &after), 0);
  EXPECT_EQ(after.blocks, empty.blocks);
  EXPECT_EQ(after.used, empty.used);
  EXPECT_EQ(sm_check(sm_info_g), 0);
}

TEST_F(Smalloc, FullSegmentLeavesSharedStructuresAsTheyWere) {
  ASSERT_EQ(cli_smalloc_create_nondefault(name_.c_str(), 2, 8192, 0), 1);
  auto* names = new (CLI_MALLOC_SHARED, CLI_MTRACK_ARRAY) array<char*, 2>;
  ASSERT_NE(names, nullptr);
  // Fill the segment with names until an add fails: the array keeps what it had, and the name that could
  // not be stored is still the caller's.
  unsigned stored = 0;
  for (;;) {
    char* name = names->strdup("a name of some length to fill the segment");
    if (name == nullptr) break;
    if (names->add(name) == 0) {
      EXPECT_EQ(names->count(), stored);
      names->free(name);
      break;
    }
    ++stored;
  }
  EXPECT_GT(stored, 10u);
  EXPECT_EQ(names->count(), stored);
  for (unsigned i = 0; i < stored; ++i) ASSERT_STREQ((*names)[i], "a name of some length to fill the segment");
  delete names;
  sm_usage_t u;
  ASSERT_EQ(sm_usage(sm_info_g, &u), 0);
  EXPECT_EQ(u.blocks, 0u);
  EXPECT_EQ(sm_check(sm_info_g), 0);
}

// ---- allocation failures in the segment ----

// The segment calls take nothing through the library's allocation layer: with every allocation failing, they
// still attach and detach (a process short of heap can still reach the segment), and there is nothing in them
// for a sweep to fail.
TEST_F(Smalloc, SegmentCallsPassNoAllocationPoint) {
  cli_alloc_fault_arm(1, true);
  EXPECT_EQ(cli_smalloc_create_nondefault(name_.c_str(), 2, 65536, 0), 1);
  EXPECT_EQ(cli_smalloc_close_nondefault(name_.c_str()), 1);
  EXPECT_EQ(cli_smalloc_open_nondefault(name_.c_str(), 2), 1);
  cli_set_fixed_data(3);
  EXPECT_EQ(cli_get_fixed_data(), 3u);
  EXPECT_GT(cli_get_used_memory(), 0);
  EXPECT_EQ(cli_smalloc_close(), 1);
  EXPECT_EQ(cli_alloc_fault_seen(), 0u);
  cli_alloc_fault_disarm();
}

uint32_t segment_blocks() {
  sm_usage_t u{};
  EXPECT_EQ(sm_usage(sm_info_g, &u), 0);
  return u.blocks;
}

// Structures that live in the segment: their own blocks go there too.
struct shared_things : malloc_c {
  string_array_c names;
  string_c text;
  void* block = nullptr;
  char* copy = nullptr;
  array<char*, 2>* made = nullptr;
  ~shared_things() {
    free(block);
    free(copy);
    delete made;
  }
  // What the structures hold, as text.
  std::string content() const {
    std::string c;
    for (unsigned i = 0; i < names.count(); ++i) c += std::string(names.data()[i]) + ",";
    c += "|" + std::string(text.c_str()) + "|" + (block != nullptr ? static_cast<const char*>(block) : "-");
    c += "|" + std::string(copy != nullptr ? copy : "-") + (made != nullptr ? "|made" : "");
    return c;
  }
  // True when every block the structures use lies in the segment.
  bool all_in_segment() const {
    bool in = cli_in_segment(this) && (names.data() == nullptr || cli_in_segment(names.data()));
    for (unsigned i = 0; i < names.count(); ++i) in = in && cli_in_segment(names.data()[i]);
    for (const void* p : {(const void*)text.str(), (const void*)block, (const void*)copy, (const void*)made}) {
      in = in && (p == nullptr || cli_in_segment(p));
    }
    return in;
  }
};

// Each allocating operation on an object in the segment, with each allocation failing: it completes with every
// new block in the segment, or fails leaving the structures as they were and not one block more in the segment
// (a block lost there is invisible to the leak checker of the process heap). At the end, every block of every
// run has gone back.
TEST_F(Smalloc, FailedAllocationInTheSegmentLeavesNothingBehind) {
  ASSERT_EQ(cli_smalloc_create_nondefault(name_.c_str(), 2, 1 << 20, 0), 1);
  const uint32_t empty = segment_blocks();
  const std::string long_text(300, 't');
  struct {
    const char* name;
    std::function<int(shared_things&)> op;
    std::string after;
  } cases[] = {
      {"operator new of an object in the segment",
       [](shared_things& t) {
         t.made = new (CLI_MALLOC_SHARED, CLI_MTRACK_ARRAY) array<char*, 2>;
         return t.made != nullptr;
       },
       "a,b,c,|text|hello|-|made"},
      {"malloc_c::malloc",
       [](shared_things& t) {
         void* b = t.malloc(100, CLI_MTRACK_NVREC);
         if (b == nullptr) return 0;
         t.free(t.block);
         t.block = b;
         memcpy(b, "fresh", 6);
         return 1;
       },
       "a,b,c,|text|fresh|-"},
      {"malloc_c::realloc",
       [](shared_things& t) {
         void* b = t.realloc(t.block, 5000);
         if (b != nullptr) t.block = b;
         return b != nullptr;
       },
       "a,b,c,|text|hello|-"},
      {"malloc_c::strdup",
       [](shared_things& t) {
         t.copy = t.strdup("copied");
         return t.copy != nullptr;
       },
       "a,b,c,|text|hello|copied"},
      {"string_array_c::add that grows its storage", [](shared_things& t) { return t.names.add("d"); },
       "a,b,c,d,|text|hello|-"},
      {"string_c::operator=",
       [&](shared_things& t) {
         t.text = long_text.c_str();
         return (int)(t.text == long_text.c_str());
       },
       "a,b,c,|" + long_text + "|hello|-"},
      {"string_c::operator+=",
       [](shared_things& t) {
         t.text += " more";
         return (int)(t.text == "text more");
       },
       "a,b,c,|text more|hello|-"},
      {"string_c::format", [](shared_things& t) { return t.text.format("%s-%d", t.text.c_str(), 5); },
       "a,b,c,|text-5|hello|-"},
  };
  struct state {
    shared_things* t = nullptr;
    std::string before;
    uint32_t blocks = 0;
    ~state() { delete t; }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli_test::alloc_sweep_stats stats = cli_test::alloc_sweep<state>(
        [](state& st) {
          st.t = new (CLI_MALLOC_SHARED, CLI_MTRACK_CLIS) shared_things;
          ASSERT_NE(st.t, nullptr);
          for (const char* n : {"a", "b", "c"}) ASSERT_EQ(st.t->names.add(n), 1);  // the storage is full
          st.t->text = "text";
          st.t->block = st.t->malloc(6, CLI_MTRACK_ANY);
          ASSERT_NE(st.t->block, nullptr);
          memcpy(st.t->block, "hello", 6);
          st.before = st.t->content();
          st.blocks = segment_blocks();
        },
        [&](state& st) { return c.op(*st.t); },
        [&](state& st, int result, const cli_test::alloc_fault& f) {
          EXPECT_TRUE(st.t->all_in_segment());
          if (result == 1) return st.t->content() == c.after;
          EXPECT_FALSE(f.none());
          EXPECT_EQ(st.t->content(), st.before);
          EXPECT_EQ(segment_blocks(), st.blocks) << "a block was left in the segment";
          return true;
        });
    cli_test::alloc_sweep_record(std::string("in the segment: ") + c.name, stats);
    EXPECT_EQ(segment_blocks(), empty);
  }
  EXPECT_EQ(sm_check(sm_info_g), 0);
}

// With the excess-allocation check on, only blocks really had are recorded: a failed allocation is not counted,
// and a failed resize leaves the watched block and the counts as they were.
TEST_F(Smalloc, FailedAllocationIsNeverRecordedByTheExcessCheck) {
  ASSERT_EQ(cli_smalloc_create_nondefault(name_.c_str(), 2, 1 << 20, 0), 1);
  struct state {
    array<char*, 0>* owner = nullptr;
    void* watched = nullptr;
    void* got = nullptr;
    ~state() {
      owner->free(watched);
      owner->free(got);
      delete owner;
    }
  };
  struct {
    const char* name;
    bool watching;  // a block is watched before the operation
    void* (*op)(state&);
  } cases[] = {
      {"malloc_c::malloc", false, [](state& st) { return st.owner->malloc(64, CLI_MTRACK_ANY); }},
      {"malloc_c::realloc of the watched block", true,
       [](state& st) {
         void* moved = st.owner->realloc(st.watched, 4000);
         if (moved != nullptr) st.watched = nullptr;
         return moved;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* watched = nullptr;
    int mallocs = 0, frees = 0;
    cli_test::alloc_sweep_stats stats = cli_test::alloc_sweep<state>(
        [&](state& st) {
          g_clis_debug_memory = 0;
          syslog_excess_malloc();
          st.owner = new (CLI_MALLOC_SHARED, CLI_MTRACK_ANY) array<char*, 0>;
          ASSERT_NE(st.owner, nullptr);
          g_clis_debug_memory = 1;
          if (c.watching) st.watched = st.owner->malloc(16, CLI_MTRACK_ANY);
          watched = cli_em_list[0].address;
          mallocs = cli_em_malloc_count;
          frees = cli_em_free_count;
          g_syslog.clear();
        },
        [&](state& st) { st.got = c.op(st); },
        [&](state&, const cli_test::alloc_fault& f) {
          const bool unchanged = cli_em_list[0].address == watched && cli_em_malloc_count == mallocs &&
                                 cli_em_free_count == frees && cli_em_unmatched_frees == 0 && g_syslog.empty();
          if (f.none()) return !unchanged && cli_em_malloc_count == mallocs + 1;
          return unchanged;
        });
    g_clis_debug_memory = 0;
    cli_test::alloc_sweep_record(std::string("excess check: ") + c.name, stats);
  }
}

}  // namespace
