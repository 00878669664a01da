// Shared segments and the excess-allocation check.
#include "cli_common/cli_smalloc.h"

int g_clis_debug_memory = 0;
void* cli_em_list = nullptr;
unsigned cli_em_frames = 0;
void* cli_em_return_address = nullptr;
int cli_em_hist_idx = 0;
int cli_em_malloc_count = 0;
int cli_em_free_count = 0;
int cli_em_unmatched_frees = 0;

void cli_em_record(void*, unsigned, void*) {}
void cli_em_check(void*, void*) {}
void syslog_excess_malloc(void) {}
