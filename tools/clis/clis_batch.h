// Batches the CLI server sends a component: many command messages in one transport message (opcode 50178),
// which the component runs one after another and answers with one acknowledgement (opcode 50179) holding the
// reply of each command.
//
//   batch            a TLV list: one TLV_TYPE_BATCH item "_CLI_BATCHED_MESSAGE_FIELD" per command (the byte
//                    form of its message), then the integer "_CLI_SENDER_SAP_FIELD" (where the
//                    acknowledgement goes)
//   acknowledgement  a TLV list: one TLV_TYPE_BATCH item "_CLI_BATCHED_MESSAGE_FIELD" per command that ran, in
//                    order: its reply fields ("_CLI_RETURN_FIELD", "_CLI_ORIGINAL_COMMAND_FIELD", the
//                    unstreamed output in "_CLI_ERROR_STRING_FIELD"), then copies of its fq command, fq parent
//                    and command line
// A command whose acknowledgement the component could not write has no item; the items are matched to the
// commands by their fq commands, in order.
#ifndef TOOLS_CLIS_CLIS_BATCH_H
#define TOOLS_CLIS_CLIS_BATCH_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/common/cli_shell_link.h"

// Most commands in one batch, and the most bytes of one command message in it. Both keep the acknowledgement
// within the 120832 bytes a component writes.
#define CLIS_BATCH_COMMANDS_MAX 100
#define CLIS_BATCH_MESSAGE_MAX 32768

// One command of a batch.
struct clis_batch_command_s {
  std::string bytes;  // the byte form of its command message
  std::string fq;     // its "_CLI_FQ_COMMAND_FIELD"
};

// What came back for one command.
struct clis_ack_s {
  bool acknowledged = false;  // an item of the acknowledgement is this command's
  int code = 0;               // its return code
  std::string output;         // its unstreamed output
};

// One reply of an acknowledgement, as read.
struct clis_ack_item_s {
  int code = 0;
  bool has_code = false;
  std::string output;
  std::string fq;
};

// The batch payload of `commands` (see the file comment) with the acknowledgement going to `reply_to`. False
// when a command is longer than CLIS_BATCH_MESSAGE_MAX or the whole does not fit a transport message.
bool clis_batch_payload(const std::vector<clis_batch_command_s>& commands, quix_sap_t reply_to, std::string* out);
// The replies of the acknowledgement `payload`; false when it cannot be read.
bool clis_read_ack(const char* payload, int length, std::vector<clis_ack_item_s>* out);
// Matches `items` to `commands` (in order, by fq command): one clis_ack_s per command.
std::vector<clis_ack_s> clis_match_acks(const std::vector<clis_batch_command_s>& commands,
                                        const std::vector<clis_ack_item_s>& items);

// Sends `commands` as one batch from `relay` to the component at `sap` (held by the process `pid`) and waits at
// most `seconds` for its acknowledgement. 0 with `acks` (one per command); -22 when the batch does not fit;
// -18 when the component is not there or goes away; -26 when no acknowledgement came in time; -500 when the
// acknowledgement cannot be read.
int clis_run_batch(shell_link_c& relay, quix_sap_t sap, uint32_t pid, const std::vector<clis_batch_command_s>& commands,
                   unsigned seconds, std::vector<clis_ack_s>* acks);

#endif
