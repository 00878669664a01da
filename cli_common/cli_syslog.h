// The CLI's catalogue of system-log messages, their emission through the platform message log, and
// syslog_thread, the syslog wrapper that tags each line with the calling thread.
//
// Each message has a mnemonic, a severity and a text. For each there are two exported records,
// syslog_msg_CLI_<MNEMONIC> (the syslog record, whose full format carries the header) and msg_error_CLI_<MNEMONIC>
// (the message record, which points to the shared component record msg_component_CLI and to its syslog record).
// Their layouts are those of the device's 32-bit target, where they take 8, 16 and 44 bytes; wider pointers make
// them larger elsewhere. A message is written as "<<%FACILITY-severity-MNEMONIC>> text".
#ifndef CLI_COMMON_CLI_SYSLOG_H
#define CLI_COMMON_CLI_SYSLOG_H

#include <stdint.h>

// The component record: the component text, then a zero word.
typedef struct cli_msg_component_s {
  const char* name;
  uint32_t zero;
} cli_msg_component_t;

// The syslog record: the mnemonic; a zero word; the full format "<<%%%s-%d-MNEMONIC>> text" (its first two
// conversions take the upper-cased facility name and the severity); a word whose most significant byte is the
// severity.
typedef struct cli_syslog_msg_s {
  const char* mnemonic;
  uint32_t zero;
  const char* format;
  uint32_t severity_word;
} cli_syslog_msg_t;

// Flags of a message record.
#define CLI_MSG_FLAG_TRACEBACK 0x01u  // also log a back trace

// The message record.
typedef struct cli_msg_error_s {
  const cli_msg_component_t* component;
  const char* mnemonic;
  const char* text;  // the text alone, without header
  uint32_t zero[5];
  uint8_t severity;
  uint8_t flags;
  uint8_t zero_bytes[2];
  const cli_syslog_msg_t* syslog;
  uint32_t zero_end;
} cli_msg_error_t;

// The catalogue: X(mnemonic, severity, text). Severities as in syslog: 2 critical, 3 error, 4 warning,
// 6 informational, 7 debug.
#define CLI_SYSLOG_CATALOGUE(X)                                                                        \
  X(SEND_CACHE_ERROR, 3, "Error sending cached command (%s)")                                          \
  X(SEND_REC, 3, "Error sending %s '%s' %s")                                                           \
  X(FAILED_WRITE_MEM, 3, "Failed to save running-configuration")                                       \
  X(STATE, 3, "%s %s")                                                                                 \
  X(SERVICES, 3, "%s %s")                                                                              \
  X(REGISTRY, 3, "%s %s")                                                                              \
  X(API, 3, "%s %s")                                                                                   \
  X(NVDB, 3, "%s %s")                                                                                  \
  X(DISPATCH, 3, "%s %s")                                                                              \
  X(MODES, 3, "%s %s")                                                                                 \
  X(PARSE, 3, "%s %s")                                                                                 \
  X(LEXER, 3, "%s %s")                                                                                 \
  X(METATREE, 3, "%s %s")                                                                              \
  X(DATAXCHG, 3, "%s %s")                                                                              \
  X(MQ, 3, "%s %s")                                                                                    \
  X(SYSTEM, 3, "%s %s")                                                                                \
  X(ERROR_OUT_OF_MEMORY, 3, "Out of memory %s:%d")                                                     \
  X(FATAL, 2, "Fatal error: %s")                                                                       \
  X(WARN_ERR_LOC, 4, "Cannot find exact error location cmd=%s at=%p error at=%p")                      \
  X(WARN_OUT_OF_MEMORY, 4, "Out of memory %s:%d")                                                      \
  X(WARNING, 4, "%s")                                                                                  \
  X(NVDB_FAILED, 7, "Failed to add '%s' to NVDB (in mode %s)")                                         \
  X(INFO, 6, "%s")                                                                                     \
  X(LOG, 6, "%s from %s %d: %s")                                                                       \
  X(REPLACE_STARTUP_CONFIG, 6, "Startup configuration replaced by %s")                                 \
  X(ERASE_STARTUP_CONFIG, 6, "Startup configuration erased by %s")                                     \
  X(NO_STARTUP_CONFIG, 6, "Startup configuration not present")                                         \
  X(WRITE_MEM, 6, "Running configuration saved")

// Number of messages in the catalogue.
#define CLI_SYSLOG_X_COUNT(m, s, t) +1
enum { CLI_SYSLOG_MESSAGES = 0 CLI_SYSLOG_CATALOGUE(CLI_SYSLOG_X_COUNT) };
#undef CLI_SYSLOG_X_COUNT

extern "C" {
extern const cli_msg_component_t msg_component_CLI;
#define CLI_SYSLOG_X_DECLARE(m, s, t)              \
  extern const cli_syslog_msg_t syslog_msg_CLI_##m; \
  extern const cli_msg_error_t msg_error_CLI_##m;
CLI_SYSLOG_CATALOGUE(CLI_SYSLOG_X_DECLARE)
#undef CLI_SYSLOG_X_DECLARE

// The message records of the whole catalogue, in the order above (for listings and tests).
extern const cli_msg_error_t* const cli_syslog_catalogue[CLI_SYSLOG_MESSAGES];

// Logs `priority` (as syslog(3)) with the text of `format` and its arguments, prefixed by "%d:" of the calling
// thread's pthread_self. Returns the length of prefix plus text; 0 for a null format, or when either part
// cannot be built (nothing is logged then).
int syslog_thread(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
}

// Emits message `msg` from source `file` at `line`; the arguments are those of the message's text. It is logged
// when the process has a facility whose level admits the message's severity and the rate limiter lets it
// through; a back trace follows when the record asks for one. Without a facility record the rate limiter is
// still asked and nothing is logged. Returns 1 when logged, 0 when dropped or held (or for a null `msg`).
int cli_syslog_emit(const cli_msg_error_t* msg, const char* file, int line, ...);

// cli_syslog_emit of the record msg_error_CLI_<mnemonic> from `file` at the current line.
#define CLI_SYSLOG(mnemonic, file, ...) \
  cli_syslog_emit(&msg_error_CLI_##mnemonic, (file), __LINE__, ##__VA_ARGS__)

// Emits the catalogue message WARN_OUT_OF_MEMORY ("Out of memory %s:%d") for the source `file` (the name the
// system logs, for example "cli_common/cli_string", whatever our file is called) and `line`, rate-limited.
void cli_report_out_of_memory(const char* file, int line);

// The out-of-memory report of a class operation, with the line it is written on.
#define CLI_OUT_OF_MEMORY(file) cli_report_out_of_memory((file), __LINE__)

#endif
