// Error texts: the text of every result code (the codes are named in cli_common/cli_result.h), the reason code of
// the running command, and the texts that describe a command line the parser rejected - a caret under the
// failing column for people, or a one-line "===>" form for programs that drive the command line.
//
// The texts of the code table are constants and may be used from any thread. The flags and the machine-form
// buffer below are process-wide and unlocked: set them before commands run, or from one thread.
#ifndef CLI_COMMON_CLI_ERROR_H
#define CLI_COMMON_CLI_ERROR_H

#include <stdint.h>

#include "cli_common/cli_result.h"
#include "cli_common/cli_string.h"

// The running command (cli_common/cli_command_context.h).
struct _cli_data_t;

// Size of g_cli_machine_error_str, its NUL included.
#define CLI_MACHINE_ERROR_MAX 200

extern "C" {
// Non-zero: cli_get_error2 writes the machine form. 0 when the library is loaded; cli_reset_parser_errors
// sets it, and only its owner (the CLI server) clears it again.
extern uint32_t g_cli_machine_error;
// The last machine-form text that cli_get_error2 wrote, cut to 199 characters.
extern char g_cli_machine_error_str[CLI_MACHINE_ERROR_MAX];
// Non-zero: a rejected line typed without a prompt gives no "Syntax error while parsing" text.
extern uint32_t g_cli_suppress_syntax_error;

// The text of a result code ("ok" for 0, "General Error" for -500, ...). A code without a text of its own
// gives "Unknown error <code>", formatted into a buffer of the calling thread that the next such call on that
// thread overwrites. Never null.
const char* cli_get_error_string(int code);

// The running command's reason ("_CLI_REASON_FIELD"), or 0 when the command carries none.
int cli_get_reason(_cli_data_t* cdata);

// Switches the machine form on for the whole process and empties g_cli_machine_error_str.
void cli_reset_parser_errors(void);
}

// Sets `out` to (or, after a rewritten command line, appends to it) the text for a rejected command line.
// `prompt` is what stood before the line on the terminal (it may span lines and hold non-printing sequences
// opened by 0x01 and closed by 0x02); `line` is the command line, `pos` points into it where parsing failed
// (null: the line ended too early), and `specific` is the parser's own error text (null or "" for none; one
// trailing newline is dropped). With g_cli_machine_error set: the error, " at '===>' marker: " and the line
// with "===>" before the failing byte are appended, and g_cli_machine_error_str receives the whole of `out`.
// Otherwise "Incomplete command" (with the quoted line when there is no prompt), "Syntax error while parsing
// '<line>'\n" when there is no prompt, or the caret under the failing column followed by a newline, the error
// ("% Invalid command" without one) and " at '^' marker.". A `pos` more than 4 bytes past the end of the
// line logs WARN_ERR_LOC and leaves `out` alone, and so does a caret line that cannot be allocated.
void cli_get_error2(string_c& out, const char* prompt, const char* line, const char* pos, const char* specific);
// cli_get_error2 without a specific error text.
void cli_get_error(string_c& out, const char* prompt, const char* line, const char* pos);

#endif
