// Kernel-event service: endpoint identifiers.
#include "platform/threads/welo.h"

#include <unistd.h>

extern "C" uint32_t welo_get_epid(void) { return (uint32_t)getpid(); }
