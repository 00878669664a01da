// Shared-memory segments: the object and its fixed-address mapping, the header, and the block allocator.
//
// Layout of a segment (all offsets from its base, all figures 32-bit):
//   [0, arena_begin)          the header (sm_header below)
//   [arena_begin, arena_end)  a chain of blocks; each starts with a 16-byte block header and the chain covers
//                             the arena without gaps, so walking it from arena_begin by block sizes ends
//                             exactly at arena_end
// Free blocks are also on a doubly linked free list (offsets kept in their first payload bytes). Invariants,
// checked by sm_check: no two neighbouring blocks are free; every block's prev_size is the size of the block
// before it; used + free_bytes + additional == size.
//
// Every change of the chain is a single aligned 32-bit store of a size word, done after the header that it
// makes visible has been written, so that a holder that dies at any point leaves a walkable chain: the next
// locker (the robust lock tells it) rebuilds the free list, the prev_size words and the figures from the walk.
//
// Nothing in the segment is trusted: any process of the user may have written anything there. The layout
// fields of the header are checked when the segment is attached and every time the lock is taken, against the
// bounds this process attached (kept in its own memory, and the only ones used for addressing); every block a
// walk or an allocator step reaches is checked against those bounds and its check word before it is read
// through, and walks are bounded. What does not hold marks the segment damaged (for every process), is written
// to the message log, and fails the call with ENOTRECOVERABLE: a corrupt segment is refused, never followed
// into a crash or a loop. The lock is taken with a bound: a holder that no longer runs is recovered (its
// futex word names a thread that is gone), and a lock that does not come within kLockWaitMs fails the call
// with ETIMEDOUT.
#include "platform/sm/sm.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <stdarg.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/hevel/msglog.h"
#include "platform/sm/sm_internal.h"

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

#ifndef CLI_SM_BASE_ADDRESS
#error "CLI_SM_BASE_ADDRESS must be defined by the build"
#endif

namespace {

using namespace sm_layout;

constexpr int kLockWaitMs = 2000;   // longest wait for the allocator lock
constexpr int kLockSliceMs = 100;   // the holder is looked at after each slice of the wait

// The figures and the fixed-data word are read without the lock (read-only attachments cannot take it), so
// they are always accessed as atomic words.
inline uint32_t ld(const uint32_t& w) { return __atomic_load_n(&w, __ATOMIC_RELAXED); }
inline void st(uint32_t& w, uint32_t v) { __atomic_store_n(&w, v, __ATOMIC_RELAXED); }
inline void add(uint32_t& w, uint32_t v) { st(w, ld(w) + v); }
inline void sub(uint32_t& w, uint32_t v) { st(w, ld(w) - v); }

inline uint32_t round16(uint32_t n) { return (n + 15u) & ~15u; }

// ---- the process's attachments (the segment manager keeps names) ----

constexpr int kMaxAttachments = 8;

struct attachment {
  std::atomic<sm_header*> header{nullptr};
  int mode = 0;
  bool managed = false;
  int option = 0;
  char name[256] = {0};
  // The layout as this process attached it, in its own memory: the header's copies are checked against it.
  uint32_t size = 0;
  uint32_t arena_begin = 0;
  uint32_t arena_end = 0;
};

attachment g_attachments[kMaxAttachments];
std::mutex g_attach_lock;  // serialises attach and detach; lookups read the atomic handles

attachment* find_attachment(const void* handle) {
  if (handle == nullptr) return nullptr;
  for (attachment& a : g_attachments) {
    if (a.header.load(std::memory_order_acquire) == handle) return &a;
  }
  return nullptr;
}

sm_header* attached(void* handle) {
  attachment* a = find_attachment(handle);
  return a != nullptr ? static_cast<sm_header*>(handle) : nullptr;
}

// A segment as one call sees it: the shared header, and the bounds of this process's attachment.
struct seg {
  sm_header* h;
  char* base;
  uint32_t begin;
  uint32_t end;
  const attachment* a;
};

seg seg_of(attachment* a) {
  sm_header* h = a->header.load(std::memory_order_acquire);
  return seg{h, reinterpret_cast<char*>(h), a->arena_begin, a->arena_end, a};
}

// ---- faults ----

// Writes "sm: segment <name>: <text>" to the message log (the segment named by its address when it has no
// name), at most as often as the rate limiter lets the record `key` pass.
void log_fault(const void* key, const char* name, const void* base, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void log_fault(const void* key, const char* name, const void* base, const char* fmt, ...) {
  if (syslog_msg_rate_limit(key, __FILE__, __LINE__) != 1) return;
  char text[200];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (name != nullptr && *name != '\0') {
    syslog_write(LOG_ERR, "sm: segment %s: %s", name, text);
  } else {
    syslog_write(LOG_ERR, "sm: segment at %p: %s", base, text);
  }
}

// Marks the segment damaged (when this attachment may write it), logs what was found where, and returns
// ENOTRECOVERABLE.
int damaged(const seg& s, const char* what, uint32_t off) {
  if ((s.a->mode & 2) != 0) s.h->damaged = 1;
  log_fault(what, s.a->name, s.base, "damaged, %s at offset %u is wrong: refused", what, (unsigned)off);
  return ENOTRECOVERABLE;
}

// ---- the block chain ----

inline block_header* blk(const seg& s, uint32_t off) { return reinterpret_cast<block_header*>(s.base + off); }
inline free_links* links(const seg& s, uint32_t off) {
  return reinterpret_cast<free_links*>(s.base + off + kBlockHeader);
}
inline uint32_t bsize(const block_header* b) { return b->size & ~kInUse; }
inline bool in_use(const block_header* b) { return (b->size & kInUse) != 0; }

// True when `off` is the start of a sound block of the arena: aligned, inside it with room for a header and
// the free-list links, its check word right, and its size whole 16-byte units that end inside the arena.
bool block_ok(const seg& s, uint32_t off) {
  if (off % 16 != 0 || off < s.begin || off > s.end - kMinBlock) return false;
  const block_header* b = blk(s, off);
  const uint32_t size = bsize(b);
  return b->check == (kBlockCheck ^ off) && size >= kMinBlock && size % 16 == 0 && size <= s.end - off;
}

bool free_ok(const seg& s, uint32_t off) { return block_ok(s, off) && !in_use(blk(s, off)); }

// The start of the block before `off`, from its prev_size word: 0 for the first block, kNone when the word
// does not lead to a sound block of that size.
constexpr uint32_t kNone = UINT32_MAX;
uint32_t prev_block(const seg& s, uint32_t off) {
  const uint32_t ps = blk(s, off)->prev_size;
  if (off == s.begin) return ps == 0 ? 0 : kNone;
  if (ps == 0 || ps % 16 != 0 || ps > off - s.begin) return kNone;
  const uint32_t prev = off - ps;
  return block_ok(s, prev) && bsize(blk(s, prev)) == ps ? prev : kNone;
}

bool list_insert(const seg& s, uint32_t off) {
  const uint32_t head = s.h->free_head;
  if (head != 0 && !free_ok(s, head)) return false;
  free_links* l = links(s, off);
  l->prev = 0;
  l->next = head;
  if (head != 0) links(s, head)->prev = off;
  s.h->free_head = off;
  return true;
}

// Takes the free block `off` off the list, once its links and its neighbours' links agree.
bool list_remove(const seg& s, uint32_t off) {
  const free_links* l = links(s, off);
  const uint32_t prev = l->prev, next = l->next;
  if (prev != 0 ? !free_ok(s, prev) || links(s, prev)->next != off : s.h->free_head != off) return false;
  if (next != 0 && (!free_ok(s, next) || links(s, next)->prev != off)) return false;
  if (prev != 0) {
    links(s, prev)->next = next;
  } else {
    s.h->free_head = next;
  }
  if (next != 0) links(s, next)->prev = prev;
  return true;
}

// Sets the prev_size of the block after `off`, if there is one.
bool link_next(const seg& s, uint32_t off) {
  const uint32_t size = bsize(blk(s, off));
  const uint32_t next = off + size;
  if (next >= s.end) return true;
  if (!block_ok(s, next)) return false;
  blk(s, next)->prev_size = size;
  return true;
}

// Writes a new free block header at `off` (inside a block being split).
void write_header(const seg& s, uint32_t off, uint32_t size, uint32_t prev_size) {
  block_header* b = blk(s, off);
  b->prev_size = prev_size;
  b->check = kBlockCheck ^ off;
  b->requested = 0;
  b->size = size;  // free
}

// Turns the block at `off` (not on the free list) into a free block: merges it with free neighbours and puts
// the result on the free list. Figures for the bytes are the caller's. False when a neighbour is not sound
// (nothing is changed when that is found before the first change).
bool make_free(const seg& s, uint32_t off) {
  block_header* b = blk(s, off);
  const uint32_t size = bsize(b);
  const uint32_t next = off + size;
  if (next < s.end && !block_ok(s, next)) return false;
  const bool next_free = next < s.end && !in_use(blk(s, next));
  const uint32_t prev = prev_block(s, off);
  if (prev == kNone) return false;
  const bool prev_free = off != s.begin && !in_use(blk(s, prev));
  b->size = size;
  if (next_free) {
    if (!list_remove(s, next)) return false;
    b->size += bsize(blk(s, next));
    blk(s, next)->check = 0;
  }
  if (prev_free) {
    block_header* p = blk(s, prev);
    if (!list_remove(s, prev)) return false;
    p->size += b->size;
    b->check = 0;
    off = prev;
  }
  return link_next(s, off) && list_insert(s, off);
}

// Splits the in-use block at `off` down to `need` bytes when the rest makes a block; the rest is freed.
bool trim(const seg& s, uint32_t off, uint32_t need) {
  block_header* b = blk(s, off);
  const uint32_t size = bsize(b);
  if (size - need < kMinBlock) return true;
  const uint32_t tail = off + need;
  write_header(s, tail, size - need, need);
  b->size = need | kInUse;  // the tail becomes part of the chain here
  sub(s.h->used, size - need);
  add(s.h->free_bytes, size - need);
  return make_free(s, tail);
}

// First fit: takes a free block of at least `need` bytes, marks it in use and stores its offset in `*out`.
// 0, ENOMEM (no free block is large enough) or ENOTRECOVERABLE (the free list is broken).
int take_block(const seg& s, uint32_t need, uint32_t requested, uint32_t* out) {
  const uint32_t limit = (s.end - s.begin) / kMinBlock;
  uint32_t steps = 0;
  for (uint32_t off = s.h->free_head; off != 0; off = links(s, off)->next) {
    if (++steps > limit || !free_ok(s, off)) return damaged(s, "a free-list link", off);
    block_header* b = blk(s, off);
    const uint32_t size = bsize(b);
    if (size < need) continue;
    if (!list_remove(s, off)) return damaged(s, "a free-list link", off);
    b->requested = requested;
    b->size = size | kInUse;
    sub(s.h->free_bytes, size);
    add(s.h->used, size);
    add(s.h->blocks, 1);
    if (!trim(s, off, need)) return damaged(s, "a block beside a split block", off);
    *out = off;
    return 0;
  }
  return ENOMEM;
}

// Releases the in-use block at `off`. 0 or ENOTRECOVERABLE.
int release_block(const seg& s, uint32_t off) {
  const uint32_t size = bsize(blk(s, off));
  sub(s.h->used, size);
  add(s.h->free_bytes, size);
  sub(s.h->blocks, 1);
  return make_free(s, off) ? 0 : damaged(s, "a block beside a freed block", off);
}

// The offset of the in-use block whose payload is `p`, or 0 when `p` is not one.
uint32_t user_block(const seg& s, const void* p) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  const uintptr_t base = reinterpret_cast<uintptr_t>(s.base);
  if (a < base + s.begin + kBlockHeader || a >= base + s.end) return 0;
  const uint32_t off = (uint32_t)(a - base) - kBlockHeader;
  return block_ok(s, off) && in_use(blk(s, off)) ? off : 0;
}

// Bytes of block for a request of `size` bytes; 0 when it can never fit.
uint32_t block_need(unsigned size) {
  if (size > SM_MAX_SIZE) return 0;
  uint32_t need = round16((size == 0 ? 1u : size) + kBlockHeader);
  return need < kMinBlock ? kMinBlock : need;
}

// Walks the chain; with `repair`, merges neighbouring free blocks, rewrites prev_size words and rebuilds the
// free list and figures. 0 when the chain is sound, ENOTRECOVERABLE when it is not. Without `repair` it
// changes nothing, and may run on a read-only attachment while writers change the segment: every word it
// reads is read once and checked before it leads anywhere.
int walk(const seg& s, bool repair) {
  sm_header* h = s.h;
  uint32_t off = s.begin, prev_size = 0, last_free = 0;
  uint32_t used = 0, free_bytes = 0, blocks = 0, free_blocks = 0;
  bool prev_free = false;
  if (repair) h->free_head = 0;
  while (off < s.end) {
    if (!block_ok(s, off)) return ENOTRECOVERABLE;
    block_header* b = blk(s, off);
    const uint32_t size = bsize(b);
    if (b->prev_size != prev_size) {
      if (!repair) return ENOTRECOVERABLE;
      b->prev_size = prev_size;
    }
    if (in_use(b)) {
      used += size;
      ++blocks;
      prev_free = false;
    } else if (prev_free) {
      if (!repair) return ENOTRECOVERABLE;
      // A holder died between freeing and merging: join this block to the free one before it.
      block_header* p = blk(s, last_free);
      p->size += size;
      b->check = 0;
      free_bytes += size;
      off += size;
      prev_size = p->size;
      continue;
    } else {
      free_bytes += size;
      ++free_blocks;
      if (repair && !list_insert(s, off)) return ENOTRECOVERABLE;
      prev_free = true;
      last_free = off;
    }
    prev_size = size;
    off += size;
  }
  if (repair) {
    st(h->used, used);
    st(h->free_bytes, free_bytes);
    st(h->blocks, blocks);
    return 0;
  }
  // The free list must hold exactly the free blocks of the chain: each listed block sound, free, linked back
  // to the one before it and sitting between neighbours whose size words agree with it.
  uint32_t listed = 0, listed_bytes = 0, before = 0;
  for (uint32_t f = h->free_head; f != 0; f = links(s, f)->next) {
    if (listed >= free_blocks || !free_ok(s, f) || links(s, f)->prev != before) return ENOTRECOVERABLE;
    const uint32_t size = bsize(blk(s, f));
    const uint32_t next = f + size;
    if (prev_block(s, f) == kNone || (next < s.end && (!block_ok(s, next) || blk(s, next)->prev_size != size))) {
      return ENOTRECOVERABLE;
    }
    ++listed;
    listed_bytes += size;
    before = f;
  }
  if (listed != free_blocks || listed_bytes != free_bytes) return ENOTRECOVERABLE;
  if (used != ld(h->used) || free_bytes != ld(h->free_bytes) || blocks != ld(h->blocks)) return ENOTRECOVERABLE;
  if (ld(h->used) + ld(h->free_bytes) + ld(h->additional) != s.a->size) return ENOTRECOVERABLE;
  return 0;
}

// ---- the header ----

// The kind word of the allocator lock as this build initialises it (robust or not): a lock of another kind is
// never handed to the C library, which would take it for another sort of lock.
int lock_kind(bool robust) {
  static int kinds[2] = {-1, -1};
  static std::once_flag once;
  std::call_once(once, [] {
    for (int r = 0; r < 2; ++r) {
      pthread_mutexattr_t attr;
      pthread_mutexattr_init(&attr);
      pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
      if (r == 1) pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
      pthread_mutex_t m;
      if (pthread_mutex_init(&m, &attr) == 0) {
        kinds[r] = m.__data.__kind;
        pthread_mutex_destroy(&m);
      }
      pthread_mutexattr_destroy(&attr);
    }
  });
  return kinds[robust ? 1 : 0];
}

// Checks the header `h` (a copy, or the live one under its lock) of a segment of `size` bytes as this build
// lays it out. 0; EPROTONOSUPPORT for the header of another layout, byte order or word size; or
// ENOTRECOVERABLE with `why` naming the field that is wrong.
int header_check(const sm_header& h, uint64_t size, const char** why) {
  *why = nullptr;
  if (h.magic == kMagicSwapped) return EPROTONOSUPPORT;
  if (h.version != SM_LAYOUT_VERSION || (h.magic == kMagic && h.word_size != sizeof(void*))) {
    return h.magic == kMagic ? EPROTONOSUPPORT : ENOTRECOVERABLE;
  }
  const uint32_t begin = round16((uint32_t)sizeof(sm_header));
  const long page = sysconf(_SC_PAGESIZE);
  if (h.magic != kMagic) {
    *why = "its magic word";
  } else if ((uint64_t)h.size != size || h.size < SM_MIN_SIZE || h.size > SM_MAX_SIZE || h.size % page != 0) {
    *why = "its size";
  } else if (h.arena_begin != begin) {
    *why = "the start of its arena";
  } else if (h.arena_end != h.size) {
    *why = "the end of its arena";
  } else if (h.damaged > 1) {
    *why = "its damage flag";
  } else if (h.robust > 1 || lock_kind(h.robust != 0) < 0 || h.lock.__data.__kind != lock_kind(h.robust != 0)) {
    *why = "its lock";
  } else if (h.additional != begin || h.used > h.size - begin || h.free_bytes > h.size - begin ||
             h.blocks > (h.size - begin) / kMinBlock) {
    *why = "its used-memory figures";
  } else if (h.free_head != 0 &&
             (h.free_head % 16 != 0 || h.free_head < begin || h.free_head > h.arena_end - kMinBlock)) {
    *why = "its free-list head";
  } else if (h.base == 0 || h.base % (uint64_t)page != 0 || h.base != (uint64_t)(uintptr_t)h.base) {
    *why = "its base address";
  }
  return *why != nullptr ? ENOTRECOVERABLE : 0;
}

// ---- the lock ----

int64_t mono_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// True when thread `tid` (of any process) still runs.
bool thread_alive(pid_t tid) { return kill(tid, 0) == 0 || errno == EPERM; }

// When the lock is held by a thread that no longer runs, frees it the way the kernel does for a robust lock
// whose holder died (the next locker gets EOWNERDEAD and repairs), or, for a lock without robustness, takes
// it over (the next locker is this thread). 0: the holder lives, or is not known; 1: marked, lock again;
// 2: this thread holds the lock now and must repair.
int recover_from_dead_holder(const seg& s) {
  int* word = &s.h->lock.__data.__lock;
  const int w = __atomic_load_n(word, __ATOMIC_ACQUIRE);
  if (w == 0) return 0;
  if (s.h->robust != 0) {
    if ((w & FUTEX_OWNER_DIED) != 0) return 1;
    const pid_t tid = w & FUTEX_TID_MASK;
    if (tid != 0 && thread_alive(tid)) return 0;
    int expected = w;
    if (!__atomic_compare_exchange_n(word, &expected, (w & (int)FUTEX_WAITERS) | FUTEX_OWNER_DIED, false,
                                     __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      return 0;
    }
    syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
    log_fault("lock recovered", s.a->name, s.base, "the lock of thread %d, which is gone, recovered", (int)tid);
    return 1;
  }
  int* owner = &s.h->lock.__data.__owner;
  int o = __atomic_load_n(owner, __ATOMIC_ACQUIRE);
  if (o == 0 || thread_alive(o)) return 0;
  const int self = (int)syscall(SYS_gettid);
  if (!__atomic_compare_exchange_n(owner, &o, self, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return 0;
  // The futex word stays taken: the C library releases it as this thread's when it unlocks.
  log_fault("lock taken over", s.a->name, s.base, "the lock of thread %d, which is gone, taken over", o);
  return 2;
}

// Takes the allocator lock of `s` within kLockWaitMs, recovering it from a holder that no longer runs and
// repairing what such a holder may have left half-done. 0, ETIMEDOUT, EDEADLK (this thread holds it), or
// ENOTRECOVERABLE.
int lock_bounded(const seg& s) {
  const int64_t deadline = mono_ms() + kLockWaitMs;
  bool repair = false;
  for (;;) {
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += kLockSliceMs * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000L;
    }
    int r = pthread_mutex_timedlock(&s.h->lock, &until);
    if (r == EOWNERDEAD) {
      // The previous holder died inside the allocator.
      pthread_mutex_consistent(&s.h->lock);
      repair = true;
      r = 0;
    }
    if (r == ETIMEDOUT) {
      int recovered = recover_from_dead_holder(s);
      if (recovered == 1) continue;
      if (recovered == 2) {
        repair = true;
        r = 0;
      }
    }
    if (r == 0) {
      if (repair && walk(s, true) != 0) {
        s.h->damaged = 1;
        log_fault("chain left broken", s.a->name, s.base, "damaged: its block chain, left by a holder that died, "
                  "cannot be repaired");
      }
      return 0;
    }
    if (r != ETIMEDOUT) {
      log_fault("lock refused", s.a->name, s.base, "its lock cannot be taken (%s)", strerror(r));
      return r == EDEADLK ? EDEADLK : ENOTRECOVERABLE;
    }
    if (mono_ms() >= deadline) {
      log_fault("lock timed out", s.a->name, s.base, "its lock did not come within %d ms", kLockWaitMs);
      return ETIMEDOUT;
    }
  }
}

// Takes the allocator lock of a writable attachment and checks the header under it. 0 with `*out` set, or the
// errno to give the caller.
int lock_segment(void* handle, seg* out) {
  attachment* a = find_attachment(handle);
  if (a == nullptr) return EINVAL;
  if ((a->mode & 2) == 0) return EACCES;
  seg s = seg_of(a);
  // The lock's kind is looked at before the C library is given the lock.
  const char* why = nullptr;
  if (s.h->robust > 1 || s.h->lock.__data.__kind != lock_kind(s.h->robust != 0)) {
    return damaged(s, "its lock", 0);
  }
  int r = lock_bounded(s);
  if (r != 0) return r;
  if (s.h->damaged) {
    pthread_mutex_unlock(&s.h->lock);
    return ENOTRECOVERABLE;
  }
  r = header_check(*s.h, a->size, &why);
  if (r != 0) {
    if (why != nullptr) r = damaged(s, why, 0);
    pthread_mutex_unlock(&s.h->lock);
    return r;
  }
  *out = s;
  return 0;
}

void unlock_segment(const seg& s) { pthread_mutex_unlock(&s.h->lock); }

// ---- objects and mappings ----

uint64_t new_id() {
  uint64_t id = 0;
  if (getrandom(&id, sizeof id, GRND_NONBLOCK) != (ssize_t)sizeof id || id == 0) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    id = ((uint64_t)ts.tv_sec << 32) ^ (uint64_t)ts.tv_nsec ^ ((uint64_t)getpid() << 16) ^ 1u;
  }
  return id;
}

// Maps `length` bytes of `fd` at exactly `address`; null (errno EEXIST) when that range is taken.
void* map_fixed(uintptr_t address, size_t length, int prot, int fd) {
  void* want = reinterpret_cast<void*>(address);
  void* p = mmap(want, length, prot, MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  if (p != want) {
    // A system that does not know MAP_FIXED_NOREPLACE takes the address as a hint: the range was taken.
    munmap(p, length);
    errno = EEXIST;
    return nullptr;
  }
  return p;
}

int init_lock(sm_header* h) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  // Robustness needs the kernel to walk the thread's robust-lock list; a user-mode emulator may not keep it.
  void* head = nullptr;
  size_t length = 0;
  bool listed = syscall(SYS_get_robust_list, 0, &head, &length) == 0 && head != nullptr;
  h->robust = listed && pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0;
  int r = pthread_mutex_init(&h->lock, &attr);
  if (r == ENOTSUP && h->robust) {
    // Some emulators cannot keep a robust list; the segment then works without recovery.
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_STALLED);
    h->robust = 0;
    r = pthread_mutex_init(&h->lock, &attr);
  }
  pthread_mutexattr_destroy(&attr);
  return r;
}

void init_header(sm_header* h, uint32_t size, uintptr_t address, unsigned pass, const attachment& a) {
  h->version = SM_LAYOUT_VERSION;
  h->word_size = (uint8_t)sizeof(void*);
  h->damaged = 0;
  h->size = size;
  h->arena_begin = round16((uint32_t)sizeof(sm_header));
  h->arena_end = size;
  h->fixed_data = 0;
  h->additional = h->arena_begin;
  h->used = 0;
  h->blocks = 0;
  h->pass = pass;
  h->base = address;
  h->id = new_id();
  h->free_head = 0;
  const seg s{h, reinterpret_cast<char*>(h), h->arena_begin, h->arena_end, &a};
  write_header(s, h->arena_begin, size - h->arena_begin, 0);
  h->free_bytes = size - h->arena_begin;
  list_insert(s, h->arena_begin);
}

struct attach_request {
  const char* name;
  void** handle;
  int version;
  int mode;
  int options;
  bool managed;
  bool create;
  // create only
  unsigned size;
  int oflags;
  int perms;
  uintptr_t address;
  unsigned pass;
  int option;
};

int fail(int err) {
  errno = err;
  return err;
}

int attach(const attach_request& rq) {
  if (rq.name == nullptr || rq.handle == nullptr || rq.version != SM_LAYOUT_VERSION ||
      (rq.mode != SM_MODE_READ && rq.mode != SM_MODE_READ_WRITE) || (rq.options & SM_OPT_FIXED) == 0) {
    return fail(EINVAL);
  }
  char shm[NAME_MAX + 2];
  int r = sm_shm_name(rq.name, shm, sizeof shm);
  if (r != 0) return fail(r);

  long page = sysconf(_SC_PAGESIZE);
  uint32_t size = 0;
  uintptr_t address = rq.address != 0 ? rq.address : (uintptr_t)(CLI_SM_BASE_ADDRESS);
  int oflags = 0;
  if (rq.create) {
    if ((rq.oflags & O_CREAT) == 0 || (rq.oflags & O_ACCMODE) != O_RDWR) return fail(EINVAL);
    if (rq.size == 0 || rq.size > SM_MAX_SIZE || address % (uintptr_t)page != 0) return fail(EINVAL);
    size = ((rq.size < SM_MIN_SIZE ? SM_MIN_SIZE : rq.size) + (uint32_t)page - 1) & ~((uint32_t)page - 1);
    oflags = O_RDWR | O_CREAT | (rq.oflags & O_EXCL);
  } else {
    oflags = (rq.mode & 2) ? O_RDWR : O_RDONLY;
  }

  std::lock_guard<std::mutex> guard(g_attach_lock);
  attachment* slot = nullptr;
  for (attachment& a : g_attachments) {
    if (a.header.load(std::memory_order_relaxed) == nullptr) {
      slot = &a;
      break;
    }
  }
  if (slot == nullptr) return fail(EMFILE);

  int fd = shm_open(shm, oflags | O_CLOEXEC, (mode_t)(rq.perms & 0666));
  if (fd < 0) return fail(errno);
  // Creation and attachment of one object are serialised by a lock on the object itself, so that an opener
  // sees either no header or a whole one, and a creator that died half-way is replaced by the next one.
  struct stat st;
  sm_header h;
  memset(&h, 0, sizeof h);
  void* mapped = nullptr;
  int err = 0;
  const char* why = nullptr;  // the header field that is wrong
  if (flock(fd, rq.create ? LOCK_EX : LOCK_SH) != 0) {
    err = errno;
  } else if (fstat(fd, &st) != 0) {
    err = errno;
  } else if (st.st_uid != geteuid()) {
    err = EACCES;
  } else {
    bool initialised = st.st_size >= (off_t)sizeof h && pread(fd, &h, sizeof h, 0) == (ssize_t)sizeof h &&
                       h.magic != 0;
    if (!initialised && !rq.create) {
      err = ENOENT;
    } else if (!initialised) {
      if (ftruncate(fd, (off_t)size) != 0) {
        err = errno == EFBIG ? ENOMEM : errno;
      } else if ((mapped = map_fixed(address, size, PROT_READ | PROT_WRITE, fd)) == nullptr) {
        err = errno;
      } else {
        sm_header* nh = static_cast<sm_header*>(mapped);
        slot->mode = rq.mode;
        slot->size = size;
        slot->arena_begin = round16((uint32_t)sizeof(sm_header));
        slot->arena_end = size;
        init_header(nh, size, address, rq.pass, *slot);
        err = init_lock(nh);
        if (err == 0) {
          __atomic_store_n(&nh->magic, kMagic, __ATOMIC_RELEASE);
          if ((rq.mode & 2) == 0) mprotect(mapped, size, PROT_READ);
        }
      }
      if (err != 0) {
        if (mapped != nullptr) munmap(mapped, size);
        mapped = nullptr;
        if (ftruncate(fd, 0) != 0) {
          // Left as it was: the next creator starts over from an object without a header.
        }
      }
    } else if ((err = header_check(h, (uint64_t)st.st_size, &why)) == 0) {
      slot->size = h.size;
      slot->arena_begin = h.arena_begin;
      slot->arena_end = h.arena_end;
      int prot = (rq.mode & 2) ? PROT_READ | PROT_WRITE : PROT_READ;
      if ((prot & PROT_WRITE) && (oflags & O_ACCMODE) != O_RDWR) prot = PROT_READ;
      mapped = map_fixed((uintptr_t)h.base, h.size, prot, fd);
      if (mapped == nullptr) err = errno;
    }
    flock(fd, LOCK_UN);
  }
  close(fd);
  if (why != nullptr) log_fault(why, rq.name, nullptr, "%s is wrong: refused", why);
  if (err != 0) return fail(err);

  slot->mode = rq.mode;
  slot->managed = rq.managed && (rq.options & SM_OPT_MANAGED) != 0;
  slot->option = rq.option;
  if (slot->managed) {
    strncpy(slot->name, rq.name, sizeof slot->name - 1);
    slot->name[sizeof slot->name - 1] = '\0';
  } else {
    slot->name[0] = '\0';
  }
  slot->header.store(static_cast<sm_header*>(mapped), std::memory_order_release);
  *rq.handle = mapped;
  return 0;
}

int detach(void* handle) {
  std::lock_guard<std::mutex> guard(g_attach_lock);
  attachment* a = find_attachment(handle);
  if (a == nullptr) return fail(EINVAL);
  a->header.store(nullptr, std::memory_order_release);
  munmap(handle, a->size);  // the size it was mapped with, whatever the header says now
  return 0;
}

}  // namespace

extern "C" {

int sm_shm_name(const char* name, char* out, size_t size) {
  if (name == nullptr || out == nullptr || size == 0) return EINVAL;
  while (*name == '/') ++name;
  if (*name == '\0') return EINVAL;
  static const char hex[] = "0123456789abcdef";
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < size) out[n] = c;
    ++n;
  };
  auto put_escaped = [&](const char* text, bool slash_is_dot) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
      unsigned char c = *p;
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
        put((char)c);
      } else if (c == '/' && slash_is_dot) {
        put('.');
      } else {
        put('_');
        put(hex[c >> 4]);
        put(hex[c & 15]);
      }
    }
  };
  put('/');
  // A namespace setting gives every test run its own set of segments: it stands as one more leading folder.
  const char* ns = getenv(SM_NAMESPACE_SETTING);
  if (ns != nullptr && *ns != '\0') {
    put_escaped(ns, false);
    put('.');
  }
  put_escaped(name, true);
  // The object's file name (without the leading '/') must fit a directory entry and the buffer.
  if (n - 1 > NAME_MAX || n + 1 > size) {
    out[0] = '\0';
    return ENAMETOOLONG;
  }
  out[n] = '\0';
  return 0;
}

int sm_open(const char* name, void** handle, int version, int mode, int options) {
  attach_request rq{name, handle, version, mode, options, true, false, 0, 0, 0, 0, 0, 0};
  return attach(rq);
}

int sm_open_nosmm(const char* name, void** handle, int version, int mode, int options) {
  attach_request rq{name, handle, version, mode, options, false, false, 0, 0, 0, 0, 0, 0};
  return attach(rq);
}

int sm_create(const char* name, unsigned size, void** handle, int oflags, int perms, int mode, int options,
              uintptr_t address, unsigned pass) {
  attach_request rq{name, handle, SM_LAYOUT_VERSION, mode, options, true, true, size, oflags, perms, address,
                    pass, 0};
  return attach(rq);
}

int sm_create_nosmm(const char* name, unsigned size, void** handle, int oflags, int perms, int mode, int options,
                    uintptr_t address, unsigned pass, int option) {
  attach_request rq{name, handle, SM_LAYOUT_VERSION, mode, options, false, true, size, oflags, perms, address,
                    pass, option};
  return attach(rq);
}

int sm_close(void* handle) { return detach(handle); }

int sm_close_nosmm(void* handle, int) { return detach(handle); }

int sm_unlink(const char* name) {
  char shm[NAME_MAX + 2];
  int r = sm_shm_name(name, shm, sizeof shm);
  if (r != 0) return fail(r);
  return shm_unlink(shm) == 0 ? 0 : fail(errno);
}

const char* sm_segment_name(void* handle) {
  attachment* a = find_attachment(handle);
  return a != nullptr && a->managed ? a->name : nullptr;
}

void* sm_malloc(unsigned size, void* handle) {
  uint32_t need = block_need(size);
  seg s;
  int r = lock_segment(handle, &s);
  uint32_t off = 0;
  if (r == 0) {
    r = need != 0 ? take_block(s, need, size, &off) : ENOMEM;
    unlock_segment(s);
  }
  if (r != 0) {
    errno = r;
    return nullptr;
  }
  return s.base + off + kBlockHeader;
}

void* sm_realloc(void* block, unsigned size, void* handle) {
  if (block == nullptr) return sm_malloc(size, handle);
  uint32_t need = block_need(size);
  seg s;
  int r = lock_segment(handle, &s);
  if (r != 0) {
    errno = r;
    return nullptr;
  }
  void* result = nullptr;
  uint32_t off = user_block(s, block);
  if (off == 0) {
    r = EINVAL;
  } else if (need == 0) {
    r = ENOMEM;
  } else {
    block_header* b = blk(s, off);
    uint32_t size_now = bsize(b);
    uint32_t next = off + size_now;
    if (need > size_now && next < s.end && !block_ok(s, next)) {
      r = damaged(s, "the block after a resized block", next);
    } else if (need > size_now && next < s.end && !in_use(blk(s, next)) &&
               size_now + bsize(blk(s, next)) >= need) {
      // Grow into the free block that follows.
      uint32_t extra = bsize(blk(s, next));
      if (!list_remove(s, next)) {
        r = damaged(s, "a free-list link", next);
      } else {
        b->size = (size_now + extra) | kInUse;
        blk(s, next)->check = 0;
        sub(s.h->free_bytes, extra);
        add(s.h->used, extra);
        size_now += extra;
        if (!link_next(s, off)) r = damaged(s, "the block after a grown block", off);
      }
    }
    if (r != 0) {
      // Refused above.
    } else if (need <= size_now) {
      b->requested = size;
      if (trim(s, off, need)) {
        result = block;
      } else {
        r = damaged(s, "a block beside a split block", off);
      }
    } else {
      uint32_t moved = 0;
      r = take_block(s, need, size, &moved);
      if (r == 0) {
        uint32_t keep = size_now - kBlockHeader;
        memcpy(s.base + moved + kBlockHeader, block, keep < size ? keep : size);
        r = release_block(s, off);
        if (r == 0) result = s.base + moved + kBlockHeader;
      }
    }
  }
  unlock_segment(s);
  if (result == nullptr) errno = r;
  return result;
}

int sm_free(void* block, void* handle) {
  if (block == nullptr) return 0;
  seg s;
  int r = lock_segment(handle, &s);
  if (r != 0) return fail(r);
  uint32_t off = user_block(s, block);
  r = off != 0 ? release_block(s, off) : EINVAL;
  unlock_segment(s);
  return r != 0 ? fail(r) : 0;
}

unsigned sm_block_size(void* block, void* handle) {
  seg s;
  if (block == nullptr || lock_segment(handle, &s) != 0) return 0;
  uint32_t off = user_block(s, block);
  unsigned n = off != 0 ? bsize(blk(s, off)) - kBlockHeader : 0;
  unlock_segment(s);
  return n;
}

int sm_in_range(void* handle, const void* address, unsigned length) {
  attachment* at = find_attachment(handle);
  if (at == nullptr) return EINVAL;
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  uintptr_t base = reinterpret_cast<uintptr_t>(handle);
  uintptr_t n = length == 0 ? 1 : length;
  return a >= base && a - base < at->size && n <= at->size - (a - base) ? 0 : ERANGE;
}

uint32_t sm_fixed_data_get(void* handle) {
  sm_header* h = attached(handle);
  return h != nullptr ? ld(h->fixed_data) : 0;
}

int sm_fixed_data_set(void* handle, uint32_t value) {
  attachment* a = find_attachment(handle);
  if (a == nullptr) return fail(EINVAL);
  if ((a->mode & 2) == 0) return fail(EACCES);
  st(static_cast<sm_header*>(handle)->fixed_data, value);
  return 0;
}

int sm_usage(void* handle, sm_usage_t* out) {
  attachment* a = find_attachment(handle);
  if (a == nullptr || out == nullptr) return fail(EINVAL);
  sm_header* h = static_cast<sm_header*>(handle);
  out->size = a->size;
  out->used = ld(h->used);
  out->additional = ld(h->additional);
  out->free_bytes = ld(h->free_bytes);
  out->blocks = ld(h->blocks);
  return 0;
}

uint32_t sm_pass(void* handle) {
  sm_header* h = attached(handle);
  return h != nullptr ? h->pass : 0;
}

uint64_t sm_id(void* handle) {
  sm_header* h = attached(handle);
  return h != nullptr ? h->id : 0;
}

int sm_lock(void* handle) {
  seg s;
  int r = lock_segment(handle, &s);
  return r != 0 ? fail(r) : 0;
}

int sm_unlock(void* handle) {
  attachment* a = find_attachment(handle);
  if (a == nullptr) return fail(EINVAL);
  if ((a->mode & 2) == 0) return fail(EACCES);
  int r = pthread_mutex_unlock(&static_cast<sm_header*>(handle)->lock);
  return r != 0 ? fail(r) : 0;
}

int sm_check(void* handle) {
  attachment* a = find_attachment(handle);
  if (a == nullptr) return EINVAL;
  seg s;
  if ((a->mode & 2) == 0) {
    // A read-only attachment cannot lock: it checks what it sees, writing nothing.
    s = seg_of(a);
    sm_header copy;
    memcpy(&copy, s.h, sizeof copy);
    const char* why = nullptr;
    int r = header_check(copy, a->size, &why);
    if (r == 0 && copy.damaged) r = ENOTRECOVERABLE;
    if (r == 0) r = walk(s, false);
    if (r == ENOTRECOVERABLE) {
      log_fault("found damaged", a->name, s.base, "damaged: %s is wrong", why != nullptr ? why : "its block chain");
    }
    return r;
  }
  int r = lock_segment(handle, &s);
  if (r != 0) return r;
  r = walk(s, false);
  unlock_segment(s);
  if (r != 0) log_fault("found damaged", a->name, s.base, "damaged: %s is wrong", "its block chain");
  return r;
}

}  // extern "C"
