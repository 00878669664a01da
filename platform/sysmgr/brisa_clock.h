// The platform's monotonic clock.
#ifndef PLATFORM_SYSMGR_BRISA_CLOCK_H
#define PLATFORM_SYSMGR_BRISA_CLOCK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes the 8-byte monotonic time stamp into `stamp`: nanoseconds since an unspecified start, as one 64-bit
// unsigned number in host order (8 bytes, any alignment). Returns 0, or -1 for a null `stamp`.
int brisa_sys_mclock_get(void* stamp);

#ifdef __cplusplus
}
#endif

#endif
