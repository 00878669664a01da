// String helpers of the platform: white-space skipping and bounded case-insensitive comparison, used by the
// parsers of command text. They look at bytes only (no locale), so that a command line reads the same on every
// device; every byte from 0x80 up is an ordinary character.
#ifndef PLATFORM_STR_STR_UTIL_H
#define PLATFORM_STR_STR_UTIL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// A pointer to the first byte of `s` that is not white space (blank, tab, newline, vertical tab, form feed,
// carriage return); the terminating NUL when there is none. Null for a null `s`.
char* str_eatspaces(const char* s);

// Compares at most `n` bytes of `a` and `b` with ASCII letters folded to lower case, stopping after a NUL.
// Returns a negative number, 0 or a positive number as `a` sorts before, equal to or after `b`. A null
// string compares as "".
int str_ncmpi(const char* a, const char* b, size_t n);

// The last component of the path `s`: a pointer into `s` behind its last '/' ("/dev/pts/3" gives "3", "tty1"
// itself, "dir/" the empty text). Null for a null `s`. Nothing is copied or changed.
const char* str_basename(const char* s);

#ifdef __cplusplus
}
#endif

#endif
