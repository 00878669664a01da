// The CLI's catalogue of system-log messages and their emission.
#include "cli_common/cli_syslog.h"

void cli_report_out_of_memory(const char*, int) {}
