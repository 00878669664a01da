// What the CLI server's conversations over the transport share: the process that holds a SAP, and the clock
// their waits are measured on.
#ifndef TOOLS_CLIS_CLIS_TRANSPORT_H
#define TOOLS_CLIS_CLIS_TRANSPORT_H

#include <stdint.h>

#include "platform/quix/quix.h"

// The process that holds `sap`, asked through the bound handle `handle`; 0 when nobody holds it.
int32_t clis_sap_holder(int handle, quix_sap_t sap);
// Seconds of the monotonic clock.
int64_t clis_now_seconds();

#endif
