// Event history and debug print of the platform.
//
// The event history is an in-process ring buffer of trace records: each record keeps its event code and the
// bytes the caller gave (cut to HEVEL_RECORD_MAX). When the buffer is full the oldest record is overwritten.
// Tests and debug commands read the records back in order and clear them. Debug print writes to standard error
// once switched on (setting CLI_DEBUG_PRINT non-empty and not "0", or hevel_debug_print_set).
#ifndef PLATFORM_HEVEL_HEVEL_H
#define PLATFORM_HEVEL_HEVEL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Records the ring buffer keeps, and the longest record.
#define HEVEL_HIST_RECORDS 4096
#define HEVEL_RECORD_MAX 1024

// 0 when records of `event` with `subtype` are being kept (the caller should then record), non-zero otherwise.
int hevel_hist_event_subtype_check(unsigned int event, unsigned int subtype);

// Appends a record of `length` bytes from `record` under `event`. 0 on success, -1 for a null record.
int hevel_hist_event(unsigned int event, unsigned int length, const void* record);

// Non-zero when debug print is on (the level and the other arguments are accepted and not told apart).
int hevel_chk_int(int level, int a, int b, int c);

// Debug print: formats like printf and writes the text to standard error. Returns the characters written.
int buginf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- reading the history back (tests, debug commands) ----

// Number of records held now.
unsigned hevel_hist_count(void);
// Copies record `i` (0 = oldest held) into `buf` (at most `size` bytes) and stores its event code and full
// length. Returns the bytes copied, or -1 when there is no record `i`.
int hevel_hist_read(unsigned i, unsigned* event, void* buf, unsigned size, unsigned* length);
// Forgets every record.
void hevel_hist_clear(void);
// Switches debug print on (non-zero) or off, overriding the setting.
void hevel_debug_print_set(int on);

#ifdef __cplusplus
}
#endif

#endif
