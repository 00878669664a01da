// Typed allocation: every block the library allocates has a place (1 the process heap, any other value the
// CLI shared segment) and a memory type under which the platform's tracker accounts it once cli_mtrack_init
// has run. Objects derived from malloc_c keep their internal blocks in the place where the object itself lies,
// so that a structure built inside the shared segment stays entirely inside it.
//
// All allocations of the library, typed or from the general heap, pass one failure-injection switch
// (cli_alloc_fault_*), so that tests can make the n-th allocation fail and check what each operation leaves.
#ifndef CLI_COMMON_CLI_MALLOC_H
#define CLI_COMMON_CLI_MALLOC_H

#include <stddef.h>

// Memory types. The table of names (searched by the two lookups below) ends with an entry whose name is empty.
typedef enum cli_mem_type_t {
  CLI_MTRACK_ANY = 0,
  CLI_MTRACK_STRING = 1,
  CLI_MTRACK_STRINGMAP = 2,
  CLI_MTRACK_ALIASMAP = 3,
  CLI_MTRACK_CTAG = 4,
  CLI_MTRACK_DYNAMICRANGE = 5,
  CLI_MTRACK_DYNAMICTOKEN = 6,
  CLI_MTRACK_IFRANGE = 7,
  CLI_MTRACK_IIB = 8,
  CLI_MTRACK_MODESTACK = 9,
  CLI_MTRACK_NVREC = 10,
  CLI_MTRACK_PNODE = 11,
  CLI_MTRACK_CLIS = 12,
  CLI_MTRACK_CTD = 13,
  CLI_MTRACK_SRPNODE = 14,
  CLI_MTRACK_PARSETREE = 15,
  CLI_MTRACK_MODE = 16,
  CLI_MTRACK_FEATURE = 17,
  CLI_MTRACK_ARRAY = 18,
  CLI_MTRACK_MSG = 19,
  CLI_MTRACK_NVDB = 20,
  CLI_MTRACK_MSGQ = 21,
  CLI_MTRACK_CMD = 22,
  CLI_MTRACK_CMDCTX = 23,
  CLI_MTRACK_CMDREC = 24,
  CLI_MTRACK_HELPLABEL = 25,
  CLI_MTRACK_EXP = 26,
  CLI_MTRACK_DEBUG = 27,
  CLI_MTRACK_RESBASE = 28,
  CLI_MTRACK_NVDBDEF = 29,
  CLI_MTRACK_MBATCHCTAG = 30,
  CLI_MTRACK_PARSESTATE = 31,
  CLI_MTRACK_SDBKEY = 32,
  CLI_MTRACK_DYNAMICKEYWORD = 33,
  CLI_MTRACK_ASNLIST = 34,
  CLI_MTRACK_MAX = 35  // the number of types, not a type
} cli_mem_type_t;

// Places.
#define CLI_MALLOC_HEAP 1
#define CLI_MALLOC_SHARED 2

// The tracker's module id and name for the library's allocations.
#define CLI_MTRACK_MODULE 261
#define CLI_MTRACK_NAME "CLI Server"

extern "C" {
// Handle of the attached shared segment (a pointer to its header); null while none is attached.
extern void* sm_info_g;
// 1 once cli_mtrack_init has run: allocations then go through the tracker.
extern int cli_mtrack_initialised;

// A block of `size` bytes in `place` (1 heap, other values the segment) accounted as `type`; null on failure,
// and for the segment place while no segment is attached.
void* cli_malloc(int place, unsigned size, cli_mem_type_t type);
// Releases a block of `place`; a null block does nothing.
void cli_free(int place, void* block);
// cli_malloc in the place where `src` lies (the segment when one is attached and `src` is inside it), type 0.
void* cli_malloc_from_src(const void* src, unsigned size);

// The name of the type with `value` ("CLI_MTRACK_ANY" for 0, "CLI_MTRACK_MAX" for 35); null when none.
const char* __cli_mem_type_t_find(int value);
// The value whose name matches `name` ignoring case; 0 when none matches (or `name` is null).
int __cli_mem_type_t_str2enum(const char* name);

// Starts accounting through the tracker (heap and segment) under module CLI_MTRACK_MODULE and returns the
// segment tracker's start result (0 on success). Tracking is never switched off; blocks taken before it
// started are still released correctly.
int cli_mtrack_init(void);
}

// True when `address` lies inside the attached shared segment.
bool cli_in_segment(const void* address);
// The place of `address`: CLI_MALLOC_SHARED inside the attached segment, else CLI_MALLOC_HEAP.
int cli_place_of(const void* address);

// Base of the library's heap objects: allocation in a place and under a memory type, and the members that
// keep a derived object's blocks in the object's own place. Every allocating member passes the
// failure-injection switch; with the excess-allocation check on, shared blocks are recorded and checked with
// the return address of the member's caller.
class malloc_c {
 public:
  // cli_malloc(place, size, type); null on failure (the new-expression then yields null).
  static void* operator new(size_t size, int place, cli_mem_type_t type) noexcept;
  // cli_malloc in the place where `near` lies.
  static void* operator new(size_t size, void* near, cli_mem_type_t type) noexcept;
  // Construction in storage the caller already owns (the class operators above hide the global form).
  static void* operator new(size_t, void* where) noexcept { return where; }
  // Releases in the place where `block` lies; a shared block passes the release check first when it is on.
  static void operator delete(void* block) noexcept;
  // Matching forms, used only if a constructor throws.
  static void operator delete(void* block, int, cli_mem_type_t) noexcept { operator delete(block); }
  static void operator delete(void* block, void*, cli_mem_type_t) noexcept { operator delete(block); }
  static void operator delete(void*, void*) noexcept {}

  // 2 when a segment is attached and this object lies inside it, else 1.
  int get_malloc_type() const;
  // cli_malloc(get_malloc_type(), size, type).
  void* malloc(unsigned size, cli_mem_type_t type) const;
  // Resizes `block` in this object's place; a null block allocates type 0; size 0 keeps a minimal block.
  // Null on failure, and `block` is then unchanged and still the caller's.
  void* realloc(void* block, unsigned size) const;
  // cli_free(get_malloc_type(), block).
  void free(void* block) const;
  // A copy of `s` in this object's place, type CLI_MTRACK_STRING; null for a null `s` or on failure.
  char* strdup(const char* s) const;
};

// ---- Allocation-failure injection (tests) ----
//
// Every allocation of the library (typed or general heap, a resize included) counts as one allocation point.
// Armed with n, the n-th point from now fails (1 = the next one); with `sticky`, every point from the n-th on
// fails. n = 0 never fails but keeps counting, which tells a test how many allocations an operation makes.
// Arming again starts a new count; releases are never points and never fail.
void cli_alloc_fault_arm(unsigned n, bool sticky);
// Stops failing and counting.
void cli_alloc_fault_disarm();
// Allocation points passed since the last arm (the count stops at disarm).
unsigned cli_alloc_fault_seen();
// Counts one allocation point; true when this allocation must fail. Called by every allocating function.
bool cli_alloc_fault_hit();

// General-heap blocks (not accounted) that pass the failure switch: fixed strings, print buffers, TLV values
// and items. Same contract as malloc, realloc and free, except that cli_heap_realloc to size 0 keeps a
// minimal block: null from it always means failure with the block unchanged.
void* cli_heap_malloc(size_t size);
void* cli_heap_realloc(void* block, size_t size);
void cli_heap_free(void* block);

#endif
