// The output calls of command callbacks: printf-style text into the running command's output buffer, XML
// values handed to the command's XML document, flushes that push buffered output to the server, redirection of
// a command's output into a file, print-stream records through which platform code prints into a command's
// output, and a few plain stdio helpers.
//
// `cdata` is the running command's handle (its command_context_c). Text accumulates in the context's buffer
// until a flush: cli_flush and cli_more_output move it on once 30000 bytes are buffered, cli_cmd_printf_flush
// moves whatever is buffered, and the end of the command streams the rest or returns it in the reply (see
// cli_command_context.h). When the receiver stops the output for good, the output-stopped flag is set, later
// flushes discard the buffer and return 0, and a callback that prints much should stop once
// cli_is_output_stop says 1.
//
// The printf-style calls return the length of the formatted text plus one (the count with the NUL).
//
// Captured output. cli_get_output redirects a command's output into the file "output_<pid>" of the directory
// of captured output: the setting CLI_OUTPUT_DIR; unset, "/volatile" as on the device when that is a directory
// this process may write, else a private directory "cli-volatile-<uid>" (mode 0700) in TMPDIR or /tmp. The file
// is opened without following a symbolic link, mode 0600, truncated. A command that captures while another
// command of the process holds that file gets "output_<pid>-<n>" (n from 1), so that none reads the other's text.
//
// Threads: the calls run on whichever thread runs the command and take no locks; title and cli_linux_tmpnam
// use process-wide storage and are not for concurrent use.
#ifndef CLI_COMMON_CLI_OUTPUT_H
#define CLI_COMMON_CLI_OUTPUT_H

#include <stdarg.h>
#include <stdio.h>
#include <time.h>

#include "cli_common/cli_format.h"
#include "platform/threads/welo.h"

struct _cli_data_t;

extern "C" {
// The format title() prints its label with: "  %-65.65s: " (the label left-aligned and cut to 65 characters,
// then a colon and a blank). A component may point it elsewhere.
extern const char* title_fmt;

// ---- text ----

// Formats and appends to the command's text buffer (a null cdata formats and keeps nothing). While stored
// configuration is being delivered the text is also traced as "Output: %s". Length + 1; 0 when `fmt` is null or
// formatting fails.
int cli_cmd_printf(_cli_data_t* cdata, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int cli_vcmd_printf(_cli_data_t* cdata, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
// As cli_cmd_printf, but prints nothing and returns 0 when the command's output is XML.
int cli_tty_printf(_cli_data_t* cdata, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int cli_vtty_printf(_cli_data_t* cdata, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
// cli_vxml_output for an XML command, else cli_vcmd_printf. The arguments follow the form of the call chosen.
int cli_new_printf(_cli_data_t* cdata, const char* fmt, ...);
int cli_new_vprintf(_cli_data_t* cdata, const char* fmt, va_list ap);

// ---- XML ----

// For an XML command (and output not stopped): the values of every conversion of `fmt`, in order, then one tag
// (const char*) per conversion. Each conversion is formatted alone, without its flags, width and precision (a
// string value also loses its trailing blanks and newlines, keeping its first character); a value whose tag is
// null is left out; at most 19 values are kept (more are reported). The values and `fmt` go to the command's XML
// document as one row, which is sent at once when the document reaches 30000 bytes. Returns the number of
// values (0 for a text command, and then no argument is taken).
int cli_xml_output(_cli_data_t* cdata, const char* fmt, ...);
int cli_vxml_output(_cli_data_t* cdata, const char* fmt, va_list ap);
// cli_xml_output(cdata, "%s", "true" or "false", tag).
int cli_xml_boolean(_cli_data_t* cdata, int value, const char* tag);
// A duration as an ISO 8601 text ("P1DT1H1M1S"; a unit is used only when the amount exceeds it, so 86400 s is
// "PT24H"; under a second "PT0S"), or with `raw` as nanoseconds ("%llu"). 0 and nothing printed for a null `ts`
// or nanoseconds above 999999999; else as cli_xml_output.
int cli_xml_duration(_cli_data_t* cdata, const struct timespec* ts, int raw, const char* tag);
// 1 when the command's output is XML.
int cli_output_is_xml(_cli_data_t* cdata);

// ---- flushing ----

// Moves buffered output on once 30000 bytes are buffered (see the file comment): 1 delivered or kept, 0 output
// stopped. 0 for a null cdata.
int cli_flush(_cli_data_t* cdata);
// The same; `cdata` must be valid.
int cli_more_output(_cli_data_t* cdata);
// Moves whatever is buffered; 0 for a null cdata.
int cli_cmd_printf_flush(_cli_data_t* cdata);
// 1 when the receiver stopped the command's output; 0 for a null cdata.
int cli_is_output_stop(_cli_data_t* cdata);
// Bytes in the command's text buffer; 0 for a null cdata.
int cli_print_get_buflength(_cli_data_t* cdata);

// ---- redirection ----

// Redirects the command's output into the captured-output file (file comment): from then on flushes write the
// buffered text there, and the end of the command sends the file's printable text. Returns the descriptor
// (the one already open when the command redirected before), -1 when the file cannot be opened (logged
// "cant open %s errno %d"), -500 for a null cdata.
int cli_get_output(_cli_data_t* cdata);
// cli_flush, then makes `fd` the command's output descriptor (the command now closes it) and returns the one
// it replaces (the caller's again; -1 for none).
int cli_set_output(_cli_data_t* cdata, int fd);
// Ends the command's streamed output (close_output of the context).
void cli_close_output(_cli_data_t* cdata);
// Formats `fmt` and writes the whole text to `stream` (cdata is not used): short text through a 252-byte local
// buffer, longer text through a heap block. 0; -500 for a null stream, or when a long text's block cannot be had.
int cli_cmd_raw_printf(_cli_data_t* cdata, FILE* stream, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// ---- print streams ----

// Fills the command's print-stream record and returns it when the platform accepts it, else null.
welo_pstream_t* cli_get_pstream(_cli_data_t* cdata);
// Fills `record` with the three entries below and `cdata`. 1; 0 for a null record.
int cli_pstream_init(welo_pstream_t* record, _cli_data_t* cdata);
// `record` when the platform accepts it; null for a null or rejected record.
welo_pstream_t* cli_pstream_get_pstream(welo_pstream_t* record);
// cli_vcmd_printf on the record's cdata.
int cli_pstream_printf(welo_pstream_t* record, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int cli_pstream_vprintf(welo_pstream_t* record, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
// cli_more_output on the record's cdata.
int cli_pstream_more_output(welo_pstream_t* record);
// Does nothing; 1.
int cli_pstream_cleanup(void);

// ---- stdio ----

// vfprintf to standard output; its result.
int cli_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// vsprintf into `dst`, which must be large enough; its result.
int cli_sprintf(char* dst, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int cli_vsprintf(char* dst, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
// Formats a label and prints it to standard output with title_fmt.
void title(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A new, unique, empty file "/tmp/" + six characters, created and closed; the name lies in one process-wide
// buffer. Null when it cannot be created. The argument is not used.
char* cli_linux_tmpnam(void* unused);
}

#endif
