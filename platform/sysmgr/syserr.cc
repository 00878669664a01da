// Texts of the platform's error codes.
#include "platform/sysmgr/syserr.h"

#include <stdio.h>

#include "platform/sdb/sdb.h"
#include "platform/threads/tarmin.h"

namespace {

// The family of the shared database's statuses: its codes share the upper 20 bits.
const unsigned kSdbFamily = (unsigned)SDB_ERR_INVALID & 0xFFFFF000u;

}  // namespace

extern "C" const char* syserr2str(int code) {
  static thread_local char text[96];
  if (((unsigned)code & 0xFFFFF000u) == kSdbFamily) return sdb_strerror(code);
  if (code > 0 && code < 4096) return tarmin_strerror(code, text, sizeof text);
  snprintf(text, sizeof text, "unknown error 0x%x", (unsigned)code);
  return text;
}
