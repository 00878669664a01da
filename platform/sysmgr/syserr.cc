// Platform error codes: their text.
#include "platform/sysmgr/syserr.h"

#include <stdio.h>

#include "platform/sdb/sdb.h"
#include "platform/threads/tarmin.h"

namespace {

struct facility_name {
  uint32_t facility;
  const char* name;
};

const facility_name kFacilities[] = {
    {SYSERR_FACILITY_SDB, "shared database"},
    {SYSERR_FACILITY_OUTPUT, "command output"},
    {SYSERR_FACILITY_FSRV, "shared database client"},
};

thread_local char g_text[160];

}  // namespace

extern "C" const char* syserr2str(uint32_t code) {
  if (code == 0) return "Success";
  const uint32_t facility = SYSERR_FACILITY(code);
  const char* name = nullptr;
  for (const facility_name& f : kFacilities) {
    if (f.facility == facility) name = f.name;
  }
  char unknown[24];
  if (name == nullptr) {
    snprintf(unknown, sizeof unknown, "facility 0x%03x", (unsigned)facility);
    // The name may point into this call's stack, because the branches that use it copy it into
    // g_text before the return.
    name = unknown;
  }
  const bool error = (code & SYSERR_ERROR) != 0, status = (code & SYSERR_STATUS) != 0;
  if (facility == SYSERR_FACILITY_SDB && status && !error) {
    // This case comes first and passes on the whole code, not just its detail, so bits 15..12 are
    // not checked for it.
    snprintf(g_text, sizeof g_text, "%s: %s", name, sdb_strerror((int)code));
  } else if (error == status || (code & 0xf000u) != 0) {
    // Exactly one of the two top bits must be set: 0x00480003 has neither and 0xC0480003 both, so
    // each ends here.
    snprintf(g_text, sizeof g_text, "unknown code 0x%08x", (unsigned)code);
  } else if (error) {
    char reason[96];
    // For 0x81710002 the detail is 2, so the text of ENOENT follows "command output: ".
    tarmin_strerror((int)SYSERR_DETAIL(code), reason, sizeof reason);
    snprintf(g_text, sizeof g_text, "%s: %s", name, reason);
  } else {
    snprintf(g_text, sizeof g_text, "%s: status %u", name, (unsigned)SYSERR_DETAIL(code));
  }
  return g_text;
}
