// Device contexts of the system manager, from the setting CLI_DEVICE_CONTEXT.
#include "platform/sysmgr/sysmgr_plexa.h"

#include <stdlib.h>

namespace {

// The context the setting names, or 0 when it is unset or not a number from 1 to 255.
int context_setting() {
  const char* s = getenv("CLI_DEVICE_CONTEXT");
  if (s == nullptr || *s == '\0') return 0;
  char* end = nullptr;
  long v = strtol(s, &end, 10);
  if (*end != '\0' || v < 1 || v > 255) return 0;
  return (int)v;
}

}  // namespace

extern "C" {

int platform_supports_plexa(void) { return context_setting() != 0 ? 1 : 0; }

int sysmgr_plexa_get(void) {
  int v = context_setting();
  return v != 0 ? v : 1;
}

}  // extern "C"
