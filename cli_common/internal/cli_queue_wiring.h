// The message layer's calls into the layers above it. A batch (opcode 50178) is executed inside
// msg_que_c::receive, but running its commands needs command contexts (the runtime) and the fall-back of an
// undeliverable acknowledgement needs the request path to the CLI server (the client). Those layers are above
// this one, so they are reached through this table, which the top layer fills at initialisation
// (cli_wire_layers in cli_init.h); tests of a layer may fill it themselves.
//
// An entry left null means that the feature above is absent: a batch is then taken as unreadable (and still
// acknowledged to its sender), and an acknowledgement whose sender is gone is not handed to the server; each
// is traced.
#ifndef CLI_COMMON_INTERNAL_CLI_QUEUE_WIRING_H
#define CLI_COMMON_INTERNAL_CLI_QUEUE_WIRING_H

#include "cli_common/cli_msg.h"
#include "cli_common/cli_tlv.h"

class filter_c;

struct cli_queue_wiring_s {
  // Runs the `count` commands of a decoded batch `items` (the "_CLI_BATCHED_MESSAGE_FIELD" items, in order)
  // one after another without individual replies, appending one acknowledgement item per command to `acks`.
  // 0 = every command ran, -36 = a command returned a negative code, -500 = an embedded message is too large
  // (the commands before it stay executed and acknowledged).
  int (*run_batch)(const tlv_ptrs_c& items, int count, tlv_ptrs_c* acks);
  // Sends `msg` to the CLI server as the request `cmd` (cli_send_clis_command): 0 or a queue error code.
  int (*send_clis_command)(const char* cmd, int reason, msg_c& msg, unsigned wait, filter_c* filter);
};

extern cli_queue_wiring_s cli_queue_wiring_g;

#endif
