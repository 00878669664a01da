// Typed allocation: routes every library block to the heap or the shared segment, through the tracker once
// accounting is on, and past the failure-injection switch.
#include "cli_common/cli_malloc.h"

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
  return cli_alloc_fault_hit() ? nullptr : ::realloc(block, size);
}

void cli_heap_free(void* block) { ::free(block); }

// ---- places ----

bool cli_in_segment(const void* address) {
  return sm_info_g != nullptr && (sm_in_range(sm_info_g, address, 1) & 0xFFFF) == 0;
}

int cli_place_of(const void* address) { return cli_in_segment(address) ? CLI_MALLOC_SHARED : CLI_MALLOC_HEAP; }

// ---- allocation layer ----

void* cli_malloc(int place, unsigned size, cli_mem_type_t type) {
  if (cli_alloc_fault_hit()) return nullptr;
  if (place == CLI_MALLOC_HEAP) {
    return cli_mtrack_initialised ? mtrack_alloc(CLI_MTRACK_MODULE, type, size) : ::malloc(size);
  }
  void* block = cli_mtrack_initialised ? mtrack_sm_alloc(CLI_MTRACK_MODULE, type, size, sm_info_g)
                                       : sm_malloc(size, sm_info_g);
  if (block != nullptr && g_clis_debug_memory) cli_em_record(block, size, __builtin_return_address(0));
  return block;
}

void cli_free(int place, void* block) {
  if (place == CLI_MALLOC_HEAP) {
    if (cli_mtrack_initialised) {
      if (block != nullptr) mtrack_free(block);
    } else {
      ::free(block);
    }
    return;
  }
  if (block == nullptr) return;
  if (g_clis_debug_memory) cli_em_check(block, __builtin_return_address(0));
  if (cli_mtrack_initialised) {
    mtrack_sm_free(block, sm_info_g);
  } else {
    sm_free(block, sm_info_g);
  }
}

void* cli_malloc_from_src(const void* src, unsigned size) {
  return cli_malloc(cli_place_of(src), size, CLI_MTRACK_ANY);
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
  static const char* names[CLI_MTRACK_MAX];
  for (int i = 0; i < CLI_MTRACK_MAX; ++i) names[i] = __cli_mem_type_t_find(i);
  mtrack_init(CLI_MTRACK_NAME, CLI_MTRACK_MODULE, names, CLI_MTRACK_MAX);
  int result = mtrack_sm_init(CLI_MTRACK_NAME, CLI_MTRACK_MODULE, names, CLI_MTRACK_MAX);
  cli_mtrack_initialised = 1;
  return result;
}

// ---- malloc_c ----

void* malloc_c::operator new(size_t size, int place, cli_mem_type_t type) noexcept {
  return cli_malloc(place, (unsigned)size, type);
}

void* malloc_c::operator new(size_t size, void* near, cli_mem_type_t type) noexcept {
  return cli_malloc(cli_place_of(near), (unsigned)size, type);
}

void malloc_c::operator delete(void* block) noexcept {
  if (block == nullptr) return;
  cli_free(cli_place_of(block), block);
}

int malloc_c::get_malloc_type() const { return cli_place_of(this); }

void* malloc_c::malloc(unsigned size, cli_mem_type_t type) const { return cli_malloc(get_malloc_type(), size, type); }

void* malloc_c::realloc(void* block, unsigned size) const {
  int place = get_malloc_type();
  if (block == nullptr) return cli_malloc(place, size, CLI_MTRACK_ANY);
  if (cli_alloc_fault_hit()) return nullptr;
  if (place == CLI_MALLOC_HEAP) {
    return cli_mtrack_initialised ? mtrack_realloc(block, size) : ::realloc(block, size);
  }
  void* moved = cli_mtrack_initialised ? mtrack_sm_realloc(block, size, sm_info_g)
                                       : sm_realloc(block, size, sm_info_g);
  if (moved != nullptr && g_clis_debug_memory) {
    cli_em_check(block, __builtin_return_address(0));
    cli_em_record(moved, size, __builtin_return_address(0));
  }
  return moved;
}

void malloc_c::free(void* block) const { cli_free(get_malloc_type(), block); }

char* malloc_c::strdup(const char* s) const {
  if (s == nullptr) return nullptr;
  size_t n = strlen(s) + 1;
  char* copy = static_cast<char*>(malloc((unsigned)n, CLI_MTRACK_STRING));
  if (copy != nullptr) memcpy(copy, s, n);
  return copy;
}
