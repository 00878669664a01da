// Event history and debug print of the platform.
//
// The event history is an in-process ring buffer of trace records. Each record keeps the identifier of the
// history it was written for (HEVEL_UUID_SELF for the process's own history, another service's identifier for
// records written into that service's history), its event code and subtype, and the bytes the caller gave (cut
// to HEVEL_RECORD_MAX). On this platform every process keeps one ring: a record written for another service's
// history stays in the writer's ring, tagged with that service's identifier, where a test or a debug command of
// the writer reads it back. When the ring is full the oldest record is overwritten.
//
// Keeping is switched per event and subtype: every pair is kept until hevel_hist_event_subtype_set turns it off.
// Writers of traces ask hevel_hist_event_subtype_check first, so that a trace that is not kept costs no
// formatting.
//
// Debug print writes to standard error once switched on (setting CLI_DEBUG_PRINT non-empty and not "0", or
// hevel_debug_print_set).
//
// Every call may be made from any thread.
#ifndef PLATFORM_HEVEL_HEVEL_H
#define PLATFORM_HEVEL_HEVEL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Records the ring buffer keeps, and the longest record.
#define HEVEL_HIST_RECORDS 4096
#define HEVEL_RECORD_MAX 1024

// Identifier of the process's own history: the records of hevel_hist_event.
#define HEVEL_UUID_SELF 0u

// Most event/subtype pairs that can be switched off at the same time.
#define HEVEL_HIST_OFF_MAX 64

// 0 when records of `event` with `subtype` are being kept (the caller should then record), non-zero otherwise.
int hevel_hist_event_subtype_check(unsigned int event, unsigned int subtype);

// Appends a record of `length` bytes from `record` under `event` to the process's own history (subtype 0).
// 0 on success, -1 for a null record or when the ring cannot be had.
int hevel_hist_event(unsigned int event, unsigned int length, const void* record);

// Appends a record of `length` bytes from `record` to the history of service `uuid`, under `event` and
// `subtype`; `inst` names an instance of the service and is accepted and not kept. A pair that is switched off
// is skipped (returns 0). 0 on success, -1 for a null record or when the ring cannot be had.
int hevel_his_log_event_for_uuid_inst(unsigned int uuid, unsigned int event, unsigned int subtype,
                                      unsigned int inst, unsigned int length, const void* record);

// Turns keeping of `event` with `subtype` on (`keep` non-zero) or off. 0 on success; -1 with errno ENOSPC when
// HEVEL_HIST_OFF_MAX pairs are already off.
int hevel_hist_event_subtype_set(unsigned int event, unsigned int subtype, int keep);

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
// hevel_hist_read that also stores the record's history identifier and subtype (any output may be null).
int hevel_hist_read_uuid(unsigned i, unsigned* uuid, unsigned* event, unsigned* subtype, void* buf,
                         unsigned size, unsigned* length);
// Forgets every record (the keeping switches stay as they are).
void hevel_hist_clear(void);
// Switches debug print on (non-zero) or off, overriding the setting.
void hevel_debug_print_set(int on);

#ifdef __cplusplus
}
#endif

#endif
