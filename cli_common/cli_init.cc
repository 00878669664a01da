// Initialisation and registration, and the wiring of the layers: the top of the library.
//
// The lower layers reach the upper ones only through the tables of cli_common/internal/*_wiring.h, which
// cli_wire_layers fills here, explicitly, before anything can call through them (never from a static
// initialiser, which a link of the static library may leave out).
#include "cli_common/cli_init.h"

#include <stdarg.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "cli_common/cli_args.h"
#include "cli_common/cli_cfg_db.h"
#include "cli_common/cli_command_context.h"
#include "cli_common/cli_debug_cmds.h"
#include "cli_common/cli_dynamic.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_msg_que.h"
#include "cli_common/cli_ready.h"
#include "cli_common/cli_replay.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_send.h"
#include "cli_common/cli_trace.h"
#include "cli_common/cli_unique.h"
#include "cli_common/internal/cli_batch.h"
#include "cli_common/internal/cli_client_wiring.h"
#include "cli_common/internal/cli_queue_wiring.h"
#include "cli_common/internal/cli_runtime_wiring.h"
#include "platform/hevel/msglog.h"
#include "platform/sdb/sdb.h"
#include "platform/sysmgr/syserr.h"

extern "C" {
// Stays 0 until cli_internal_init reaches sdb_open, so a process whose name begins with "clis" or
// "clic" leaves it at 0. The open is tried once per process, so the value is not refreshed by
// later init calls.
int g_rcode = 0;
}

namespace {

const int kInvalidArg = CLI_ERR_INVALID_ARG;
// How the component opens its shared database: for reading, as the CLI's client.
const int kSdbOpenFlags = SDB_OPEN_READ;
const int kSdbClientId = 261;

// Set once cli_internal_init has done its work.
uint32_t g_init_done = 0;

// Compares only as many bytes as the prefix has: "clish" matches "clis", while the shorter "cli"
// does not, because its terminator differs from the "s". Neither pointer may be null.
bool has_prefix(const char* name, const char* prefix) { return strncmp(name, prefix, strlen(prefix)) == 0; }

// The runtime removes a stored line through a call that answers; the client's removal reports by traces only.
int del_command_line(_cli_data_t* cdata, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  cli_vdel_command_line(cdata, fmt, ap);
  va_end(ap);
  return 0;
}

// Callback behind cli_register_debug_boolean. `flag` is the pointer given at registration and is
// written without a check, because a null one is refused there.
int debug_boolean_command(_cli_data_t* cdata, void* flag) {
  *static_cast<int*>(flag) = cli_is_debug(cdata);
  return 0;
}

}  // namespace

// Entries guarded by a null test keep a function that was installed earlier, so a caller can put
// its own in place before the first call. The unguarded ones (run_batch, debug_cli, drain_memory)
// are overwritten on every call. The tables are written without a lock.
void cli_wire_layers() {
  cli_queue_wiring_g.run_batch = cli_run_batch;
  if (cli_queue_wiring_g.send_clis_command == nullptr) cli_queue_wiring_g.send_clis_command = cli_send_clis_command;
  cli_runtime_wiring_s& runtime = cli_runtime_wiring_g;
  if (runtime.ready_component_cb == nullptr) runtime.ready_component_cb = cli_ready_component_cb;
  if (runtime.add_comp_tag_data == nullptr) runtime.add_comp_tag_data = cli_add_comp_tag_data;
  if (runtime.del_comp_tag_data == nullptr) runtime.del_comp_tag_data = cli_del_comp_tag_data;
  if (runtime.deregister_exit_cmd == nullptr) runtime.deregister_exit_cmd = cli_deregister_exit_cmd;
  if (runtime.del_command_line == nullptr) runtime.del_command_line = del_command_line;
  runtime.debug_cli = cli_global_debug_cli;
  runtime.drain_memory = cli_global_drain_memory;
  if (runtime.deliver_commands_from_sdb == nullptr) runtime.deliver_commands_from_sdb = cli_deliver_commands_from_sdb;
  cli_client_wiring_s& client = cli_client_wiring_g;
  if (client.send_my_commands_sdb == nullptr) client.send_my_commands_sdb = cli_send_my_commands_sdb;
  if (client.send_specific_commands == nullptr) client.send_specific_commands = cli_send_specific_commands;
  if (client.vector_free == nullptr) client.vector_free = cli_vector_free;
}

extern "C" {

int cli_init(const char* name, const char* tag, void* tag_data) { return cli_init_with_opts(name, tag, tag_data, 0); }

int cli_init_with_opts(const char* name, const char* tag, void* tag_data, unsigned options) {
  if (name == nullptr) {
    cli_trace("api: Invalid name in cli_init %s", "(null)");
    return kInvalidArg;
  }
  return cli_internal_init(name, tag, tag_data, QUIX_SAP_ANY, options);
}

int cli_internal_init(const char* name, const char* tag, void* tag_data, quix_sap_t sap, unsigned options) {
  if (name == nullptr) {
    cli_trace("api: Invalid name in cli_init %s", "(null)");
    return kInvalidArg;
  }
  // Comes before the thread is started, since code running there may call through the tables, and
  // before the early return, so a repeated init still fills entries that are null.
  cli_wire_layers();
  if (g_init_done) return 0;
  component_c& component = cli_component_g;
  // Name, source SAP and options are stored before cli_start_thread, so the new thread finds the
  // component already set up.
  component.set_name(name, tag, tag_data);
  component.command_queue().set_source_sap(sap);
  component.set_ctags_options(options);
  // The two name tests combine like this: "clicx" gets neither thread nor database, "clisx" gets
  // the thread and the tag announcement but no database, and "foo" gets all of them.
  if (!has_prefix(name, "clic")) {
    cli_start_thread();
    const cli_runtime_wiring_s& w = cli_runtime_wiring_g;
    if (w.add_comp_tag_data != nullptr) {
      // A null tag is sent as "", although set_name above received it as passed.
      w.add_comp_tag_data(name, tag != nullptr ? tag : "", (int)(intptr_t)tag_data, options);
    }
  }
  // Set before the database is opened, so a failed open still counts as initialised: the next init
  // call returns 0 without trying again, and cli_exit_thread still sends its exit request.
  g_init_done = 1;
  if (has_prefix(name, "clis") || has_prefix(name, "clic")) return 0;
  const char* uri = component.config_uri();
  g_rcode = sdb_open(uri != nullptr ? uri : "", kSdbOpenFlags, kSdbClientId, 0, 0);
  if (g_rcode != 0) {
    omak_syslog(2, "Couldn't open SDB %d(%s)", g_rcode, syserr2str(g_rcode));
    component.set_sdb_open(0);
    return CLI_ERR_GENERAL;
  }
  component.set_sdb_open(1);
  return 0;
}

int cli_start_thread(void) {
  // Wired here as well, because a process may start the thread without going through
  // cli_internal_init.
  cli_wire_layers();
  return cli_component_g.spawn_thread();
}

int cli_register_cmd(const char* name, cli_callback_t callback, void* data) {
  return cli_component_g.add_command(name, callback, data);
}

int cli_register_debug_boolean(const char* name, int* flag) {
  if (flag == nullptr) return kInvalidArg;
  // The pointer itself becomes the callback data, so the int must stay valid for as long as the
  // command can run.
  return cli_component_g.add_command(name, debug_boolean_command, flag);
}

int cli_register_pre_hook(cli_callback_t callback, void* data) {
  cli_component_g.set_pre_hook(callback, data);
  return 1;
}

int cli_register_post_hook(cli_callback_t callback, void* data) {
  cli_component_g.set_post_hook(callback, data);
  return 1;
}

int cli_register_cmd_hook(const char* name) { return cli_component_g.enable_cmd_hook(name); }

void cli_exit_thread(void) {
  // The flag goes up before the request is sent, so it is already set when the thread wakes.
  // Before initialisation only the flag changes.
  cli_component_g.set_exiting(1);
  if (g_init_done) cli_component_g.send_exit_to_self();
}

void cli_detach(void) { cli_component_g.detach(); }

void cli_set_trace_buffer(unsigned uuid, int record_word, int subtype) {
  cli_component_g.set_trace_buffer(uuid, record_word, subtype);
}

// A relaxed atomic store lets other threads read the word while it changes without seeing a torn
// value, but it orders no other memory access.
void cli_set_debug(unsigned value) { __atomic_store_n(&cli_debug_g, value, __ATOMIC_RELAXED); }

void cli_get_thread(unsigned long* out) { cli_component_g.get_thread(out); }

}  // extern "C"
