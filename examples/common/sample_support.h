// What the sample components share: their log, the wait for the signal that stops them, the check of a text a
// user typed, and the hook they run around their configuration commands. Copy it with the sample you start
// from.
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

// True while the library replays the component's stored configuration into its callbacks. A replayed line is
// already stored, so the callbacks record only what a user typed.
bool sample_replaying(void);

// What the samples' pre-hook works on; the hook is given it as its data when it is registered.
struct sample_change_log_s {
  const char* component;  // the name in the log lines
  const int* debug;       // the component's debug switch: changes are logged while it is 1
  unsigned replayed;      // configuration lines the replay has run so far
};

struct _cli_data_t;
// The samples' pre-hook, registered with cli_register_pre_hook(sample_change_hook, &log) and run before every
// command named with cli_register_cmd_hook, the replayed ones too: counts what the replay runs and, with the
// debug switch on, logs every change with the user who made it. Returns 0: a non-zero result would refuse
// the command.
int sample_change_hook(_cli_data_t* cdata, void* log);

// What a sample says after cli_init returned `rc`: true when the library's CLI thread runs (the component can
// serve), false after a log line when it does not; a failure to open the component's stored configuration is
// logged, since the replay then comes from the server.
bool sample_started(const char* component, int rc);

// 1 when `text` is at most `max` bytes long and holds only printable characters (blanks included): a text that
// goes into a stored configuration line must not carry the control bytes that structure such lines.
int sample_text_is_printable(const char* text, size_t max);

#endif
