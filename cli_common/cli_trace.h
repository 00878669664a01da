// The library's trace facility.
//
// Every trace message starts with its area prefix ("api: " misuse, "dxc: " data exchange, "mq: " queues,
// "log: " array indexes and logging, "sys: " system and segment, "ser: " request sends, "par: " expression
// parser, "lex: " fq lexer, "sta: " state). A message of at most 512 bytes is written into the platform event
// history as one record (a first word of 100, then the text and its NUL) whenever the history keeps event
// 0x730000 subtype 100, and is printed with buginf when debug print level 100 is on.
#ifndef CLI_COMMON_CLI_TRACE_H
#define CLI_COMMON_CLI_TRACE_H

#include <stdarg.h>

// Event code and record word of the library's traces in the event history.
#define CLI_TRACE_EVENT 0x730000u
#define CLI_TRACE_SUBTYPE 100u
// Longest trace text, the NUL included; longer messages are cut.
#define CLI_TRACE_MAX 512

// Formats a trace message (the area prefix is part of `fmt`) and writes it as described above.
void cli_trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void cli_vtrace(const char* fmt, va_list ap);

#endif
