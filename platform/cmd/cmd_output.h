// Command output of the command-output library: how the text and XML a command prints reach the process that
// shows them (the pager of the CLI server or of the shell), with the paging handshake.
//
// A command gets an output handle (cmd_handle_get_text or cmd_handle_get_xml) for its run and releases it at
// the end. Text goes out at once; XML rows gather in the handle until cmd_prt_send_to sends them as one
// document.
//
// The output protocol
// -------------------
// Every message travels over quix to the command's output SAP {QUIX_NODE_LOCAL, SAP}; integers are 32-bit in
// host byte order (both ends are on this node); payloads carry no NUL unless stated.
//
//   CMD_OPC_TEXT   7690  a chunk of text. Payload: 1 to CMD_CHUNK_MAX (30000) bytes of text, nothing else.
//                        Chunks of one command arrive in order; their concatenation is the command's text.
//   CMD_OPC_COOKIE 7691  the paging handshake after a chunk. Payload, 8 bytes:
//                          0  u32 CMD_COOKIE_MAGIC (0x434B4945, "CKIE")
//                          4  u32 the cookie word (1)
//                        The receiver answers when it wants the next chunk (or wants no more): a quix answer
//                        (quix_send with the cookie's reference as reply-to, destination SAP 0) of opcode
//                        CMD_OPC_ANSWER 7692 whose payload starts with a u32 answer word:
//                          0       stop: the command sends no more text (later flushes discard it)
//                          other   go on
//                        The sender sends nothing more of the command's text before the answer, and gives up
//                        waiting when the receiver's SAP disappears.
//   CMD_OPC_XML    7693  an XML document (output of a command asked for as XML). Payload: one complete,
//                        well-formed UTF-8 document, written by libxml2's writer, every value escaped:
//                          <?xml version="1.0" encoding="UTF-8"?>
//                          <cli-output part="1">
//                            <row format="%s is %d"><value tag="name">eth0</value><value tag="mtu">1500</value></row>
//                            ...
//                          </cli-output>
//                        A command's documents are numbered by `part` from 1; each holds the rows printed since the
//                        one before. `format` is the printf format the row was printed with; each value is the
//                        text of one conversion with its tag. Bytes that XML 1.0 cannot carry (control characters
//                        other than tab, newline and carriage return, and invalid UTF-8) arrive as '?'.
//   CMD_OPC_NOK    7694  the error of an XML command. Payload: i32 error code, then the error text with its NUL.
//
// Nothing in the output marks its end: the command's reply (opcode 7038 with "_CLI_RETURN_FIELD"), which is
// sent after all of its output, ends it.
//
// Sending handles. Chunks and cookies of the paging path (cmd_prt_raw_extended, cmd_prt_send_cookie_to_extended)
// and error notices go out through the transport handle the caller names (the command's flush handle), so the
// answer to a cookie comes back to it. cmd_prt_raw and cmd_prt_send_to use the back-end handle: the handle
// given to cmd_backend_init (a component's command queue), or, before that, a handle that this library binds
// for itself. All sends block while the receiver's queue is full.
//
// Threads. A handle is used by one thread at a time. g_tarmin_xml_sap is per thread, so that commands that
// stream output on several threads at once do not disturb one another.
#ifndef PLATFORM_CMD_CMD_OUTPUT_H
#define PLATFORM_CMD_CMD_OUTPUT_H

#include <stdint.h>

#include "platform/quix/quix.h"

#ifdef __cplusplus
extern "C" {
#endif

// Opcodes of the output protocol.
#define CMD_OPC_TEXT 7690
#define CMD_OPC_COOKIE 7691
#define CMD_OPC_ANSWER 7692
#define CMD_OPC_XML 7693
#define CMD_OPC_NOK 7694

#define CMD_CHUNK_MAX 30000
#define CMD_COOKIE_MAGIC 0x434B4945u
// Answer words of the paging handshake.
#define CMD_ANSWER_STOP 0u
#define CMD_ANSWER_GO_ON 1u

// cmd_prt_send_cookie_to_extended's result when the receiver stopped the output.
#define CMD_PRT_STOPPED 4

// Most tagged values of one XML row (cmd_prt2).
#define CMD_PRT_ARGS_MAX 19

typedef struct cmd_handle_s cmd_handle_t;

// One tagged value of an XML row: the tag, the value text and its length with the NUL. The strings are the
// caller's and must live until cmd_prt2 returns.
typedef struct cmd_prt_arg_s {
  const char* tag;
  const char* value;
  uint32_t length;
} cmd_prt_arg_t;

// The destination SAP of the XML output of the command this thread runs (0: none).
extern __thread quix_sap_t g_tarmin_xml_sap;

// ---- handles ----

// A new text handle; null with errno ENOMEM.
cmd_handle_t* cmd_handle_get_text(void);
// A new XML handle; when g_tarmin_xml_sap is set it opens the XML transaction for that SAP (cmd_xml.h). Null
// with errno ENOMEM.
cmd_handle_t* cmd_handle_get_xml(void);
// Releases a handle (null: nothing); an XML handle ends the transaction it opened, when that is still open.
void cmd_handle_release(cmd_handle_t* handle);
// 1 for an XML handle, 0 for a text handle or null.
int cmd_handle_is_xml(const cmd_handle_t* handle);

// ---- text ----

// Sends the text `text` (NUL-terminated; null or "" sends nothing) to `to` in chunks of at most
// CMD_CHUNK_MAX bytes, without handshake, through the back-end handle. 0, or -1 with errno (EPIPE: nobody holds
// the SAP; EINVAL: null destination; the transport's others).
int cmd_prt_raw(cmd_handle_t* handle, const char* text, const quix_addr_s* to);
// The same through the transport handle `quix_handle`.
int cmd_prt_raw_extended(cmd_handle_t* handle, const char* text, const quix_addr_s* to, int quix_handle);

// The paging handshake after a chunk: sends a cookie with `*cookie` (null: 1) to `to` through `quix_handle`,
// then waits for the answer with `receive_resp(quix_handle, options)`, whose result is 1 (stop) or 0 (go on).
// `lines` and `flags` are kept for callers and not used. 0 = go on; CMD_PRT_STOPPED = the receiver stopped
// the output; -1 with errno when the cookie cannot be sent (EINVAL for a null destination or callback).
int cmd_prt_send_cookie_to_extended(cmd_handle_t* handle, int lines, int flags, const quix_addr_s* to,
                                    const uint32_t* cookie, int quix_handle,
                                    int (*receive_resp)(int handle, quix_recv_options_s* options));

// Sends what `handle` holds to `to` through the back-end handle: for an XML handle the rows printed since the
// last send as one document (none: nothing is sent); a text handle holds nothing (its text went out at once).
// 0, or -1 with errno (ENOTSUP: this build has no XML writer; ENOMEM; the transport's errors).
int cmd_prt_send_to(cmd_handle_t* handle, const quix_addr_s* to);

// Sends the error notice `code` and `text` (null: "") to `to` through `quix_handle`. 0, or -1 with errno.
int cmd_send_nok_to_addr(cmd_handle_t* handle, const quix_addr_s* to, int quix_handle, int code, const char* text);

// ---- XML rows ----

// Fills `arg` with a tagged value (the pointers are kept, not copied). 0; -1 with errno EINVAL for a null arg,
// tag or value.
int cmd_prt_arg_make_str(cmd_prt_arg_t* arg, const char* tag, const char* value, uint32_t length);
// Appends one row printed with `format` and the first `count` values of `args` (at most CMD_PRT_ARGS_MAX) to the
// XML handle. `flags` is not used. 0, or -1 with errno: EINVAL (null or text handle, null format, count out of
// range), ENOTSUP (no XML writer in this build), ENOMEM.
int cmd_prt2(cmd_handle_t* handle, const char* format, int count, const cmd_prt_arg_t* args, int flags);
// The bytes of XML the handle holds now into `*size`. 0, or -1 with errno EINVAL (null or text handle, null
// size).
int cmd_req_get_tlv_size(cmd_handle_t* handle, uint32_t* size);

// ---- the process ----

// Attaches the back end to the transport handle `quix_handle` (a component's command queue); a negative handle
// detaches it (the library then sends through a handle of its own again). 0.
int cmd_backend_init(int quix_handle);
// The component index of the command this thread runs, set from its message; -1 until set.
int cmd_set_comp_index(int index);
int cmd_get_comp_index(void);

#ifdef __cplusplus
}
#endif

#endif
