// Shared-memory segments (placeholder: no segment can be attached yet).
#include "platform/sm/sm.h"

extern "C" {
void* sm_malloc(unsigned, void*) { return nullptr; }
void* sm_realloc(void*, unsigned, void*) { return nullptr; }
void sm_free(void*, void*) {}
int sm_in_range(void*, const void*, unsigned) { return 1; }
}
