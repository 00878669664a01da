// Replay of stored configuration: how a component gets its configuration lines back into its own callbacks when
// it starts, or when an interface, VRF or VLAN that lines refer to comes into being.
//
// The lines are stored one record per line in the component's shared database (SDB), keyed by owner, mode and
// command (cli_sdb_key.h), and also in the CLI server's configuration database. Two routes bring them back:
//   SDB route     a request posted to the component's own command queue; the CLI thread runs it in the built-in
//                 callback cli_deliver_commands_from_sdb, which walks the component's records in key order and
//                 runs each line through the component's callback of that command, in this process;
//   server route  a request to the CLI server (SAP 297), which then sends each stored line as an ordinary
//                 command message.
// A request operation takes the SDB route when the SDB is open and the post works, the server route otherwise
// (where its row below says so). The inline operations walk the SDB at once on the calling thread.
//
// After a replay the callback runs a completion command of the component's own (component_c::call_command):
// "_cli_done_command" (no arguments), "_cli_non_if_done_command" (with the string "<vrf-name>" when the request
// named a VRF) or "_cli_if_done_command" (with the string "_CLI_INTERFACE_FIELD" = the interface).
//
// Which lines a walk runs: the records from the request's pattern key on, in key order, until the first record
// that is not the component's (or has no fq command). A line is passed over when
//   - it lies in an interface mode and the request is for lines outside interfaces, or the interface manager does
//     not know the interface or reports it not ready (unless ctags option bit 4);
//   - it carries a tag, the component has a tag, and the request is untagged or the tags differ;
//   - a restart replay is under way (cli_unique.h), the request is "_cli_send_my_command", and the line is
//     neither of configuration mode itself ("_CLI_MODE_FIELD" "/exec/configure") nor of an interface (but for
//     an untagged line of a tagged component, which the restart's replay outside interfaces does not walk);
//   - a command-name filter was given and the line's "_CLI_COMMAND_NAME_FIELD" differs.
// A callback that fails does not stop the walk. While a walk delivers, the component's delivering flag is set.
// The ctags options word (cli_init_with_opts): bit value 1 also replays an interface's lines that carry the
// component's own tag, 2 brackets each step of a walk with the scheduler points, 4 does not wait for interfaces.
//
// Messages (fields in this order; text unless marked):
//   request to the component itself (SDB route):
//       _CLI_COMMAND_FIELD (the request), _CLI_REASON_FIELD integer 2, then when given _CLI_COMMAND_NAME_FIELD,
//       _CLI_VRF_NAME_FIELD, and _CLI_VLAN_NAME_FIELD or (bridge domain) _CLI_BDOMAIN_NAME_FIELD
//   request to the server (server route), to SAP 297:
//       _CLI_IS_TRANSIENT_FIELD integer 1, _CLI_COMMAND_FIELD, _CLI_COMPONENT_FIELD, _CLI_TAG_FIELD ("" without
//       a tag), _CLI_EPID_FIELD unsigned (process id), then when given _CLI_COMMAND_NAME_FIELD, then for a name
//       either _CLI_VRF_NAME_FIELD or both _CLI_VLAN_NAME_FIELD and _CLI_BDOMAIN_NAME_FIELD (VLAN flag), then
//       when not 0 _CLI_UNTAGGED_FIELD unsigned
//   interface request (either route):
//       _CLI_COMMAND_FIELD "_cli_send_my_if_command", _CLI_COMPONENT_FIELD, _CLI_TAG_FIELD, _CLI_EPID_FIELD
//       unsigned, _CLI_INTERFACE_FIELD, _CLI_COMMAND_NAME_FIELD ("" for all commands)
//   processed notice "_cli_component_processed_cmd" to "clis" (no wait): _CLI_COMPONENT_FIELD, _CLI_TAG_FIELD
// The two server-only requests "_cli_send_my_debug_command" and "_cli_send_my_debug_filter_command" have the
// server request's form.
//
// Threads: the request operations run on the caller's thread and only send; the built-in callback runs on the
// CLI thread, the inline operations on the caller's thread, and each runs the callbacks there. The traces are
// the component's (component_c::add_trace), but for the "api: ", "dxc: " and "log: " events and the failed post.
#ifndef CLI_COMMON_CLI_REPLAY_H
#define CLI_COMMON_CLI_REPLAY_H

#include <stdint.h>

#include "platform/quix/quix.h"

struct _cli_data_t;

// The completion command of a replay of all lines (the other two are in cli_msg_fields.h).
#define CLI_DONE_COMMAND "_cli_done_command"
// The argument of "_cli_non_if_done_command" that names the VRF.
#define CLI_DONE_VRF_LABEL "<vrf-name>"
// The VLAN name of the server request for the lines of every VLAN.
#define CLI_ALL_VLANS "_all_vlans"

extern "C" {
// ---- request operations: 0 or a negative code ----

// All lines: posted "_cli_send_my_command", then the processed notice; 0. Without the post, the server request.
int cli_send_my_commands(void);
// The lines without a tag of their own: posted "_cli_send_my_untagged_command" and the processed notice; else
// the server request "_cli_send_my_command" with the untagged flag.
int cli_send_my_untagged_commands(void);
// The lines outside interface modes: posted "_cli_send_my_non_if_command"; else the server request.
int cli_send_my_non_if_commands(void);
// The lines of the command `cmd_name` (null: all) outside interfaces, of the VRF `vrf` (null: any mode): posted
// with both filters, else the server request with both.
int cli_send_my_global_vrf_commands(const char* cmd_name, const char* vrf);
// The lines of VLAN configuration `vlan`, or of bridge domain `vlan` when `is_bridge_domain`: the post's result
// (no server route).
int cli_send_my_vlan_commands(int vlan, unsigned int is_bridge_domain);
// The lines outside interfaces, of every VLAN: posted without filters; else the server request for the VLAN
// "_all_vlans" (in both the VLAN and the bridge-domain field).
int cli_send_all_my_vlan_commands(void);
// All lines of the command `cmd_name`: the post's result (no server route).
int cli_send_my_named_commands(const char* cmd_name);
// Server route only: the lines of the command `cmd_name` outside interfaces.
int cli_send_my_named_router_commands(const char* cmd_name);
// Server route only: the component's debug lines, and its debug-filter lines.
int cli_send_my_debug_commands(void);
int cli_send_my_debug_filter_commands(void);
// The lines of the interface `iod`: cli_send_my_named_if_commands(iod, null).
int cli_send_my_if_commands(uint32_t iod);
// The lines of the interface `iod` (of the command `cmd_name`; null: all): the interface request to the
// component itself when its SDB is open, else to the server. 0 at once for iod 0; -23 (CLI_ERR_INVALID_INTERFACE)
// when the interface manager has no name for `iod` (nothing sent); else as cli_send_my_named_if_commands_sap.
int cli_send_my_named_if_commands(uint32_t iod, const char* cmd_name);
// Sends the interface request for `ifname` (and `cmd_name`) to `sap`. 0; -13 (CLI_ERR_FIELD) when the component
// has no name or a field cannot be set; -9 (CLI_ERR_QUEUE) when the queue cannot be opened or the send fails.
int cli_send_my_named_if_commands_sap(const char* ifname, const char* cmd_name, quix_sap_t sap);

// ---- the two routes ----

// Posts the request `request` with the filters given (null: none) to the component's own command queue. 0;
// -500 when the SDB is not open or `request` is null; -13 when a field cannot be set; -10 when the queue cannot
// be opened; else the queue's send result (traced when it fails).
int cli_send_my_commands_sdb(const char* request, const char* cmd_name, const char* vrf, const char* vlan,
                             unsigned int is_bridge_domain);
// Sends the request `request` to the server: `vrf_or_vlan` names a VRF, or with `is_vlan` a VLAN (and bridge
// domain). -13 when the component has no name or a field cannot be set (each traced); -9 when the queue cannot
// be opened; else the queue's send result. A null `request` gives -500.
int cli_send_specific_commands(const char* request, const char* cmd_name, const char* vrf_or_vlan,
                               unsigned int untagged, unsigned int is_vlan);

// The built-in callback of the five replay requests of the SDB route ("_cli_send_my_command",
// "_cli_send_my_non_if_command", "_cli_send_my_if_command", "_cli_send_my_untagged_command",
// "_cli_send_my_cli_done_command"): waits until the SDB is populated, replays the lines the request asks for
// and runs the completion command. 0; when the SDB cannot be walked, the result of the server route it falls
// back to (without the request's command-name, VRF and VLAN filters; the interface request keeps its
// command-name filter).
int cli_deliver_commands_from_sdb(_cli_data_t* cdata, void* ctx);

// ---- inline operations: walk the SDB at once, on the calling thread ----
// Each waits until the SDB is populated and replays every line of the mode, any tag, with the filter given
// (null: all). 0; -500 when the SDB cannot be walked (or the interface of `iod` has no name).

// The lines of the interface `iod`.
int cli_send_my_if_commands_inline(uint32_t iod, const char* cmd_name);
// The lines of the VRF `vrf`.
int cli_send_my_global_vrf_commands_inline(const char* vrf, const char* cmd_name);
// The lines of the site VLAN `vlan`.
int cli_send_my_site_vlan_commands_inline(int vlan);
}

#endif
