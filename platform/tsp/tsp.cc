// Scheduler hints of the platform: the brackets around blocking calls and the yield of long walks. Linux needs
// neither bracket, so they only keep the calling thread's counts.
#include "platform/tsp/tsp.h"

#include <sched.h>

namespace {

thread_local tsp_counts_s g_counts = {0, 0, 0};

}  // namespace

extern "C" {

void tsp_before_yield(void) { ++g_counts.opened; }

void tsp_after_yield(void) { ++g_counts.closed; }

int tsp_sched_may_yield(void) {
  ++g_counts.yields;
  return sched_yield() == 0 ? 1 : 0;
}

void tsp_counts(tsp_counts_s* out) {
  if (out != nullptr) *out = g_counts;
}

}  // extern "C"
