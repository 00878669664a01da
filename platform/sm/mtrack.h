// Memory tracker of the platform: allocations by module and type, with per-type counts and bytes.
#ifndef PLATFORM_SM_MTRACK_H
#define PLATFORM_SM_MTRACK_H

#ifdef __cplusplus
extern "C" {
#endif

// Starts tracking heap (mtrack_init) or segment (mtrack_sm_init) allocations of `module`, whose types are
// named by `names[0..count)`. 0 on success.
int mtrack_init(const char* name, int module, const char** names, int count);
int mtrack_sm_init(const char* name, int module, const char** names, int count);

void* mtrack_alloc(int module, int type, unsigned size);
void* mtrack_realloc(void* block, unsigned size);
void mtrack_free(void* block);

void* mtrack_sm_alloc(int module, int type, unsigned size, void* handle);
void* mtrack_sm_realloc(void* block, unsigned size, void* handle);
void mtrack_sm_free(void* block, void* handle);

#ifdef __cplusplus
}
#endif

#endif
