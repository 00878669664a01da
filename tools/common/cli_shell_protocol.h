// The conversation between the shell (clic) and the CLI server (clis). Every message is a TLV list (the byte
// form of a message's outgoing list) sent with opcode QUIX_OPC_CLI_COMMAND; its "_CLI_COMMAND_FIELD" says what
// it is. The shell binds a SAP of the dynamic range and talks to the server's shell SAP; the server keeps one
// session (modes, prompt) per shell SAP and answers only the SAP that opened it (the transport already drops
// messages of other users).
//
//     shell -> server                                    server -> shell
//     CLIS_SHELL_OPEN   [tty]                            CLIS_SHELL_DONE  prompt, mode
//     CLIS_SHELL_LINE   line [tty]                       CLIS_SHELL_OUTPUT text [cookie]   (any number)
//                                                        CLIS_SHELL_DONE  return code, prompt, mode, [error], [end]
//     CLIS_SHELL_HELP   line                             CLIS_SHELL_DONE  return code, text of the help list
//     CLIS_SHELL_COMPLETE line                           CLIS_SHELL_DONE  word start, words
//     CLIS_SHELL_PAGER  go (answer to a cookie)          -
//     CLIS_SHELL_CLOSE                                   -
//
// Output arrives before the DONE of its line, in order. An output message with a cookie waits for the shell's
// CLIS_SHELL_PAGER answer: go 0 stops the command's output (the server passes the stop on to the component),
// anything else lets it go on. Output without a cookie needs no answer.
#ifndef TOOLS_COMMON_CLI_SHELL_PROTOCOL_H
#define TOOLS_COMMON_CLI_SHELL_PROTOCOL_H

// SAP on which the CLI server takes shell sessions (beside its component SAP 297).
#define CLIS_SHELL_SAP 298

// Message kinds, in "_CLI_COMMAND_FIELD".
#define CLIS_SHELL_OPEN "_clis_shell_open"
#define CLIS_SHELL_LINE "_clis_shell_line"
#define CLIS_SHELL_HELP "_clis_shell_help"
#define CLIS_SHELL_COMPLETE "_clis_shell_complete"
#define CLIS_SHELL_PAGER "_clis_shell_pager"
#define CLIS_SHELL_CLOSE "_clis_shell_close"
#define CLIS_SHELL_OUTPUT "_clis_shell_output"
#define CLIS_SHELL_DONE "_clis_shell_done"

// Fields besides those of the message vocabulary ("_CLI_COMMAND_LINE_FIELD" carries the line,
// "_CLI_TTY_NAME_FIELD" the shell's terminal, "_CLI_RETURN_FIELD" the return code, "_CLI_MODE_FIELD" the mode
// path, "_CLI_ERROR_STRING_FIELD" the error text to show).
#define CLIS_SHELL_PROMPT_FIELD "_CLIS_SHELL_PROMPT_FIELD"          // text: the prompt for the next line
#define CLIS_SHELL_TEXT_FIELD "_CLIS_SHELL_TEXT_FIELD"              // text: output, or the help list
#define CLIS_SHELL_COOKIE_FIELD "_CLIS_SHELL_COOKIE_FIELD"          // integer 1: answer with CLIS_SHELL_PAGER
#define CLIS_SHELL_GO_FIELD "_CLIS_SHELL_GO_FIELD"                  // integer: 0 stop, else go on
#define CLIS_SHELL_END_FIELD "_CLIS_SHELL_END_FIELD"                // integer 1: the session is over
#define CLIS_SHELL_WORD_FIELD "_CLIS_SHELL_WORD_FIELD"              // text, once per completion word
#define CLIS_SHELL_WORD_START_FIELD "_CLIS_SHELL_WORD_START_FIELD"  // integer: byte where the word begins

#endif
