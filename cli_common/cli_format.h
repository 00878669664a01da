// Sizing of printf-style text, shared by the string classes and the output calls of command callbacks: how many
// bytes a format needs before anything is allocated for it.
#ifndef CLI_COMMON_CLI_FORMAT_H
#define CLI_COMMON_CLI_FORMAT_H

#include <stdarg.h>

extern "C" {
// The size the formatted text of `fmt` needs, its NUL included (the length plus one), measured with a bounded
// trial print. 0 when `fmt` is null or formatting fails. Works on a copy of `ap`, which stays usable.
int cli_vprintf_count(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));
}

#endif
