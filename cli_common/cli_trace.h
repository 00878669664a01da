// The library's trace facility: area traces, flow traces and the debug words that gate them.
//
// Area traces. Every message starts with its area prefix ("api: " misuse, "dxc: " data exchange, "mq: " queues,
// "log: " array indexes and logging, "sys: " system and segment, "ser: " request sends, "par: " expression
// parser, "lex: " fq lexer, "sta: " state). A message of at most 512 bytes is written into the process's event
// history as one record (a first word of 100, then the text and its NUL; length + 5 bytes) whenever the history
// keeps event 0x730000 subtype 100, and is printed with buginf when debug print level 100 is on.
//
// Flow traces. The CLI thread, replies, requests and the serial thread trace their flow into the CLI server's
// event history (identifier 261, event 0x730000, the trace's level as subtype) as "[thread id]: area: text",
// and to the system log at debug severity as "function:line text". Which of the two is written depends on the
// trace's gate (see cli_flow_trace).
#ifndef CLI_COMMON_CLI_TRACE_H
#define CLI_COMMON_CLI_TRACE_H

#include <stdarg.h>
#include <stdint.h>

// Event code and record word of the library's traces in the event history.
#define CLI_TRACE_EVENT 0x730000u
#define CLI_TRACE_SUBTYPE 100u
// Longest trace text, the NUL included; longer messages are cut.
#define CLI_TRACE_MAX 512

// Formats a trace message (the area prefix is part of `fmt`) and writes it as described above.
void cli_trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void cli_vtrace(const char* fmt, va_list ap);

// ---- debug words ----

// Bits of cli_debug_g.
#define CLI_DEBUG_QUEUE 0x1u    // queue and reply traces
#define CLI_DEBUG_REQUEST 0x2u  // request traces
#define CLI_DEBUG_FLOW 0x4u     // component flow traces

extern "C" {
// Debug word of the component: the CLI_DEBUG_* bits turn on the traces gated by them.
extern uint32_t cli_debug_g;
// Non-zero: every ungated flow trace, message receipts included, also goes to the system log.
extern uint32_t clis_debug_all_g;
// Non-zero: ungated flow traces also go to the system log.
extern uint32_t cli_debug_flow_g;
}

// ---- flow traces ----

// Identifier of the CLI server's event history.
#define CLI_FLOW_UUID 261u

// Levels of flow traces (the subtype of their records; the record's first word carries the same value).
#define CLI_FLOW_LEVEL_FAIL 2u  // a failure (a send that failed)
#define CLI_FLOW_LEVEL_INFO 3u  // ordinary flow and request traces
#define CLI_FLOW_LEVEL_RX 5u    // receipt of a command message

// Gate of a flow trace that no bit of cli_debug_g gates.
#define CLI_FLOW_ALWAYS 0u

// Writes one flow trace of `fmt` and its arguments (text cut to CLI_TRACE_MAX bytes with its NUL):
//   event record: a 32-bit word `level`, then "[%u]: " of the calling thread's id, then "area: " when `area`
//                 is neither null nor empty, then the text and its NUL (text length + 5 bytes);
//   system log:   syslog_write(LOG_DEBUG) of "func:line " and the text.
// `bit` is the gate. CLI_FLOW_ALWAYS: the event record is always written, the system-log line when
// clis_debug_all_g or cli_debug_flow_g is non-zero. A mask of CLI_DEBUG_* bits: nothing is written unless
// cli_debug_g has one of them, and then both are. Callers use the CLI_FLOW_TRACE macro, which adds
// __func__ and __LINE__.
void cli_flow_trace(uint32_t bit, unsigned level, const char* area, const char* func, int line, const char* fmt,
                    ...) __attribute__((format(printf, 6, 7)));

// The event record of a flow trace alone (as cli_flow_trace writes it), whatever the debug words say.
void cli_flow_event(unsigned level, const char* area, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// The system-log line of a flow trace alone ("func:line text" at debug severity), whatever the debug words say.
void cli_flow_syslog(const char* func, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// cli_flow_trace(bit, level, area, __func__, __LINE__, fmt, ...).
#define CLI_FLOW_TRACE(bit, level, area, ...) cli_flow_trace((bit), (level), (area), __func__, __LINE__, __VA_ARGS__)

#endif
