// Typed allocation: routes every library block to the heap or the shared segment, through the tracker once
// accounting is on, and past the failure-injection switch.
#include "cli_common/cli_malloc.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <atomic>

#include "cli_common/cli_smalloc.h"
#include "platform/sm/mtrack.h"
#include "platform/sm/sm.h"

void* sm_info_g = nullptr;
int cli_mtrack_initialised = 0;

namespace {

struct mem_type_entry {
  int value;
  const char* name;
};

// The memory-type table; the entry with the empty name ends it.
const mem_type_entry kMemTypes[] = {
    {CLI_MTRACK_ANY, "CLI_MTRACK_ANY"},
    {CLI_MTRACK_STRING, "CLI_MTRACK_STRING"},
    {CLI_MTRACK_STRINGMAP, "CLI_MTRACK_STRINGMAP"},
    {CLI_MTRACK_ALIASMAP, "CLI_MTRACK_ALIASMAP"},
    {CLI_MTRACK_CTAG, "CLI_MTRACK_CTAG"},
    {CLI_MTRACK_DYNAMICRANGE, "CLI_MTRACK_DYNAMICRANGE"},
    {CLI_MTRACK_DYNAMICTOKEN, "CLI_MTRACK_DYNAMICTOKEN"},
    {CLI_MTRACK_IFRANGE, "CLI_MTRACK_IFRANGE"},
    {CLI_MTRACK_IIB, "CLI_MTRACK_IIB"},
    {CLI_MTRACK_MODESTACK, "CLI_MTRACK_MODESTACK"},
    {CLI_MTRACK_NVREC, "CLI_MTRACK_NVREC"},
    {CLI_MTRACK_PNODE, "CLI_MTRACK_PNODE"},
    {CLI_MTRACK_CLIS, "CLI_MTRACK_CLIS"},
    {CLI_MTRACK_CTD, "CLI_MTRACK_CTD"},
    {CLI_MTRACK_SRPNODE, "CLI_MTRACK_SRPNODE"},
    {CLI_MTRACK_PARSETREE, "CLI_MTRACK_PARSETREE"},
    {CLI_MTRACK_MODE, "CLI_MTRACK_MODE"},
    {CLI_MTRACK_FEATURE, "CLI_MTRACK_FEATURE"},
    {CLI_MTRACK_ARRAY, "CLI_MTRACK_ARRAY"},
    {CLI_MTRACK_MSG, "CLI_MTRACK_MSG"},
    {CLI_MTRACK_NVDB, "CLI_MTRACK_NVDB"},
    {CLI_MTRACK_MSGQ, "CLI_MTRACK_MSGQ"},
    {CLI_MTRACK_CMD, "CLI_MTRACK_CMD"},
    {CLI_MTRACK_CMDCTX, "CLI_MTRACK_CMDCTX"},
    {CLI_MTRACK_CMDREC, "CLI_MTRACK_CMDREC"},
    {CLI_MTRACK_HELPLABEL, "CLI_MTRACK_HELPLABEL"},
    {CLI_MTRACK_EXP, "CLI_MTRACK_EXP"},
    {CLI_MTRACK_DEBUG, "CLI_MTRACK_DEBUG"},
    {CLI_MTRACK_RESBASE, "CLI_MTRACK_RESBASE"},
    {CLI_MTRACK_NVDBDEF, "CLI_MTRACK_NVDBDEF"},
    {CLI_MTRACK_MBATCHCTAG, "CLI_MTRACK_MBATCHCTAG"},
    {CLI_MTRACK_PARSESTATE, "CLI_MTRACK_PARSESTATE"},
    {CLI_MTRACK_SDBKEY, "CLI_MTRACK_SDBKEY"},
    {CLI_MTRACK_DYNAMICKEYWORD, "CLI_MTRACK_DYNAMICKEYWORD"},
    {CLI_MTRACK_ASNLIST, "CLI_MTRACK_ASNLIST"},
    {CLI_MTRACK_MAX, "CLI_MTRACK_MAX"},
    {0, ""},
};

// Failure-injection state: armed point (0 never), sticky flag and points seen since arming. Relaxed atomics:
// the switch is set by a test's thread while allocations may run on others.
std::atomic<unsigned> g_fault_nth{0};
std::atomic<bool> g_fault_sticky{false};
std::atomic<bool> g_fault_armed{false};
std::atomic<unsigned> g_fault_seen{0};

}  // namespace

// ---- failure injection ----

void cli_alloc_fault_arm(unsigned n, bool sticky) {
  g_fault_seen.store(0, std::memory_order_relaxed);
  g_fault_nth.store(n, std::memory_order_relaxed);
  g_fault_sticky.store(sticky, std::memory_order_relaxed);
  g_fault_armed.store(true, std::memory_order_release);
}

void cli_alloc_fault_disarm() { g_fault_armed.store(false, std::memory_order_release); }

unsigned cli_alloc_fault_seen() { return g_fault_seen.load(std::memory_order_relaxed); }

bool cli_alloc_fault_hit() {
  if (!g_fault_armed.load(std::memory_order_acquire)) return false;
  unsigned seen = g_fault_seen.fetch_add(1, std::memory_order_relaxed) + 1;
  unsigned nth = g_fault_nth.load(std::memory_order_relaxed);
  if (nth == 0) return false;
  return g_fault_sticky.load(std::memory_order_relaxed) ? seen >= nth : seen == nth;
}

void* cli_heap_malloc(size_t size) { return cli_alloc_fault_hit() ? nullptr : ::malloc(size); }

void* cli_heap_realloc(void* block, size_t size) {
  // realloc to 0 may free the block and return null, which a caller would take for a failure that left the
  // block alone.
  return cli_alloc_fault_hit() ? nullptr : ::realloc(block, size == 0 ? 1 : size);
}

void cli_heap_free(void* block) { ::free(block); }

// ---- places ----

bool cli_in_segment(const void* address) {
  return sm_info_g != nullptr && (sm_in_range(sm_info_g, address, 1) & 0xFFFF) == 0;
}

int cli_place_of(const void* address) { return cli_in_segment(address) ? CLI_MALLOC_SHARED : CLI_MALLOC_HEAP; }

// ---- allocation layer ----
//
// The public calls take their own return address (their caller, where the excess-allocation check reports the
// block from) and hand it to these.

namespace {

// The caller of a public call: see cli_smalloc.h for how the return address is found.
#define CLI_CALLER() cli_em_caller(__builtin_return_address(0))

void* alloc_in(int place, unsigned size, cli_mem_type_t type, void* caller) {
  if (cli_alloc_fault_hit()) return nullptr;
  if (place == CLI_MALLOC_HEAP) {
    return cli_mtrack_initialised ? mtrack_alloc(CLI_MTRACK_MODULE, type, size) : ::malloc(size == 0 ? 1 : size);
  }
  void* block = cli_mtrack_initialised ? mtrack_sm_alloc(CLI_MTRACK_MODULE, type, size, sm_info_g)
                                       : sm_malloc(size, sm_info_g);
  if (block != nullptr && g_clis_debug_memory) cli_em_record(block, size, caller);
  return block;
}

void free_in(int place, void* block, void* caller) {
  if (block == nullptr) return;
  if (place == CLI_MALLOC_HEAP) {
    if (cli_mtrack_initialised) {
      mtrack_free(block);
    } else {
      ::free(block);
    }
    return;
  }
  if (g_clis_debug_memory) cli_em_check(block, caller);
  if (cli_mtrack_initialised) {
    mtrack_sm_free(block, sm_info_g);
  } else {
    sm_free(block, sm_info_g);
  }
}

void* realloc_in(int place, void* block, unsigned size, void* caller) {
  if (block == nullptr) return alloc_in(place, size, CLI_MTRACK_ANY, caller);
  if (cli_alloc_fault_hit()) return nullptr;
  if (place == CLI_MALLOC_HEAP) {
    return cli_mtrack_initialised ? mtrack_realloc(block, size) : ::realloc(block, size == 0 ? 1 : size);
  }
  void* moved = cli_mtrack_initialised ? mtrack_sm_realloc(block, size, sm_info_g)
                                       : sm_realloc(block, size, sm_info_g);
  // A failed resize released nothing and allocated nothing: the record stays as it was.
  if (moved != nullptr && g_clis_debug_memory) {
    cli_em_check(block, caller);
    cli_em_record(moved, size, caller);
  }
  return moved;
}

}  // namespace

void* cli_malloc(int place, unsigned size, cli_mem_type_t type) {
  return alloc_in(place, size, type, CLI_CALLER());
}

void cli_free(int place, void* block) { free_in(place, block, CLI_CALLER()); }

void* cli_malloc_from_src(const void* src, unsigned size) {
  return alloc_in(cli_place_of(src), size, CLI_MTRACK_ANY, CLI_CALLER());
}

const char* __cli_mem_type_t_find(int value) {
  for (const mem_type_entry* e = kMemTypes; e->name[0] != '\0'; ++e) {
    if (e->value == value) return e->name;
  }
  return nullptr;
}

int __cli_mem_type_t_str2enum(const char* name) {
  if (name == nullptr) return 0;
  for (const mem_type_entry* e = kMemTypes; e->name[0] != '\0'; ++e) {
    if (strcasecmp(e->name, name) == 0) return e->value;
  }
  return 0;
}

int cli_mtrack_init(void) {
  // The tracker keeps the list; the names are the table's literals.
  const char* names[CLI_MTRACK_MAX];
  for (int i = 0; i < CLI_MTRACK_MAX; ++i) names[i] = __cli_mem_type_t_find(i);
  mtrack_init(CLI_MTRACK_NAME, CLI_MTRACK_MODULE, names, CLI_MTRACK_MAX);
  int result = mtrack_sm_init(CLI_MTRACK_NAME, CLI_MTRACK_MODULE, names, CLI_MTRACK_MAX);
  cli_mtrack_initialised = 1;
  return result;
}

// ---- malloc_c ----

namespace {
// Sizes above what a block size can say never reach the allocator (they would be cut short).
inline bool too_big(size_t size) {
  if constexpr (sizeof(size_t) > sizeof(uint32_t)) return size > (size_t)UINT32_MAX;
  return false;
}
}  // namespace

void* malloc_c::operator new(size_t size, int place, cli_mem_type_t type) noexcept {
  return too_big(size) ? nullptr : alloc_in(place, (unsigned)size, type, CLI_CALLER());
}

void* malloc_c::operator new(size_t size, void* near, cli_mem_type_t type) noexcept {
  return too_big(size) ? nullptr : alloc_in(cli_place_of(near), (unsigned)size, type, CLI_CALLER());
}

void malloc_c::operator delete(void* block) noexcept {
  if (block == nullptr) return;
  free_in(cli_place_of(block), block, CLI_CALLER());
}

int malloc_c::get_malloc_type() const { return cli_place_of(this); }

void* malloc_c::malloc(unsigned size, cli_mem_type_t type) const {
  return alloc_in(get_malloc_type(), size, type, CLI_CALLER());
}

void* malloc_c::realloc(void* block, unsigned size) const {
  return realloc_in(get_malloc_type(), block, size, CLI_CALLER());
}

void malloc_c::free(void* block) const { free_in(get_malloc_type(), block, CLI_CALLER()); }

char* malloc_c::strdup(const char* s) const {
  if (s == nullptr) return nullptr;
  size_t n = strlen(s) + 1;
  if (too_big(n)) return nullptr;
  char* copy = static_cast<char*>(alloc_in(get_malloc_type(), (unsigned)n, CLI_MTRACK_STRING, CLI_CALLER()));
  if (copy != nullptr) memcpy(copy, s, n);
  return copy;
}
