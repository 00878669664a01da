// component_c: the one component object of a process (cli_component_g), and command_c, one registered command.
//
// The component holds its name and tag, its two bound message queues (commands in, replies to its own
// requests), its table of command callbacks with the pre- and post-hook, and the flags that start-up and
// shutdown use. Its run operation is the body of the component's CLI thread: it receives command messages on
// the command queue and hands each one to the server's serial thread, to the list of messages that wait until
// the component is ready, to a transient thread of its own, or runs it at once in a command execution context
// (cli_command_context.h).
//
// Two names are special. The CLI server calls itself "clis": it registers only the three common built-in
// commands, runs a serial thread for the configuration-database commands and gives transient threads a larger
// stack. The shell calls itself "clic": it gets no command-output back end (and, at initialisation, no CLI
// thread). These are exact-name tests; initialisation tests prefixes (cli_init.h).
//
// Threads and locks: the command table, the hooks and the flags are written during start-up and read without
// locks; running, ready and exiting are single words written by one thread and polled by another. The
// not-ready list belongs to the CLI thread. The serial list is shared by the CLI thread and the serial thread
// under one lock (cli_component_threads.cc). These, with g_clis_load_mutex, are the only locks.
#ifndef CLI_COMMON_CLI_COMPONENT_H
#define CLI_COMMON_CLI_COMPONENT_H

#include <pthread.h>
#include <stdint.h>

#include "cli_common/cli_array.h"
#include "cli_common/cli_malloc.h"
#include "cli_common/cli_msg.h"
#include "cli_common/cli_msg_que.h"
#include "cli_common/cli_print_buffer.h"
#include "cli_common/cli_string.h"
#include "cli_common/cli_string_array.h"
#include "cli_common/cli_tlv.h"
#include "platform/threads/welo.h"

// The handle a command callback receives: it points to the running command's command_context_c
// (cli_command_context.h), which converts it both ways.
struct _cli_data_t;
class command_context_c;

// A command callback, and a hook around callbacks: `cdata` is the running command, `data` the pointer given at
// registration. The result is the command's return code; 2 asks the component to end its CLI thread.
typedef int (*cli_callback_t)(_cli_data_t* cdata, void* data);
// The output hook of a component: given the buffered text (null when there is none), 1 lets output go on.
typedef int (*cli_output_hook_t)(char* text);

// Return code of a callback that ends the component's CLI thread.
#define CLI_EXIT_COMPONENT 2

// Stack of the CLI and transient threads, and of the server's transient and serial threads.
#define CLI_THREAD_STACK_SIZE 0x40000u
#define CLI_SERVER_THREAD_STACK_SIZE 0xC0000u

class command_c : public malloc_c {
 public:
  // Empty name, no callback, no data, hook flag 0.
  command_c();
  command_c(const command_c&) = delete;
  command_c& operator=(const command_c&) = delete;

  // Stores the three values (a copy of `name`; null leaves the name empty) and clears the hook flag. 1; 0 when
  // the name cannot be copied (reported): the command is then unnamed and fit only to be destroyed.
  int set(const char* name, cli_callback_t callback, void* data);
  // Replaces callback and data, keeping the name (the hooks, whose name stays empty).
  void set_callback(cli_callback_t callback, void* data) {
    callback_ = callback;
    data_ = data;
  }

  const string_c& name() const { return name_; }
  cli_callback_t callback() const { return callback_; }
  void* data() const { return data_; }
  // The pre- and post-hook run only around commands whose hook flag is set.
  unsigned hook_enabled() const { return hook_enabled_; }
  void enable_hook() { hook_enabled_ = 1; }

 private:
  string_c name_;
  cli_callback_t callback_;
  uint32_t hook_enabled_;
  void* data_;
};

class component_c {
 public:
  // Results of add_command.
  static constexpr int kAdded = 0;
  static constexpr int kNoMemory = -1;
  // Result of call_command for a name no callback has ("Command name not found").
  static constexpr int kCommandNotFound = -7;

  // Every flag 0, every pointer null, strings empty, both queues unbound, an empty command table. Records the
  // process id in cli_debug_pid_g.
  component_c();
  // In a forked child only forgets its members (the queues are the parent's and stay bound). Otherwise stops
  // the serial thread, ends a CLI thread still running (exit request, a wait of at most 2 seconds; a thread
  // that does not end is left to the end of the process), lets transient threads that still run finish their
  // command (again at most 2 seconds), deregisters the tag data and the exit commands when running, and
  // releases everything, which unbinds both queues.
  ~component_c();
  component_c(const component_c&) = delete;
  component_c& operator=(const component_c&) = delete;

  // ---- identity ----

  // Stores name, tag (null: empty) and tag data; the uuid becomes welo_get_uuid_from_name(name) and the
  // configuration URI that of the running configuration of that uuid, completed with "clis-nvdb".
  void set_name(const char* name, const char* tag, void* tag_data);
  const char* name() const { return name_.c_str(); }
  const char* tag() const { return tag_.c_str(); }
  void* tag_data() const { return tag_data_; }
  uint32_t uuid() const { return uuid_; }
  const char* config_uri() const { return config_uri_.c_str(); }
  // "name-tag" when the tag is not empty, else the name, of cli_component_g whatever object it is called on.
  // Returns the text of `out`.
  const char* get_fullname(fixed_string_c& out) const;
  // The options word of cli_init_with_opts (its bits steer the replay).
  unsigned ctags_options() const { return ctags_options_; }
  void set_ctags_options(unsigned options) { ctags_options_ = options; }

  // ---- queues ----

  // The command queue: its SAP is the component's address. Its source SAP is set before init binds it.
  msg_que_c& command_queue() { return command_queue_; }
  quix_sap_t command_sap() const { return command_queue_.source_sap(); }
  // The queue on which the component's own requests wait for their replies.
  msg_que_c& reply_queue() { return reply_queue_; }
  // Binds the reply queue (open(64, 0, null)): 1, or 0 when it cannot be bound.
  int open_reply_que();
  // Kept for callers that unlink queue names: unlink on both queues when initialised (nothing happens).
  void unlink_queues();

  // ---- start-up and the CLI thread ----

  // Binds the command queue and then the reply queue, sets running and initialised, and registers the
  // built-in commands: "_cli_debug_cli_command", "_cli_drain_memory_command" and "_cli_exit_cli_command" in
  // every component, and in every component but "clis" the five replay commands and
  // "_cli_ready_component_cb_cmd". A built-in whose callback lives in a layer that is not wired in is left out
  // (traced). 1 (also when already initialised); 0 when a queue cannot be bound.
  int init();
  // init, then starts the CLI thread ("%s-cli-thread" of the name, 262144-byte stack) running run. SIGPIPE gets
  // an empty handler first. 1 when the thread runs; 0 when init or the thread creation failed (traced).
  int spawn_thread();
  // The CLI thread's loop: receives and routes messages until the exiting flag, a cleared running flag or a
  // callback result of 2 ends it; then pre-unbinds the command queue. Returns 1.
  int run();
  // True on the thread that runs the loop of run(), while it runs it: the CLI thread.
  static bool on_cli_thread();
  // The CLI thread's id (0 before it was started).
  void get_thread(unsigned long* out) const;
  // True once spawn_thread started the CLI thread, until it was joined.
  bool thread_started() const { return thread_started_ != 0; }
  // True once the CLI thread has left its loop (it ends then).
  bool loop_left() const { return __atomic_load_n(&loop_left_, __ATOMIC_ACQUIRE) != 0; }
  // Cancels the CLI thread (pthread_cancel) and returns its result.
  int orle_thread_terminate();
  // Kept for callers of the former interface: they do nothing; the second returns null.
  void detach() {}
  const char* get_client_q_name() const { return nullptr; }

  // ---- commands ----

  // Appends a command (name copied, hook flag 0); registering a name twice keeps both and lookups find the
  // first. kAdded, or kNoMemory (reported as out of memory; the table is unchanged).
  int add_command(const char* name, cli_callback_t cb, void* data);
  // Records `name` among the exit commands, then add_command under "_exit_<name>_cmd". add_command's result.
  int add_exit_command(const char* name, cli_callback_t cb, void* data);
  // The first command whose name equals `name` exactly; null when none (or `name` is null).
  command_c* find_command(const char* name) const;
  // Sets the hook flag of the command `name` of cli_component_g. 1; 0 when there is none (traced).
  int enable_cmd_hook(const char* name);
  // Runs the component's own command `name` with a copy of `args` in a fresh context, between the hooks, with
  // no message and no reply; its output is discarded. The callback's result, the pre-hook's when it refused,
  // or kCommandNotFound.
  int call_command(const char* name, const tlv_ptrs_c& args);
  // The commands in registration order.
  const array<command_c*, 1>& commands() const { return commands_; }

  // ---- hooks ----

  // Stores the pre- or post-hook's callback and data (replacing earlier ones).
  void set_pre_hook(cli_callback_t cb, void* data) { pre_hook_.set_callback(cb, data); }
  void set_post_hook(cli_callback_t cb, void* data) { post_hook_.set_callback(cb, data); }
  const command_c& pre_hook() const { return pre_hook_; }
  const command_c& post_hook() const { return post_hook_; }
  // 0 when `hook_flag` is 0 or no pre-hook is registered; else the pre-hook's result for `context`.
  int call_pre_hook(command_context_c* context, unsigned hook_flag);
  // Runs the post-hook for `context` when one is registered.
  void call_post_hook(command_context_c* context);
  // 1 when no output hook is set; else the hook's result for the text of `buf` (null for a null `buf`).
  int more_output(print_buffer_c* buf);
  void set_output_hook(cli_output_hook_t hook) { output_hook_ = hook; }
  cli_output_hook_t output_hook() const { return output_hook_; }

  // ---- threads of their own (cli_component_threads.cc) ----

  // Runs a copy of `msg` on a detached transient thread ("%s-cli-trans-thread"; 786432-byte stack in "clis",
  // 262144 elsewhere) that owns the copy. 1 when the thread runs; 0 when the copy or the thread could not be
  // had (the caller then runs the command itself).
  int create_transient_thread(msg_c& msg);
  // Sets the exiting flag and posts "_cli_exit_cli_command" to the component's own command queue; when that
  // was sent and a CLI thread was started (and this is not the CLI thread), joins it. Returns once it ended,
  // or at once when no thread can be joined (traced).
  void send_exit_to_self();

  // ---- traces ----

  // Makes add_trace write into the event history `uuid` with `record_word` as the records' first word and
  // `subtype` as their subtype.
  void set_trace_buffer(unsigned uuid, int record_word, int subtype);
  // True once set_trace_buffer chose a history: add_trace writes only then, so a caller may leave out the work
  // of preparing a trace's arguments otherwise.
  bool traces_on() const { return trace_buffer_set_ != 0; }
  // Formats a message and writes "[thread id]: message" (at most 200 characters) into the history chosen by
  // set_trace_buffer; nothing when none was chosen.
  void add_trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // ---- state ----

  unsigned running() const { return __atomic_load_n(&running_, __ATOMIC_ACQUIRE); }
  void set_running(unsigned v) { __atomic_store_n(&running_, v, __ATOMIC_RELEASE); }
  unsigned initialised() const { return initialised_; }
  unsigned ready() const { return __atomic_load_n(&ready_, __ATOMIC_ACQUIRE); }
  void set_ready(unsigned v) { __atomic_store_n(&ready_, v, __ATOMIC_RELEASE); }
  unsigned exiting() const { return __atomic_load_n(&exiting_, __ATOMIC_ACQUIRE); }
  void set_exiting(unsigned v) { __atomic_store_n(&exiting_, v, __ATOMIC_RELEASE); }
  // The shared database was opened at initialisation (which sets it after the CLI thread has started).
  unsigned sdb_open() const { return __atomic_load_n(&sdb_open_, __ATOMIC_RELAXED); }
  void set_sdb_open(unsigned v) { __atomic_store_n(&sdb_open_, v, __ATOMIC_RELAXED); }
  // Stored configuration is being delivered: every printed line is also traced as "Output: %s".
  unsigned delivering() const { return __atomic_load_n(&delivering_, __ATOMIC_RELAXED); }
  void set_delivering(unsigned v) { __atomic_store_n(&delivering_, v, __ATOMIC_RELAXED); }
  // The shared database was seen populated. The readiness wait may run on several threads at once (the replay
  // on the CLI thread, a component's own threads), each of which sets it.
  unsigned sdb_populated() const { return __atomic_load_n(&sdb_populated_, __ATOMIC_RELAXED); }
  void set_sdb_populated(unsigned v) { __atomic_store_n(&sdb_populated_, v, __ATOMIC_RELAXED); }
  // Names given to add_exit_command, deregistered by the destructor.
  const string_array_c& exit_commands() const { return exit_commands_; }

  // ---- messages that wait until the component is ready (first in, first out) ----

  // Appends a heap message (CLI_MTRACK_MSG) that the list then owns.
  void append_not_ready(msg_c* msg);
  // Takes the first message off the list (the caller owns it); null when the list is empty.
  msg_c* take_not_ready();
  const msg_c* not_ready_head() const { return not_ready_head_; }

 private:
  // Registers the built-in `name` when `cb` is wired in; traces its absence otherwise.
  void add_builtin(const char* name, cli_callback_t cb);
  // Routes one received message of the CLI thread (the loop's steps after the receipt). false: leave the loop.
  bool route(command_context_c& context, msg_que_c& local_reply, bool is_server);
  // Frees the not-ready list.
  void free_not_ready();
  // Ends a CLI thread that still runs at destruction: exit request, then a join bounded by `timeout_ms`.
  void end_thread_at_exit(int timeout_ms);
  // Joins the CLI thread, waiting at most `timeout_ms` milliseconds (negative: without limit). true when joined.
  bool join_thread(int timeout_ms);
  // Posts the exit request to the command queue: 0, or the queue's error code.
  int post_exit_request();
  // Waits at most `timeout_ms` milliseconds until no transient thread runs; true when none does.
  static bool wait_transient_threads(int timeout_ms);

  // Queues
  msg_que_c command_queue_;
  msg_que_c reply_queue_;
  cli_output_hook_t output_hook_;
  // Identity
  string_c name_;
  string_c tag_;
  void* tag_data_;
  // Commands
  array<command_c*, 1> commands_;
  // CLI thread and flags
  pthread_t thread_;
  uint32_t thread_started_;
  uint32_t loop_left_;
  uint32_t running_;
  uint32_t initialised_;
  uint32_t ready_;
  uint32_t exiting_;
  uint32_t uuid_;
  string_c config_uri_;
  uint32_t ctags_options_;
  // Hooks
  command_c pre_hook_;
  command_c post_hook_;
  // Component trace buffer
  uint32_t trace_buffer_set_;
  uint32_t trace_uuid_;
  int32_t trace_record_word_;
  int32_t trace_subtype_;
  // Shared database and delivery
  uint32_t sdb_open_;
  uint32_t delivering_;
  uint32_t sdb_populated_;
  string_array_c exit_commands_;
  // Messages that wait for ready
  msg_c* not_ready_head_;
  msg_c* not_ready_tail_;
};

extern "C" {
// The process's component, constructed when the library is loaded and destroyed at process exit.
extern component_c cli_component_g;
// The process id recorded when cli_component_g was constructed.
extern int cli_debug_pid_g;
// Set by the CLI server once every plug-in is loaded; its CLI thread waits for it before it starts the serial
// thread.
extern uint32_t g_clis_all_plugin_loaded;
// Held by the server's serial thread around every serialized command, so that other users of it in the server
// and those commands exclude each other.
extern pthread_mutex_t g_clis_load_mutex;

// The CLI thread's start routine: component->run(). Returns 1.
int cli_component_run(component_c* component);
// The server's serial thread: runs the serialized commands one at a time under g_clis_load_mutex while the
// supervisor state is 1, punching the system manager's heartbeat at least every 60 seconds. Returns 0.
int serial_thread_routine(welo_thread_t_* thread);
// A transient thread's work: runs the command of `context` (reply through a queue of its own, waiting for its
// drop), then destroys the context. Returns 0.
int cli_transient_run(command_context_c* context);

// Starts a thread named `name` running `routine(arg)` with a 262144-byte stack; its id goes to `*thread`. 0, or
// the thread library's error number.
int cli_thread_create(pthread_t* thread, void* (*routine)(void*), void* arg, const char* name);
// The same with a stack of `stack_size` bytes (0: 262144; a size the thread library refuses: its default).
int cli_thread_create_non_default_stack(pthread_t* thread, void* (*routine)(void*), void* arg, const char* name,
                                        unsigned stack_size);

// The queue name "/tarmin/mq/cli/<name>", then "-<tag>" when the tag is neither null nor empty, then `suffix`
// when it is not null. A null `out` is only traced.
void cli_format_msg_q_name(string_c* out, const char* name, const char* tag, const char* suffix);
// "name-tag" when the tag is neither null nor empty, else the name.
void cli_format_comp_tag_name(string_c& out, const char* name, const char* tag);

// The built-in "_cli_exit_cli_command": returns 2, which ends the component's CLI thread.
int cli_exit_cli(_cli_data_t* cdata, void* data);
}

// True when `name` is one of the commands the server hands to its serial thread.
bool cli_is_serialized_command(const char* name);

#endif
