// The library's trace facility: area traces (one record per message in the process's event history, and debug
// print), flow traces (the CLI server's event history and the system log) and the debug words.
#include "cli_common/cli_trace.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include "platform/hevel/hevel.h"
#include "platform/hevel/msglog.h"

extern "C" {
uint32_t cli_debug_g = 0;
uint32_t clis_debug_all_g = 0;
uint32_t cli_debug_flow_g = 0;
}

namespace {

// A trace record as the event history keeps it: a 32-bit word, then the text with its NUL.
struct trace_record {
  uint32_t word;
  char text[CLI_TRACE_MAX];
};

// The debug words are set by one thread (a debug command) and read by every thread that traces.
uint32_t load_word(const uint32_t& w) { return __atomic_load_n(&w, __ATOMIC_RELAXED); }

// The calling thread's id as the kernel numbers it: unique among the live threads of the device.
unsigned thread_id() { return (unsigned)syscall(SYS_gettid); }

void flow_event(unsigned level, const char* area, const char* text) {
  trace_record rec;
  rec.word = level;
  int n;
  if (area != nullptr && *area != '\0') {
    n = snprintf(rec.text, sizeof rec.text, "[%u]: %s: %s", thread_id(), area, text);
  } else {
    n = snprintf(rec.text, sizeof rec.text, "[%u]: %s", thread_id(), text);
  }
  if (n < 0) return;
  unsigned length = (unsigned)n < sizeof rec.text ? (unsigned)n : sizeof rec.text - 1;
  hevel_his_log_event_for_uuid_inst(CLI_FLOW_UUID, CLI_TRACE_EVENT, level, 0, length + 5, &rec);
}

void flow_syslog(const char* func, int line, const char* text) {
  syslog_write(LOG_DEBUG, "%s:%d %s", func != nullptr ? func : "?", line, text);
}

}  // namespace

void cli_vtrace(const char* fmt, va_list ap) {
  const bool record = hevel_hist_event_subtype_check(CLI_TRACE_EVENT, CLI_TRACE_SUBTYPE) == 0;
  const bool print = hevel_chk_int(100, 0, 0, 1) != 0;
  if (!record && !print) return;

  trace_record rec;
  rec.word = CLI_TRACE_SUBTYPE;
  int n = vsnprintf(rec.text, sizeof rec.text, fmt, ap);
  if (n < 0) return;
  unsigned length = (unsigned)n < sizeof rec.text ? (unsigned)n : sizeof rec.text - 1;
  if (record) hevel_hist_event(CLI_TRACE_EVENT, length + 5, &rec);
  if (print) buginf("%s\n", rec.text);
}

void cli_trace(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  cli_vtrace(fmt, ap);
  va_end(ap);
}

void cli_flow_trace(uint32_t bit, unsigned level, const char* area, const char* func, int line, const char* fmt,
                    ...) {
  bool event, log;
  if (bit == CLI_FLOW_ALWAYS) {
    event = true;
    log = load_word(clis_debug_all_g) != 0 || load_word(cli_debug_flow_g) != 0;
  } else {
    event = log = (load_word(cli_debug_g) & bit) != 0;
  }
  if (!event && !log) return;

  char text[CLI_TRACE_MAX];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (event) flow_event(level, area, text);
  if (log) flow_syslog(func, line, text);
}

void cli_flow_event(unsigned level, const char* area, const char* fmt, ...) {
  char text[CLI_TRACE_MAX];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (n >= 0) flow_event(level, area, text);
}

void cli_flow_syslog(const char* func, int line, const char* fmt, ...) {
  char text[CLI_TRACE_MAX];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (n >= 0) flow_syslog(func, line, text);
}
