// What the sample components share and have nothing to do with the CLI: their log, the wait for the signal that
// stops them, and the check of a text a user typed. Copy it with the sample you start from.
#ifndef EXAMPLES_COMMON_SAMPLE_SUPPORT_H
#define EXAMPLES_COMMON_SAMPLE_SUPPORT_H

#include <stddef.h>

// Version and build time of the samples, as the build gives them (shown by their "version" commands).
#ifndef SAMPLE_VERSION
#define SAMPLE_VERSION "0.0"
#endif
#ifndef SAMPLE_BUILT
#define SAMPLE_BUILT "unknown"
#endif

// Writes one line "<component>: <text>" to standard error, which is the component's log.
void sample_log(const char* component, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Blocks SIGTERM and SIGINT in the calling thread. Call it first in main, before the library starts its
// threads: they inherit the mask, so that the signal reaches the thread waiting in sample_wait_for_stop.
void sample_block_stop_signals(void);
// Waits until SIGTERM or SIGINT arrives and returns its number.
int sample_wait_for_stop(void);

// 1 when `text` is at most `max` bytes long and holds only printable characters (blanks included): a text that
// goes into a stored configuration line must not carry the control bytes that structure such lines.
int sample_text_is_printable(const char* text, size_t max);

#endif
