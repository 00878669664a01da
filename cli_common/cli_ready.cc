// The readiness handshake (cli_ready.h): the marker posted behind start-up's requests, the callback that runs
// the held-back interactive commands when the marker arrives, the ready notice, and the end-of-configuration
// request.
#include "cli_common/cli_ready.h"

#include <string.h>
#include <unistd.h>

#include "cli_common/cli_command_context.h"
#include "cli_common/cli_component.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_trace.h"
#include "cli_common/internal/cli_client_wiring.h"
#include "cli_common/internal/cli_request.h"
#include "platform/tsp/tsp.h"

cli_client_wiring_s cli_client_wiring_g = {};

namespace {

// Tells the CLI server that the component is ready.
void send_ready_notice(const component_c& c) {
  cli_request_c req(CLI_COMPONENT_READY_CMD);
  req.set(CLI_COMPONENT_FIELD, c.name()).set(CLI_TAG_FIELD, c.tag());
  req.send_clis(cli_request_c::kNoWait);
}

// Runs the held-back commands in the order they arrived, each as the CLI thread runs a received command, so
// that its output and reply go to its sender. Their transport messages were dropped when they were held back.
void drain_not_ready(component_c& c) {
  const bool is_server = strcmp(c.name(), "clis") == 0;
  command_context_c context;
  while (msg_c* entry = c.take_not_ready()) {
    c.add_trace("Draining interactive queue.");
    if (context.msg().copy_msg(*entry)) {
      context.call_command(is_server ? 1 : 0, 0, 0, nullptr);
    } else {
      cli_trace("dxc: Couldn't copy a held-back command %s", "");
    }
    delete entry;
    context.reset();
    tsp_sched_may_yield();
  }
}

}  // namespace

extern "C" void cli_ready(void) {
  component_c& c = cli_component_g;
  c.add_trace("%s called.", __func__);
  if (strcmp(c.name(), "clis") == 0) {
    c.add_trace("%s Called for CLIS", __func__);
    c.set_ready(1);
    send_ready_notice(c);
    return;
  }
  int rc = cli_marker_callback(CLI_READY_COMPONENT_CB_CMD);
  if (rc != CLI_OK) c.add_trace(" %s Error while calling cli_ready_marker_cb: %d", __func__, rc);
}

extern "C" int cli_marker_callback(const char* command) {
  component_c& c = cli_component_g;
  c.add_trace("%s called", __func__);
  msg_c msg;
  if (!msg.set(CLI_COMMAND_FIELD, command)) return CLI_ERR_FIELD;
  if (c.name()[0] == '\0') {
    c.add_trace("Component name is not initialized. PID:%ld", (long)getpid());
    return CLI_ERR_FIELD;
  }
  if (!msg.set(CLI_COMPONENT_FIELD, c.name()) || !msg.set(CLI_TAG_FIELD, c.tag()) ||
      !msg.set(CLI_EPID_FIELD, (unsigned)getpid())) {
    return CLI_ERR_FIELD;
  }
  return cli_post_to_self(msg);
}

extern "C" int cli_ready_component_cb(_cli_data_t*, void*) {
  component_c& c = cli_component_g;
  c.add_trace("Called %s.", __func__);
  drain_not_ready(c);
  c.set_ready(1);
  if (strncmp(c.name(), "clic", 4) != 0) send_ready_notice(c);
  if (cli_client_wiring_g.vector_free != nullptr) {
    cli_client_wiring_g.vector_free(1);
  } else {
    cli_trace("sta: no restart state to end: the replay is not in this process %s", "");
  }
  return CLI_OK;
}

extern "C" int cli_send_my_cli_done(void) {
  component_c& c = cli_component_g;
  const cli_client_wiring_s& w = cli_client_wiring_g;
  c.add_trace("%s called", __func__);
  if (w.send_my_commands_sdb == nullptr || w.send_specific_commands == nullptr) {
    cli_trace("sta: %s: the replay is not in this process", __func__);
    return CLI_ERR_SERVER;
  }
  if (w.send_my_commands_sdb(CLI_SEND_MY_CLI_DONE_COMMAND, nullptr, nullptr, nullptr, 0) == CLI_OK) return CLI_OK;
  c.add_trace("%s falling back to non-sdb", __func__);
  return w.send_specific_commands(CLI_SEND_MY_CLI_DONE_COMMAND, nullptr, nullptr, 0, 0);
}
