// Sizing of printf-style text.
#include "cli_common/cli_format.h"

#include <limits.h>
#include <stdio.h>

int cli_vprintf_count(const char* fmt, va_list ap) {
  if (fmt == nullptr) return 0;
  // Only the count is wanted: a small scratch buffer bounds the trial print whatever the text's size.
  char scratch[8];
  va_list copy;
  va_copy(copy, ap);
  int length = vsnprintf(scratch, sizeof scratch, fmt, copy);
  va_end(copy);
  // A failed format (-1) gives 0, which no successful count can be; a text of INT_MAX characters has no size
  // that an int can hold.
  if (length < 0 || length == INT_MAX) return 0;
  return length + 1;
}
