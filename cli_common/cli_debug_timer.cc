// Debug timers: measurement, the process's set of timers and its two print layouts.
#include "cli_common/cli_debug_timer.h"

#include <string.h>
#include <time.h>

#include "cli_common/cli_output.h"
#include "cli_common/cli_syslog.h"

// Named stopwatches for debugging: a start call finds or creates a timer by its text and stores
// the clock reading, and the matching end call turns the difference into totals, counters, a
// histogram bucket and a maximum. The exported C functions at the end forward to the one
// process-wide set, which searches its timers linearly by name. Readings go through a replaceable
// clock. An end counts only after a start, and a reset forgets a start that is still open.
clis_dbg_tmr_ptrs_c clis_tmr_g;

namespace {

const char kSource[] = "cli_common/cli_debug_timer";
const int32_t kUsecPerSec = 1000000;

// The monotonic clock in seconds and microseconds. Its zero lies at boot, so a reading is never the zero
// time that means "not started".
void monotonic_now(clis_dbg_tmr_time_t* now) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  now->sec = (int32_t)ts.tv_sec;
  now->usec = (int32_t)(ts.tv_nsec / 1000);
}

// Null selects monotonic_now; now() makes the choice at each reading, so a change takes effect at
// once, even between a start and its end.
cli_tmr_clock_fn g_clock = nullptr;

clis_dbg_tmr_time_t now() {
  clis_dbg_tmr_time_t t;
  (g_clock != nullptr ? g_clock : monotonic_now)(&t);
  return t;
}

bool is_zero(const clis_dbg_tmr_time_t& t) { return t.sec == 0 && t.usec == 0; }

}  // namespace

// ---- clis_dbg_tmr_c ----

clis_dbg_tmr_c::clis_dbg_tmr_c(const char* name) : name_(name) { reset(); }

void clis_dbg_tmr_c::record_start() { start_ = now(); }

void clis_dbg_tmr_c::record_end() {
  // Also drops the end of a measurement that was open when reset() zeroed the start.
  if (is_zero(start_)) return;
  ++numcall_;
  end_ = now();

  int64_t sec = (int64_t)end_.sec - start_.sec;
  int64_t usec = (int64_t)end_.usec - start_.usec;
  // Borrows a second when the microseconds run backwards: from 10 s 900000 to 12 s 100000 gives 2
  // s and -800000, which becomes 1 s and 200000.
  if (usec < 0) {
    usec += kUsecPerSec;
    --sec;
  }
  // A clock that went back gives no negative duration.
  if (sec < 0) sec = usec = 0;
  // Tests the exact duration, so 0.4 s is not counted here although it falls into bucket 0 below.
  if (sec == 0 && usec == 0) ++numzero_;

  total_sec_ += (int32_t)sec;
  total_usec_ += (int32_t)usec;
  // One carry is enough, because both parts are below 1000000 before the addition.
  if (total_usec_ >= kUsecPerSec) {
    total_usec_ -= kUsecPerSec;
    ++total_sec_;
  }

  // Rounds half up: 1.5 s counts as 2, and 14.5 s becomes 15 and lands in the last bucket, which
  // also takes everything longer.
  int64_t rounded = sec + (usec >= kUsecPerSec / 2 ? 1 : 0);
  ++hist_[rounded < CLIS_DBG_TMR_BUCKETS - 1 ? rounded : CLIS_DBG_TMR_BUCKETS - 1];
  if (rounded > (int64_t)maximum_) maximum_ = rounded > UINT32_MAX ? UINT32_MAX : (uint32_t)rounded;
}

void clis_dbg_tmr_c::reset() {
  total_sec_ = total_usec_ = 0;
  start_ = end_ = {0, 0};
  numzero_ = numcall_ = 0;
  memset(hist_, 0, sizeof hist_);
  maximum_ = 0;
}

// ---- clis_dbg_tmr_ptrs_c ----

clis_dbg_tmr_c* clis_dbg_tmr_ptrs_c::find(const char* name, int create) {
  if (name == nullptr) name = "";
  for (unsigned i = 0; i < count(); ++i) {
    if (strcmp(data()[i]->name(), name) == 0) return data()[i];
  }
  if (!create) return nullptr;
  clis_dbg_tmr_c* timer = new (CLI_MALLOC_HEAP, CLI_MTRACK_DEBUG) clis_dbg_tmr_c(name);
  if (timer == nullptr) {
    CLI_OUT_OF_MEMORY(kSource);
    return nullptr;
  }
  // A timer whose stored name differs from the requested one would never match a later search, so
  // each start would append another. Until add succeeds the set does not own the timer, hence the
  // delete.
  if (strcmp(timer->name(), name) != 0 || !add(timer)) {  // a name that did not fit, or no slot
    delete timer;
    return nullptr;
  }
  return timer;
}

void clis_dbg_tmr_ptrs_c::record_start(const char* name) {
  // The search and any allocation come before the clock is read, so their cost stays out of the
  // measurement.
  clis_dbg_tmr_c* timer = find(name, 1);
  if (timer != nullptr) timer->record_start();
}

void clis_dbg_tmr_ptrs_c::record_end(const char* name) {
  // This search runs before the end time is read, so its cost is part of the measured duration.
  clis_dbg_tmr_c* timer = find(name, 0);
  if (timer != nullptr) timer->record_end();
}

void clis_dbg_tmr_ptrs_c::reset() {
  for (unsigned i = 0; i < count(); ++i) data()[i]->reset();
}

// The qualified call reaches the base class; plain reset() would pick this class's own, which
// zeroes the figures and keeps the timers.
void clis_dbg_tmr_ptrs_c::clear() { array<clis_dbg_tmr_c*, 1>::reset(); }

void clis_dbg_tmr_ptrs_c::print(_cli_data_t* cdata) {
  cli_cmd_printf(cdata, "Time consumed by functions\n");
  cli_cmd_printf(cdata, "---------------------\n");
  cli_cmd_printf(cdata, "%-40s  %8s  %8s  %8s  %8s %8s\n", "Function", "Seconds", "uSeconds", "numcall", "numzero",
                 "nonzero");
  for (unsigned i = 0; i < count(); ++i) {
    const clis_dbg_tmr_c* t = data()[i];
    cli_cmd_printf(cdata, "%-40s %8ld %8ld %8ld  %8ld  %8ld\n", t->name(), (long)t->total().sec,
                   (long)t->total().usec, (long)t->numcall(), (long)t->numzero(),
                   (long)t->numcall() - (long)t->numzero());
  }
}

void clis_dbg_tmr_ptrs_c::print_hist(_cli_data_t* cdata) {
  static const char kHeader[] = "%-40s %8s %8s %8s  %8s  %8s\n";
  static const char kRow[] = "%-40s %8ld %8ld %8ld  %8ld  %8ld\n";
  cli_cmd_printf(cdata, "Time consumed by functions - histogram\n");
  cli_cmd_printf(cdata, "--------------------------------------\n");
  cli_cmd_printf(cdata, kHeader, "Function Name", "0 sec", "1 sec", "2 sec", "3 sec", "4 sec");
  cli_cmd_printf(cdata, kHeader, "", "5 sec", "6 sec", "7 sec", "8 sec", "9 sec");
  cli_cmd_printf(cdata, kHeader, "", "10 sec", "11 sec", "12 sec", "13 sec", "14 sec");
  cli_cmd_printf(cdata, "%-40s %8s %8s \n", "", "15 sec", "Max Val");
  for (unsigned i = 0; i < count(); ++i) {
    const clis_dbg_tmr_c* t = data()[i];
    for (unsigned row = 0; row < 3; ++row) {
      // Rows start at buckets 0, 5 and 10, matching the three header lines; bucket 15 shares the
      // fourth line with the maximum.
      const unsigned b = row * 5;
      cli_cmd_printf(cdata, kRow, row == 0 ? t->name() : "", (long)t->bucket(b), (long)t->bucket(b + 1),
                     (long)t->bucket(b + 2), (long)t->bucket(b + 3), (long)t->bucket(b + 4));
    }
    cli_cmd_printf(cdata, "%-40s %8ld %8ld \n", "", (long)t->bucket(15), (long)t->maximum());
  }
}

// ---- exported calls ----

extern "C" {

void cli_tmr_record_start(const char* name) { clis_tmr_g.record_start(name); }

void cli_tmr_record_end(const char* name) { clis_tmr_g.record_end(name); }

void cli_tmr_record_reset(void) { clis_tmr_g.reset(); }

void cli_tmr_record_clear(void) { clis_tmr_g.clear(); }

void cli_tmr_record_print(_cli_data_t* cdata, ...) { clis_tmr_g.print(cdata); }

void cli_tmr_record_print_hist(_cli_data_t* cdata, ...) { clis_tmr_g.print_hist(cdata); }

// Passing the returned value back in restores the previous clock, including the default, which is
// null.
cli_tmr_clock_fn cli_tmr_set_clock(cli_tmr_clock_fn clock) {
  cli_tmr_clock_fn old = g_clock;
  g_clock = clock;
  return old;
}

}  // extern "C"
