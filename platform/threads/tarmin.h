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
#include <stdint.h>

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

// ---- the table of live threads ----

// What the library knows of one live thread it started. The name comes first, so that a reader who knows
// only that the record starts with a text finds it there.
typedef struct tarmin_thread_info_s {
  char name[16];             // the name given at creation ("" when unnamed), NUL-terminated
  unsigned long tid;         // the kernel's id of the thread
  uintptr_t stack_low;       // lowest address of the thread's stack (0 when it could not be learnt)
  uintptr_t stack_high;      // the address just above its highest byte
  unsigned char unused_pct;  // share of the stack never used, in percent (tarmin_pthread_getstack_unused)
} tarmin_thread_info_t;

// Calls `visit(info, arg)` for every live thread started with tarmin_pthread_create, oldest first, on a copy
// of the table taken when the walk starts (a thread may end meanwhile; its copy stays readable). A visit
// returning 0 ends the walk. Returns the number of threads visited; -1 with errno ENOMEM when the copy cannot
// be had, EINVAL for a null `visit`.
int tarmin_pthread_iterate(int (*visit)(tarmin_thread_info_t* info, void* arg), void* arg);

// The bytes of the thread's stack that were never used (never brought into memory), counted from its low end;
// also stores their share in `info->unused_pct`. 0 when the stack is not known or cannot be looked at.
unsigned long tarmin_pthread_getstack_unused(tarmin_thread_info_t* info);

// How often the thread has been scheduled off its processor so far (voluntary and forced context switches);
// 0 when the thread has ended or the count cannot be read.
unsigned tarmin_pthread_get_sched_stats(const tarmin_thread_info_t* info);

#ifdef __cplusplus
}
#endif

#endif
