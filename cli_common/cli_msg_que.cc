// msg_que_c: binding a queue, sending a message (with its size limit, its alarm and the wait for the receiver's
// drop), receiving one (show requests, batches and acknowledgements on the way), the shell's receive, and the
// wait for a paging answer.
//
// Every transport message this file receives is dropped exactly once: here, or - for a message received with
// `keep` and for a batch acknowledgement - by the caller through drop_msg.
#include "cli_common/cli_msg_que.h"

#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_trace.h"
#include "platform/cmd/cmd_interrupt.h"
#include "platform/cmd/cmd_show.h"
#include "platform/cmd/cmd_xml.h"
#include "platform/sysmgr/sysmgr_plexa.h"
#include "platform/tsp/tsp.h"

extern "C" {
__thread quix_sap_info_s g_sap_info;
}

// A flow trace of the queue, written while the queue bit of cli_debug_g is set.
#define MQ_TRACE(level, ...) CLI_FLOW_TRACE(CLI_DEBUG_QUEUE, (level), "mq", __VA_ARGS__)

namespace {

// Bind attributes of a queue: six words, the fourth and fifth filled in by open.
const uint32_t kBindAttributes[QUIX_BIND_ATTR_WORDS] = {1, 0, 256, 0, 0, 20};
const int kAttrExact = 3;
const int kAttrDeviceContext = 4;

// Answer words of a show request.
const uint32_t kShowAnswerAlive = 1;
const uint32_t kShowAnswerDone = 0;

// The pause between two looks at a paging destination that did not answer.
const long kAnswerPollNanoseconds = 250L * 1000 * 1000;

bool queue_traced() { return (__atomic_load_n(&cli_debug_g, __ATOMIC_RELAXED) & CLI_DEBUG_QUEUE) != 0; }

// The command a message names, for traces.
const char* command_of(const msg_c& msg) {
  const char* name = nullptr;
  if (msg.get(CLI_COMMAND_FIELD, &name) && name[0] != '\0') return name;
  return "message";
}

// One trace per item of `list`, the value rendered as text.
void trace_items(const tlv_ptrs_c& list, bool with_type) {
  fixed_string_c text;
  for (unsigned i = 0; i < list.count(); ++i) {
    const tlv_c* item = list.data()[i];
    item->to_string(text);
    if (with_type) {
      MQ_TRACE(CLI_FLOW_LEVEL_RX, "        msg[%u] - %s=%s (type %d)", i, item->label(), text.c_str(), item->type());
    } else {
      MQ_TRACE(CLI_FLOW_LEVEL_INFO, "        msg[%u] - %s=%s", i, item->label(), text.c_str());
    }
  }
}

// quix_recv bracketed by the scheduler hints; errno as quix_recv left it.
int recv_blocking(int handle, quix_msg_ref_s* ref, const quix_recv_options_s* options) {
  tsp_before_yield();
  int rc = quix_recv(handle, ref, options);
  int err = errno;
  tsp_after_yield();
  errno = err;
  return rc;
}

}  // namespace

// ---- binding ----

msg_que_c::msg_que_c()
    : handle_(-1),
      source_sap_(0),
      destination_sap_(0),
      send_opcode_(QUIX_OPC_CLI_COMMAND),
      recv_opcode_(QUIX_OPC_CLI_COMMAND),
      open_(0),
      que_num_(5),
      non_blocking_(0) {}

msg_que_c::~msg_que_c() { close(); }

int msg_que_c::open(int, int, const char* name) {
  if (open_) return 1;
  uint32_t attributes[QUIX_BIND_ATTR_WORDS];
  memcpy(attributes, kBindAttributes, sizeof attributes);
  if (platform_supports_plexa() && sysmgr_plexa_get() != 1) {
    attributes[kAttrDeviceContext] = (uint32_t)(sysmgr_plexa_get() - 1);
  }
  if (source_sap_ == 0 || source_sap_ == QUIX_SAP_ANY) {
    source_sap_ = QUIX_SAP_ANY;
  } else {
    attributes[kAttrExact] = QUIX_BIND_EXACT;
  }
  handle_ = quix_bind(QUIX_BIND_KIND_QUEUE, source_sap_, attributes, name != nullptr ? name : "cli_api queue");
  if (handle_ < 0) {
    MQ_TRACE(CLI_FLOW_LEVEL_FAIL, "\nquix_bind failed 0x%x\n", (unsigned)errno);
    return 0;
  }
  quix_options_set(handle_, send_opcode_, QUIX_OPT_SEND_OPCODE);
  source_sap_ = quix_sap_get(handle_);
  open_ = 1;
  return 1;
}

void msg_que_c::close() {
  if (!open_) return;
  open_ = 0;
  quix_unbind(handle_, 0);
  handle_ = -1;
}

void msg_que_c::clear() {
  if (!open_) return;
  const quix_recv_options_s options = quix_recv_options_make(0, 1);
  quix_msg_ref_s ref;
  while (quix_recv(handle_, &ref, &options) == 0) quix_drop(handle_, &ref);
}

int msg_que_c::drop_msg(quix_msg_ref_s* ref) { return quix_drop(handle_, ref); }

// ---- sending ----

int msg_que_c::send(msg_c* msg, unsigned wait_for_drop) {
  if (!open_) {
    MQ_TRACE(CLI_FLOW_LEVEL_FAIL, "Send failed ; queue to sap %d is not open", (int)destination_sap_);
    return kQueueProblem;
  }
  if (msg == nullptr) {
    cli_trace("dxc: msg_c::msg is null %s", "msg_que_c::send");
    return kQueueProblem;
  }
  if (queue_traced()) {
    MQ_TRACE(CLI_FLOW_LEVEL_INFO, "    msg_q: sending %s to sap %d", command_of(*msg), (int)destination_sap_);
    trace_items(static_cast<const msg_c*>(msg)->outgoing(), false);
  }

  const void* payload;
  int length;
  char* block = nullptr;
  int opcode;
  if (msg->is_batched()) {
    length = msg->batch_length();
    if (length < 0) {
      MQ_TRACE(CLI_FLOW_LEVEL_FAIL, "Batched send; pyld_len = %d\n", length);
      return kBadBatchLength;
    }
    payload = msg->batch_payload();
    opcode = msg->is_batch_ack() ? QUIX_OPC_BATCH_ACK : QUIX_OPC_BATCH;
  } else {
    block = static_cast<char*>(cli_malloc(CLI_MALLOC_HEAP, kSendBlockSize, CLI_MTRACK_MSG));
    if (block == nullptr) {
      MQ_TRACE(CLI_FLOW_LEVEL_FAIL, "Send failed ; unable to alloc mem\n");
      return kOutOfMemory;
    }
    length = msg->serialize(block, kSendBlockSize);
    if (length < 0) {
      MQ_TRACE(CLI_FLOW_LEVEL_FAIL, "Send failed ; pyld_len = %d\n", length);
      cli_free(CLI_MALLOC_HEAP, block);
      return kTooBig;
    }
    payload = block;
    opcode = send_opcode_;
  }

  const unsigned timeout = msg->timeout();
  quix_addr_s to = {QUIX_NODE_LOCAL, destination_sap_};
  quix_msg_ref_s sent;
  int rc = -1;
  int err = EAGAIN;
  if (timeout != 0) {
    // Most sends find room: they go out at once and need no alarm. Only a send that would wait for the
    // receiver is bounded by one.
    const quix_send_options_s at_once = quix_send_options_make(wait_for_drop, 1);
    rc = quix_send(handle_, &to, opcode, payload, length, &sent, nullptr, &at_once);
    err = errno;
  }
  if (rc != 0 && err == EAGAIN) {
    if (timeout != 0) {
      quix_alarm_handler_install();
      alarm(timeout);
    }
    const quix_send_options_s options = quix_send_options_make(wait_for_drop, 0);
    tsp_before_yield();
    rc = quix_send(handle_, &to, opcode, payload, length, &sent, nullptr, &options);
    err = errno;
    tsp_after_yield();
    if (timeout != 0) alarm(0);
  }
  if (block != nullptr) cli_free(CLI_MALLOC_HEAP, block);

  if (rc != 0) {
    if (err == EINTR && timeout != 0) return kTimedOut;
    if (err == EPIPE) {
      MQ_TRACE(CLI_FLOW_LEVEL_FAIL, "Failed to send, component unbound");
      return kPeerUnbound;
    }
    MQ_TRACE(CLI_FLOW_LEVEL_FAIL, "Failed to send message to sap %d (%x)\n", (int)destination_sap_, (unsigned)err);
    return kGeneralError;
  }
  quix_drop(handle_, &sent);
  if (!wait_for_drop) return 0;
  return await_drop_notice(opcode, timeout);
}

int msg_que_c::await_drop_notice(int opcode, unsigned timeout) {
  const quix_recv_options_s options = quix_recv_options_make(timeout, 0);
  for (;;) {
    quix_msg_ref_s ref;
    if (recv_blocking(handle_, &ref, &options) != 0) {
      int err = errno;
      MQ_TRACE(CLI_FLOW_LEVEL_FAIL, "Error while waiting for ALL_DROP-%d and errno:%s\n", opcode, strerror(err));
      return kGeneralError;
    }
    const int received = quix_opc_get(&ref);
    if (received != opcode) {
      // Nothing else may arrive on a queue that waits for a drop; what does is not for it.
      MQ_TRACE(CLI_FLOW_LEVEL_INFO, "Received opcode %d in %s()", received, __func__);
      quix_drop(handle_, &ref);
      continue;
    }
    const bool dropped = quix_local_event_get(&ref) == QUIX_LOCAL_EVENT_ALL_DROPPED;
    quix_drop(handle_, &ref);
    if (dropped) return 0;
    MQ_TRACE(CLI_FLOW_LEVEL_FAIL, "unexpected quix event: waiting for all drop");
    return kGeneralError;
  }
}

// ---- receiving ----

int msg_que_c::answer_show_request(const quix_msg_ref_s& ref) {
  int decision = cmd_do_tarmin_show(const_cast<quix_msg_ref_s*>(&ref));
  uint32_t word;
  switch (decision) {
    case CMD_SHOW_ANSWER_ONE:
      word = kShowAnswerAlive;
      break;
    case CMD_SHOW_CANCELLED:
    case CMD_SHOW_ANSWER_ZERO:
      word = kShowAnswerDone;
      break;
    default:
      return decision;  // no answer
  }
  quix_addr_s to = {QUIX_NODE_LOCAL, 0};  // SAP 0 with a reply-to: the request's sender
  quix_msg_ref_s sent;
  if (quix_send(handle_, &to, QUIX_OPC_ANSWER, &word, sizeof word, &sent, &ref, nullptr) == 0) {
    quix_drop(handle_, &sent);
  }
  return decision;
}

int msg_que_c::receive(msg_c* msg, unsigned keep, msg_que_c* reply_queue) {
  if (!open_) pthread_exit(nullptr);
  if (msg == nullptr) {
    MQ_TRACE(CLI_FLOW_LEVEL_FAIL, "msg_c::msg is null");
    return kQueueProblem;
  }
  const unsigned timeout = msg->is_batched() ? kBatchReceiveTimeout : msg->timeout();
  const quix_recv_options_s options = quix_recv_options_make(timeout, non_blocking_);
  quix_msg_ref_s& ref = msg->ref();
  MQ_TRACE(CLI_FLOW_LEVEL_INFO, "about to receive %s on sap %d (blocking %s), ref: %x", "message", (int)source_sap_,
           non_blocking_ ? "No" : "Yes", (unsigned)(uintptr_t)&ref);

  int size;
  for (;;) {
    if (recv_blocking(handle_, &ref, &options) != 0) {
      int err = errno;
      MQ_TRACE(CLI_FLOW_LEVEL_FAIL, "quix_recv returned %d (errno %s)", -1, strerror(err));
      if (err == EINTR) {
        MQ_TRACE(CLI_FLOW_LEVEL_FAIL, "quix_recv returned EINTR returning");
        return timeout != 0 ? kTimedOut : kCanceled;
      }
      if (err == ETIME) {
        MQ_TRACE(CLI_FLOW_LEVEL_FAIL, "quix_recv returned ETIME returning");
        return kTimedOut;
      }
      return kGeneralError;
    }
    size = quix_payload_size(&ref);
    const int opcode = quix_opc_get(&ref);
    if (size == -1) {
      quix_drop(handle_, &ref);
      MQ_TRACE(CLI_FLOW_LEVEL_FAIL, "msg_que_c:: mq_receive() failed, errno %d", errno);
      return kQueueProblem;
    }
    // The wait was bounded by the transport's own timeout: there is no alarm to disarm.

    if (opcode == QUIX_OPC_SHOW_REQUEST) {
      answer_show_request(ref);
      quix_drop(handle_, &ref);
      continue;
    }
    if (opcode == QUIX_OPC_BATCH) {
      // The batch runs here; its caller only learns that there was no message for it.
      msg->set_batched(0, size);
      tlv_ptrs_c acks;
      int result = process_batched_msg(msg, &acks);
      quix_drop(handle_, &ref);
      send_batched_ack(msg, &acks, result, reply_queue);
      return kQueueProblem;
    }
    if (opcode == QUIX_OPC_BATCH_ACK) {
      // The acknowledgement is passed on as it came; its payload lives until the caller drops it.
      msg->set_batched(1, size);
      return 0;
    }
    cmd_xml_end_transaction();
    if (opcode != recv_opcode_) {
      quix_drop(handle_, &ref);
      return kQueueProblem;
    }
    break;
  }

  msg->clear_batched();
  if (msg->deserialize(static_cast<const char*>(quix_payload_get(&ref)), size) < 0) {
    cli_trace("dxc: Couldn't deserialize message %s", "from the transport");
    quix_drop(handle_, &ref);
    return kQueueProblem;
  }
  if (queue_traced()) {
    MQ_TRACE(CLI_FLOW_LEVEL_RX, "    msg_q: receiving %s on sap %d opcode:%d", command_of(*msg), (int)source_sap_,
             quix_opc_get(&ref));
    trace_items(static_cast<const msg_c*>(msg)->incoming(), true);
  }
  if (!keep) quix_drop(handle_, &ref);
  return 0;
}

int msg_que_c::cli_receive(msg_c* msg) {
  if (!open_) {
    MQ_TRACE(CLI_FLOW_LEVEL_FAIL, "Receive failed ; queue on sap %d is not open", (int)source_sap_);
    return kQueueProblem;
  }
  if (msg == nullptr) return kQueueProblem;
  const quix_recv_options_s options = quix_recv_options_make(msg->timeout(), 0);
  quix_msg_ref_s& ref = msg->ref();
  MQ_TRACE(CLI_FLOW_LEVEL_INFO, "about to receive %s on sap %d", "message", (int)source_sap_);

  for (;;) {
    if (recv_blocking(handle_, &ref, &options) != 0) {
      int err = errno;
      MQ_TRACE(CLI_FLOW_LEVEL_FAIL, "quix_recv returned %d (errno %s) ", -1, strerror(err));
      if (cmd_control_c_check()) {
        MQ_TRACE(CLI_FLOW_LEVEL_FAIL, "quix_recv aborted by control-c");
        return kCanceled;
      }
      if (err == EINTR) continue;
      return kGeneralError;
    }
    const int size = quix_payload_size(&ref);
    const int opcode = quix_opc_get(&ref);
    if (size <= 0) {
      MQ_TRACE(CLI_FLOW_LEVEL_FAIL, "msg_que_c,orle rx: opc %d without payload", opcode);
      quix_drop(handle_, &ref);
      return kQueueProblem;
    }
    MQ_TRACE(CLI_FLOW_LEVEL_RX, "msg_que_c,orle rx: opc %d", opcode);

    if (opcode == QUIX_OPC_CLI_COMMAND) {
      if (!cmd_xml_in_transaction()) cmd_xml_end_transaction();
      msg->clear_batched();
      int items = msg->deserialize(static_cast<const char*>(quix_payload_get(&ref)), size);
      quix_drop(handle_, &ref);
      if (items < 0) {
        cli_trace("dxc: Couldn't deserialize message %s", "from the transport");
        return kQueueProblem;
      }
      return 0;
    }
    if (opcode == QUIX_OPC_SHOW_REQUEST) {
      int decision = answer_show_request(ref);
      quix_drop(handle_, &ref);
      if (decision == CMD_SHOW_ERROR || decision == CMD_SHOW_CANCELLED) return kCanceled;
      if (cmd_control_c_check()) return kCanceled;
      continue;
    }
    MQ_TRACE(CLI_FLOW_LEVEL_FAIL, "msg_que_c,orle rx: unknown opc %d", opcode);
    quix_drop(handle_, &ref);
    return kGeneralError;
  }
}

// ---- paging answers ----

extern "C" int cmd_prt_receive_resp(int handle, quix_recv_options_s* options) {
  quix_recv_options_s blocking = quix_recv_options_make(0, 0);
  if (options == nullptr) options = &blocking;
  options->timeout_seconds = 1;
  quix_msg_ref_s ref;
  while (recv_blocking(handle, &ref, options) != 0) {
    quix_sap_info_s info;
    memset(&info, 0, sizeof info);
    info.sap = g_sap_info.sap;
    info.version = g_sap_info.version;
    info.device_context = g_sap_info.device_context;
    if (quix_sap_info_get_for_sap(handle, &info) != 0) return 1;
    struct timespec pause = {0, kAnswerPollNanoseconds};
    tsp_before_yield();
    nanosleep(&pause, nullptr);
    tsp_after_yield();
  }
  uint32_t word = 1;  // an answer without a whole word does not stop the output
  const void* payload = quix_payload_get(&ref);
  if (payload != nullptr && quix_payload_size(&ref) >= (int)sizeof word) memcpy(&word, payload, sizeof word);
  quix_drop(handle, &ref);
  return word == 0 ? 1 : 0;
}
