// Debug timers: a component measures how long its functions take by bracketing them with
// cli_tmr_record_start(name) and cli_tmr_record_end(name), and a debug command of the component prints the
// totals or a histogram of the durations into its output. Timers are created on first use and named by their
// text; the process keeps them in clis_tmr_g, in creation order.
//
// Times come from a clock that never steps back (the monotonic clock), so that a change of the wall-clock
// time cannot make a measurement negative; a measurement that would still come out negative (a clock set by
// a test) counts as 0. Tests and simulations set their own clock with cli_tmr_set_clock.
//
// Nothing here locks: use a timer from one thread, or give the timers of each thread names of their own.
#ifndef CLI_COMMON_CLI_DEBUG_TIMER_H
#define CLI_COMMON_CLI_DEBUG_TIMER_H

#include <stdint.h>

#include "cli_common/cli_array.h"
#include "cli_common/cli_malloc.h"
#include "cli_common/cli_string.h"

// The running command (cli_common/cli_command_context.h).
struct _cli_data_t;

// A point in time or a duration, in seconds and microseconds (below 1000000).
struct clis_dbg_tmr_time_t {
  int32_t sec;
  int32_t usec;
};

// Histogram buckets: 0 to 14 count durations of that many (rounded) seconds, the last one 15 s and more.
#define CLIS_DBG_TMR_BUCKETS 16

// One named timer.
class clis_dbg_tmr_c : public malloc_c {
 public:
  // Everything 0, the name stored.
  explicit clis_dbg_tmr_c(const char* name);
  clis_dbg_tmr_c(const clis_dbg_tmr_c&) = delete;
  clis_dbg_tmr_c& operator=(const clis_dbg_tmr_c&) = delete;

  // Notes the time as the start of the next measurement.
  void record_start();
  // Ends a measurement from the last start (nothing happens when the timer was never started): counts the
  // call, adds the duration to the totals and to its histogram bucket, and raises the maximum. The start stays,
  // so a second end without a new start measures again from the same start.
  void record_end();
  // Totals, start, end, counters, histogram and maximum become 0; the name stays.
  void reset();

  // The timer's name.
  const char* name() const { return name_.c_str(); }
  // The sum of all measured durations.
  clis_dbg_tmr_time_t total() const { return {total_sec_, total_usec_}; }
  // Measurements whose duration was exactly 0.
  uint32_t numzero() const { return numzero_; }
  // Measurements taken.
  uint32_t numcall() const { return numcall_; }
  // Measurements in bucket `b` (0 to CLIS_DBG_TMR_BUCKETS - 1; 0 for other values).
  uint32_t bucket(unsigned b) const { return b < CLIS_DBG_TMR_BUCKETS ? hist_[b] : 0; }
  // The largest rounded duration in seconds.
  uint32_t maximum() const { return maximum_; }

 private:
  // Sum of all measured durations
  int32_t total_sec_;
  int32_t total_usec_;
  // The last start (zero: never started) and the last end
  clis_dbg_tmr_time_t start_;
  clis_dbg_tmr_time_t end_;
  fixed_string_c name_;
  // Counters
  uint32_t numzero_;
  uint32_t numcall_;
  uint32_t hist_[CLIS_DBG_TMR_BUCKETS];
  uint32_t maximum_;
};

// The set of timers, in creation order; it owns them.
class clis_dbg_tmr_ptrs_c : public array<clis_dbg_tmr_c*, 1> {
 public:
  // An empty set.
  clis_dbg_tmr_ptrs_c() = default;

  // The first timer named `name`. None and `create` non-zero: a new timer of that name, appended; null when it
  // cannot be had (reported). None and `create` 0: null.
  clis_dbg_tmr_c* find(const char* name, int create);
  // find(name, 1), then its record_start; nothing when the timer cannot be created (reported).
  void record_start(const char* name);
  // find(name, 0); when there is one, its record_end.
  void record_end(const char* name);
  // Every timer's reset.
  void reset();
  // Removes and destroys every timer.
  void clear();
  // Prints the totals into the command's output: a title, a header and one line per timer.
  void print(_cli_data_t* cdata);
  // Prints the histograms into the command's output: a title, four header rows and four rows per timer.
  void print_hist(_cli_data_t* cdata);
};

// The process's timers.
extern clis_dbg_tmr_ptrs_c clis_tmr_g;

// A clock for the timers: stores the time now. It must never return the zero time, which means "not started".
typedef void (*cli_tmr_clock_fn)(clis_dbg_tmr_time_t* now);

extern "C" {
// Starts a measurement of the timer `name`, creating the timer on first use; a timer that cannot be created
// (out of memory, reported) measures nothing.
void cli_tmr_record_start(const char* name);
// Ends the measurement of the timer `name`; a name never started creates nothing and records nothing.
void cli_tmr_record_end(const char* name);
// Sets every timer's figures to 0, keeping the timers.
void cli_tmr_record_reset(void);
// Removes every timer.
void cli_tmr_record_clear(void);
// Prints the totals of every timer into the command's output (further arguments are ignored).
void cli_tmr_record_print(_cli_data_t* cdata, ...);
// Prints the histogram of every timer into the command's output (further arguments are ignored).
void cli_tmr_record_print_hist(_cli_data_t* cdata, ...);
// Makes `clock` the timers' clock; null restores the monotonic clock. Returns the clock it replaces (null for
// the monotonic clock).
cli_tmr_clock_fn cli_tmr_set_clock(cli_tmr_clock_fn clock);
}

#endif
