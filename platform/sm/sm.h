// Shared-memory segments of the platform.
//
// A segment is a POSIX shared-memory object mapped at one fixed address in every process that opens it, so
// that pointers inside it are valid everywhere. Its header holds the fixed-data word and the used-memory
// figures; blocks are carved from it by an allocator under a process-shared lock. Results: 0 in the low 16
// bits is success; otherwise the low 16 bits are an errno value.
#ifndef PLATFORM_SM_SM_H
#define PLATFORM_SM_SM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Allocates `size` bytes inside the segment `handle`; null when the segment has no room or no handle is given.
void* sm_malloc(unsigned size, void* handle);
// Resizes a block of the segment; null (the block unchanged) on failure; a null block allocates.
void* sm_realloc(void* block, unsigned size, void* handle);
// Releases a block of the segment; a null block does nothing.
void sm_free(void* block, void* handle);
// 0 in the low 16 bits when [address, address + length) lies inside the segment, non-zero otherwise.
int sm_in_range(void* handle, const void* address, unsigned length);

#ifdef __cplusplus
}
#endif

#endif
