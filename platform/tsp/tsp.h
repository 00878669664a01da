// Scheduler hints of the platform. Blocking calls (receive, sleep, open, write, lock) are bracketed by
// tsp_before_yield and tsp_after_yield, which tell the platform's scheduler that the thread may give up the
// processor; on Linux the kernel needs no telling, so both only count. Long walks call
// tsp_sched_may_yield to let the other threads of the process run.
#ifndef PLATFORM_TSP_TSP_H
#define PLATFORM_TSP_TSP_H

#ifdef __cplusplus
extern "C" {
#endif

// Marks the start of a blocking call. Only counted here.
void tsp_before_yield(void);
// Marks the end of a blocking call. Only counted here.
void tsp_after_yield(void);
// Gives up the processor to another ready thread (sched_yield). Returns 1 when it yielded, 0 when the system
// refused (the thread then simply goes on).
int tsp_sched_may_yield(void);

// What the calling thread has told the scheduler so far, for diagnostics: brackets opened (tsp_before_yield) and
// closed (tsp_after_yield), and tsp_sched_may_yield calls. Counted per thread from its start.
typedef struct tsp_counts_s {
  unsigned long opened;
  unsigned long closed;
  unsigned long yields;
} tsp_counts_s;
void tsp_counts(tsp_counts_s* out);

#ifdef __cplusplus
}
#endif

#endif
