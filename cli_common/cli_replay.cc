// Replay of stored configuration: the request operations of both routes, the built-in callback that replays a
// posted request from the shared database, and the inline replays. The walks themselves are in
// cli_replay_walk.cc.
#include "cli_common/cli_replay.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "cli_common/cli_args.h"
#include "cli_common/cli_cfg_db.h"
#include "cli_common/cli_component.h"
#include "cli_common/cli_msg.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_msg_que.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_sdb_key.h"
#include "cli_common/cli_send.h"
#include "cli_common/cli_string.h"
#include "cli_common/cli_tlv.h"
#include "cli_common/cli_trace.h"
#include "cli_common/internal/cli_replay_walk.h"
#include "platform/im/im.h"
#include "platform/tsp/tsp.h"

namespace {

// The reason code of a request the library posts to itself.
const int kReason = 2;
// ctags option bit: also replay an interface's lines that carry the component's own tag.
const unsigned kOwnTagInterfaceLines = 1;

// ---- sending ----

// Sends `msg` without flags to `sap` from a queue of this call. 0; CLI_ERR_QUEUE_OPEN when the queue cannot be
// opened; else the queue's send result.
int post(quix_sap_t sap, msg_c& msg) {
  msg_que_c queue;
  queue.set_destination_sap(sap);
  if (!queue.open(1, 0, nullptr)) return CLI_ERR_QUEUE_OPEN;
  return queue.send(&msg, 0);
}

// False, after the event, for a component that has no name yet.
bool named_component(component_c& c) {
  if (c.name()[0] != '\0') return true;
  fixed_string_c pid;
  pid.format("Component pid is %ld\n", (long)getpid());
  cli_trace("api: Cli component name is not initialized.  %s", pid.c_str());
  return false;
}

// Sets one field of a request; false, after the event "dxc: Couldn't set <what> field", when it cannot be.
template <typename V>
bool put(msg_c& msg, const char* label, V value, const char* what) {
  if (msg.set(label, value)) return true;
  cli_trace("dxc: Couldn't set %s field %s", what, "cli_send_specific_commands");
  return false;
}

// Sets "_CLI_COMPONENT_FIELD", "_CLI_TAG_FIELD" and "_CLI_EPID_FIELD" of the component.
bool put_owner(msg_c& msg, component_c& c) {
  return put(msg, CLI_COMPONENT_FIELD, c.name(), "CLI_COMPONENT_FIELD") &&
         put(msg, CLI_TAG_FIELD, c.tag(), "CLI_TAG_FIELD") &&
         put(msg, CLI_EPID_FIELD, (unsigned)getpid(), "CLI_EPID_FIELD");
}

// ---- replaying a posted request ----

// The pattern of this component's records: its identifier and `tag`, every other field empty.
cli_sdb_key_c pattern_of(const char* tag) { return cli_sdb_key_c((int)cli_component_g.uuid(), tag); }

// The text `label` of the running command, or null.
const char* text_arg(_cli_data_t* cdata, const char* label) {
  const char* text = nullptr;
  return cli_get_string(cdata, label, &text) ? text : nullptr;
}

// Runs the completion command `name` with `args` on the component's own table.
void run_completion(const char* name, const tlv_ptrs_c& args) { cli_component_g.call_command(name, args); }

void run_completion(const char* name) {
  tlv_ptrs_c none;
  run_completion(name, none);
}

// A walk of the request `request` (the restart rule's) with the filters given.
cli_replay_walk_s walk_of(unsigned non_if_only, const char* filter, unsigned untagged, const char* request) {
  cli_replay_walk_s walk = {non_if_only, filter, untagged, request};
  return walk;
}

// "_cli_send_my_command" and "_cli_send_my_untagged_command": every line of the component, any tag (of the command
// named in the request, when one is; without the lines of a tag of their own when untagged), then
// "_cli_done_command". The server route that stands in for both is "_cli_send_my_command".
int deliver_every_line(component_c& c, const char* filter, unsigned untagged, const char* request) {
  if (cli_sdb_deliver_commands(pattern_of(""), walk_of(0, filter, untagged, request)) != CLI_OK) {
    c.add_trace("%s falling back to non-sdb", __func__);
    c.set_delivering(0);
    return cli_send_specific_commands(CLI_SEND_MY_COMMAND, nullptr, nullptr, untagged, 0);
  }
  run_completion(CLI_DONE_COMMAND);
  return CLI_OK;
}

// "_cli_send_my_non_if_command": the lines outside interface modes, of the VRF, VLAN configuration or bridge
// domain the request names (the last of them), of the command it names.
int deliver_non_if(_cli_data_t* cdata, component_c& c) {
  cli_sdb_key_c pattern = pattern_of(c.tag());
  const char* vrf = text_arg(cdata, CLI_VRF_NAME_FIELD);
  const char* vlan = text_arg(cdata, CLI_VLAN_NAME_FIELD);
  const char* bdomain = text_arg(cdata, CLI_BDOMAIN_NAME_FIELD);
  if (vrf != nullptr) pattern.set_vrf_mode(vrf);
  if (vlan != nullptr) pattern.set_vlan_config_mode(vlan);
  if (bdomain != nullptr) pattern.set_bridge_domain_mode(bdomain);
  const char* filter = text_arg(cdata, CLI_COMMAND_NAME_FIELD);
  c.add_trace("%s deliver cmds with cmd_name:'%s' cmd:'%s'", __func__, filter != nullptr ? filter : "",
              CLI_SEND_MY_NON_IF_COMMAND);
  if (cli_sdb_deliver_commands(pattern, walk_of(1, filter, 0, nullptr)) != CLI_OK) {
    c.add_trace("%s falling back to non-sdb (non-if)", __func__);
    c.set_delivering(0);
    return cli_send_specific_commands(CLI_SEND_MY_NON_IF_COMMAND, nullptr, nullptr, 0, 0);
  }
  tlv_ptrs_c args;
  if (vrf != nullptr) args.add_string(CLI_DONE_VRF_LABEL, vrf);
  run_completion(CLI_NON_IF_DONE_COMMAND, args);
  return CLI_OK;
}

// "_cli_send_my_if_command": the lines of one interface (of the command named, unless the name is empty).
int deliver_interface(_cli_data_t* cdata, component_c& c) {
  const char* ifname = text_arg(cdata, CLI_INTERFACE_FIELD);
  if (ifname == nullptr) {
    cli_trace("dxc: Missing CLI_INTERFACE_FIELD %s", __func__);
    c.set_delivering(0);
    return CLI_ERR_INVALID_ARG;
  }
  c.add_trace("%s PROCESSING CLI_SEND_IF_CMD for %s", __func__, ifname);
  const char* filter = text_arg(cdata, CLI_COMMAND_NAME_FIELD);
  if (filter != nullptr && filter[0] == '\0') filter = nullptr;
  // The lines under the component's own tag lie apart from the untagged ones in the key order; without a tag
  // the second walk below meets them all, and walking them twice would run them twice.
  const bool own_walked = (c.ctags_options() & kOwnTagInterfaceLines) != 0 && c.tag()[0] != '\0';
  if (own_walked) {
    cli_sdb_key_c own = pattern_of(c.tag());
    own.set_if_mode(ifname);
    cli_sdb_deliver_commands(own, walk_of(0, filter, 0, nullptr));
  }
  // The empty pattern tag matches every tag, so that walk goes on into the own tag's lines of the interface
  // when nothing lies between them and the untagged ones. When the first walk ran those already, this one
  // passes over every tagged line (a foreign tag's it passes over anyway).
  cli_sdb_key_c any = pattern_of("");
  any.set_if_mode(ifname);
  if (cli_sdb_deliver_commands(any, walk_of(0, filter, own_walked ? 1 : 0, nullptr)) != CLI_OK) {
    c.add_trace("%s falling back to non-sdb (if)", __func__);
    c.set_delivering(0);
    return cli_send_my_named_if_commands_sap(ifname, filter, CLI_SERVER_SAP);
  }
  c.add_trace("%s Sending CLI_IF_DONE_CMD for %s", __func__, ifname);
  tlv_ptrs_c args;
  args.add_string(CLI_INTERFACE_FIELD, ifname);
  run_completion(CLI_IF_DONE_COMMAND, args);
  return CLI_OK;
}

}  // namespace

int cli_post_replay(const char* request, const char* func, bool notice, const char* fallback, const char* vlan,
                    unsigned untagged) {
  if (cli_send_my_commands_sdb(request, nullptr, nullptr, nullptr, 0) == CLI_OK) {
    if (notice) cli_send_processed_notice();
    return CLI_OK;
  }
  cli_component_g.add_trace("%s falling back to non-sdb", func);
  return cli_send_specific_commands(fallback, nullptr, vlan, untagged, vlan != nullptr ? 1 : 0);
}

int cli_send_processed_notice() {
  component_c& c = cli_component_g;
  msg_c msg;
  if (!msg.set(CLI_COMPONENT_FIELD, c.name()) || !msg.set(CLI_TAG_FIELD, c.tag())) return CLI_ERR_FIELD;
  return cli_send_command("clis", CLI_COMPONENT_PROCESSED_CMD, kReason, msg, 0, nullptr);
}

extern "C" {

// ---- the two routes ----

int cli_send_my_commands_sdb(const char* request, const char* cmd_name, const char* vrf, const char* vlan,
                             unsigned int is_bridge_domain) {
  component_c& c = cli_component_g;
  if (!c.sdb_open() || request == nullptr) return CLI_ERR_GENERAL;
  msg_c msg;
  const bool complete = msg.set(CLI_COMMAND_FIELD, request) && msg.set(CLI_REASON_FIELD, kReason) &&
                        (cmd_name == nullptr || msg.set(CLI_COMMAND_NAME_FIELD, cmd_name)) &&
                        (vrf == nullptr || msg.set(CLI_VRF_NAME_FIELD, vrf)) &&
                        (vlan == nullptr ||
                         msg.set(is_bridge_domain ? CLI_BDOMAIN_NAME_FIELD : CLI_VLAN_NAME_FIELD, vlan));
  if (!complete) return CLI_ERR_FIELD;
  const int rc = post(c.command_sap(), msg);
  if (rc != CLI_OK && rc != CLI_ERR_QUEUE_OPEN) {
    CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "nvdb", "send_que.send failed %x\n", (unsigned)rc);
  }
  return rc;
}

int cli_send_specific_commands(const char* request, const char* cmd_name, const char* vrf_or_vlan,
                               unsigned int untagged, unsigned int is_vlan) {
  component_c& c = cli_component_g;
  if (request == nullptr) return CLI_ERR_GENERAL;
  if (!named_component(c)) return CLI_ERR_FIELD;
  msg_c msg;
  bool complete = msg.set(CLI_IS_TRANSIENT_FIELD, 1) && put(msg, CLI_COMMAND_FIELD, request, "CLI_COMMAND_FIELD") &&
                  put_owner(msg, c);
  if (complete && cmd_name != nullptr) complete = put(msg, CLI_COMMAND_NAME_FIELD, cmd_name, "Command");
  if (complete && vrf_or_vlan != nullptr) {
    complete = is_vlan ? put(msg, CLI_VLAN_NAME_FIELD, vrf_or_vlan, "VLAN Name") &&
                             put(msg, CLI_BDOMAIN_NAME_FIELD, vrf_or_vlan, "Bridge-domain Name")
                       : put(msg, CLI_VRF_NAME_FIELD, vrf_or_vlan, "VRF Name");
  }
  if (complete && untagged != 0) complete = put(msg, CLI_UNTAGGED_FIELD, untagged, "Untagged");
  if (!complete) return CLI_ERR_FIELD;
  msg_que_c queue;
  queue.set_destination_sap(CLI_SERVER_SAP);
  if (!queue.open(1, 0, nullptr)) {
    cli_trace("log: Couldn't open msg que %s", "clis");
    return CLI_ERR_QUEUE;
  }
  return queue.send(&msg, 0);
}

int cli_send_my_named_if_commands_sap(const char* ifname, const char* cmd_name, quix_sap_t sap) {
  component_c& c = cli_component_g;
  c.add_trace("%s called", __func__);
  if (!named_component(c)) return CLI_ERR_FIELD;
  msg_c msg;
  const bool complete = msg.set(CLI_COMMAND_FIELD, CLI_SEND_MY_IF_COMMAND) && msg.set(CLI_COMPONENT_FIELD, c.name()) &&
                        msg.set(CLI_TAG_FIELD, c.tag()) && msg.set(CLI_EPID_FIELD, (unsigned)getpid()) &&
                        msg.set(CLI_INTERFACE_FIELD, ifname) &&
                        msg.set(CLI_COMMAND_NAME_FIELD, cmd_name != nullptr ? cmd_name : "");
  if (!complete) return CLI_ERR_FIELD;
  return post(sap, msg) == CLI_OK ? CLI_OK : CLI_ERR_QUEUE;
}

// ---- request operations ----

int cli_send_my_commands(void) {
  cli_component_g.add_trace("%s called", __func__);
  tsp_sched_may_yield();
  return cli_post_replay(CLI_SEND_MY_COMMAND, __func__, true, CLI_SEND_MY_COMMAND, nullptr, 0);
}

int cli_send_my_untagged_commands(void) {
  cli_component_g.add_trace("%s called", __func__);
  tsp_sched_may_yield();
  return cli_post_replay(CLI_SEND_MY_UNTAGGED_COMMAND, __func__, true, CLI_SEND_MY_COMMAND, nullptr, 1);
}

int cli_send_my_non_if_commands(void) {
  cli_component_g.add_trace("%s called", __func__);
  return cli_post_replay(CLI_SEND_MY_NON_IF_COMMAND, __func__, false, CLI_SEND_MY_NON_IF_COMMAND, nullptr, 0);
}

int cli_send_my_global_vrf_commands(const char* cmd_name, const char* vrf) {
  cli_component_g.add_trace("%s called for cmd '%s' under VRF '%s'", __func__, cmd_name != nullptr ? cmd_name : "",
                            vrf != nullptr ? vrf : "");
  if (cli_send_my_commands_sdb(CLI_SEND_MY_NON_IF_COMMAND, cmd_name, vrf, nullptr, 0) == CLI_OK) return CLI_OK;
  return cli_send_specific_commands(CLI_SEND_MY_NON_IF_COMMAND, cmd_name, vrf, 0, 0);
}

int cli_send_my_vlan_commands(int vlan, unsigned int is_bridge_domain) {
  cli_component_g.add_trace("%s called for vlan %d", __func__, vlan);
  char name[16];
  snprintf(name, sizeof name, "%d", vlan);
  return cli_send_my_commands_sdb(CLI_SEND_MY_NON_IF_COMMAND, nullptr, nullptr, name, is_bridge_domain);
}

int cli_send_all_my_vlan_commands(void) {
  cli_component_g.add_trace("%s called", __func__);
  return cli_post_replay(CLI_SEND_MY_NON_IF_COMMAND, __func__, false, CLI_SEND_MY_NON_IF_COMMAND, CLI_ALL_VLANS, 0);
}

int cli_send_my_named_commands(const char* cmd_name) {
  cli_component_g.add_trace("%s called for command: %s", __func__, cmd_name != nullptr ? cmd_name : "(null)");
  return cli_send_my_commands_sdb(CLI_SEND_MY_COMMAND, cmd_name, nullptr, nullptr, 0);
}

int cli_send_my_named_router_commands(const char* cmd_name) {
  cli_component_g.add_trace("%s called for command %s", __func__, cmd_name != nullptr ? cmd_name : "(null)");
  return cli_send_specific_commands(CLI_SEND_MY_NON_IF_COMMAND, cmd_name, nullptr, 0, 0);
}

int cli_send_my_debug_commands(void) {
  cli_component_g.add_trace("%s called", __func__);
  return cli_send_specific_commands(CLI_SEND_MY_DEBUG_COMMAND, nullptr, nullptr, 0, 0);
}

int cli_send_my_debug_filter_commands(void) {
  cli_component_g.add_trace("%s called", __func__);
  return cli_send_specific_commands(CLI_SEND_MY_DEBUG_FILTER_COMMAND, nullptr, nullptr, 0, 0);
}

int cli_send_my_if_commands(uint32_t iod) { return cli_send_my_named_if_commands(iod, nullptr); }

int cli_send_my_named_if_commands(uint32_t iod, const char* cmd_name) {
  if (iod == 0) return CLI_OK;
  component_c& c = cli_component_g;
  const char* found = im_get_if_name(iod);
  fixed_string_c ifname(found);
  c.add_trace("%s called, %s", __func__, found != nullptr ? ifname.c_str() : "(null)");
  if (found == nullptr) return CLI_ERR_INVALID_INTERFACE;
  return cli_send_my_named_if_commands_sap(ifname.c_str(), cmd_name, c.sdb_open() ? c.command_sap() : CLI_SERVER_SAP);
}

// ---- the built-in callback ----

int cli_deliver_commands_from_sdb(_cli_data_t* cdata, void*) {
  component_c& c = cli_component_g;
  cli_sdb_wait_populated();
  const char* request = text_arg(cdata, CLI_COMMAND_FIELD);
  c.set_delivering(1);
  int rc = CLI_OK;
  if (request == nullptr) {
    // Not a replay request: nothing to deliver.
  } else if (strcmp(request, CLI_SEND_MY_COMMAND) == 0) {
    rc = deliver_every_line(c, text_arg(cdata, CLI_COMMAND_NAME_FIELD), 0, CLI_SEND_MY_COMMAND);
  } else if (strcmp(request, CLI_SEND_MY_NON_IF_COMMAND) == 0) {
    rc = deliver_non_if(cdata, c);
  } else if (strcmp(request, CLI_SEND_MY_IF_COMMAND) == 0) {
    rc = deliver_interface(cdata, c);
  } else if (strcmp(request, CLI_SEND_MY_UNTAGGED_COMMAND) == 0) {
    rc = deliver_every_line(c, nullptr, 1, nullptr);
  } else if (strcmp(request, CLI_SEND_MY_CLI_DONE_COMMAND) == 0) {
    run_completion(CLI_DONE_COMMAND);
  }
  c.set_delivering(0);
  return rc;
}

// ---- inline operations ----

int cli_send_my_if_commands_inline(uint32_t iod, const char* cmd_name) {
  component_c& c = cli_component_g;
  const char* found = im_get_if_name(iod);
  fixed_string_c ifname(found);
  c.add_trace("Trying to send inline if commands for %s", found != nullptr ? ifname.c_str() : "(null)");
  if (found == nullptr) {
    c.add_trace("Couldnt find the interface for iod %d while reading inline if commands", (int)iod);
    return CLI_ERR_GENERAL;
  }
  cli_sdb_wait_populated();
  cli_sdb_key_c pattern = pattern_of("");
  pattern.set_if_mode(ifname.c_str());
  return cli_sdb_deliver_commands(pattern, walk_of(0, cmd_name, 0, nullptr));
}

int cli_send_my_global_vrf_commands_inline(const char* vrf, const char* cmd_name) {
  component_c& c = cli_component_g;
  c.add_trace("Trying to send inline vrf commands for %s", vrf != nullptr ? vrf : "(null)");
  cli_sdb_wait_populated();
  cli_sdb_key_c pattern = pattern_of("");
  pattern.set_vrf_mode(vrf);
  return cli_sdb_deliver_commands(pattern, walk_of(0, cmd_name, 0, nullptr));
}

int cli_send_my_site_vlan_commands_inline(int vlan) {
  component_c& c = cli_component_g;
  c.add_trace("%s called for vlan_id:%d", __func__, vlan);
  char name[16];
  snprintf(name, sizeof name, "%d", vlan);
  cli_sdb_wait_populated();
  cli_sdb_key_c pattern = pattern_of("");
  pattern.set_yarv_site_vlan_mode(name);
  return cli_sdb_deliver_commands(pattern, walk_of(0, nullptr, 0, nullptr));
}

}  // extern "C"
