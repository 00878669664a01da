// Shared segments and the excess-allocation check: the library's calls over the platform's shared-memory
// library, and the one-block record that a debugging run uses to find shared blocks that leak or are freed
// twice.
#include "cli_common/cli_smalloc.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>

#include <atomic>

#include "cli_common/cli_malloc.h"
#include "cli_common/cli_trace.h"
#include "platform/sm/sm.h"
#include "platform/threads/tarmin.h"

// Wraps attach, create and detach so that they share one process-wide handle, sm_info_g, and
// return 1 or 0 instead of the platform's result. The public calls differ only in the segment
// name, the options and whether a failed open is logged, and pass these to three helpers. The
// handle must be null before an open or create and is cleared only by a successful close.
// Separately, the allocation check keeps one watched block, filled by cli_em_record, emptied by
// cli_em_check, and reported and reset by syslog_excess_malloc. Its messages go through crit, to
// an installed sink or to syslog.
int g_clis_debug_memory = 0;
cli_em_block_t cli_em_list[1] = {{nullptr, 0}};
void* cli_em_frames[1] = {nullptr};
int cli_em_hist_idx = 0;
int cli_em_malloc_count = 0;
int cli_em_free_count = 0;
int cli_em_unmatched_frees = 0;

namespace {

// What the platform is asked for: its header layout, and the options with and without the segment manager.
constexpr int kLayout = SM_LAYOUT_VERSION;  // 2
constexpr int kManaged = SM_OPT_FIXED | SM_OPT_MANAGED;  // 17
constexpr int kUnmanaged = SM_OPT_FIXED;  // 1
// Create-if-absent plus read-write (66), owner-only permissions (octal 700).
constexpr int kCreateFlags = O_CREAT | O_RDWR;
constexpr int kOwnerOnly = S_IRWXU;
constexpr const char* kErrorTag = "cli_share_segment";

// Null selects syslog. The release store in cli_smalloc_set_syslog pairs with the acquire load in
// crit, so a thread that sees a new sink also sees what was written before it was installed.
std::atomic<cli_smalloc_syslog_fn> g_sink{nullptr};

void crit(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void crit(const char* fmt, ...) {
  // A longer message is cut to 255 characters plus the terminator by vsnprintf.
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // Loaded once into a local, so the pointer tested is the one called even if the sink is replaced
  // meanwhile.
  cli_smalloc_syslog_fn sink = g_sink.load(std::memory_order_acquire);
  if (sink != nullptr) {
    sink(LOG_CRIT, text);
  } else {
    // The text is already formatted; passing it through "%s" keeps a percent sign in it from being
    // read as a conversion.
    syslog(LOG_CRIT, "%s", text);
  }
}

inline int mode_of(int access) { return access == CLI_SM_ACCESS_READ_WRITE ? SM_MODE_READ_WRITE : SM_MODE_READ; }
// Only the low 16 bits decide: 0x10000 counts as success, while 17 (EEXIST on Linux) is a failure.
inline bool ok(int result) { return (result & 0xFFFF) == 0; }

// One segment per process: a second attachment would take the place of the first in sm_info_g while the
// objects of the first still live in it.
constexpr int kAlreadyAttached = EEXIST;

int open_segment(const char* name, int access, bool nosmm, int option, bool report_status) {
  // Stays in place when a segment is attached, so the platform is not called and the normal
  // failure path returns 0.
  int r = kAlreadyAttached;
  if (sm_info_g == nullptr) {
    r = nosmm ? sm_open_nosmm(name, &sm_info_g, kLayout, mode_of(access), option == 1 ? kManaged : kUnmanaged)
              : sm_open(name, &sm_info_g, kLayout, mode_of(access), kManaged);
  }
  if (ok(r)) return 1;
  if (report_status) crit("Status of sm_open is %d\n", r);
  cli_trace("sys: Error openning cli shared segment %s", name);
  return 0;
}

int create_segment(const char* name, int access, unsigned size, unsigned pass, bool nosmm, int option) {
  int r = kAlreadyAttached;
  if (sm_info_g == nullptr) {
    r = nosmm ? sm_create_nosmm(name, size, &sm_info_g, kCreateFlags, kOwnerOnly, mode_of(access),
                                option == 1 ? kManaged : kUnmanaged, 0, pass, option)
              : sm_create(name, size, &sm_info_g, kCreateFlags, kOwnerOnly, mode_of(access), kManaged, 0, pass);
  }
  if (ok(r)) return 1;
  cli_trace("sys: Error openning cli shared segment %s", name);
  // Masked as in ok(), so the error text is chosen from the same bits that marked the call as
  // failed.
  tarmin_perror(r & 0xFFFF, kErrorTag);
  return 0;
}

int close_segment(const char* name, bool nosmm, int option) {
  if (sm_info_g == nullptr) return 0;
  int r = nosmm ? sm_close_nosmm(sm_info_g, option) : sm_close(sm_info_g);
  if (ok(r)) {
    // Cleared only on success; after a refusal the handle remains, so the close can be tried again
    // and a new open is still rejected.
    sm_info_g = nullptr;
    return 1;
  }
  cli_trace("sys: Error closing cli shared segment %s", name != nullptr ? name : "");
  return 0;
}

// Addresses are printed whole: the low 32 bits alone would name another block on a 64-bit host.
inline unsigned long hex(const void* p) { return (unsigned long)(uintptr_t)p; }

}  // namespace

void cli_smalloc_set_syslog(cli_smalloc_syslog_fn sink) { g_sink.store(sink, std::memory_order_release); }

int cli_smalloc_open(int access) { return open_segment(CLI_SM_DEFAULT_NAME, access, false, 0, true); }

int cli_smalloc_open_nondefault(const char* name, int access) {
  // A null name is turned away here because the helper hands it to the platform and to a "%s"
  // trace.
  return name != nullptr ? open_segment(name, access, false, 0, false) : 0;
}

int cli_smalloc_open_nosmm(int access, int option) {
  return open_segment(CLI_SM_DEFAULT_NAME, access, true, option, false);
}

int cli_smalloc_create(int access, unsigned size, unsigned pass) {
  return create_segment(CLI_SM_DEFAULT_NAME, access, size, pass, false, 0);
}

int cli_smalloc_create_nondefault(const char* name, int access, unsigned size, unsigned pass) {
  return name != nullptr ? create_segment(name, access, size, pass, false, 0) : 0;
}

int cli_smalloc_create_nosmm(int access, unsigned size, unsigned pass, int option) {
  return create_segment(CLI_SM_DEFAULT_NAME, access, size, pass, true, option);
}

int cli_smalloc_close(void) { return close_segment(CLI_SM_DEFAULT_NAME, false, 0); }

// The name serves only the trace: whichever segment is attached gets closed, and null is accepted.
int cli_smalloc_close_nondefault(const char* name) { return close_segment(name, false, 0); }

int cli_smalloc_close_nosmm(int option) { return close_segment(CLI_SM_DEFAULT_NAME, true, option); }

void* cli_get_segment(void) { return sm_info_g; }

void cli_set_fixed_data(unsigned value) {
  if (sm_info_g != nullptr) sm_fixed_data_set(sm_info_g, value);
}

unsigned cli_get_fixed_data(void) { return sm_info_g != nullptr ? sm_fixed_data_get(sm_info_g) : 0; }

int cli_get_used_memory(void) {
  sm_usage_t usage;
  if (sm_info_g == nullptr || sm_usage(sm_info_g, &usage) != 0) return -1;
  // Widened before adding, so the sum is made in 64 bits; a total of 2147483648 is then returned
  // as INT_MAX, not as a negative number that could pass for the -1 of a failure.
  uint64_t used = (uint64_t)usage.used + usage.additional;
  return used > (uint64_t)INT_MAX ? INT_MAX : (int)used;
}

// ---- excess-allocation check ----

void cli_em_record(void* block, unsigned size, void* caller) {
  if (cli_em_list[0].address == nullptr) {
    cli_em_list[0].address = block;
    cli_em_list[0].size = size;
    cli_em_frames[0] = caller;
  } else {
    // The earlier block stays watched. After recording A then B, the count is 2, and releasing B
    // is reported as unmatched because only A is held.
    crit("too many outstanding mallocs to hold\n");
  }
  ++cli_em_malloc_count;
}

void cli_em_check(void* block, void* caller) {
  // The null test matters because an empty record also holds null: without it, a null block would
  // count as a matched free.
  if (block != nullptr && block == cli_em_list[0].address) {
    cli_em_list[0].address = nullptr;
    cli_em_list[0].size = 0;
    cli_em_frames[0] = nullptr;
    ++cli_em_free_count;
    return;
  }
  ++cli_em_unmatched_frees;
  crit("excess free %lx : Backtrace: %p", hex(block), caller);
}

void syslog_excess_malloc(void) {
  if (cli_em_list[0].address != nullptr) {
    crit("excess malloc %lx: Backtrace: %p", hex(cli_em_list[0].address), cli_em_frames[0]);
    // Give the log a moment before the next line.
    struct timespec ms = {0, 1000 * 1000};
    nanosleep(&ms, nullptr);
    cli_em_list[0].address = nullptr;
    cli_em_list[0].size = 0;
    cli_em_frames[0] = nullptr;
  }
  // Printed only when non-zero, so a run with no leak and no unmatched free logs nothing; the
  // other two counts restart either way.
  if (cli_em_unmatched_frees != 0) {
    crit("*** unmatched frees %d\n", cli_em_unmatched_frees);
    cli_em_unmatched_frees = 0;
  }
  cli_em_malloc_count = 0;
  cli_em_free_count = 0;
}
