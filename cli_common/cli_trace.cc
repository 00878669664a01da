// The library's trace facility: one record per message in the event history, and debug print.
#include "cli_common/cli_trace.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "platform/hevel/hevel.h"

void cli_vtrace(const char* fmt, va_list ap) {
  const bool record = hevel_hist_event_subtype_check(CLI_TRACE_EVENT, CLI_TRACE_SUBTYPE) == 0;
  const bool print = hevel_chk_int(100, 0, 0, 1) != 0;
  if (!record && !print) return;

  // The record: a 32-bit word 100, then the text with its NUL.
  struct {
    uint32_t word;
    char text[CLI_TRACE_MAX];
  } rec;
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
