// Memory tracker of the platform: allocations of the process heap (mtrack_*) and of a shared segment
// (mtrack_sm_*) accounted by module and memory type, with per-type counts and bytes that anyone can read.
//
// A module starts tracking with mtrack_init / mtrack_sm_init, naming its types. The tracker keeps its own
// table of the blocks it allocated (no header in front of the block), so a block that it did not allocate,
// for example one taken from the plain heap before tracking started, can still be resized and released
// through it: it is then simply not accounted. The figures are those of this process; for a segment, a block
// allocated by another process and released here is released but not accounted. All calls are thread-safe.
#ifndef PLATFORM_SM_MTRACK_H
#define PLATFORM_SM_MTRACK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Modules each tracker can hold, and types per module.
#define MTRACK_MAX_MODULES 8
#define MTRACK_MAX_TYPES 64

// Figures of one type of one module.
typedef struct mtrack_stat_s {
  uint32_t count;   // blocks live now
  uint64_t bytes;   // bytes live now (as requested)
  uint64_t allocs;  // allocations since tracking started
  uint64_t frees;   // releases since tracking started
} mtrack_stat_t;

// Starts tracking heap (mtrack_init) or segment (mtrack_sm_init) allocations of `module` under the tracker
// name `name`, whose types 0..count-1 are named by names[0..count) (the strings must stay valid; the list is
// copied). Starting a module again renames it and keeps its figures. 0 on success; -1 with errno EINVAL (null
// name or names, count not in 1..MTRACK_MAX_TYPES) or ENOSPC (no room for another module).
int mtrack_init(const char* name, int module, const char** names, int count);
int mtrack_sm_init(const char* name, int module, const char** names, int count);

// A heap block of `size` bytes accounted to `module` and `type` (a type out of range counts as type 0; a
// module that was never started is not accounted). Null (errno ENOMEM) on failure.
void* mtrack_alloc(int module, int type, unsigned size);
// Resizes a heap block, keeping its account. Null on failure, the block then unchanged; a null block gives an
// unaccounted block; size 0 keeps a minimal block (it never frees).
void* mtrack_realloc(void* block, unsigned size);
// Releases a heap block; a null block does nothing.
void mtrack_free(void* block);

// The same for blocks of the shared segment `handle` (see sm.h).
void* mtrack_sm_alloc(int module, int type, unsigned size, void* handle);
void* mtrack_sm_realloc(void* block, unsigned size, void* handle);
void mtrack_sm_free(void* block, void* handle);

// Copies the figures of `type` of `module` of the heap (mtrack_stats) or segment (mtrack_sm_stats) tracker.
// 0, or -1 with errno ENOENT (module not started) or EINVAL (type out of range, null out).
int mtrack_stats(int module, int type, mtrack_stat_t* out);
int mtrack_sm_stats(int module, int type, mtrack_stat_t* out);

// The tracker name and the type names a module was started with; null when unknown.
const char* mtrack_name(int module);
const char* mtrack_type_name(int module, int type);
const char* mtrack_sm_name(int module);
const char* mtrack_sm_type_name(int module, int type);

#ifdef __cplusplus
}
#endif

#endif
