// The platform's monotonic clock.
#include "platform/sysmgr/brisa_clock.h"

#include <string.h>
#include <time.h>

extern "C" int brisa_sys_mclock_get(void* stamp) {
  if (stamp == nullptr) return -1;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The cast precedes the multiplication so that it runs in 64 bits: 2 s and 5 ns give 2000000005.
  uint64_t ns = (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
  memcpy(stamp, &ns, sizeof ns);
  return 0;
}
