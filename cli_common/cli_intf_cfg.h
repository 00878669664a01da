// Interface configuration in bulk: one command line added to or removed from many interfaces at once, the
// configuration of an interface that has gone forgotten, a command tested under an interface, an interface's
// change of state told to the CLI server. Interfaces are named by their text name or by their 32-bit index
// (platform/im/if_index.h), whose name the interface manager gives (im_get_if_name).
//
// The requests, as the server receives them (fields in this order, then the command name and reason of every
// request, and the sender SAP of those that wait; text unless marked):
//
//     "_cli_db_exists_command"           _CLI_FQ_COMMAND_FIELD, _CLI_INTERFACE_FIELD; waits: answer
//                                        _CLI_COMMAND_EXISTS_FIELD integer
//     "_cli_db_purge_interface_command"  _CLI_INTERFACE_FIELD; waits
//     "_cli_add_command_line_ifindex"    _CLI_COMMAND_LINE_FIELD, _CLI_IFINDEX_ARRAY_FIELD
//                                        (TLV_TYPE_IFINDEX_ARRAY: count 32-bit indexes, host order)
//     "_cli_del_command_line_ifindex"    the same fields
//     "_cli_update_interface_command"    _CLI_INTERFACE_STATE_FIELD integer, _CLI_INTERFACE_FIELD
//
// All calls run on the caller's thread; the two that wait block it until the server answers.
#ifndef CLI_COMMON_CLI_INTF_CFG_H
#define CLI_COMMON_CLI_INTF_CFG_H

extern "C" {
// The server's answer whether `fq_cmd` exists under the interface `iod`; 0 when the answer is missing, the
// interface manager does not know `iod` (nothing is sent), or the request fails.
int cli_exists_if_command_name(unsigned int iod, const char* fq_cmd);
// Asks the server to forget what is configured under `ifname`: 1 when it answered 0, else 0 (also for a null
// name, which sends nothing).
int cli_purge_interface_config(const char* ifname);
// Adds / removes `command_line` under each of the `count` interfaces of `ifindexes`: 1 when sent, 0 otherwise
// (a null array sends nothing).
int cli_add_commands_all_if(const unsigned int* ifindexes, unsigned int count, const char* command_line);
int cli_del_commands_all_if(const unsigned int* ifindexes, unsigned int count, const char* command_line);
// Tells the server that `ifname` changed to `state`. Nothing for a null name.
void cli_update_interface(const char* ifname, int state);
}

#endif
