// Thread library of the platform (tarmin): named POSIX threads and their helpers, and error texts.
//
// Threads are POSIX threads. A thread created here carries a name (the kernel keeps its first 15 bytes, which
// ps and debuggers show) and counts against the process's thread limit: a process may cap the number of
// threads of this library that live at once (tarmin_pthread_limit_set), as the device caps each process, and a
// creation beyond the cap fails with EAGAIN, as pthread_create does when the system has no room.
#ifndef PLATFORM_THREADS_TARMIN_H
#define PLATFORM_THREADS_TARMIN_H

#include <pthread.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes the text of the errno value `error` into `buf` (at most `size` bytes, NUL included; cut when longer)
// and returns `buf`. An unknown value gives "Unknown error N".
char* tarmin_strerror(int error, char* buf, size_t size);

// Prints "<tag>: <text of error>\n" on standard error, like perror with an explicit errno value; a null or
// empty tag prints the text alone. Returns the number of bytes written, or -1 when the write failed.
int tarmin_perror(int error, const char* tag);

// ---- threads ----

// pthread_attr_init, pthread_attr_setstacksize and pthread_attr_destroy: 0 or the error number.
int tarmin_pthread_attr_init(pthread_attr_t* attr);
int tarmin_pthread_attr_setstacksize(pthread_attr_t* attr, size_t size);
int tarmin_pthread_attr_destroy(pthread_attr_t* attr);

// Starts a thread running `routine(arg)` with `attr` (null: the defaults) and names it `name` (null or empty:
// unnamed). Its id goes to `*thread`. 0, or the error number: EAGAIN when the process's thread limit is
// reached or the system has no room, EINVAL for a null thread or routine, pthread_create's others.
int tarmin_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg,
                          const char* name);
// pthread_detach: 0 or the error number.
int tarmin_pthread_detach(pthread_t thread);

// Caps the threads of tarmin_pthread_create that may live at once at `max` (0: no cap, the default). Threads
// already running count; none is stopped. Returns the previous cap.
unsigned tarmin_pthread_limit_set(unsigned max);
// Threads of tarmin_pthread_create that live now (started and not yet ended).
unsigned tarmin_pthread_live(void);

#ifdef __cplusplus
}
#endif

#endif
