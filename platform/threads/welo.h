// Kernel-event service of the platform: endpoint identifiers of processes.
#ifndef PLATFORM_THREADS_WELO_H
#define PLATFORM_THREADS_WELO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The endpoint id of the calling process. On this platform a process is one endpoint and its id is the
// process id, so that a reader of a list header can tell the writer's endpoint from its process id.
uint32_t welo_get_epid(void);

#ifdef __cplusplus
}
#endif

#endif
