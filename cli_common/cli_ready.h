// The readiness handshake: a component that starts must not run the interactive commands the CLI thread holds
// back (those that carry CLI_PROXY_MARKER_FIELD) before it has taken back its configuration, and the CLI
// server must learn when the component is ready.
//
// The component calls cli_ready when its own start-up is done. The library then posts a marker command
// ("_cli_ready_component_cb_cmd") at the end of the component's own command queue, behind every request that
// start-up posted (the replay of its configuration, say). When the CLI thread reaches the marker every earlier
// message has been handled: the held-back commands run, in the order they arrived, the component is marked
// ready and the server is told. The ordering rests on the component's queue delivering messages in the order
// they were posted.
//
// Messages (fields in this order; text unless marked):
//
//     marker, to the component's own command SAP (sent as it is, without reason):
//         _CLI_COMMAND_FIELD (the marker's command), _CLI_COMPONENT_FIELD, _CLI_TAG_FIELD ("" without a tag),
//         _CLI_EPID_FIELD unsigned (process id)
//     "_cli_component_ready_cmd", to "clis" (then the command name and reason of every request; no wait):
//         _CLI_COMPONENT_FIELD, _CLI_TAG_FIELD
//
// A component whose name begins with "clic" (the shell) never sends the ready notice; the server ("clis")
// itself becomes ready at once in cli_ready, without a marker, and sends the notice to itself.
//
// Threads: cli_ready, cli_marker_callback and cli_send_my_cli_done run on the caller's thread and only post
// messages; cli_ready_component_cb runs on the CLI thread, the only thread that fills the held-back list, so
// that list needs no lock.
#ifndef CLI_COMMON_CLI_READY_H
#define CLI_COMMON_CLI_READY_H

struct _cli_data_t;

extern "C" {
// Declares the component's start-up done (see the file comment). A marker that cannot be posted is only
// traced: the component then stays not ready and keeps holding interactive commands back.
void cli_ready(void);
// Posts a marker message carrying the command `command` to the component's own queue. 0; -13 (CLI_ERR_FIELD)
// when the component has no name yet or a field cannot be set (nothing posted); -9 (CLI_ERR_QUEUE) when the
// queue cannot be opened or the send fails.
int cli_marker_callback(const char* command);
// The built-in callback of "_cli_ready_component_cb_cmd", run by the CLI thread when the marker arrives: runs
// the held-back commands in arrival order (each answered to its sender), marks the component ready, sends the
// ready notice (not in "clic..."), and ends the replay's restart state. Returns 0.
int cli_ready_component_cb(_cli_data_t* cdata, void* ctx);
// Asks for the end-of-configuration notice, which the replay turns into the component's "_cli_done_command":
// posted to the component itself (0 when that worked), else sent to the server (the result of that request).
// -5 (CLI_ERR_SERVER) when the replay is not in this process.
int cli_send_my_cli_done(void);
}

#endif
