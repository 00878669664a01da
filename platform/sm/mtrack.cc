// Memory tracker: per-module, per-type figures of heap and segment allocations, kept with a side table of the
// blocks each tracker allocated.
#include "platform/sm/mtrack.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <new>

#include "platform/sm/sm.h"

namespace {

struct module_rec {
  bool started = false;
  int id = 0;
  char name[64] = {0};
  const char* names[MTRACK_MAX_TYPES] = {nullptr};
  int count = 0;
  mtrack_stat_t stats[MTRACK_MAX_TYPES] = {};
};

// One tracked block. Segment blocks also carry the identifier of the segment's life, so that blocks of a
// segment that was closed and created anew at the same address are not taken for the new ones.
struct entry {
  uintptr_t key;  // block address; 0 = empty slot
  uint32_t size;
  uint16_t module;  // index into modules
  uint16_t type;
  uint64_t segment;
};

// Open addressing with linear probing; deletion shifts the following entries back, so there are no
// tombstones. The table is at most half full.
class block_table {
 public:
  ~block_table() { ::free(slots_); }

  entry* find(uintptr_t key) {
    if (slots_ == nullptr) return nullptr;
    for (size_t i = hash(key);; i = (i + 1) & mask()) {
      if (slots_[i].key == key) return &slots_[i];
      if (slots_[i].key == 0) return nullptr;
    }
  }

  // Room for one more entry; false when the table cannot grow.
  bool reserve() {
    if ((used_ + 1) * 2 <= capacity_) return true;
    size_t capacity = capacity_ == 0 ? 256 : capacity_ * 2;
    entry* slots = static_cast<entry*>(calloc(capacity, sizeof(entry)));
    if (slots == nullptr) return false;
    entry* old = slots_;
    size_t old_capacity = capacity_;
    slots_ = slots;
    capacity_ = capacity;
    used_ = 0;
    for (size_t i = 0; i < old_capacity; ++i) {
      if (old[i].key != 0) put(old[i]);
    }
    ::free(old);
    return true;
  }

  // Stores `e` (room reserved); an entry with the same key is replaced.
  void put(const entry& e) {
    size_t i = hash(e.key);
    while (slots_[i].key != 0 && slots_[i].key != e.key) i = (i + 1) & mask();
    if (slots_[i].key == 0) ++used_;
    slots_[i] = e;
  }

  void erase(entry* e) {
    size_t i = (size_t)(e - slots_);
    slots_[i].key = 0;
    --used_;
    // Move back the entries of the same run that would no longer be found.
    for (size_t j = (i + 1) & mask(); slots_[j].key != 0; j = (j + 1) & mask()) {
      size_t home = hash(slots_[j].key);
      bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
      if (between) continue;
      slots_[i] = slots_[j];
      slots_[j].key = 0;
      i = j;
    }
  }

 private:
  size_t mask() const { return capacity_ - 1; }
  size_t hash(uintptr_t key) const {
    uint64_t k = (uint64_t)key * 0x9E3779B97F4A7C15ull;
    return (size_t)(k >> 20) & mask();
  }

  entry* slots_ = nullptr;
  size_t capacity_ = 0;
  size_t used_ = 0;
};

struct tracker {
  std::mutex lock;
  module_rec modules[MTRACK_MAX_MODULES];
  block_table blocks;
};

// The trackers are never destroyed: objects destroyed at process exit still release blocks through them.
template <int Which>
tracker& the_tracker() {
  alignas(tracker) static unsigned char storage[sizeof(tracker)];
  static tracker* t = new (storage) tracker;
  return *t;
}
tracker& heap_tracker() { return the_tracker<0>(); }
tracker& segment_tracker() { return the_tracker<1>(); }

int slot_of(tracker& t, int module) {
  for (int i = 0; i < MTRACK_MAX_MODULES; ++i) {
    if (t.modules[i].started && t.modules[i].id == module) return i;
  }
  return -1;
}

int start(tracker& t, const char* name, int module, const char** names, int count) {
  if (name == nullptr || names == nullptr || count < 1 || count > MTRACK_MAX_TYPES) {
    errno = EINVAL;
    return -1;
  }
  std::lock_guard<std::mutex> guard(t.lock);
  int slot = slot_of(t, module);
  for (int i = 0; slot < 0 && i < MTRACK_MAX_MODULES; ++i) {
    if (!t.modules[i].started) slot = i;
  }
  if (slot < 0) {
    errno = ENOSPC;
    return -1;
  }
  module_rec& m = t.modules[slot];
  m.id = module;
  strncpy(m.name, name, sizeof m.name - 1);
  m.name[sizeof m.name - 1] = '\0';
  for (int i = 0; i < MTRACK_MAX_TYPES; ++i) m.names[i] = i < count ? names[i] : nullptr;
  m.count = count;
  m.started = true;
  return 0;
}

void account_alloc(tracker& t, entry& e) {
  mtrack_stat_t& s = t.modules[e.module].stats[e.type];
  ++s.count;
  s.bytes += e.size;
  ++s.allocs;
}

void account_free(tracker& t, const entry& e) {
  mtrack_stat_t& s = t.modules[e.module].stats[e.type];
  --s.count;
  s.bytes -= e.size;
  ++s.frees;
}

// The allocator of a tracker: the heap or one segment.
struct allocator {
  bool in_segment;
  void* handle;  // the segment's (a null one fails every call, as sm_* do)
  uint64_t segment;
  void* alloc(unsigned size) const { return in_segment ? sm_malloc(size, handle) : ::malloc(size == 0 ? 1 : size); }
  void* resize(void* block, unsigned size) const {
    return in_segment ? sm_realloc(block, size, handle) : ::realloc(block, size == 0 ? 1 : size);
  }
  // False when the block was not released (not a block of the segment).
  bool release(void* block) const {
    if (in_segment) return sm_free(block, handle) == 0;
    ::free(block);
    return true;
  }
};

// The entry of `block` in `t` that belongs to this allocator's segment life; a stale entry is dropped.
entry* lookup(tracker& t, const allocator& a, void* block) {
  entry* e = t.blocks.find(reinterpret_cast<uintptr_t>(block));
  if (e != nullptr && e->segment != a.segment) {
    t.blocks.erase(e);
    return nullptr;
  }
  return e;
}

void* tracked_alloc(tracker& t, const allocator& a, int module, int type, unsigned size) {
  std::lock_guard<std::mutex> guard(t.lock);
  int slot = slot_of(t, module);
  if (slot < 0) return a.alloc(size);
  if (!t.blocks.reserve()) {
    errno = ENOMEM;
    return nullptr;
  }
  void* block = a.alloc(size);
  if (block == nullptr) return nullptr;
  if (type < 0 || type >= t.modules[slot].count) type = 0;
  entry e{reinterpret_cast<uintptr_t>(block), size, (uint16_t)slot, (uint16_t)type, a.segment};
  entry* stale = t.blocks.find(e.key);
  if (stale != nullptr) t.blocks.erase(stale);  // released behind the tracker's back (another process)
  t.blocks.put(e);
  account_alloc(t, e);
  return block;
}

void* tracked_resize(tracker& t, const allocator& a, void* block, unsigned size) {
  std::lock_guard<std::mutex> guard(t.lock);
  entry* e = block != nullptr ? lookup(t, a, block) : nullptr;
  void* moved = a.resize(block, size);
  if (moved == nullptr || e == nullptr) return moved;
  entry updated = *e;
  t.blocks.erase(e);
  mtrack_stat_t& s = t.modules[updated.module].stats[updated.type];
  s.bytes = s.bytes - updated.size + size;
  updated.key = reinterpret_cast<uintptr_t>(moved);
  updated.size = size;
  t.blocks.put(updated);  // the slot just freed is room enough
  return moved;
}

void tracked_release(tracker& t, const allocator& a, void* block) {
  if (block == nullptr) return;
  std::lock_guard<std::mutex> guard(t.lock);
  entry* e = lookup(t, a, block);
  if (a.release(block) && e != nullptr) {
    account_free(t, *e);
    t.blocks.erase(e);
  }
}

int stats(tracker& t, int module, int type, mtrack_stat_t* out) {
  std::lock_guard<std::mutex> guard(t.lock);
  int slot = slot_of(t, module);
  if (slot < 0) {
    errno = ENOENT;
    return -1;
  }
  if (out == nullptr || type < 0 || type >= t.modules[slot].count) {
    errno = EINVAL;
    return -1;
  }
  *out = t.modules[slot].stats[type];
  return 0;
}

const char* module_name(tracker& t, int module) {
  std::lock_guard<std::mutex> guard(t.lock);
  int slot = slot_of(t, module);
  return slot < 0 ? nullptr : t.modules[slot].name;
}

const char* type_name(tracker& t, int module, int type) {
  std::lock_guard<std::mutex> guard(t.lock);
  int slot = slot_of(t, module);
  if (slot < 0 || type < 0 || type >= t.modules[slot].count) return nullptr;
  return t.modules[slot].names[type];
}

allocator heap() { return allocator{false, nullptr, 0}; }
allocator segment(void* handle) { return allocator{true, handle, sm_id(handle)}; }

}  // namespace

extern "C" {

int mtrack_init(const char* name, int module, const char** names, int count) {
  return start(heap_tracker(), name, module, names, count);
}
int mtrack_sm_init(const char* name, int module, const char** names, int count) {
  return start(segment_tracker(), name, module, names, count);
}

void* mtrack_alloc(int module, int type, unsigned size) {
  return tracked_alloc(heap_tracker(), heap(), module, type, size);
}
void* mtrack_realloc(void* block, unsigned size) { return tracked_resize(heap_tracker(), heap(), block, size); }
void mtrack_free(void* block) { tracked_release(heap_tracker(), heap(), block); }

void* mtrack_sm_alloc(int module, int type, unsigned size, void* handle) {
  return tracked_alloc(segment_tracker(), segment(handle), module, type, size);
}
void* mtrack_sm_realloc(void* block, unsigned size, void* handle) {
  return tracked_resize(segment_tracker(), segment(handle), block, size);
}
void mtrack_sm_free(void* block, void* handle) { tracked_release(segment_tracker(), segment(handle), block); }

int mtrack_stats(int module, int type, mtrack_stat_t* out) { return stats(heap_tracker(), module, type, out); }
int mtrack_sm_stats(int module, int type, mtrack_stat_t* out) {
  return stats(segment_tracker(), module, type, out);
}

const char* mtrack_name(int module) { return module_name(heap_tracker(), module); }
const char* mtrack_type_name(int module, int type) { return type_name(heap_tracker(), module, type); }
const char* mtrack_sm_name(int module) { return module_name(segment_tracker(), module); }
const char* mtrack_sm_type_name(int module, int type) { return type_name(segment_tracker(), module, type); }

}  // extern "C"
