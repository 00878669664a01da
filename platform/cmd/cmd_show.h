// The platform's show request (opcode 7679, QUIX_OPC_SHOW_REQUEST): a diagnostic tool asks a process, over the
// transport, whether it is alive, to record its status, or to give up what it is waiting for. The receiving
// message queue lets cmd_do_tarmin_show decide and, for decisions 2, 3 and 8, sends the 4-byte answer word
// (opcode 0) back as an answer to the request.
//
// Request form: the 64-byte record cmd_show_request_s in host order (both ends are on this node).
//     0 magic CMD_SHOW_MAGIC | 4 version 1 (u16) | 6 kind (u16) | 8 target pid (0 = any process) |
//     12 reserved | 16 text, NUL-terminated (what the requester calls itself, for the trace)
// Decisions of cmd_do_tarmin_show, with the answer word that follows:
//     CMD_SHOW_PING    -> CMD_SHOW_ANSWER_ONE (2):  answer 1, "alive and serving"
//     CMD_SHOW_STATUS  -> CMD_SHOW_ANSWER_ZERO (8): the process records its status (pid, threads) in its event
//                         history, then answers 0, "done"
//     CMD_SHOW_CANCEL  -> CMD_SHOW_CANCELLED (3):   answer 0, and a shell waiting for output gives up
//     a request for another process, a malformed or unknown request -> CMD_SHOW_IGNORED (5): no answer
//     no message to decide on (null or empty reference)               -> CMD_SHOW_ERROR (-1)
#ifndef PLATFORM_CMD_CMD_SHOW_H
#define PLATFORM_CMD_CMD_SHOW_H

#include <stdint.h>

#include "platform/quix/quix.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CMD_SHOW_MAGIC 0x54534857u  // "TSHW"
#define CMD_SHOW_VERSION 1

// Kinds of show requests.
#define CMD_SHOW_PING 1    // are you alive?
#define CMD_SHOW_STATUS 2  // record your status
#define CMD_SHOW_CANCEL 3  // give up the operation you wait on

// Decisions of cmd_do_tarmin_show.
#define CMD_SHOW_ERROR (-1)
#define CMD_SHOW_ANSWER_ONE 2
#define CMD_SHOW_CANCELLED 3
#define CMD_SHOW_IGNORED 5
#define CMD_SHOW_ANSWER_ZERO 8

// Event-history code of the status record (the text with its NUL).
#define CMD_SHOW_TRACE_EVENT 0x00720000u

typedef struct cmd_show_request_s {
  uint32_t magic;
  uint16_t version;
  uint16_t kind;
  int32_t target_pid;
  uint32_t reserved;
  char text[48];
} cmd_show_request_s;

// Fills `req` as a request of `kind` for the process `target_pid` (0: whoever receives it) with `text` (may be
// null; cut to 47 bytes). Returns 0, or -1 for a null `req`.
int cmd_show_request_init(cmd_show_request_s* req, int kind, int32_t target_pid, const char* text);

// Decides what to do with the received show request `ref` (see above); records the status for
// CMD_SHOW_STATUS. Does not drop the message.
int cmd_do_tarmin_show(quix_msg_ref_s* ref);

#ifdef __cplusplus
}
#endif

#endif
