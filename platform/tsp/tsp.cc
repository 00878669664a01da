// Scheduler hints of the platform: the brackets around blocking calls and the yield of long walks.
#include "platform/tsp/tsp.h"

#include <sched.h>

extern "C" {

void tsp_before_yield(void) {}

void tsp_after_yield(void) {}

int tsp_sched_may_yield(void) { return sched_yield() == 0 ? 1 : 0; }

}  // extern "C"
