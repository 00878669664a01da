// Kernel-event service of the platform (welo): endpoint and service identifiers, platform threads with a
// wake-up event, and the check of print-stream records.
//
// Platform threads. welo_thread_create makes a thread object (named, with the caller's attributes) that
// welo_thread_start then runs; the routine gets the object and reads its argument with welo_thread_arg. Each
// object has one wake-up event: welo_event_set sets it (from any thread), welo_thread_wait_for_notify waits
// until it is set and clears it, so that any number of sets while the thread works count as one wake-up and
// none is lost. An object is joined with welo_thread_join and freed with welo_thread_destroy.
//
// Print streams. Platform code that prints into someone else's output is given a print-stream record: four
// pointer-sized words, the printf entry, the vprintf entry, the more-output entry and the opaque target they
// print into. welo_pstream_is_valid tells whether a record has that shape.
#ifndef PLATFORM_THREADS_WELO_H
#define PLATFORM_THREADS_WELO_H

#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The endpoint id of the calling process. On this platform a process is one endpoint and its id is the
// process id, so that a reader of a list header can tell the writer's endpoint from its process id.
uint32_t welo_get_epid(void);

// ---- service identifiers ----

// The identifier of the CLI server ("clis"), which also names its event history.
#define WELO_UUID_CLIS 261u

// The platform identifier of the service `name`: WELO_UUID_CLIS for "clis", for any other name a number from
// 0x1000 to 0xFFFFFFFE derived from the name alone, so that every process computes the same identifier for the
// same name. 0 for a null or empty name.
uint32_t welo_get_uuid_from_name(const char* name);

// ---- platform threads ----

typedef struct welo_thread_t_ welo_thread_t_;
typedef int (*welo_thread_routine_t)(welo_thread_t_* thread);

// A thread object that will run `routine` with `arg` under `attr` (null: the defaults; copied) and be named
// `name` (null: unnamed). Nothing runs until welo_thread_start. Null with errno ENOMEM or EINVAL (null
// routine).
welo_thread_t_* welo_thread_create(const char* name, welo_thread_routine_t routine, void* arg,
                                   const pthread_attr_t* attr);
// Starts the thread. 1 when it runs; 0 when it could not be started (errno holds the thread library's error)
// or was started before.
int welo_thread_start(welo_thread_t_* thread);
// The argument given to welo_thread_create; null for a null object.
void* welo_thread_arg(const welo_thread_t_* thread);
// Waits until the object's event is set, then clears it. 0; -1 with errno EINVAL for a null object.
int welo_thread_wait_for_notify(welo_thread_t_* thread);
// Sets the object's event, waking its waiter. 0; -1 with errno EINVAL for a null object.
int welo_event_set(welo_thread_t_* thread);
// Waits at most `timeout_ms` milliseconds (negative: without limit) for the started thread to end, and joins
// it. 0 when joined (the routine's result goes to `*result` when not null); ETIMEDOUT when it still runs;
// EINVAL when it was never started or was joined already.
int welo_thread_join(welo_thread_t_* thread, int timeout_ms, int* result);
// Frees the object: one that was never started, or was joined. A running thread's object is not freed
// (EBUSY). 0 or the error number.
int welo_thread_destroy(welo_thread_t_* thread);

// ---- print streams ----

typedef struct welo_pstream_s welo_pstream_t;
struct welo_pstream_s {
  int (*printf_entry)(welo_pstream_t* stream, const char* fmt, ...);
  int (*vprintf_entry)(welo_pstream_t* stream, const char* fmt, va_list ap);
  int (*more_output_entry)(welo_pstream_t* stream);
  void* target;
};

// 1 when `stream` is not null and its three entries are set, else 0.
int welo_pstream_is_valid(const welo_pstream_t* stream);

#ifdef __cplusplus
}
#endif

#endif
