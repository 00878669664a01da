// The platform's shared segments: names, creation and attachment, the fixed mapping, and the block allocator.
#include "platform/sm/sm.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <random>
#include <string>

#include "platform/sm/sm_internal.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/process.h"

namespace {

// Both flags go together: sm_create refuses O_RDWR without O_CREAT with EINVAL. O_EXCL is left
// out, so creating a name that exists attaches to it.
constexpr int kCreate = O_CREAT | O_RDWR;

// A private segment namespace and name per test; the segment is closed and removed at the end.
class Segment : public ::testing::Test {
 protected:
  // The namespace goes in before a name is used, because sm_shm_name puts it at the front of the
  // object name.
  void SetUp() override {
    setenv(SM_NAMESPACE_SETTING, cli_test::unique_name("smt").c_str(), 1);
    name_ = "/test/" + cli_test::unique_name("seg");
  }
  // A test that closes the segment itself must set handle_ to null, since a second sm_close
  // returns EINVAL and would fail the expectation. The unlink comes before unsetenv because the
  // object name depends on the namespace setting.
  void TearDown() override {
    if (handle_ != nullptr) {
      EXPECT_EQ(sm_close(handle_), 0);
    }
    sm_unlink(name_.c_str());
    unsetenv(SM_NAMESPACE_SETTING);
  }
  // Stores the attachment in handle_, so TearDown closes it. The trailing 7 is the value sm_pass
  // later returns.
  int create(unsigned size, int mode = SM_MODE_READ_WRITE) {
    return sm_create(name_.c_str(), size, &handle_, kCreate, 0700, mode, SM_OPT_FIXED | SM_OPT_MANAGED, 0, 7);
  }
  // The figures start at zero, so a failed call is reported here and does not hand indeterminate
  // values to the caller's comparisons.
  sm_usage_t usage() {
    sm_usage_t u{};
    EXPECT_EQ(sm_usage(handle_, &u), 0);
    return u;
  }
  // The flat name already starts with '/', so it is appended to the directory without a separator.
  // The path lets tests stat, damage or chown the object from outside the library.
  std::string object_path() {
    char shm[300];
    EXPECT_EQ(sm_shm_name(name_.c_str(), shm, sizeof shm), 0);
    return std::string("/dev/shm") + shm;
  }

  std::string name_;
  // Null while nothing is attached. The handle is the address of the mapping itself, so it also
  // serves as the base for offsets.
  void* handle_ = nullptr;
};

// A '/' inside the path becomes '.', and other special characters become '_' plus two hex digits:
// '.' is 0x2e and gives "_2e". Since '_' is itself escaped to "_5f", a literal "/a_2eb" cannot
// collide with the result for "/a.b".
TEST(SegmentName, MapsPathsToOneFlatObjectName) {
  // This test has no fixture, and a namespace left in the environment would prefix each expected
  // name.
  unsetenv(SM_NAMESPACE_SETTING);
  struct {
    const char* name;
    const char* shm;
  } cases[] = {
      {"/rsw/shm/cli", "/rsw.shm.cli"},
      {"rsw/shm/cli", "/rsw.shm.cli"},  // the leading '/' is the root either way
      {"/a//b/", "/a..b."},
      {"/a.b", "/a_2eb"},  // a dot never comes from anything but '/'
      {"/x_y", "/x_5fy"},
      {"/../../etc/passwd", "/_2e_2e._2e_2e.etc.passwd"},
      {"/sp ace", "/sp_20ace"},
  };
  for (const auto& c : cases) {
    char out[300];
    ASSERT_EQ(sm_shm_name(c.name, out, sizeof out), 0) << c.name;
    EXPECT_STREQ(out, c.shm) << c.name;
    EXPECT_EQ(strchr(out + 1, '/'), nullptr);
  }
  char out[300];
  EXPECT_EQ(sm_shm_name("/", out, sizeof out), EINVAL);
  EXPECT_EQ(sm_shm_name("", out, sizeof out), EINVAL);
  EXPECT_EQ(sm_shm_name(nullptr, out, sizeof out), EINVAL);
  // The 300 letters with the leading '/' and the terminator need 302 bytes, more than the buffer
  // holds.
  EXPECT_EQ(sm_shm_name(std::string(300, 'a').c_str(), out, sizeof out), ENAMETOOLONG);
  // "/abc" needs five bytes with its terminator, so four is one short; the name is refused, not
  // cut.
  EXPECT_EQ(sm_shm_name("/abc", out, 4), ENAMETOOLONG);

  // The '/' in the namespace is escaped to "_2f" instead of turning into '.', so "t/1" stays one
  // component in front of the path.
  setenv(SM_NAMESPACE_SETTING, "t/1", 1);
  ASSERT_EQ(sm_shm_name("/rsw/shm/cli", out, sizeof out), 0);
  EXPECT_STREQ(out, "/t_2f1.rsw.shm.cli");
  unsetenv(SM_NAMESPACE_SETTING);
}

TEST_F(Segment, CreateMapsOwnerOnlyObjectAtTheFixedAddress) {
  ASSERT_EQ(create(100000), 0);
  ASSERT_NE(handle_, nullptr);
  EXPECT_EQ(sm_in_range(handle_, handle_, 1), 0);
  EXPECT_EQ(strcmp(sm_segment_name(handle_), name_.c_str()), 0);
  EXPECT_EQ(sm_pass(handle_), 7u);
  EXPECT_NE(sm_id(handle_), 0u);

  struct stat st;
  ASSERT_EQ(stat(object_path().c_str(), &st), 0);
  // create() asks for 0700, but the object ends up without the execute bit, and group and others
  // get nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_size % sysconf(_SC_PAGESIZE), 0);

  sm_usage_t u = usage();
  // The reported size is the size of the object after rounding to whole pages, not the 100000
  // asked for. With 4096-byte pages the next multiple is 102400.
  EXPECT_EQ(u.size, (uint32_t)st.st_size);
  EXPECT_EQ(u.used, 0u);
  EXPECT_EQ(u.blocks, 0u);
  EXPECT_GT(u.additional, 0u);
  // The three figures account for the whole mapping. With nothing used, what is not free is
  // overhead counted as additional.
  EXPECT_EQ(u.used + u.free_bytes + u.additional, u.size);

  // The same address cannot take a second segment in this process, and the first stays as it was.
  void* other = nullptr;
  std::string second = name_ + "b";
  EXPECT_EQ(sm_create(second.c_str(), 4096, &other, kCreate, 0700, SM_MODE_READ_WRITE, SM_OPT_FIXED, 0, 0), EEXIST);
  EXPECT_EQ(other, nullptr);
  // Removes the second name whether or not the refused create left an object behind.
  sm_unlink(second.c_str());
  // Attaching the same segment again is refused too: one mapping at the fixed address is the
  // limit, whichever name is asked for.
  EXPECT_EQ(sm_open(name_.c_str(), &other, SM_LAYOUT_VERSION, SM_MODE_READ_WRITE, SM_OPT_FIXED), EEXIST);
  EXPECT_EQ(sm_check(handle_), 0);
}

TEST_F(Segment, ReopenFindsTheSameHeaderAndBlocks) {
  ASSERT_EQ(create(65536), 0);
  // Kept after the close to show that the old handle is refused, and that the next attachment
  // lands on the same address.
  void* first = handle_;
  char* block = static_cast<char*>(sm_malloc(100, handle_));
  ASSERT_NE(block, nullptr);
  // The pointer is used again after the reopen without translation, which works only because the
  // mapping returns to the same address.
  strcpy(block, "kept across attachments");
  ASSERT_EQ(sm_fixed_data_set(handle_, 0xA5A5u), 0);
  uint64_t id = sm_id(handle_);
  ASSERT_EQ(sm_close(handle_), 0);
  handle_ = nullptr;
  EXPECT_EQ(sm_close(first), EINVAL);  // no longer attached

  ASSERT_EQ(sm_open_nosmm(name_.c_str(), &handle_, SM_LAYOUT_VERSION, SM_MODE_READ_WRITE, SM_OPT_FIXED), 0);
  EXPECT_EQ(handle_, first);
  EXPECT_EQ(sm_segment_name(handle_), nullptr);  // not registered with the manager
  EXPECT_EQ(sm_id(handle_), id);
  EXPECT_EQ(sm_fixed_data_get(handle_), 0xA5A5u);
  EXPECT_STREQ(block, "kept across attachments");
  EXPECT_EQ(usage().blocks, 1u);

  // Creating an existing segment attaches it as it is (its size, its blocks).
  ASSERT_EQ(sm_close_nosmm(handle_, 0), 0);
  handle_ = nullptr;
  // The 1 MiB asked for is ignored because the object exists; the size stays at the 65536 bytes of
  // the first creation.
  ASSERT_EQ(create(1 << 20), 0);
  EXPECT_EQ(usage().size, 65536u);
  // This block came from the first attachment and is freed under the third, so the allocator's
  // records must live in the segment and not in the process.
  EXPECT_EQ(sm_free(block, handle_), 0);
  EXPECT_EQ(sm_check(handle_), 0);
}

TEST_F(Segment, OpenAndCreateRefuseBadRequests) {
  void* h = nullptr;
  const char* n = name_.c_str();
  // This has to run before create(), while the name has no object yet. The error comes back both
  // as the result and in errno.
  EXPECT_EQ(sm_open(n, &h, SM_LAYOUT_VERSION, SM_MODE_READ_WRITE, SM_OPT_FIXED), ENOENT);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(sm_open(nullptr, &h, SM_LAYOUT_VERSION, SM_MODE_READ, SM_OPT_FIXED), EINVAL);
  EXPECT_EQ(sm_open(n, nullptr, SM_LAYOUT_VERSION, SM_MODE_READ, SM_OPT_FIXED), EINVAL);
  EXPECT_EQ(sm_open(n, &h, SM_LAYOUT_VERSION, 2, SM_OPT_FIXED), EINVAL);  // write without read
  EXPECT_EQ(sm_open(n, &h, SM_LAYOUT_VERSION, SM_MODE_READ, SM_OPT_MANAGED), EINVAL);  // not fixed
  EXPECT_EQ(sm_create(n, 0, &h, kCreate, 0700, SM_MODE_READ_WRITE, SM_OPT_FIXED, 0, 0), EINVAL);
  EXPECT_EQ(sm_create(n, 4096, &h, O_RDWR, 0700, SM_MODE_READ_WRITE, SM_OPT_FIXED, 0, 0), EINVAL);
  EXPECT_EQ(sm_create(n, 4096, &h, kCreate, 0700, SM_MODE_READ_WRITE, SM_OPT_FIXED, 0x1234, 0), EINVAL);
  // One check covers the refusals above: h started null, and none of them may have stored a
  // handle.
  EXPECT_EQ(h, nullptr);

  ASSERT_EQ(create(4096), 0);
  EXPECT_EQ(sm_create(n, 4096, &h, kCreate | O_EXCL, 0700, SM_MODE_READ_WRITE, SM_OPT_FIXED, 0, 0), EEXIST);
  ASSERT_EQ(sm_close(handle_), 0);
  handle_ = nullptr;
  // A version the caller asks for wrongly is EINVAL. A wrong version stored in the segment is a
  // different error, EPROTONOSUPPORT, in the header cases further down.
  EXPECT_EQ(sm_open(n, &h, SM_LAYOUT_VERSION + 1, SM_MODE_READ_WRITE, SM_OPT_FIXED), EINVAL);

  // A damaged header is refused, never mapped.
  int fd = open(object_path().c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  uint32_t junk = 0x12345678u;
  // Overwrites the first four bytes of the header through the file, after the close, so the next
  // open meets the damage before it has a mapping.
  ASSERT_EQ(pwrite(fd, &junk, sizeof junk, 0), (ssize_t)sizeof junk);
  close(fd);
  EXPECT_EQ(sm_open(n, &h, SM_LAYOUT_VERSION, SM_MODE_READ_WRITE, SM_OPT_FIXED), ENOTRECOVERABLE);
  EXPECT_EQ(h, nullptr);
}

TEST_F(Segment, ObjectOfAnotherUserIsNeverAttached) {
  // Only root can give a file away. Root also passes the kernel's permission checks, so the EACCES
  // expected below has to come from the library comparing owners.
  if (geteuid() != 0) GTEST_SKIP() << "needs to hand the object to another user";
  ASSERT_EQ(create(4096), 0);
  ASSERT_EQ(sm_close(handle_), 0);
  handle_ = nullptr;
  ASSERT_EQ(chown(object_path().c_str(), 65534, 65534), 0);
  void* h = nullptr;
  EXPECT_EQ(sm_open(name_.c_str(), &h, SM_LAYOUT_VERSION, SM_MODE_READ_WRITE, SM_OPT_FIXED), EACCES);
  // Create normally attaches to an object that exists, so it needs the same owner check as open.
  EXPECT_EQ(create(4096), EACCES);
  EXPECT_EQ(h, nullptr);
}

TEST_F(Segment, ReadOnlyAttachmentCannotChangeTheSegment) {
  ASSERT_EQ(create(8192), 0);
  void* block = sm_malloc(10, handle_);
  ASSERT_EQ(sm_fixed_data_set(handle_, 42), 0);
  ASSERT_EQ(sm_close(handle_), 0);
  handle_ = nullptr;
  // The segment returns to the same address, so the block pointer obtained while writable still
  // names the block.
  ASSERT_EQ(sm_open(name_.c_str(), &handle_, SM_LAYOUT_VERSION, SM_MODE_READ, SM_OPT_FIXED | SM_OPT_MANAGED), 0);
  EXPECT_EQ(sm_fixed_data_get(handle_), 42u);
  EXPECT_EQ(sm_fixed_data_set(handle_, 1), EACCES);
  // Cleared so that the EACCES below can only come from this sm_malloc.
  errno = 0;
  EXPECT_EQ(sm_malloc(10, handle_), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(sm_free(block, handle_), EACCES);
  EXPECT_EQ(sm_realloc(block, 100, handle_), nullptr);
  EXPECT_EQ(sm_fixed_data_get(handle_), 42u);
  EXPECT_EQ(sm_check(handle_), 0);
  // The block is still counted, so the refused free and realloc left the records alone.
  EXPECT_EQ(usage().blocks, 1u);
}

TEST_F(Segment, CallsWithAnUnattachedHandleFailCleanly) {
  int local = 0;
  // A readable address that is no attachment: the calls have to tell it from a real handle and
  // answer with their own failure value, which for sm_fixed_data_get is 0.
  void* bogus = &local;
  EXPECT_EQ(sm_malloc(10, nullptr), nullptr);
  EXPECT_EQ(sm_malloc(10, bogus), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(sm_free(&local, bogus), EINVAL);
  EXPECT_EQ(sm_in_range(bogus, &local, 1), EINVAL);
  EXPECT_EQ(sm_fixed_data_get(bogus), 0u);
  EXPECT_EQ(sm_fixed_data_set(bogus, 1), EINVAL);
  EXPECT_EQ(sm_close(bogus), EINVAL);
  sm_usage_t u;
  EXPECT_EQ(sm_usage(bogus, &u), EINVAL);
}

TEST_F(Segment, InRangeCoversExactlyTheMapping) {
  ASSERT_EQ(create(8192), 0);
  char* base = static_cast<char*>(handle_);
  // Taken from the segment and not from the 8192 above, because the size may be rounded up to a
  // page boundary.
  uint32_t size = usage().size;
  int local = 0;
  // The edges are tried from both sides. For a size of 8192, offset 8191 with length 1 ends
  // exactly at the end and passes, while length 2 reaches 8193 and gives ERANGE. A length of 0 at
  // the base passes.
  struct {
    const void* address;
    unsigned length;
    int expected;
  } cases[] = {
      {base, 1, 0},         {base + size - 1, 1, 0}, {base + size - 1, 2, ERANGE}, {base + size, 1, ERANGE},
      {base - 1, 1, ERANGE}, {base, size, 0},         {base, 0, 0},                 {&local, 1, ERANGE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sm_in_range(handle_, c.address, c.length), c.expected) << c.address << " + " << c.length;
  }
}

TEST_F(Segment, AllocatorAlignsReusesAndCoalesces) {
  ASSERT_EQ(create(16384), 0);
  const sm_usage_t empty = usage();
  void* a = sm_malloc(1, handle_);
  void* b = sm_malloc(0, handle_);  // a minimal block, never null for lack of a size
  void* c = sm_malloc(100, handle_);
  ASSERT_TRUE(a && b && c);
  for (void* p : {a, b, c}) {
    // Callers may rely on 16-byte alignment whatever size they ask for, including 0 and 1.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(sm_in_range(handle_, p, sm_block_size(p, handle_)), 0);
  }
  EXPECT_GE(sm_block_size(c, handle_), 100u);
  EXPECT_EQ(usage().blocks, 3u);
  EXPECT_EQ(sm_check(handle_), 0);

  // Freeing the middle then its neighbours leaves one free block again: the whole arena is reusable.
  EXPECT_EQ(sm_free(b, handle_), 0);
  // Freeing a merges it with the free b after it. Freeing c then has free space on both sides and
  // must join with each, or the large request below would not fit.
  EXPECT_EQ(sm_free(a, handle_), 0);
  EXPECT_EQ(sm_check(handle_), 0);
  EXPECT_EQ(sm_free(c, handle_), 0);
  sm_usage_t u = usage();
  EXPECT_EQ(u.used, 0u);
  EXPECT_EQ(u.free_bytes, empty.free_bytes);
  // The free figure includes the block's own 16-byte header, so this request takes the whole arena
  // and the next one, even for a single byte, fails.
  void* all = sm_malloc(empty.free_bytes - 16, handle_);
  EXPECT_NE(all, nullptr);
  EXPECT_EQ(sm_malloc(1, handle_), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(sm_free(all, handle_), 0);
  EXPECT_EQ(sm_check(handle_), 0);
}

TEST_F(Segment, DoubleAndStrayFreesChangeNothing) {
  ASSERT_EQ(create(16384), 0);
  char* a = static_cast<char*>(sm_malloc(64, handle_));
  char* b = static_cast<char*>(sm_malloc(64, handle_));
  ASSERT_TRUE(a && b);
  ASSERT_EQ(sm_free(a, handle_), 0);
  const sm_usage_t before = usage();
  int local = 0;
  EXPECT_EQ(sm_free(a, handle_), EINVAL);      // twice
  // b + 16 lies on the 16-byte grid, so alignment alone does not give it away; b + 1 covers the
  // misaligned case.
  EXPECT_EQ(sm_free(b + 16, handle_), EINVAL);  // inside a block
  EXPECT_EQ(sm_free(b + 1, handle_), EINVAL);
  EXPECT_EQ(sm_free(&local, handle_), EINVAL);  // outside the segment
  EXPECT_EQ(sm_realloc(a, 10, handle_), nullptr);
  // Zero is the answer for a pointer that names no block in use.
  EXPECT_EQ(sm_block_size(a, handle_), 0u);
  sm_usage_t after = usage();
  EXPECT_EQ(after.used, before.used);
  EXPECT_EQ(after.blocks, before.blocks);
  EXPECT_EQ(sm_check(handle_), 0);
  // As with the C library's free, null is accepted and does nothing.
  EXPECT_EQ(sm_free(nullptr, handle_), 0);
}

TEST_F(Segment, ReallocKeepsContentInPlaceOrMoved) {
  ASSERT_EQ(create(65536), 0);
  char* a = static_cast<char*>(sm_realloc(nullptr, 40, handle_));  // a null block allocates
  ASSERT_NE(a, nullptr);
  memset(a, 'x', 40);
  // Growing into the free space that follows stays in place.
  char* grown = static_cast<char*>(sm_realloc(a, 400, handle_));
  // a is the only block so far, so the space right after it is free and can be absorbed.
  EXPECT_EQ(grown, a);
  // A neighbour in the way makes it move, with the content.
  char* fence = static_cast<char*>(sm_malloc(16, handle_));
  char* moved = static_cast<char*>(sm_realloc(grown, 4000, handle_));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, grown);
  // Only the first 40 bytes were ever written; the rest of the 400 has no defined content to
  // compare.
  EXPECT_EQ(std::string(moved, 40), std::string(40, 'x'));
  // Shrinking stays in place and gives the tail back; size 0 keeps a block.
  char* shrunk = static_cast<char*>(sm_realloc(moved, 0, handle_));
  EXPECT_EQ(shrunk, moved);
  // Even at size 0 the block keeps a payload, so its first byte stays readable and unchanged.
  EXPECT_EQ(shrunk[0], 'x');
  EXPECT_EQ(sm_check(handle_), 0);
  // A resize that cannot be had leaves the block as it was.
  EXPECT_EQ(sm_realloc(shrunk, 1u << 20, handle_), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(shrunk[0], 'x');
  EXPECT_EQ(sm_free(shrunk, handle_), 0);
  EXPECT_EQ(sm_free(fence, handle_), 0);
  EXPECT_EQ(usage().used, 0u);
  EXPECT_EQ(sm_check(handle_), 0);
}

TEST_F(Segment, RandomWorkloadKeepsEveryBlockIntact) {
  ASSERT_EQ(create(1 << 20), 0);
  // The fixed seed repeats the same sequence in each run, so the step number in a failure message
  // is enough to find it again.
  std::mt19937 rng(12345);
  std::map<unsigned char*, std::pair<unsigned, unsigned char>> live;  // block -> size, fill byte
  for (int step = 0; step < 4000; ++step) {
    // 0 allocates, 1 frees and 2 resizes. With no live block the step allocates whatever was
    // drawn, which also keeps the modulo by live.size() from dividing by zero.
    unsigned op = rng() % 3;
    if (op == 0 || live.empty()) {
      unsigned size = rng() % 3000;
      auto* p = static_cast<unsigned char*>(sm_malloc(size, handle_));
      // A full segment is a normal outcome here, not a failure.
      if (p == nullptr) continue;
      unsigned char fill = (unsigned char)rng();
      memset(p, fill, size);
      live[p] = {size, fill};
    } else {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      // Copies the pair instead of referring to it, because the map entry is erased before p and
      // info are used for the last time.
      auto [p, info] = *it;
      // A byte that differs means another block's write or the allocator's own records reached
      // into this one.
      for (unsigned i = 0; i < info.first; ++i) ASSERT_EQ(p[i], info.second) << "step " << step;
      live.erase(it);
      if (op == 1) {
        ASSERT_EQ(sm_free(p, handle_), 0);
      } else {
        unsigned size = rng() % 5000;
        auto* q = static_cast<unsigned char*>(sm_realloc(p, size, handle_));
        if (q == nullptr) {
          // A failed resize leaves the old block allocated, so it goes back in the map with its
          // old size and fill.
          live[p] = info;
          continue;
        }
        // Only the part common to both sizes must survive: going from 1200 to 300 checks 300
        // bytes, going from 300 to 1200 also checks 300.
        unsigned keep = std::min(size, info.first);
        for (unsigned i = 0; i < keep; ++i) ASSERT_EQ(q[i], info.second) << "step " << step;
        // Fills the grown part too, so the next visit can compare the whole new size against one
        // byte.
        memset(q, info.second, size);
        live[q] = {size, info.second};
      }
    }
    if (step % 500 == 0) {
      ASSERT_EQ(sm_check(handle_), 0) << "step " << step;
    }
  }
  // The allocator's count must match the model kept outside the segment; a lost or doubly counted
  // block shows here.
  EXPECT_EQ(usage().blocks, live.size());
  for (auto& [p, info] : live) ASSERT_EQ(sm_free(p, handle_), 0);
  EXPECT_EQ(usage().used, 0u);
  EXPECT_EQ(sm_check(handle_), 0);
}

// True when the system keeps the robust-lock list of a thread (some user-mode emulators do not, and a lock
// left by a dead holder then stays taken).
TEST_F(Segment, LockLeftByADeadProcessIsTakenOver) {
  // With robust-lock lists the kernel hands the lock over; without them (qemu-user) the next locker finds the
  // holder's thread gone and takes the lock over itself.
  ASSERT_EQ(create(65536), 0);
  // Allocated before the peer runs, to show that taking over the lock keeps existing blocks.
  void* kept = sm_malloc(100, handle_);
  ASSERT_NE(kept, nullptr);
  // The peer attaches, takes the allocator lock and exits holding it.
  ASSERT_EQ(cli_test::run_helper("cli_segment_peer", {"lock-and-exit", name_}), 0);
  void* next = sm_malloc(100, handle_);
  EXPECT_NE(next, nullptr);
  EXPECT_EQ(sm_check(handle_), 0);
  // kept and next, and nothing more: the takeover neither lost nor invented a block.
  EXPECT_EQ(usage().blocks, 2u);
  EXPECT_EQ(sm_free(kept, handle_), 0);
  EXPECT_EQ(sm_free(next, handle_), 0);
}

// ---- Corrupt segments ----

using sm_layout::block_header;
using sm_layout::free_links;
using sm_layout::sm_header;

// A segment with blocks a and c in use, the freed block b between them and the free rest: a chain of four
// blocks and a free list of two, to damage one field at a time. Every case starts from a fresh segment.
class Corrupt : public Segment {
 protected:
  void SetUp() override {
    Segment::SetUp();
    build();
  }

  // The first call uses the name from Segment::SetUp. Later calls discard the damaged object and
  // pick a new name, so no damage carries over. The result of the close is not checked, and
  // handle_ may already be null if the case closed the segment.
  void build() {
    if (built_) {
      if (handle_ != nullptr) sm_close(handle_);
      handle_ = nullptr;
      sm_unlink(name_.c_str());
      name_ = "/test/" + cli_test::unique_name("seg");
    }
    built_ = true;
    ASSERT_EQ(create(1 << 20), 0);
    a_ = sm_malloc(100, handle_);
    b_ = sm_malloc(200, handle_);
    c_ = sm_malloc(300, handle_);
    ASSERT_TRUE(a_ && b_ && c_);
    // The neighbours a and c are in use, so b cannot merge with anything and stays a separate
    // entry in the free list.
    ASSERT_EQ(sm_free(b_, handle_), 0);
    ASSERT_EQ(sm_check(handle_), 0);
  }

  sm_header* header() { return static_cast<sm_header*>(handle_); }
  // Turns a payload pointer into the offset of its block header, which sits 16 bytes before it: a
  // payload 1040 bytes into the segment gives 1024. The free-list fields hold offsets of this
  // kind.
  uint32_t offset_of(void* p) { return (uint32_t)(static_cast<char*>(p) - static_cast<char*>(handle_)) - 16; }
  block_header* block_of(void* p) { return reinterpret_cast<block_header*>(static_cast<char*>(p) - 16); }
  // The links occupy the payload of a freed block, so this is meaningful for b_; on a block in use
  // it would overlay the user's data.
  free_links* links_of(void* p) { return static_cast<free_links*>(p); }

  // Every call on the segment: each must come back, failing or not, without a crash or a hang.
  void exercise() {
    // The sizes run from one that the freed b could hold to one that needs most of the 1 MiB, so
    // the search meets both free blocks.
    for (unsigned size : {64u, 200u, 5000u, 900000u}) {
      void* p = sm_malloc(size, handle_);
      if (p != nullptr) sm_free(p, handle_);
    }
    sm_block_size(c_, handle_);
    void* moved = sm_realloc(c_, 4000, handle_);
    // A resize that moved has given up the old block, so the free below must use the new address.
    // Afterwards a_ and c_ may be stale until the next build().
    if (moved != nullptr) c_ = moved;
    sm_free(a_, handle_);
    sm_free(c_, handle_);
    sm_usage_t u;
    sm_usage(handle_, &u);
    sm_check(handle_);
  }

  // Writes `value` (its own width) at `offset` of the closed segment's object.
  template <typename T>
  void write_closed(size_t offset, T value) {
    // Leaves the segment closed with handle_ null, so build() does not close it twice and the next
    // open reads the damaged header afresh.
    ASSERT_EQ(sm_close(handle_), 0);
    handle_ = nullptr;
    int fd = open(object_path().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, &value, sizeof value, (off_t)offset), (ssize_t)sizeof value);
    close(fd);
  }

  // The lock word as a holder `tid` would leave it.
  void hold_lock_as(pid_t tid) {
    // Writes the fields glibc uses: a robust mutex keeps the holder's thread id in the lock word
    // itself, while a plain one keeps 1 there and the id in the owner field.
    if (header()->robust != 0) {
      header()->lock.__data.__lock = tid;
    } else {
      header()->lock.__data.__lock = 1;
      header()->lock.__data.__owner = tid;
    }
  }

  // Tells the first build(), which has nothing to discard, from the later ones.
  bool built_ = false;
  void* a_ = nullptr;
  void* b_ = nullptr;
  void* c_ = nullptr;
};

TEST_F(Corrupt, OpenRefusesEachHeaderFieldThatCannotBeRight) {
  // Read once, before the first case closes the segment. The values stay right for later cases
  // because build() repeats the same allocations in a segment of the same size.
  const uint32_t size = header()->size;
  const uint32_t begin = header()->arena_begin;
  const uint64_t base = header()->base;
  // Past b's 16-byte header and 32 bytes into its 200-byte payload: on the 16-byte grid but not
  // the start of a block. Adding 8 takes it off the grid.
  const uint32_t inside_b = offset_of(b_) + 48;
  struct {
    const char* what;
    std::function<void()> damage;
    int err;
  } cases[] = {
      {"magic", [&] { write_closed<uint32_t>(offsetof(sm_header, magic), 0x12345678u); }, ENOTRECOVERABLE},
      {"magic of the other byte order", [&] { write_closed<uint32_t>(offsetof(sm_header, magic), 0x4D534C43u); },
       EPROTONOSUPPORT},
      {"layout version", [&] { write_closed<uint16_t>(offsetof(sm_header, version), 9); }, EPROTONOSUPPORT},
      {"word size", [&] { write_closed<uint8_t>(offsetof(sm_header, word_size), 3); }, EPROTONOSUPPORT},
      {"damage flag", [&] { write_closed<uint8_t>(offsetof(sm_header, damaged), 7); }, ENOTRECOVERABLE},
      {"size", [&] { write_closed<uint32_t>(offsetof(sm_header, size), size / 2); }, ENOTRECOVERABLE},
      {"arena start", [&] { write_closed<uint32_t>(offsetof(sm_header, arena_begin), 0); }, ENOTRECOVERABLE},
      {"arena end", [&] { write_closed<uint32_t>(offsetof(sm_header, arena_end), 0xfffffff0u); }, ENOTRECOVERABLE},
      {"used figure", [&] { write_closed<uint32_t>(offsetof(sm_header, used), 0xfffffff0u); }, ENOTRECOVERABLE},
      {"additional figure", [&] { write_closed<uint32_t>(offsetof(sm_header, additional), begin + 16); },
       ENOTRECOVERABLE},
      {"free figure", [&] { write_closed<uint32_t>(offsetof(sm_header, free_bytes), size); }, ENOTRECOVERABLE},
      {"block count", [&] { write_closed<uint32_t>(offsetof(sm_header, blocks), 0xffffffffu); }, ENOTRECOVERABLE},
      {"free-list head out of range", [&] { write_closed<uint32_t>(offsetof(sm_header, free_head), 0xfffffff0u); },
       ENOTRECOVERABLE},
      {"free-list head off the 16-byte grid",
       [&] { write_closed<uint32_t>(offsetof(sm_header, free_head), inside_b + 8); }, ENOTRECOVERABLE},
      {"lock robustness word", [&] { write_closed<uint32_t>(offsetof(sm_header, robust), 5); }, ENOTRECOVERABLE},
      {"lock kind",
       [&] {
         write_closed<int>(offsetof(sm_header, lock) + offsetof(pthread_mutex_t, __data.__kind), 0x7777);
       },
       ENOTRECOVERABLE},
      {"base address", [&] { write_closed<uint64_t>(offsetof(sm_header, base), base + 8); }, ENOTRECOVERABLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    // Emptied for each case, so a message from the case before cannot satisfy the check below.
    cli_test::clear_log();
    void* h = nullptr;
    EXPECT_EQ(sm_open(name_.c_str(), &h, SM_LAYOUT_VERSION, SM_MODE_READ_WRITE, SM_OPT_FIXED), c.err);
    EXPECT_EQ(h, nullptr);
    // Only damage has to be logged; a segment of a foreign layout or byte order is refused with
    // its error alone as far as this test asks.
    if (c.err == ENOTRECOVERABLE) {
      EXPECT_TRUE(cli_test::logged_starting("sm: segment " + name_ + ": ")) << c.what;
    }
    // The target is handle_ and not h, so if an open succeeds against expectation, build() still
    // closes it and the fixed address is free for the next case.
    EXPECT_EQ(sm_open(name_.c_str(), &handle_, SM_LAYOUT_VERSION, SM_MODE_READ, SM_OPT_FIXED), c.err) << "read-only";
    build();
  }
}

TEST_F(Corrupt, CheckRefusesEachDamageWithoutCrashingAnyCall) {
  // The damage is done in the live mapping. The lambdas look up handle_, a_, b_ and c_ when they
  // run, so each works on the segment of the latest build(). Cases that replace a whole size word
  // also set its low bit, which is not part of the size since sizes are multiples of 16.
  struct {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"arena end beyond the mapping", [&] { header()->arena_end = 0xfffffff0u; }},
      {"free-list head out of range", [&] { header()->free_head = 0xfffffff0u; }},
      {"free-list head inside a block", [&] { header()->free_head = offset_of(b_) + 48; }},
      {"free-list link to nowhere", [&] { links_of(b_)->next = 0x7ffffff0u; }},
      {"free-list link to a block in use", [&] { links_of(b_)->next = offset_of(a_); }},
      {"free-list link back to itself", [&] { links_of(b_)->next = offset_of(b_); }},
      {"block size beyond the arena", [&] { block_of(a_)->size = 0x00fffff0u | 1u; }},
      {"block size of nothing", [&] { block_of(c_)->size = 1u; }},
      {"block size off the 16-byte grid", [&] { block_of(a_)->size += 8; }},
      {"block check word", [&] { block_of(c_)->check ^= 1u; }},
      {"size word of the block before", [&] { block_of(c_)->prev_size = 16; }},
      {"used figure", [&] { header()->used += 16; }},
      {"block count", [&] { header()->blocks += 1; }},
      {"lock kind", [&] { header()->lock.__data.__kind = 0x7777; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    cli_test::clear_log();
    // The check comes before exercise(), which moves and frees blocks and would blur the single
    // damage under test.
    EXPECT_EQ(sm_check(handle_), ENOTRECOVERABLE);
    EXPECT_TRUE(cli_test::logged_starting("sm: segment " + name_ + ": damaged")) << c.what;
    void* ro = nullptr;
    exercise();
    build();
    // A read-only attachment sees the same damage, and its check writes nothing.
    c.damage();
    // The read-write attachment has to go first, as the fixed address takes one mapping per
    // process.
    ASSERT_EQ(sm_close(handle_), 0);
    int opened = sm_open(name_.c_str(), &ro, SM_LAYOUT_VERSION, SM_MODE_READ, SM_OPT_FIXED | SM_OPT_MANAGED);
    // Damage in the header can already stop the open, while damage in the block chain or links may
    // only show when sm_check walks them. Either way the error is ENOTRECOVERABLE.
    if (opened == 0) {
      EXPECT_EQ(sm_check(ro), ENOTRECOVERABLE);
      EXPECT_EQ(sm_close(ro), 0);
    } else {
      EXPECT_EQ(opened, ENOTRECOVERABLE) << "refused at the open already";
    }
    // Still holds the handle closed above; clearing it keeps build() from closing it again.
    handle_ = nullptr;
    build();
  }
}

TEST_F(Corrupt, AllocatorThatFindsDamageMarksTheSegmentForEveryone) {
  header()->free_head = offset_of(b_) + 48;  // free space left, but the list leads into a block's payload
  errno = 0;
  EXPECT_EQ(sm_malloc(64, handle_), nullptr);
  EXPECT_EQ(errno, ENOTRECOVERABLE);
  header()->free_head = offset_of(b_);  // mended, but the segment stays refused
  EXPECT_EQ(sm_malloc(64, handle_), nullptr);
  EXPECT_EQ(errno, ENOTRECOVERABLE);
  // The flag lives in the shared header, so other processes attached to the segment see it, and it
  // outlasts the repaired list head.
  EXPECT_EQ(header()->damaged, 1);
}

TEST_F(Corrupt, LockOfAThreadThatIsGoneIsRecovered) {
  pid_t gone = cli_test::spawn_helper("exit_status_helper", {"exit", "0"});
  ASSERT_GT(gone, 0);
  // The helper has exited and been waited for, so its id no longer names a thread when it is
  // written into the lock.
  ASSERT_EQ(cli_test::wait_helper(gone), 0);
  hold_lock_as(gone);
  cli_test::clear_log();
  void* p = sm_malloc(64, handle_);
  EXPECT_NE(p, nullptr) << strerror(errno);
  EXPECT_EQ(sm_check(handle_), 0);
  EXPECT_EQ(sm_free(p, handle_), 0);
  // The message names the old holder, which shows that the lock was recovered and not simply found
  // free.
  EXPECT_TRUE(cli_test::logged_starting("sm: segment " + name_ + ": the lock of thread " + std::to_string(gone)));
}

TEST_F(Corrupt, LockThatDoesNotComeFailsWithinTheBound) {
  // The holder must outlive the wait: as long as its thread exists, the lock may not be taken over
  // and the call has to time out.
  pid_t live = cli_test::spawn_helper("exit_status_helper", {"sleep", "60000"});
  ASSERT_GT(live, 0);
  hold_lock_as(live);
  int64_t start = cli_test::now_ms();
  errno = 0;
  EXPECT_EQ(sm_malloc(64, handle_), nullptr);
  EXPECT_EQ(errno, ETIMEDOUT);
  // The wait itself is bounded at 2000 ms; the tenfold limit leaves room for a slow machine while
  // still catching a hang.
  EXPECT_LT(cli_test::now_ms() - start, 20000);
  EXPECT_TRUE(cli_test::logged("sm: segment " + name_ + ": its lock did not come within 2000 ms"));
  // Once its holder is gone, the lock is recovered.
  kill(live, SIGKILL);
  // A killed process keeps its id as a zombie until it is waited for, so without this the holder
  // could still look alive.
  cli_test::wait_helper(live);
  void* p = sm_malloc(64, handle_);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(sm_check(handle_), 0);
}

}  // namespace
