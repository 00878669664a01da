// Shared segments and the allocation check: attaching, creating and detaching the CLI shared segment (one per
// process, its handle in sm_info_g), its fixed-data word and used memory, and a debug check that reports
// shared-segment blocks allocated and never freed, or freed without having been allocated.
//
// Once a segment is attached, objects that lie inside it allocate inside it (cli_malloc.h). The segment is
// mapped at the same address in every process, so pointers between its blocks are valid in all of them.
#ifndef CLI_COMMON_CLI_SMALLOC_H
#define CLI_COMMON_CLI_SMALLOC_H

#include <stdint.h>

// The default segment name.
#define CLI_SM_DEFAULT_NAME "/rsw/shm/cli"
// Access value that attaches read-write; any other value attaches read-only.
#define CLI_SM_ACCESS_READ_WRITE 2

extern "C" {

// Set from outside the library; non-zero enables the excess-allocation check.
extern int g_clis_debug_memory;

// One watched block of the excess-allocation record.
typedef struct cli_em_block_s {
  void* address;  // null while no block is watched
  unsigned size;
} cli_em_block_t;

// The excess-allocation record: the one shared-segment block being watched, the return address of its
// allocator's caller, and the history index, which stays 0 (the record holds one block).
extern cli_em_block_t cli_em_list[1];
extern void* cli_em_frames[1];
extern int cli_em_hist_idx;
// Recorded allocations, matched frees and unmatched frees since the last report.
extern int cli_em_malloc_count;
extern int cli_em_free_count;
extern int cli_em_unmatched_frees;

// Attach to the default segment, read-write for access 2, read-only otherwise. 1, or 0 when it cannot be
// attached (or a segment is attached already): a critical syslog line with the platform's result and a trace.
int cli_smalloc_open(int access);
// The same for the segment `name`; 0 for a null name. A failure is traced.
int cli_smalloc_open_nondefault(const char* name, int access);
// The same for the default segment without the platform's segment manager (`option` 1 asks the platform for
// the same options as the managed calls). A failure is traced.
int cli_smalloc_open_nosmm(int access, int option);

// Create the default segment with `size` bytes owner-only, or attach it when it exists; `pass` is kept in a
// new segment's header. 1, or 0 after a trace and the platform's error text (tag "cli_share_segment") on
// standard error.
int cli_smalloc_create(int access, unsigned size, unsigned pass);
// The same for the segment `name`; 0 for a null name.
int cli_smalloc_create_nondefault(const char* name, int access, unsigned size, unsigned pass);
// The same without the segment manager (see cli_smalloc_open_nosmm for `option`).
int cli_smalloc_create_nosmm(int access, unsigned size, unsigned pass, int option);

// Detach the segment. 1; 0 with no segment attached, or after a trace when the platform refuses, and the
// segment then stays attached. Blocks of the segment must not be used afterwards.
int cli_smalloc_close(void);
// The same; `name` is the segment's name for the trace.
int cli_smalloc_close_nondefault(const char* name);
// The same for a segment attached without the segment manager.
int cli_smalloc_close_nosmm(int option);

// The segment handle (sm_info_g); null while none is attached.
void* cli_get_segment(void);
// Stores the fixed-data word of the attached segment's header; does nothing without a writable segment.
void cli_set_fixed_data(unsigned value);
// The fixed-data word of the attached segment; 0 without a segment.
unsigned cli_get_fixed_data(void);
// The segment's used memory as its header records it (used-area size plus additional use, in bytes); -1
// without a segment.
int cli_get_used_memory(void);

// Reports the watched block that was never freed ("excess malloc") and the number of unmatched frees to
// syslog at critical priority, then clears the record and the counts.
void syslog_excess_malloc(void);
}

// Records a shared-segment block just allocated by the caller whose return address is `caller`: watched when
// no block is, else a "too many outstanding mallocs" line. Counts the allocation.
void cli_em_record(void* block, unsigned size, void* caller);
// Checks a shared-segment block about to be released by the caller whose return address is `caller`: the
// watched block is matched; any other counts as an unmatched free and is reported with `caller`.
void cli_em_check(void* block, void* caller);

// The caller's return address, as the allocation layer records it. Each public allocation call takes its own
// return address with __builtin_return_address(0) at entry, that is, one frame up from itself:
//  - on x86-64 the compiler reads it from the return slot of the call frame (at the canonical frame address
//    minus 8), which it always knows, with or without a frame pointer;
//  - on 32-bit PowerPC it is the link register on entry, or the word the function saved at 4 bytes above its
//    caller's stack pointer (the LR save word of the back-chain frame).
// A saved return address of 0 or of the stack-fill value 0xdeadc0de means there is no caller frame; it is
// recorded as null.
inline void* cli_em_caller(void* return_address) {
  uintptr_t a = reinterpret_cast<uintptr_t>(return_address);
  return a == 0 || a == 0xdeadc0deu ? nullptr : return_address;
}

// Where the check's syslog lines go: `sink` receives each line (priority, text) in place of syslog(3); null
// restores syslog(3). For tests and debug commands that show the lines.
typedef void (*cli_smalloc_syslog_fn)(int priority, const char* text);
void cli_smalloc_set_syslog(cli_smalloc_syslog_fn sink);

#endif
