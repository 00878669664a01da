// Device contexts of the system manager: whether the platform runs several device contexts, and which one this
// process belongs to. The setting CLI_DEVICE_CONTEXT (a number from 1 to 255) says both: unset, the platform
// has no device contexts and every process is in context 1.
#ifndef PLATFORM_SYSMGR_SYSMGR_PLEXA_H
#define PLATFORM_SYSMGR_SYSMGR_PLEXA_H

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the platform has device contexts (CLI_DEVICE_CONTEXT holds a valid number), else 0.
int platform_supports_plexa(void);
// The number of the device context this process runs in (1 to 255); 1 when the platform has none.
int sysmgr_plexa_get(void);

#ifdef __cplusplus
}
#endif

#endif
