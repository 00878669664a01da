// Running the commands of a batch: each embedded command message in its turn in one command context, without
// an individual reply, and its acknowledgement item (the reply fields and the command's identifying fields).
// msg_que_c::process_batched_msg reaches this through cli_queue_wiring_g.run_batch.
#include <stdlib.h>

#include "cli_common/cli_command_context.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_msg_que.h"
#include "cli_common/cli_trace.h"
#include "cli_common/internal/cli_batch.h"

namespace {

bool queue_traced() { return (__atomic_load_n(&cli_debug_g, __ATOMIC_RELAXED) & CLI_DEBUG_QUEUE) != 0; }

// The fields an acknowledgement repeats from the command message: as text, and as integers.
const char* const kTextFields[] = {CLI_FQ_COMMAND_FIELD, CLI_FQ_PARENT_FIELD, CLI_COMMAND_LINE_FIELD};
const char* const kIntegerFields[] = {CLI_RETURN_FIELD, CLI_COMMAND_CRYPT_FIELD};

}  // namespace

void add_single_ack(command_context_c* context, tlv_ptrs_c* acks) {
  if (context == nullptr || acks == nullptr) return;
  msg_c& msg = context->msg();
  for (const char* label : kTextFields) {
    fixed_string_c text;
    if (msg.get(label, text)) msg.set(label, text.c_str());
  }
  for (const char* label : kIntegerFields) {
    int value = 0;
    if (msg.get(label, &value)) msg.set(label, value);
  }
  char* block = static_cast<char*>(cli_malloc(CLI_MALLOC_HEAP, msg_que_c::kSingleAckSize, CLI_MTRACK_MSG));
  int length = block != nullptr ? msg.serialize(block, msg_que_c::kSingleAckSize) : -1;
  if (length < 0 || !acks->add(TLV_TYPE_BATCH, CLI_BATCHED_MESSAGE_FIELD, block, (unsigned)length)) {
    CLI_FLOW_TRACE(CLI_DEBUG_QUEUE, CLI_FLOW_LEVEL_FAIL, "", "Failed to serialize the ack..\n");
  }
  cli_free(CLI_MALLOC_HEAP, block);
}

int cli_run_batch(const tlv_ptrs_c& items, int count, tlv_ptrs_c* acks) {
  command_context_c* context = new (CLI_MALLOC_HEAP, CLI_MTRACK_CMDCTX) command_context_c;
  if (context == nullptr) {
    cli_trace("dxc: %s: no context for a batch of %d commands", __func__, count);
    return msg_que_c::kBatchUnreadable;
  }
  int result = msg_que_c::kBatchDone;
  for (int position = 0; position < count; ++position) {
    int index = position;
    tlv_c* item = items.find(TLV_TYPE_BATCH, CLI_BATCHED_MESSAGE_FIELD, &index);
    if (item == nullptr) break;
    position = index;
    if (item->length() > msg_que_c::kBatchedMessageMax) {
      cli_trace("dxc: %s: Message size ovreflow msg_len: %u", __func__, item->length());
      result = msg_que_c::kBatchUnreadable;
      break;
    }
    // A message that does not decode runs with the items that were read.
    context->msg().deserialize(static_cast<const char*>(item->get()), (int)item->length());
    if (queue_traced()) {
      CLI_FLOW_TRACE(CLI_DEBUG_QUEUE, CLI_FLOW_LEVEL_INFO, "", "    msg_q: decoded batched command number %d",
                     position);
      fixed_string_c text;
      const tlv_ptrs_c& in = context->msg().incoming();
      for (unsigned i = 0; i < in.count(); ++i) {
        in.data()[i]->to_string(text);
        CLI_FLOW_TRACE(CLI_DEBUG_QUEUE, CLI_FLOW_LEVEL_INFO, "", "        msg[%u] - %s=%s", i, in.data()[i]->label(),
                       text.c_str());
      }
    }
    if (context->call_command(0, 1, 0, nullptr) < 0) result = msg_que_c::kBatchCommandFailed;
    add_single_ack(context, acks);
    context->reset();
  }
  delete context;
  return result;
}
