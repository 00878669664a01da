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
#include "platform/sm/sm.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

#ifndef CLI_SM_BASE_ADDRESS
#error "CLI_SM_BASE_ADDRESS must be defined by the build"
#endif

namespace {

constexpr uint32_t kMagic = 0x434C534Du;         // "CLSM" in the creator's byte order
constexpr uint32_t kMagicSwapped = 0x4D534C43u;  // the same seen from the other byte order
constexpr uint32_t kBlockCheck = 0xB10C5EEDu;    // block check word: kBlockCheck ^ the block's offset
constexpr uint32_t kInUse = 1u;
constexpr uint32_t kBlockHeader = 16;
constexpr uint32_t kMinBlock = 32;  // header + room for the free-list links, kept 16-byte aligned

struct sm_header {
  uint32_t magic;  // written last at creation: an object without it is still being created
  uint16_t version;
  uint8_t word_size;  // sizeof(void*) of the creator
  uint8_t damaged;    // 1 when the block chain was found broken: the allocator refuses to work
  uint32_t size;
  uint32_t arena_begin;
  uint32_t arena_end;
  uint32_t fixed_data;
  // Used-memory figures (see sm_usage_t).
  uint32_t used;
  uint32_t additional;
  uint32_t free_bytes;
  uint32_t blocks;
  // Allocator state.
  uint32_t free_head;  // offset of the first free block, 0 for none
  uint32_t robust;     // 1 when the lock is a robust mutex
  uint32_t pass;
  uint64_t base;
  uint64_t id;
  pthread_mutex_t lock;
};

struct block_header {
  uint32_t size;       // bytes of the block, header included, a multiple of 16; bit 0 = in use
  uint32_t prev_size;  // bytes of the block before it, 0 for the first
  uint32_t check;      // kBlockCheck ^ offset, 0 once the header is absorbed by a neighbour
  uint32_t requested;  // bytes the caller asked for (in use only)
};

struct free_links {
  uint32_t next;
  uint32_t prev;
};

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

// ---- the block chain ----

inline char* base_of(sm_header* h) { return reinterpret_cast<char*>(h); }
inline block_header* blk(sm_header* h, uint32_t off) { return reinterpret_cast<block_header*>(base_of(h) + off); }
inline free_links* links(sm_header* h, uint32_t off) {
  return reinterpret_cast<free_links*>(base_of(h) + off + kBlockHeader);
}
inline uint32_t bsize(const block_header* b) { return b->size & ~kInUse; }
inline bool in_use(const block_header* b) { return (b->size & kInUse) != 0; }

void list_insert(sm_header* h, uint32_t off) {
  free_links* l = links(h, off);
  l->prev = 0;
  l->next = h->free_head;
  if (h->free_head != 0) links(h, h->free_head)->prev = off;
  h->free_head = off;
}

void list_remove(sm_header* h, uint32_t off) {
  free_links* l = links(h, off);
  if (l->prev != 0) {
    links(h, l->prev)->next = l->next;
  } else {
    h->free_head = l->next;
  }
  if (l->next != 0) links(h, l->next)->prev = l->prev;
}

// Sets the prev_size of the block after `off`, if there is one.
void link_next(sm_header* h, uint32_t off) {
  uint32_t next = off + bsize(blk(h, off));
  if (next < h->arena_end) blk(h, next)->prev_size = bsize(blk(h, off));
}

// Writes a new free block header at `off` (inside a block being split).
void write_header(sm_header* h, uint32_t off, uint32_t size, uint32_t prev_size) {
  block_header* b = blk(h, off);
  b->prev_size = prev_size;
  b->check = kBlockCheck ^ off;
  b->requested = 0;
  b->size = size;  // free
}

// Turns the block at `off` (not on the free list) into a free block: merges it with free neighbours and puts
// the result on the free list. Figures for the bytes are the caller's.
void make_free(sm_header* h, uint32_t off) {
  block_header* b = blk(h, off);
  b->size = bsize(b);
  uint32_t next = off + b->size;
  if (next < h->arena_end && !in_use(blk(h, next))) {
    list_remove(h, next);
    b->size += bsize(blk(h, next));
    blk(h, next)->check = 0;
  }
  if (b->prev_size != 0) {
    uint32_t prev = off - b->prev_size;
    block_header* p = blk(h, prev);
    if (!in_use(p)) {
      list_remove(h, prev);
      p->size += b->size;
      b->check = 0;
      off = prev;
      b = p;
    }
  }
  link_next(h, off);
  list_insert(h, off);
}

// Splits the in-use block at `off` down to `need` bytes when the rest makes a block; the rest is freed.
void trim(sm_header* h, uint32_t off, uint32_t need) {
  block_header* b = blk(h, off);
  uint32_t size = bsize(b);
  if (size - need < kMinBlock) return;
  uint32_t tail = off + need;
  write_header(h, tail, size - need, need);
  b->size = need | kInUse;  // the tail becomes part of the chain here
  sub(h->used, size - need);
  add(h->free_bytes, size - need);
  make_free(h, tail);
}

// First fit: takes a free block of at least `need` bytes, marks it in use, returns its offset or 0.
uint32_t take_block(sm_header* h, uint32_t need, uint32_t requested) {
  for (uint32_t off = h->free_head; off != 0; off = links(h, off)->next) {
    block_header* b = blk(h, off);
    if (bsize(b) < need) continue;
    list_remove(h, off);
    uint32_t size = bsize(b);
    b->requested = requested;
    b->size = size | kInUse;
    sub(h->free_bytes, size);
    add(h->used, size);
    add(h->blocks, 1);
    trim(h, off, need);
    return off;
  }
  return 0;
}

// Releases the in-use block at `off`.
void release_block(sm_header* h, uint32_t off) {
  uint32_t size = bsize(blk(h, off));
  sub(h->used, size);
  add(h->free_bytes, size);
  sub(h->blocks, 1);
  make_free(h, off);
}

// The offset of the in-use block whose payload is `p`, or 0 when `p` is not one.
uint32_t user_block(sm_header* h, const void* p) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  uintptr_t base = reinterpret_cast<uintptr_t>(h);
  if (a < base + h->arena_begin + kBlockHeader || a >= base + h->arena_end) return 0;
  uint32_t off = (uint32_t)(a - base) - kBlockHeader;
  if (off % 16 != 0) return 0;
  block_header* b = blk(h, off);
  if (b->check != (kBlockCheck ^ off) || !in_use(b)) return 0;
  uint32_t size = bsize(b);
  if (size < kMinBlock || size % 16 != 0 || size > h->arena_end - off) return 0;
  return off;
}

// Bytes of block for a request of `size` bytes; 0 when it can never fit.
uint32_t block_need(unsigned size) {
  if (size > SM_MAX_SIZE) return 0;
  uint32_t need = round16((size == 0 ? 1u : size) + kBlockHeader);
  return need < kMinBlock ? kMinBlock : need;
}

// Walks the chain; with `repair`, merges neighbouring free blocks, rewrites prev_size words and rebuilds the
// free list and figures. 0 when the chain is sound, ENOTRECOVERABLE when it is not.
int walk(sm_header* h, bool repair) {
  uint32_t off = h->arena_begin, prev_size = 0, last_free = 0;
  uint32_t used = 0, free_bytes = 0, blocks = 0, free_blocks = 0;
  bool prev_free = false;
  if (repair) h->free_head = 0;
  while (off < h->arena_end) {
    block_header* b = blk(h, off);
    uint32_t size = bsize(b);
    if (size < kMinBlock || size % 16 != 0 || size > h->arena_end - off || b->check != (kBlockCheck ^ off)) {
      return ENOTRECOVERABLE;
    }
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
      block_header* p = blk(h, last_free);
      p->size += size;
      b->check = 0;
      free_bytes += size;
      off += size;
      prev_size = p->size;
      continue;
    } else {
      free_bytes += size;
      ++free_blocks;
      if (repair) list_insert(h, off);
      prev_free = true;
      last_free = off;
    }
    prev_size = size;
    off += size;
  }
  if (off != h->arena_end) return ENOTRECOVERABLE;
  if (repair) {
    st(h->used, used);
    st(h->free_bytes, free_bytes);
    st(h->blocks, blocks);
    return 0;
  }
  // The free list must hold exactly the free blocks of the chain.
  uint32_t listed = 0;
  for (uint32_t f = h->free_head; f != 0 && listed <= free_blocks; f = links(h, f)->next) {
    if (f < h->arena_begin || f >= h->arena_end || f % 16 != 0 || in_use(blk(h, f))) return ENOTRECOVERABLE;
    ++listed;
  }
  if (listed != free_blocks) return ENOTRECOVERABLE;
  if (used != ld(h->used) || free_bytes != ld(h->free_bytes) || blocks != ld(h->blocks)) return ENOTRECOVERABLE;
  if (ld(h->used) + ld(h->free_bytes) + ld(h->additional) != h->size) return ENOTRECOVERABLE;
  return 0;
}

// Takes the allocator lock of a writable attachment. 0, or the errno to give the caller.
int lock_segment(void* handle, sm_header** out) {
  attachment* a = find_attachment(handle);
  if (a == nullptr) return EINVAL;
  if ((a->mode & 2) == 0) return EACCES;
  sm_header* h = static_cast<sm_header*>(handle);
  int r = pthread_mutex_lock(&h->lock);
  if (r == EOWNERDEAD) {
    // The previous holder died inside the allocator: rebuild what it may have left half-done.
    pthread_mutex_consistent(&h->lock);
    if (walk(h, true) != 0) h->damaged = 1;
    r = 0;
  }
  if (r != 0) return r;
  if (h->damaged) {
    pthread_mutex_unlock(&h->lock);
    return ENOTRECOVERABLE;
  }
  *out = h;
  return 0;
}

void unlock_segment(sm_header* h) { pthread_mutex_unlock(&h->lock); }

// The locked header of a writable attachment, or null with errno set.
sm_header* lock_for_change(void* handle) {
  sm_header* h = nullptr;
  int r = lock_segment(handle, &h);
  if (r != 0) errno = r;
  return h;
}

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

void init_header(sm_header* h, uint32_t size, uintptr_t address, unsigned pass) {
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
  write_header(h, h->arena_begin, size - h->arena_begin, 0);
  h->free_bytes = size - h->arena_begin;
  list_insert(h, h->arena_begin);
}

int check_header(const sm_header& h, off_t object_size) {
  if (h.magic == kMagicSwapped) return EPROTONOSUPPORT;
  if (h.magic != kMagic) return ENOTRECOVERABLE;
  if (h.version != SM_LAYOUT_VERSION || h.word_size != sizeof(void*)) return EPROTONOSUPPORT;
  long page = sysconf(_SC_PAGESIZE);
  if ((off_t)h.size != object_size || h.size < SM_MIN_SIZE || h.base == 0 || h.base % (uint64_t)page != 0 ||
      h.base != (uint64_t)(uintptr_t)h.base) {
    return ENOTRECOVERABLE;
  }
  return 0;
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
        init_header(nh, size, address, rq.pass);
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
    } else if ((err = check_header(h, st.st_size)) == 0) {
      int prot = (rq.mode & 2) ? PROT_READ | PROT_WRITE : PROT_READ;
      if ((prot & PROT_WRITE) && (oflags & O_ACCMODE) != O_RDWR) prot = PROT_READ;
      mapped = map_fixed((uintptr_t)h.base, h.size, prot, fd);
      if (mapped == nullptr) err = errno;
    }
    flock(fd, LOCK_UN);
  }
  close(fd);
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
  sm_header* h = static_cast<sm_header*>(handle);
  size_t size = h->size;
  a->header.store(nullptr, std::memory_order_release);
  munmap(h, size);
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
  sm_header* h = lock_for_change(handle);
  if (h == nullptr) return nullptr;
  uint32_t off = need != 0 ? take_block(h, need, size) : 0;
  unlock_segment(h);
  if (off == 0) {
    errno = ENOMEM;
    return nullptr;
  }
  return base_of(h) + off + kBlockHeader;
}

void* sm_realloc(void* block, unsigned size, void* handle) {
  if (block == nullptr) return sm_malloc(size, handle);
  uint32_t need = block_need(size);
  sm_header* h = lock_for_change(handle);
  if (h == nullptr) return nullptr;
  int r = 0;
  void* result = nullptr;
  uint32_t off = user_block(h, block);
  if (off == 0) {
    r = EINVAL;
  } else if (need == 0) {
    r = ENOMEM;
  } else {
    block_header* b = blk(h, off);
    uint32_t size_now = bsize(b);
    uint32_t next = off + size_now;
    if (need > size_now && next < h->arena_end && !in_use(blk(h, next)) &&
        size_now + bsize(blk(h, next)) >= need) {
      // Grow into the free block that follows.
      uint32_t extra = bsize(blk(h, next));
      list_remove(h, next);
      b->size = (size_now + extra) | kInUse;
      blk(h, next)->check = 0;
      link_next(h, off);
      sub(h->free_bytes, extra);
      add(h->used, extra);
      size_now += extra;
    }
    if (need <= size_now) {
      b->requested = size;
      trim(h, off, need);
      result = block;
    } else {
      uint32_t moved = take_block(h, need, size);
      if (moved == 0) {
        r = ENOMEM;
      } else {
        uint32_t keep = size_now - kBlockHeader;
        memcpy(base_of(h) + moved + kBlockHeader, block, keep < size ? keep : size);
        release_block(h, off);
        result = base_of(h) + moved + kBlockHeader;
      }
    }
  }
  unlock_segment(h);
  if (result == nullptr) errno = r;
  return result;
}

int sm_free(void* block, void* handle) {
  if (block == nullptr) return 0;
  sm_header* h = nullptr;
  int r = lock_segment(handle, &h);
  if (r != 0) return fail(r);
  uint32_t off = user_block(h, block);
  if (off != 0) release_block(h, off);
  unlock_segment(h);
  return off != 0 ? 0 : fail(EINVAL);
}

unsigned sm_block_size(void* block, void* handle) {
  sm_header* h = nullptr;
  if (block == nullptr || lock_segment(handle, &h) != 0) return 0;
  uint32_t off = user_block(h, block);
  unsigned n = off != 0 ? bsize(blk(h, off)) - kBlockHeader : 0;
  unlock_segment(h);
  return n;
}

int sm_in_range(void* handle, const void* address, unsigned length) {
  sm_header* h = attached(handle);
  if (h == nullptr) return EINVAL;
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  uintptr_t base = reinterpret_cast<uintptr_t>(h);
  uintptr_t n = length == 0 ? 1 : length;
  return a >= base && a - base < h->size && n <= h->size - (a - base) ? 0 : ERANGE;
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
  sm_header* h = attached(handle);
  if (h == nullptr || out == nullptr) return fail(EINVAL);
  out->size = h->size;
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
  sm_header* h = nullptr;
  int r = lock_segment(handle, &h);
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
  sm_header* h = nullptr;
  int r = lock_segment(handle, &h);
  if (r == EACCES) {
    // A read-only attachment cannot lock: check what it sees.
    h = attached(handle);
    return h->damaged ? ENOTRECOVERABLE : walk(h, false);
  }
  if (r != 0) return r;
  r = walk(h, false);
  unlock_segment(h);
  return r;
}

}  // extern "C"
