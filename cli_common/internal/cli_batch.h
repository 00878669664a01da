// The runtime's part of batch execution (cli_batch.cc), wired into the message layer as
// cli_queue_wiring_g.run_batch.
#ifndef CLI_COMMON_INTERNAL_CLI_BATCH_H
#define CLI_COMMON_INTERNAL_CLI_BATCH_H

#include "cli_common/cli_tlv.h"

class command_context_c;

// Runs the `count` commands of the decoded batch `items` in order, each decoded into one command context and
// run without a reply, and appends an acknowledgement item per command to `acks`. 0; -36 when a command
// returned a negative code; -500 when an embedded message exceeds 32768 bytes (stopping there) or no context can
// be had.
int cli_run_batch(const tlv_ptrs_c& items, int count, tlv_ptrs_c* acks);

#endif
