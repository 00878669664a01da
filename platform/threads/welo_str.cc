// Number conversions of texts that users type.
#include "platform/threads/welo_str.h"

#include <errno.h>

// Makes one pass that both checks and accumulates, and stores the result only after the range
// check.
extern "C" int welo_str_to_uchar(const char* text, unsigned char* value) {
  if (text == nullptr || value == nullptr || *text == '\0') {
    errno = EINVAL;
    return -1;
  }
  unsigned v = 0;
  int digits = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    // Stopping at a fourth digit keeps v at most 999, so it cannot overflow.
    if (*p < '0' || *p > '9' || ++digits > 3) {
      errno = EINVAL;
      return -1;
    }
    v = v * 10 + (unsigned)(*p - '0');
  }
  if (v > 255) {
    errno = EINVAL;
    return -1;
  }
  *value = (unsigned char)v;
  return 0;
}
