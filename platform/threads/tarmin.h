// Thread library of the platform (tarmin): named POSIX threads and their helpers. This header starts with the
// error texts; the thread calls join it as the components need them.
#ifndef PLATFORM_THREADS_TARMIN_H
#define PLATFORM_THREADS_TARMIN_H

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

#ifdef __cplusplus
}
#endif

#endif
