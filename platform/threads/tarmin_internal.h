// The thread library's own bookkeeping, shared between its files: the table of the threads it started.
#ifndef PLATFORM_THREADS_TARMIN_INTERNAL_H
#define PLATFORM_THREADS_TARMIN_INTERNAL_H

// Enters the calling thread, just started by tarmin_pthread_create under `name`, into the table of live threads.
// Without memory the thread runs on unlisted.
void tarmin_registry_enter(const char* name);
// Takes the calling thread out of the table again (nothing when it is not in it).
void tarmin_registry_leave();

#endif
