// Shared segments and the allocation check: attaching, creating and detaching the CLI shared segment, its
// fixed-data word and used memory, and a debug check that reports shared-segment blocks allocated and never
// freed, or freed without having been allocated.
#ifndef CLI_COMMON_CLI_SMALLOC_H
#define CLI_COMMON_CLI_SMALLOC_H

// The default segment name.
#define CLI_SM_DEFAULT_NAME "/rsw/shm/cli"

extern "C" {
// Set from outside the library; non-zero enables the excess-allocation check.
extern int g_clis_debug_memory;
// The excess-allocation record: the watched block, its size and one return address of its allocator's caller;
// the history index stays 0.
extern void* cli_em_list;
extern unsigned cli_em_frames;
extern void* cli_em_return_address;
extern int cli_em_hist_idx;
// Recorded allocations, matched frees and unmatched frees since the last report.
extern int cli_em_malloc_count;
extern int cli_em_free_count;
extern int cli_em_unmatched_frees;

// Reports a watched block that was never freed and the unmatched frees, then clears the record and counts.
void syslog_excess_malloc(void);
}

// Records a shared-segment block just allocated by the caller whose return address is `caller`.
void cli_em_record(void* block, unsigned size, void* caller);
// Checks a shared-segment block about to be released by the caller whose return address is `caller`.
void cli_em_check(void* block, void* caller);

#endif
