// Message log of the platform: the process's syslog facility, the per-message rate limiter, the parameter block
// that callers fill before a header line, and the writers that put lines into the system log.
//
// Every line the log writes passes one point, syslog_write. It goes to the capture sink when one is set (tests),
// to the log file when one is set (setting CLI_SYSLOG_FILE or syslog_file_set; several processes of one user
// may append to one file), and to syslog(3) when neither is set. A log file must be a regular file of the
// process's user that no other user may write (see syslog_file_set); when the file of the setting is not, the
// process says why once on standard error and logs to syslog(3).
//
// A catalogue message is written as "<<%FACILITY-severity-MNEMONIC>> text": the caller fills its thread's
// parameter block, asks the rate limiter, and hands the message's format (which carries the header) to
// brisa_omak_syslog. Severities are those of syslog(3): 0 emergency to 7 debug.
//
// Settings (read once, on first use): CLI_SYSLOG_FACILITY (facility name, default "cli"; set and empty: the
// process has no facility record), CLI_SYSLOG_LEVEL (the facility's level 0..7, default 7), CLI_SYSLOG_PREAMBLE
// (text in front of every header line, default none), CLI_SYSLOG_FILE (log file, default none).
//
// Every call may be made from any thread.
#ifndef PLATFORM_HEVEL_MSGLOG_H
#define PLATFORM_HEVEL_MSGLOG_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- facility ----

// Longest facility name, its NUL included; longer names are cut.
#define HEVEL_FACILITY_NAME_MAX 32
// The facility of a process that names none.
#define HEVEL_FACILITY_DEFAULT "cli"

// The process's facility: its name and the highest severity it logs (a message of a greater severity number is
// dropped).
typedef struct hevel_facility_s {
  char name[HEVEL_FACILITY_NAME_MAX];
  uint8_t level;
} hevel_facility_t;

// Copies the process's facility record into `out` and returns 1; returns 0 (and leaves `out` untouched) when
// the process has none. A null `out` only tells whether there is one.
int hevel_sys_facility(hevel_facility_t* out);
// Sets the process's facility to `name` (cut to HEVEL_FACILITY_NAME_MAX - 1 characters) at `level`; a null
// name removes the record. 0 on success; -1 with errno EINVAL for an empty name or a level outside 0..7.
int hevel_sys_facility_set(const char* name, int level);

// ---- rate limiter ----

// Each message record may pass SYSLOG_RATE_BURST times in a row; after that it earns one more pass every
// SYSLOG_RATE_INTERVAL_MS milliseconds, and never holds more than SYSLOG_RATE_BURST unused passes. So a storm of
// one message logs its first 10 lines and then one a second, while other messages keep their own allowance.
#define SYSLOG_RATE_BURST 10u
#define SYSLOG_RATE_INTERVAL_MS 1000u
// Distinct records followed one by one; records beyond these share one allowance.
#define SYSLOG_RATE_RECORDS 256u

// 1 when message record `msg` may be logged now, 0 when it is held (counted in syslog_msg_rate_limit_held).
// `file` and `line` name the source that asks and are not used for the decision. A null `msg` returns 0.
int syslog_msg_rate_limit(const void* msg, const char* file, int line);
// Messages of `msg` held since the process started or the last reset.
unsigned syslog_msg_rate_limit_held(const void* msg);
// Sets the clock of the rate limiter (milliseconds, never going back); null restores the monotonic clock.
void syslog_msg_rate_limit_clock_set(uint64_t (*now_ms)(void));
// Forgets every record's allowance and held count.
void syslog_msg_rate_limit_reset(void);

// ---- parameter block and preamble ----

// The parameter block a caller fills before brisa_omak_syslog or syslog_traceback. Each thread has its own, so
// that two threads that log at once never see each other's half-filled block. Layout: 32-bit word 0 = 1 when
// filled (any other value: the block is ignored); bytes 24..63 the preamble (NUL-padded, up to 40 characters
// without a NUL); byte 64 = 1 to write the preamble in front of the line; bytes 66 and 67 the two characters
// written between the preamble and the header. Other bytes are reserved and zero.
#define SYSLOG_VMSG_PARAMS_SIZE 1024
#define SYSLOG_PREAMBLE_OFFSET 24
#define SYSLOG_PREAMBLE_MAX 40
extern __thread unsigned char syslog_vmsg_params[SYSLOG_VMSG_PARAMS_SIZE];

// Copies at most `size` characters of the process's preamble into `buf`, with a NUL when there is room, and
// returns the characters copied (0 when the process has no preamble).
size_t syslog_preamble(char* buf, size_t size);
// Sets the preamble (cut to SYSLOG_PREAMBLE_MAX characters); null or "" removes it.
void syslog_preamble_set(const char* text);

// ---- writers ----

// Longest line the header writers produce, its NUL included; longer texts are cut.
#define SYSLOG_LINE_MAX 1024

// Writes the line of format `fmt` and its arguments at `severity`: the preamble of `params` (when filled and
// asked for) and then the text. For a catalogue message the format is the record's full format and the first
// two arguments are the upper-cased facility name and the severity. Returns the length of the line written, or
// -1 with errno EINVAL for a null format or a severity outside 0..7.
int brisa_omak_syslog(const void* params, int severity, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// The va_list form of brisa_omak_syslog.
int brisa_omak_vsyslog(const void* params, int severity, const char* fmt, va_list ap);

// Writes the calling thread's back trace at `severity` with the header "<<%FACILITY-severity-MNEMONIC>> " and
// the preamble of `params`: "Traceback:" and one " function+0xoffset" (or " 0xaddress") per frame, the frame of
// the caller first. Returns the length of the line, or -1 with errno EINVAL for a null name or mnemonic or a
// severity outside 0..7.
int syslog_traceback(const void* params, const char* facility, int severity, const char* mnemonic);

// Writes "Backtrace <name>:" and `depth` frames (at most 32), the caller of syslog_backtrace first, at warning
// severity. Rate-limited like a message record keyed by `name` (a string that lives as long as the process).
// Returns the length of the line; 0 when the line was held; -1 with errno EINVAL for a null name or a depth
// below 1.
int syslog_backtrace(const char* name, int depth);

// Writes the text of `fmt` at `severity`, without header. Returns its length, or -1 with errno EINVAL for a
// null format or a severity outside 0..7.
int omak_syslog(int severity, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Writes one line of format `fmt` at syslog `priority` (a severity, optionally ORed with a syslog facility),
// exactly as syslog(3) would receive it, to the destinations described at the top. Returns the length of the
// line, or -1 with errno EINVAL for a null format.
int syslog_write(int priority, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int syslog_vwrite(int priority, const char* fmt, va_list ap);

// ---- destinations ----

// Receives every line written, with its priority; `arg` is the pointer given to syslog_sink_set. Called one
// line at a time (never for two lines at once), from the thread that logs.
typedef void (*syslog_sink_fn)(int priority, const char* line, void* arg);
// Sets the capture sink (null removes it); the sink replaces syslog(3), not the log file.
void syslog_sink_set(syslog_sink_fn fn, void* arg);
// Appends every line from now on to the file `path` (created with mode 0600 when missing) as "<priority>line",
// one line per record (newlines inside a line become spaces); null stops. The file must be a regular file of
// the process's user that no other user may write; it is opened without following a symbolic link and without
// waiting. 0 on success, -1 with errno when the file cannot be used (the earlier destination then stays):
// ELOOP (a symbolic link), ENXIO (a FIFO or socket nobody reads), EISDIR, EINVAL (not a regular file),
// EACCES (another user's file, one others may write, or no access), and what open(2) reports.
int syslog_file_set(const char* path);

#ifdef __cplusplus
}
#endif

#endif
