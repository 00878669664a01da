// component_c and command_c: the command table, the hooks, the component's identity and traces, and the CLI
// thread's loop with its routing (serial list, not-ready list, transient threads, direct execution).
//
// Every message the loop receives is received with `keep`, so the loop drops it itself: exactly once, after
// the command ran or after a copy of it was handed on.
#include "cli_common/cli_component.h"

#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "cli_common/cli_command_context.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_syslog.h"
#include "cli_common/cli_trace.h"
#include "cli_common/internal/cli_runtime_wiring.h"
#include "cli_common/internal/cli_serial_thread.h"
#include "platform/cmd/cmd_output.h"
#include "platform/hevel/hevel.h"
#include "platform/sysmgr/sysmgr.h"
#include "platform/threads/tarmin.h"
#include "platform/threads/welo.h"

extern "C" {
int cli_debug_pid_g = 0;
uint32_t g_clis_all_plugin_loaded = 0;
component_c cli_component_g;
}

cli_runtime_wiring_s cli_runtime_wiring_g = {};

namespace {

// The source file and line under which a failed command registration is reported, as the system logs it.
const char kComponentSource[] = "cli_common/cli_component";
const int kRegistrationLine = 352;

// Longest text of a component trace.
const unsigned kComponentTraceMax = 200;

// How long the destructor waits for a CLI thread that still runs to answer its exit request.
const int kExitJoinMs = 2000;

// The commands the server hands to its serial thread.
const char* const kSerializedCommands[] = {
    CLI_PROXY_COMMAND_CMD,       CLI_DB_DISPATCH_NEGATE_COMMANDS,  CLI_SEND_ALL_IF_COMMAND,
    CLI_SEND_MY_IF_COMMAND,      CLI_SEND_MY_NON_IF_COMMAND,       CLI_SEND_MY_COMMAND,
    CLI_SEND_MY_DEBUG_COMMAND,   CLI_DB_ADD_COMMAND,               CLI_DB_DEL_COMMAND_NAME,
    CLI_DB_DEL_COMMAND_LINE,     CLI_SEND_MY_DEBUG_FILTER_COMMAND, CLI_WAIT_ON_NVDB,
    CLI_BATCHED_MESSAGE_CMD,     CLI_ADD_DYNAMIC_ITEM_API,         CLI_SET_INHERIT_ATTRIBUTE_CMD,
    CLI_SEND_MY_CLI_DONE_COMMAND,
};

// The replay commands every component but the server registers.
const char* const kReplayCommands[] = {
    CLI_SEND_MY_COMMAND, CLI_SEND_MY_NON_IF_COMMAND, CLI_SEND_MY_IF_COMMAND, CLI_SEND_MY_UNTAGGED_COMMAND,
    CLI_SEND_MY_CLI_DONE_COMMAND,
};

unsigned thread_id() { return (unsigned)syscall(SYS_gettid); }

bool hooks_traced() { return (__atomic_load_n(&cli_debug_g, __ATOMIC_RELAXED) & CLI_DEBUG_FLOW) != 0; }

void on_sigpipe(int) {}

void* cli_thread_start(void* component) {
  cli_component_run(static_cast<component_c*>(component));
  return nullptr;
}

// A heap copy of `msg` (CLI_MTRACK_MSG); null when it cannot be had whole.
msg_c* heap_copy(const msg_c& msg) {
  msg_c* copy = new (CLI_MALLOC_HEAP, CLI_MTRACK_MSG) msg_c;
  if (copy == nullptr) return nullptr;
  if (!copy->copy_msg(msg)) {
    delete copy;
    return nullptr;
  }
  copy->set_next(nullptr);
  return copy;
}

}  // namespace

// ---- command_c ----

command_c::command_c() : callback_(nullptr), hook_enabled_(0), data_(nullptr) {}

int command_c::set(const char* name, cli_callback_t callback, void* data) {
  name_.release_str();
  name_ = name;
  if (name != nullptr && name_.is_null()) return 0;
  callback_ = callback;
  data_ = data;
  hook_enabled_ = 0;
  return 1;
}

// ---- construction and destruction ----

component_c::component_c()
    : output_hook_(nullptr),
      tag_data_(nullptr),
      thread_(),
      thread_started_(0),
      loop_left_(0),
      running_(0),
      initialised_(0),
      ready_(0),
      exiting_(0),
      uuid_(0),
      ctags_options_(0),
      trace_buffer_set_(0),
      trace_uuid_(0),
      trace_record_word_(0),
      trace_subtype_(0),
      sdb_open_(0),
      delivering_(0),
      sdb_populated_(0),
      not_ready_head_(nullptr),
      not_ready_tail_(nullptr) {
  cli_debug_pid_g = (int)getpid();
}

component_c::~component_c() {
  if (cli_is_forked_process()) {
    // The queues' handles are the parent's: unbinding them here would take them from the parent.
    command_queue_.forget();
    reply_queue_.forget();
    free_not_ready();
    return;
  }
  cli_serial_thread_stop(kExitJoinMs);
  end_thread_at_exit(kExitJoinMs);
  // A transient thread still runs its command with the command table, the hooks and the queues of this
  // object: they stay until it has replied.
  if (!wait_transient_threads(kExitJoinMs)) {
    cli_trace("sta: %s: transient threads still running at exit", name_.c_str());
  }
  if (running()) {
    unlink_queues();
    if (cli_runtime_wiring_g.del_comp_tag_data != nullptr) {
      cli_runtime_wiring_g.del_comp_tag_data(name_.c_str(), tag_.c_str(), (int)(intptr_t)tag_data_);
    }
    for (unsigned i = 0; i < exit_commands_.count(); ++i) {
      if (cli_runtime_wiring_g.deregister_exit_cmd == nullptr) {
        cli_trace("sta: exit command %s not withdrawn: no client layer", exit_commands_.data()[i]);
        continue;
      }
      cli_runtime_wiring_g.deregister_exit_cmd(exit_commands_.data()[i]);
    }
  }
  if (command_queue_.is_open()) cmd_backend_init(-1);
  initialised_ = 0;
  free_not_ready();
}

void component_c::end_thread_at_exit(int timeout_ms) {
  if (!thread_started_ || pthread_equal(pthread_self(), thread_)) return;
  set_exiting(1);
  const int rc = post_exit_request();
  if ((rc == 0 || loop_left()) && join_thread(timeout_ms)) return;
  // A thread that cannot be reached, or whose callback does not return, is left to the end of the process:
  // cancelling it could unwind C++ frames that may not be left that way. Its queue is unbound below, which
  // ends a receive it waits in.
  cli_trace("sta: %s: CLI thread still running at exit", name_.c_str());
}

// ---- identity ----

void component_c::set_name(const char* name, const char* tag, void* tag_data) {
  name_ = name;
  tag_ = tag != nullptr ? tag : "";
  tag_data_ = tag_data;
  uuid_ = welo_get_uuid_from_name(name);
  config_uri_.format("%s", sysmgr_uri_complete(sysmgr_running_cfg_uri_get(uuid_), 0, "clis-nvdb"));
}

const char* component_c::get_fullname(fixed_string_c& out) const {
  const component_c& c = cli_component_g;
  if (c.tag_.length() != 0) {
    out.format("%s-%s", c.name_.c_str(), c.tag_.c_str());
  } else {
    out = c.name_.c_str();
  }
  return out.c_str();
}

// ---- queues ----

int component_c::open_reply_que() { return reply_queue_.open(64, 0, nullptr); }

void component_c::unlink_queues() {
  if (!initialised_) return;
  command_queue_.unlink();
  reply_queue_.unlink();
}

// ---- start-up ----

void component_c::add_builtin(const char* name, cli_callback_t cb) {
  if (cb == nullptr) {
    cli_trace("sta: Built-in command %s not registered: its layer is not in this process", name);
    return;
  }
  add_command(name, cb, nullptr);
}

int component_c::init() {
  if (initialised_) return 1;
  if (!command_queue_.open(64, 0, nullptr)) return 0;
  if (!open_reply_que()) {
    command_queue_.close();
    return 0;
  }
  set_running(1);
  initialised_ = 1;
  const cli_runtime_wiring_s& w = cli_runtime_wiring_g;
  add_builtin(CLI_DEBUG_CLI_COMMAND, w.debug_cli);
  add_builtin(CLI_DRAIN_MEMORY_COMMAND, w.drain_memory);
  add_builtin(CLI_EXIT_CLI_COMMAND, cli_exit_cli);
  if (name_ == "clis") return 1;
  for (const char* name : kReplayCommands) add_builtin(name, w.deliver_commands_from_sdb);
  add_builtin(CLI_READY_COMPONENT_CB_CMD, w.ready_component_cb);
  return 1;
}

int component_c::spawn_thread() {
  if (!init()) {
    fixed_string_c text;
    text.format("Couldn't initialize %s", name_.c_str());
    cli_trace("log: %s", text.c_str());
    return 0;
  }
  if (thread_started_) return 1;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_sigpipe;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);

  fixed_string_c thread_name;
  thread_name.format("%s-cli-thread", name_.c_str());
  int rc = cli_thread_create(&thread_, cli_thread_start, this, thread_name.c_str());
  if (rc != 0) {
    char text[128];
    cli_trace("sys: Thread create error %s", tarmin_strerror(rc, text, sizeof text));
    return 0;
  }
  thread_started_ = 1;
  return 1;
}

void component_c::get_thread(unsigned long* out) const {
  if (out != nullptr) *out = thread_started_ ? (unsigned long)thread_ : 0;
}

int component_c::orle_thread_terminate() { return thread_started_ ? pthread_cancel(thread_) : ESRCH; }

// ---- the CLI thread ----

namespace {
// Set on the thread that runs the loop of component_c::run.
thread_local bool t_runs_cli_loop = false;
}  // namespace

bool component_c::on_cli_thread() { return t_runs_cli_loop; }

int component_c::run() {
  const bool is_server = name_ == "clis";
  command_context_c* context = new (CLI_MALLOC_HEAP, CLI_MTRACK_CMDCTX) command_context_c;
  msg_que_c local_reply;
  if (context == nullptr || !local_reply.open(64, 0, nullptr)) {
    cli_trace("log: %s", "CLI thread cannot start: no context or reply queue");
    delete context;
    quix_pre_unbind(command_queue_.handle());
    // Senders now fail at once; the thread still counts as ended, so that the exit can join it.
    __atomic_store_n(&loop_left_, 1, __ATOMIC_RELEASE);
    return 1;
  }

  if (is_server) {
    while (__atomic_load_n(&g_clis_all_plugin_loaded, __ATOMIC_ACQUIRE) == 0 && running() && !exiting()) sleep(1);
    if (!cli_serial_thread_start()) {
      CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "", "no serial thread: serialized commands run here");
    }
  }
  if (name_ != "clic") cmd_backend_init(command_queue_.handle());

  t_runs_cli_loop = true;
  for (;;) {
    local_reply.clear();
    int rc = command_queue_.receive(&context->msg(), 1, &local_reply);
    if (rc != 0) {
      CLI_FLOW_TRACE(CLI_DEBUG_QUEUE, CLI_FLOW_LEVEL_FAIL, "", "error receiving msg from %s", name_.c_str());
      // Not even while exiting: the exit request is still to come, and it is answered before the loop ends.
      context->reset();
      continue;
    }
    if (!route(*context, local_reply, is_server)) break;
  }
  t_runs_cli_loop = false;

  quix_pre_unbind(command_queue_.handle());
  local_reply.close();
  delete context;
  __atomic_store_n(&loop_left_, 1, __ATOMIC_RELEASE);
  return 1;
}

bool component_c::route(command_context_c& context, msg_que_c& local_reply, bool is_server) {
  msg_c& msg = context.msg();
  quix_sap_t sender = 0;
  msg.get(CLI_SENDER_SAP_FIELD, &sender);
  const char* command = nullptr;
  msg.get(CLI_COMMAND_FIELD, &command);
  const char* proxy = nullptr;
  msg.get(CLI_PROXY_MARKER_FIELD, &proxy);
  // Every receipt is recorded; its system-log line is written only when every flow trace is asked for, since a
  // busy component receives far more messages than it has other flow to trace.
  cli_flow_event(CLI_FLOW_LEVEL_RX, "", "comp-quix-rx opc - from sap %d cmd %s", (int)sender,
                 command != nullptr ? command : "");
  if (__atomic_load_n(&clis_debug_all_g, __ATOMIC_RELAXED) != 0) {
    cli_flow_syslog(__func__, __LINE__, "comp-quix-rx opc - from sap %d cmd %s", (int)sender,
                    command != nullptr ? command : "");
  }

  if (exiting()) {
    context.set_sender_sap(command_sap());
    context.reply_exiting();
    if (hooks_traced()) cli_trace("sta: %s: Exiting component, reply_exiting()", name_.c_str());
    command_queue_.drop_msg(&msg.ref());
    context.reset();
    return false;
  }
  if (!running()) {
    command_queue_.drop_msg(&msg.ref());
    context.reset();
    return false;
  }
  if (command == nullptr) command = "";

  if (cli_serial_thread_exists() && cli_is_serialized_command(command)) {
    msg_c* copy = heap_copy(msg);
    if (copy != nullptr && cli_serial_thread_append(copy)) {
      command_queue_.drop_msg(&msg.ref());
      context.reset();
      return true;
    }
    delete copy;
    // Without a copy (or a serial thread) the command runs here, as in a server without serial thread.
    CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "", "serialized %s runs on the CLI thread", command);
  } else if (!ready() && proxy != nullptr) {
    add_trace("NOT ready yet, queue %s.", command);
    msg_c* copy = heap_copy(msg);
    if (copy != nullptr) {
      append_not_ready(copy);
      command_queue_.drop_msg(&msg.ref());
      context.reset();
      return true;
    }
    // A command that cannot wait is run rather than lost.
    CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "", "no memory to hold %s until ready: run now", command);
  } else {
    int transient = 0;
    if (msg.get(CLI_IS_TRANSIENT_FIELD, &transient) && transient != 0) {
      if (!create_transient_thread(msg)) context.call_command(is_server, 0, 0, nullptr);
      command_queue_.drop_msg(&msg.ref());
      context.reset();
      return true;
    }
  }

  int rc = context.call_command(is_server, 0, 0, &local_reply);
  command_queue_.drop_msg(&msg.ref());
  context.reset();
  return rc != CLI_EXIT_COMPONENT;
}

// ---- commands ----

int component_c::add_command(const char* name, cli_callback_t cb, void* data) {
  command_c* command = new (CLI_MALLOC_HEAP, CLI_MTRACK_CMD) command_c;
  if (command == nullptr || !command->set(name, cb, data) || !commands_.add(command)) {
    delete command;
    cli_report_out_of_memory(kComponentSource, kRegistrationLine);
    return kNoMemory;
  }
  return kAdded;
}

int component_c::add_exit_command(const char* name, cli_callback_t cb, void* data) {
  exit_commands_.add(name);
  fixed_string_c command;
  command.format(CLI_EXIT_CMD_FORMAT, name != nullptr ? name : "");
  return add_command(command.c_str(), cb, data);
}

command_c* component_c::find_command(const char* name) const {
  if (name == nullptr) return nullptr;
  for (unsigned i = 0; i < commands_.count(); ++i) {
    if (commands_.data()[i]->name() == name) return commands_.data()[i];
  }
  return nullptr;
}

int component_c::enable_cmd_hook(const char* name) {
  command_c* command = cli_component_g.find_command(name);
  if (command == nullptr) {
    cli_trace("sta: Couldn't find command %s", name != nullptr ? name : "");
    return 0;
  }
  command->enable_hook();
  return 1;
}

int component_c::call_command(const char* name, const tlv_ptrs_c& args) {
  command_context_c context;
  command_c* command = find_command(name);
  if (command == nullptr) return kCommandNotFound;
  context.msg().set_cmd_args(args);
  int result = call_pre_hook(&context, command->hook_enabled());
  if (result == 0) {
    add_trace("Calling callback '%s'", name);
    result = command->callback()(cli_cdata_of(&context), command->data());
    add_trace("Callback '%s' returned %d", name, result);
  } else {
    add_trace("Calling pre-hook for %s failed, %d", name, result);
  }
  if (pre_hook_.callback() != nullptr && command->hook_enabled()) call_post_hook(&context);
  return result;
}

// ---- hooks ----

int component_c::call_pre_hook(command_context_c* context, unsigned hook_flag) {
  if (hook_flag == 0 || pre_hook_.callback() == nullptr) return 0;
  if (hooks_traced()) {
    cli_trace("sta: %s: calling prehook", name_.c_str());
    CLI_FLOW_TRACE(CLI_DEBUG_FLOW, CLI_FLOW_LEVEL_INFO, "", "calling prehook");
  }
  return pre_hook_.callback()(cli_cdata_of(context), pre_hook_.data());
}

void component_c::call_post_hook(command_context_c* context) {
  if (post_hook_.callback() == nullptr) return;
  if (hooks_traced()) {
    cli_trace("sta: %s: calling posthook", name_.c_str());
    CLI_FLOW_TRACE(CLI_DEBUG_FLOW, CLI_FLOW_LEVEL_INFO, "", "calling posthook");
  }
  post_hook_.callback()(cli_cdata_of(context), post_hook_.data());
}

int component_c::more_output(print_buffer_c* buf) {
  if (output_hook_ == nullptr) return 1;
  return output_hook_(buf != nullptr ? (char*)*buf : nullptr);
}

// ---- traces ----

void component_c::set_trace_buffer(unsigned uuid, int record_word, int subtype) {
  trace_uuid_ = uuid;
  trace_record_word_ = record_word;
  trace_subtype_ = subtype;
  trace_buffer_set_ = 1;
}

void component_c::add_trace(const char* format, ...) {
  if (!trace_buffer_set_ || format == nullptr) return;
  char message[kComponentTraceMax + 1];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(message, sizeof message, format, ap);
  va_end(ap);
  if (n < 0) return;
  struct {
    uint32_t word;
    char text[kComponentTraceMax + 1];
  } record;
  record.word = (uint32_t)trace_record_word_;
  n = snprintf(record.text, sizeof record.text, "[%u]: %s", thread_id(), message);
  if (n < 0) return;
  unsigned length = (unsigned)n < sizeof record.text ? (unsigned)n : (unsigned)sizeof record.text - 1;
  hevel_his_log_event_for_uuid_inst(trace_uuid_, CLI_TRACE_EVENT, (unsigned)trace_subtype_, 0, length + 5, &record);
}

// ---- the not-ready list ----

void component_c::append_not_ready(msg_c* msg) {
  msg->set_next(nullptr);
  if (not_ready_tail_ != nullptr) {
    not_ready_tail_->set_next(msg);
  } else {
    not_ready_head_ = msg;
  }
  not_ready_tail_ = msg;
}

msg_c* component_c::take_not_ready() {
  msg_c* msg = not_ready_head_;
  if (msg == nullptr) return nullptr;
  not_ready_head_ = msg->next();
  if (not_ready_head_ == nullptr) not_ready_tail_ = nullptr;
  msg->set_next(nullptr);
  return msg;
}

void component_c::free_not_ready() {
  while (msg_c* msg = take_not_ready()) delete msg;
}

// ---- free functions ----

extern "C" int cli_component_run(component_c* component) { return component->run(); }

extern "C" int cli_thread_create(pthread_t* thread, void* (*routine)(void*), void* arg, const char* name) {
  return cli_thread_create_non_default_stack(thread, routine, arg, name, CLI_THREAD_STACK_SIZE);
}

extern "C" int cli_thread_create_non_default_stack(pthread_t* thread, void* (*routine)(void*), void* arg,
                                                   const char* name, unsigned stack_size) {
  pthread_attr_t attr;
  int rc = tarmin_pthread_attr_init(&attr);
  if (rc != 0) return rc;
  // A stack size the thread library refuses (below its minimum) leaves the attribute's default: the thread is
  // still made.
  tarmin_pthread_attr_setstacksize(&attr, stack_size != 0 ? stack_size : CLI_THREAD_STACK_SIZE);
  rc = tarmin_pthread_create(thread, &attr, routine, arg, name);
  tarmin_pthread_attr_destroy(&attr);
  return rc;
}

extern "C" void cli_format_msg_q_name(string_c* out, const char* name, const char* tag, const char* suffix) {
  if (out == nullptr) {
    cli_trace("api: Invalid name give to cli_format_msg_q_name %s", name != nullptr ? name : "");
    return;
  }
  out->format("%s/%s", "/tarmin/mq/cli", name != nullptr ? name : "");
  if (tag != nullptr && *tag != '\0') {
    *out += "-";
    *out += tag;
  }
  if (suffix != nullptr) *out += suffix;
}

extern "C" void cli_format_comp_tag_name(string_c& out, const char* name, const char* tag) {
  if (tag != nullptr && *tag != '\0') {
    out.format("%s-%s", name != nullptr ? name : "", tag);
  } else {
    out = name;
  }
}

extern "C" int cli_exit_cli(_cli_data_t*, void*) { return CLI_EXIT_COMPONENT; }

bool cli_is_serialized_command(const char* name) {
  if (name == nullptr) return false;
  for (const char* serialized : kSerializedCommands) {
    if (strcmp(name, serialized) == 0) return true;
  }
  return false;
}
