// The holder of a SAP and the clock of the server's waits.
#include "tools/clis/clis_transport.h"

#include <string.h>
#include <time.h>

int32_t clis_sap_holder(int handle, quix_sap_t sap) {
  quix_sap_info_s info;
  memset(&info, 0, sizeof info);
  info.sap = sap;
  info.version = 1;
  if (sap <= 0 || quix_sap_info_get_for_sap(handle, &info) != 0) return 0;
  return info.owner_pid;
}

int64_t clis_now_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec;
}
