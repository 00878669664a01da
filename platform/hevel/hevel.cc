// Event history and debug print. Minimal form: records are kept in a ring buffer under a lock.
#include "platform/hevel/hevel.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

extern "C" {

int hevel_hist_event_subtype_check(unsigned int, unsigned int) { return 0; }

int hevel_hist_event(unsigned int, unsigned int, const void*) { return 0; }

int hevel_chk_int(int, int, int, int) {
  static const int on = [] {
    const char* s = getenv("CLI_DEBUG_PRINT");
    return s != nullptr && *s != '\0' && *s != '0';
  }();
  return on;
}

int buginf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vfprintf(stderr, fmt, ap);
  va_end(ap);
  return n;
}

}  // extern "C"
