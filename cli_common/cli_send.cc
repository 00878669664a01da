// Commands to other components: cli_write_to_sap and the calls over it (by SAP, to the server, by component
// name), the SAP lookup and the prefix-overlap request, and the shared request builder and post-to-self of the
// client layer (internal/cli_request.h). The range expansion lives in cli_send_range.cc.
//
// Every request leaves here. A private reply queue is owned by its call and released on every path out of it;
// the caller's queues and the component's shared reply queue stay as they are (open).
//
// Sending queue. A request that comes without a sending queue of its caller leaves through the sending queue of
// the calling thread: bound at the thread's first such request and released when the thread ends. Binding and
// releasing a transport handle costs several times what sending a request does, so a queue per request would
// make every configuration line the component records dearer than a whole command round trip. The queue only
// sends; its SAP is the requests' sender address and takes no messages. A process forked from one that had
// such a queue does not use or release its parent's: it binds its own.
//
// Reply queue. The component's shared reply queue serves the waited requests to the server and to components by
// name (every request builder of the client) made on the CLI thread. Any other thread - a transient command
// thread, the server's serial thread, a component's own thread - waits on a reply queue of its own, kept as its
// sending queue is: two threads waiting on one queue would take each other's replies, and the drain before each
// request would drop a reply the other thread still waits for.
#include "cli_common/cli_send.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include "cli_common/cli_command_context.h"
#include "cli_common/cli_component.h"
#include "cli_common/cli_error.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_syslog.h"
#include "cli_common/cli_trace.h"
#include "cli_common/internal/cli_request.h"
#include "platform/cmd/cmd_attr.h"
#include "platform/im/orle_shell.h"
#include "platform/tsp/tsp.h"

namespace {

// The source file under which the catalogue messages of this file are logged.
const char kSource[] = "cli_common/cli_send";

// Bind arguments of the short-lived queues (both are accepted and not used by the queue).
const int kReplyQueueKind = 64;
const int kSendQueueKind = 1;

// The request traces ("cli: "), written while bit CLI_DEBUG_REQUEST of cli_debug_g is set.
#define CLI_REQUEST_TRACE(...) CLI_FLOW_TRACE(CLI_DEBUG_REQUEST, CLI_FLOW_LEVEL_INFO, "cli", __VA_ARGS__)

bool requests_traced() { return (__atomic_load_n(&cli_debug_g, __ATOMIC_RELAXED) & CLI_DEBUG_REQUEST) != 0; }
bool queues_traced() { return (__atomic_load_n(&cli_debug_g, __ATOMIC_RELAXED) & CLI_DEBUG_QUEUE) != 0; }

// The queues of the calling thread (see the file comment): the one its requests leave through, and the one on
// which its waited requests to the server or to a component by name take their replies when it is not the CLI
// thread. The thread's records are plain data, so that a request made while the process exits (the
// component's destructor withdraws its tag data) still finds them; a key destructor releases the queues when a
// thread ends. The main thread's queues go with the process.
enum thread_queue_slot { kSendSlot, kReplySlot, kThreadQueueSlots };
// The transport namespace a queue was bound in (the setting is read when a handle is bound): a process that
// changes it, as a test does between cases, gets queues of the new namespace.
const char kNamespaceSetting[] = "CLI_QUIX_NAMESPACE";
const unsigned kNamespaceMax = 64;
struct thread_queue {
  msg_que_c* queue;
  pid_t owner;
  char ns[kNamespaceMax + 1];
};
pthread_key_t g_thread_queues_key;
pthread_once_t g_thread_queues_once = PTHREAD_ONCE_INIT;
thread_local thread_queue t_queues[kThreadQueueSlots];

const char* current_namespace() {
  const char* ns = getenv(kNamespaceSetting);
  return ns != nullptr ? ns : "";
}

// Releases the queue of `q`; one a forked child inherited is forgotten, not unbound (it is its parent's).
void release_thread_queue(thread_queue& q) {
  if (q.queue == nullptr) return;
  if (q.owner != getpid()) q.queue->forget();
  delete q.queue;
  q.queue = nullptr;
}

void release_thread_queues(void*) {
  for (thread_queue& q : t_queues) release_thread_queue(q);
}

void make_thread_queues_key() { pthread_key_create(&g_thread_queues_key, release_thread_queues); }

// The calling thread's queue of `slot`, bound with `bind_kind`; null when it cannot be had or bound.
msg_que_c* thread_queue_of(thread_queue_slot slot, int bind_kind) {
  thread_queue& q = t_queues[slot];
  if (q.queue != nullptr && q.owner != getpid()) release_thread_queue(q);
  if (q.queue != nullptr && strncmp(q.ns, current_namespace(), kNamespaceMax) != 0) q.queue->close();
  if (q.queue == nullptr) {
    pthread_once(&g_thread_queues_once, make_thread_queues_key);
    q.queue = new (CLI_MALLOC_HEAP, CLI_MTRACK_MSGQ) msg_que_c;
    if (q.queue == nullptr) return nullptr;
    q.owner = getpid();
    // Any non-null value: the key's destructor then runs when the thread ends.
    pthread_setspecific(g_thread_queues_key, t_queues);
  }
  if (!q.queue->is_open()) {
    snprintf(q.ns, sizeof q.ns, "%s", current_namespace());
    if (!q.queue->open(bind_kind, 0, nullptr)) return nullptr;
  }
  return q.queue;
}

// The calling thread's sending queue, bound; null when it cannot be had or bound.
msg_que_c* thread_send_queue() { return thread_queue_of(kSendSlot, kSendQueueKind); }

// The calling thread's own reply queue, bound; null when it cannot be had or bound.
msg_que_c* thread_reply_queue() { return thread_queue_of(kReplySlot, kReplyQueueKind); }

// A queue made for one call, released when the call ends.
class call_queue {
 public:
  call_queue() : queue_(nullptr) {}
  ~call_queue() { delete queue_; }
  call_queue(const call_queue&) = delete;
  call_queue& operator=(const call_queue&) = delete;
  // Makes the queue; null when it cannot be had.
  msg_que_c* make() {
    queue_ = new (CLI_MALLOC_HEAP, CLI_MTRACK_MSGQ) msg_que_c;
    return queue_;
  }

 private:
  msg_que_c* queue_;
};

// Runs the request in `msg` as if the component had received it: on the calling thread, in a fresh context.
int deliver_locally(msg_c& msg, unsigned wait) {
  tsp_sched_may_yield();
  command_context_c context;
  msg_c& local = context.msg();
  local.incoming() = msg.outgoing();
  if (local.incoming().count() != msg.outgoing().count()) {
    cli_trace("ser: Couldn't copy the request for local delivery %s", "");
    msg.incoming().reset();
    return CLI_ERR_NO_MEMORY;
  }
  int result = context.call_command(0, 0, 0, nullptr);
  if (context.output().length() > 0) printf("%s", context.output().c_str());
  if (!wait) {
    msg.incoming().reset();
    return CLI_OK;
  }
  msg.incoming() = local.outgoing();
  if (msg.incoming().count() != local.outgoing().count()) {
    cli_trace("ser: Couldn't copy the reply of local delivery %s", "");
  }
  msg.outgoing().reset();
  return result;
}

// Hands the failed members a -34 reply lists to the interactive shell.
void record_failed_ranges(const msg_c& msg) {
  orle_intf_range_t_* interfaces = nullptr;
  if (msg.get(CLI_RANGE_INTERFACE_LABEL, &interfaces)) {
    if (requests_traced()) {
      CLI_REQUEST_TRACE("failed interface list: %s\n",
                        cmd_attr_2str((uint32_t)ORLE_ATTR_INTF_RANGE << 24, interfaces));
    }
    if (orle_set_failed_list2(ORLE_ATTR_INTF_RANGE, CLI_RANGE_INTERFACE_LABEL, interfaces) < 0) {
      orle_reset_failed_ranges();
    }
  }
  orle_int_multi_range_* vlans = nullptr;
  if (msg.get(CLI_RANGE_VLAN_LABEL, &vlans)) {
    if (requests_traced()) {
      CLI_REQUEST_TRACE("failed vlan list: %s\n", cmd_attr_2str((uint32_t)ORLE_ATTR_VLAN_RANGE << 24, vlans));
    }
    if (orle_set_failed_list2(ORLE_ATTR_VLAN_RANGE, CLI_RANGE_VLAN_LABEL, vlans) < 0) orle_reset_failed_ranges();
  }
}

// The result of a receive: its failure, a batch acknowledgement, or the reply's return code.
int evaluate_reply(int received, msg_c& msg) {
  if (received != 0) {
    if (queues_traced()) cli_flow_syslog(__func__, __LINE__, "error receiving message");
    CLI_SYSLOG(DATAXCHG, kSource, "Error receiving message:", cli_get_error_string(received));
    if (received == CLI_ERR_TIMED_OUT && !msg.is_batched()) return CLI_OK;
    return received;
  }
  if (msg.is_batched()) return CLI_RESULT_BATCH_ACK;
  int result = CLI_ERR_NO_RETURN_FIELD;
  msg.get(CLI_RETURN_FIELD, &result);
  CLI_REQUEST_TRACE("proxy command ret: %d\n", result);
  if (result == CLI_ERR_RANGE_PARTLY_FAILED) {
    record_failed_ranges(msg);
    result = CLI_OK;
  }
  return result;
}

// The remote part of cli_write_to_sap: send through `send_que` (or a queue of the call), then, with `reply`,
// wait on it. `*replied` tells whether a reply was received into `msg`.
int deliver_remotely(quix_sap_t sap, const char* cmd, msg_c& msg, msg_que_c* reply, filter_c* filter,
                     unsigned keep, msg_que_c* send_que, bool* replied) {
  *replied = false;
  if (reply != nullptr) {
    if (!reply->open(kReplyQueueKind, 0, nullptr)) {
      CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "nvdb", "reply queue cannot be opened for %s\n", cmd);
      return CLI_ERR_QUEUE_OPEN;
    }
    if (!msg.set(CLI_SENDER_SAP_FIELD, reply->source_sap())) return CLI_ERR_FIELD;
    if (filter != nullptr) filter->setup(msg);
    reply->clear();
  }

  msg_que_c* sender = send_que;
  if (sender != nullptr && !sender->open(kSendQueueKind, 0, nullptr)) return CLI_ERR_QUEUE_OPEN;
  if (sender == nullptr && (sender = thread_send_queue()) == nullptr) return CLI_ERR_QUEUE_OPEN;
  sender->set_destination_sap(sap);
  int rc = sender->send(&msg, 0);
  if (rc != 0) {
    CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "nvdb", "send_que->send failed %x\n", (unsigned)rc);
    return rc;
  }
  if (reply == nullptr) return CLI_OK;

  int received;
  if (filter != nullptr) {
    received = filter->receive(*reply, msg, cmd);
  } else {
    CLI_REQUEST_TRACE("Waiting for message %s", cmd);
    received = reply->receive(&msg, keep, nullptr);
    CLI_REQUEST_TRACE("Recv %d for cmd:%s", received, cmd);
  }
  *replied = received == 0 && !msg.is_batched();
  // A batch acknowledgement comes back undecoded and not dropped: it is the caller's only when it keeps it.
  if (received == 0 && msg.is_batched() && !keep) reply->drop_msg(&msg.ref());
  return evaluate_reply(received, msg);
}

}  // namespace

// ---- the road ----

int cli_write_to_sap(quix_sap_t sap, const char* cmd, int reason, msg_c& msg, unsigned wait, unsigned own_queue,
                     filter_c* filter, msg_que_c* reply_que, unsigned keep, msg_que_c* send_que) {
  if (sap <= 0) {
    CLI_REQUEST_TRACE("SAP provided is invalid.");
    msg.incoming().reset();
    return CLI_ERR_QUEUE;
  }
  if (!msg.set(CLI_COMMAND_FIELD, cmd) || !msg.set(CLI_REASON_FIELD, reason)) {
    msg.incoming().reset();
    return CLI_ERR_FIELD;
  }
  CLI_REQUEST_TRACE("Sending cmd:%s reason:%d \n", cmd != nullptr ? cmd : "", reason);

  int result;
  if (sap == cli_component_g.command_sap()) {
    result = deliver_locally(msg, wait);
  } else {
    call_queue private_reply;
    msg_que_c* reply = nullptr;
    bool replied = false;
    if (wait) {
      reply = reply_que != nullptr ? reply_que
              : own_queue        ? private_reply.make()
                                 : &cli_component_g.reply_queue();
    }
    result = wait && reply == nullptr
                 ? CLI_ERR_QUEUE_OPEN
                 : deliver_remotely(sap, cmd != nullptr ? cmd : "", msg, reply, filter, keep, send_que, &replied);
    // Without a reply the incoming list holds the request's own fields: none of them is an answer.
    if (!replied) msg.incoming().reset();
  }
  CLI_REQUEST_TRACE("Recv %d for cmd:%s", result, cmd != nullptr ? cmd : "");
  return result;
}

int cli_send_command_sap(quix_sap_t sap, const char* cmd, int reason, msg_c& msg, unsigned wait,
                         unsigned own_queue, filter_c* filter, msg_que_c* reply_que, unsigned keep,
                         msg_que_c* send_que) {
  return cli_write_to_sap(sap, cmd, reason, msg, wait, own_queue, filter, reply_que, keep, send_que);
}

namespace {

// A request to `sap` with keep 0 and the thread's sending queue. Its reply comes to the component's shared reply
// queue on the CLI thread, and to the calling thread's own on any other (a private queue of the call when that
// cannot be had), so that waited requests of two threads never take, or drain, each other's replies.
int send_with_thread_reply_queue(quix_sap_t sap, const char* cmd, int reason, msg_c& msg, unsigned wait,
                                 filter_c* filter) {
  msg_que_c* reply = nullptr;
  unsigned own_queue = 0;
  if (wait && !component_c::on_cli_thread()) {
    reply = thread_reply_queue();
    own_queue = reply == nullptr ? 1 : 0;
  }
  return cli_send_command_sap(sap, cmd, reason, msg, wait, own_queue, filter, reply, 0, nullptr);
}

}  // namespace

int cli_send_clis_command(const char* cmd, int reason, msg_c& msg, unsigned wait, filter_c* filter) {
  return send_with_thread_reply_queue(CLI_SERVER_SAP, cmd, reason, msg, wait, filter);
}

int cli_send_command(const char* component, const char* cmd, int reason, msg_c& msg, unsigned wait,
                     filter_c* filter) {
  if (component == nullptr) return CLI_ERR_GENERAL;
  quix_sap_t sap = strcmp(component, "clis") == 0 ? CLI_SERVER_SAP : cli_get_comp_sap(component);
  if (sap == -1) return CLI_ERR_GENERAL;
  return send_with_thread_reply_queue(sap, cmd, reason, msg, wait, filter);
}

// ---- requests of this file ----

extern "C" quix_sap_t cli_get_comp_sap(const char* name) {
  if (name == nullptr) return -1;
  const char* dash = strchr(name, '-');
  fixed_string_c component;
  if (dash != nullptr) {
    component.format("%.*s", (int)(dash - name), name);
  } else {
    component = name;
  }
  cli_request_c req(CLI_GET_COMP_SAP_COMMAND);
  req.add(CLI_COMPONENT_FIELD, component.c_str()).add(CLI_TAG_FIELD, dash != nullptr ? dash + 1 : "");
  // Whatever the send gives, the answer is the SAP the reply names.
  req.send_clis(cli_request_c::kWait);
  return req.answer_int(CLI_COMPONENT_SAP_FIELD, -1);
}

extern "C" int cli_check_ipprefix_overlap(const char* cmd_name, const char* key, const unsigned* addr, int length,
                                          const char* process_cmd, const char* vrf) {
  if (addr == nullptr) return 1;
  unsigned char prefix[8] = {};
  memcpy(prefix, addr, 4);
  prefix[4] = (unsigned char)length;
  cli_request_c req(CLI_CHECK_OVERLAP_CMD);
  req.add(CLI_COMMAND_NAME_FIELD, cmd_name)
      .add(CLI_COMMAND_KEY_FIELD, key)
      .add(TLV_TYPE_IPPREFIX, CLI_OVERLAP_PREFIX_FIELD, prefix, sizeof prefix)
      .add(CLI_PROCESS_COMMAND_FIELD, process_cmd)
      .add(CLI_VRF_NAME_FIELD, vrf);
  if (req.send_clis(cli_request_c::kWait) != CLI_OK) {
    cli_trace("ser: Failed t send cli_check_prefix_overlap_ipv4 %s", cmd_name != nullptr ? cmd_name : "");
    return 1;
  }
  return (int)req.answer_unsigned(CLI_OVERLAP_EXISTS_FIELD, 1);
}

// ---- the request builder ----

int cli_request_c::send(const char* dest, unsigned wait) {
  if (!complete_) {
    cli_trace("dxc: Couldn't set the fields of %s", name_);
    msg_.incoming().reset();
    return CLI_ERR_FIELD;
  }
  return cli_send_command(dest, name_, CLI_REQUEST_REASON, msg_, wait, nullptr);
}

bool cli_request_c::answered() const { return msg_.has_tlv(TLV_TYPE_INTEGER, CLI_RETURN_FIELD) != 0; }

int cli_request_c::answer_int(const char* label, int absent) const {
  int value = absent;
  msg_.get(label, &value);
  return value;
}

unsigned cli_request_c::answer_unsigned(const char* label, unsigned absent) const {
  unsigned value = absent;
  msg_.get(label, &value);
  return value;
}

const char* cli_request_c::answer_text(const char* label, const char* absent) const {
  const char* value = absent;
  msg_.get(label, &value);
  return value;
}

int cli_post_to_self(msg_c& msg) {
  quix_sap_t self = cli_component_g.command_sap();
  if (self <= 0) {
    cli_trace("ser: No command queue to post %s to", "a request");
    return CLI_ERR_QUEUE;
  }
  msg_que_c* queue = thread_send_queue();
  if (queue == nullptr) return CLI_ERR_QUEUE;
  queue->set_destination_sap(self);
  int rc = queue->send(&msg, 0);
  if (rc != 0) {
    CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "nvdb", "send_que.send failed %x\n", (unsigned)rc);
    return CLI_ERR_QUEUE;
  }
  return CLI_OK;
}
