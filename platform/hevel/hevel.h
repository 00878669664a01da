// Event history and debug print of the platform.
//
// The event history is an in-process ring buffer of trace records. Each record has an event code, a length and
// the bytes the caller gave; a test (or a debug command) reads the records back in order and clears them.
// Debug print writes to standard error once switched on (setting CLI_DEBUG_PRINT, or hevel_debug_print_set).
#ifndef PLATFORM_HEVEL_HEVEL_H
#define PLATFORM_HEVEL_HEVEL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// 0 when records of `event` with `subtype` are being kept (the caller should then record), non-zero otherwise.
int hevel_hist_event_subtype_check(unsigned int event, unsigned int subtype);

// Appends a record of `length` bytes from `record` under `event`. 0 on success, -1 when not kept.
int hevel_hist_event(unsigned int event, unsigned int length, const void* record);

// Non-zero when debug print is on for `level` (the other arguments are accepted and ignored).
int hevel_chk_int(int level, int a, int b, int c);

// Debug print: formats like printf and writes the text to standard error. Returns the characters written.
int buginf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif
