// Batches and their acknowledgements as msg_que_c::receive meets them: reading a batch (the command messages
// and the sender SAP), having its commands run, and sending the one acknowledgement back.
//
// Running a command needs the component runtime, which lies above this layer: process_batched_msg hands the
// decoded commands to cli_queue_wiring_g.run_batch. Without it (a process that never initialised the runtime)
// the batch counts as unreadable, and its sender is still told, with an acknowledgement that holds nothing.
#include <stdlib.h>

#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_msg_que.h"
#include "cli_common/cli_trace.h"
#include "cli_common/internal/cli_queue_wiring.h"

cli_queue_wiring_s cli_queue_wiring_g = {};

namespace {

bool flow_traced() { return (__atomic_load_n(&cli_debug_g, __ATOMIC_RELAXED) & CLI_DEBUG_FLOW) != 0; }

}  // namespace

int msg_que_c::process_batched_msg(msg_c* msg, tlv_ptrs_c* acks) {
  if (msg == nullptr || !msg->is_batched()) {
    cli_trace("dxc: %s: This is not a Btched message.", __func__);
    return kBatchUnreadable;
  }
  tlv_ptrs_c items;
  int n = items.deserialize(static_cast<const char*>(msg->batch_payload()), msg->batch_length());
  if (flow_traced()) cli_trace("dxc: %s: Batch has %d commands\n", __func__, n);
  msg->incoming().reset();
  quix_sap_t sender = 0;
  if (items.get_integer(CLI_SENDER_SAP_FIELD, &sender)) --n;
  msg->set(CLI_SENDER_SAP_FIELD, sender);
  if (n < 0) {
    cli_trace("dxc: %s: Deserialization of a batched message failed.", __func__);
    return kBatchUnreadable;
  }
  if (cli_queue_wiring_g.run_batch == nullptr) {
    cli_trace("dxc: %s: batch of %d commands not run: no component runtime in this process", __func__, n);
    return kBatchUnreadable;
  }
  return cli_queue_wiring_g.run_batch(items, n, acks);
}

int msg_que_c::send_batched_ack(msg_c* msg, tlv_ptrs_c* acks, int batch_result, msg_que_c* reply_queue) {
  if (msg == nullptr) return 1;
  quix_sap_t sender = 0;
  msg->get(CLI_SENDER_SAP_FIELD, &sender);
  msg->set(CLI_COMMAND_FIELD, CLI_BATCHED_MESSAGE_CMD);
  if (sender == 0 || acks == nullptr) {
    msg->clear_batched();
    msg->outgoing().reset();
    return 1;
  }
  CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_INFO, "nvdb", "terminate transaction\n");

  msg_que_c* own = nullptr;
  msg_que_c* queue = reply_queue;
  if (queue == nullptr) queue = own = new (CLI_MALLOC_HEAP, CLI_MTRACK_MSGQ) msg_que_c;
  char* block = static_cast<char*>(cli_malloc(CLI_MALLOC_HEAP, kAckBlockSize, CLI_MTRACK_MSG));
  if (queue != nullptr) {
    queue->set_destination_sap(sender);
    if (!queue->open(1, 0, nullptr)) {
      CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "", "openning up sender que <%d>", (int)sender);
    }
  }
  if (queue == nullptr || block == nullptr) {
    CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "", "error sending reply <%s>", "no memory for the ack");
  } else if (queue->is_open()) {
    // The batch payload word now names the acknowledgement: the batch itself was dropped before.
    msg->set_batched(1, acks->serialize(block, kAckBlockSize));
    msg->set_batch_payload(block);
    // An acknowledgement addressed to this very queue is only dropped when this thread receives again:
    // waiting for that drop here would hold the thread until the send times out.
    const unsigned wait_for_drop = sender == source_sap() ? 0 : 1;
    int rc = queue->send(msg, wait_for_drop);
    if (rc != 0) {
      CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "nvdb", "terminate transaction failed\n");
      CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "", "error sending reply <%d>", rc);
      if (rc == kPeerUnbound && batch_result == kBatchCommandFailed) {
        if (cli_queue_wiring_g.send_clis_command != nullptr) {
          cli_queue_wiring_g.send_clis_command(CLI_BATCHED_MESSAGE_CMD, 2, *msg, 0, nullptr);
        } else {
          cli_trace("dxc: %s: failed batch not reported to the server: no client layer", __func__);
        }
      }
    }
  }
  if (own != nullptr) {
    own->close();
    delete own;
  }
  cli_free(CLI_MALLOC_HEAP, block);
  msg->clear_batched();
  msg->set_batch_payload(nullptr);
  msg->outgoing().reset();
  return 1;
}
