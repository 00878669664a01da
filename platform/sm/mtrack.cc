// Memory tracker (placeholder: plain heap, no accounting yet).
#include "platform/sm/mtrack.h"

#include <stdlib.h>

#include "platform/sm/sm.h"

extern "C" {
int mtrack_init(const char*, int, const char**, int) { return 0; }
int mtrack_sm_init(const char*, int, const char**, int) { return 0; }
void* mtrack_alloc(int, int, unsigned size) { return malloc(size); }
void* mtrack_realloc(void* block, unsigned size) { return realloc(block, size); }
void mtrack_free(void* block) { free(block); }
void* mtrack_sm_alloc(int, int, unsigned size, void* handle) { return sm_malloc(size, handle); }
void* mtrack_sm_realloc(void* block, unsigned size, void* handle) { return sm_realloc(block, size, handle); }
void mtrack_sm_free(void* block, void* handle) { sm_free(block, handle); }
}
