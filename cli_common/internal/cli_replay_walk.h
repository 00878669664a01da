// The two walks over a component's stored configuration in the shared database, and the restart state they
// consult. The replay requests (cli_replay.cc) and the restart replay (cli_unique.cc) run them.
//
// A stored line is one SDB record: its key a cli_sdb_key_c byte form (owner, mode, command), its data a TLV list
// holding "_CLI_ARGS_FIELD" (TLV_TYPE_DATA: the byte form of the command's argument list, with the strings
// "_CLI_FQ_COMMAND_FIELD", "_CLI_COMMAND_NAME_FIELD" and "_CLI_MODE_FIELD") and the integer "_CLI_CID_FIELD".
// Each line that a walk runs is handed to the component's own callback of its command name with its whole
// argument list (component_c::call_command), on the thread that runs the walk.
#ifndef CLI_COMMON_INTERNAL_CLI_REPLAY_WALK_H
#define CLI_COMMON_INTERNAL_CLI_REPLAY_WALK_H

#include "cli_common/cli_sdb_key.h"
#include "cli_common/cli_tlv.h"

// What a record walk replays, beside the pattern key it starts at.
struct cli_replay_walk_s {
  // Lines of interface modes are passed over.
  unsigned non_if_only;
  // Only lines of this command name run (null: all).
  const char* filter;
  // Lines with a tag of their own are passed over in a tagged component, its own tag's too.
  unsigned untagged;
  // The request that asked for the walk ("_cli_send_my_command" has the restart rule); null for none.
  const char* request;
};

// The record walk: waits until the SDB is populated, then walks the component's records in key order from
// `pattern` until a record the pattern does not match (or one without fq command), running each line that no
// skip rule passes over. The iterator is started again at each record's own key before the next one is read,
// so that records the callbacks write cannot make it skip or repeat a record. It yields the processor every 11
// records and after every fifth failing callback; with ctags option bit 2 every step to the next record is
// bracketed by tsp_before_yield / tsp_after_yield. 0; -500 (CLI_ERR_GENERAL) when the iterator cannot be
// started at the pattern.
int cli_sdb_deliver_commands(const cli_sdb_key_c& pattern, const cli_replay_walk_s& walk);

// The named-command walk: from `pattern` on, until a record the pattern does not match, runs every record
// whose key's command name is `name` through the callback `name`. 0; -500 when the iterator cannot be started.
int cli_sdb_deliver_command_name(const char* name, const cli_sdb_key_c& pattern);

// The argument list of a stored line, from its data: `args` is emptied, then the value of the first TLV_TYPE_DATA
// item "_CLI_ARGS_FIELD" of the data's TLV list is decoded into it, as tlv_ptrs_c::deserialize and get would
// find that item, but without making the data list's items. 1 when the data held such an item and its value
// decoded; 0 otherwise (`args` then holds what a failed decode kept, or nothing).
int cli_replay_record_args(const char* data, int length, tlv_ptrs_c& args);

// ---- requests (cli_replay.cc) ----

// Posts the replay request `request` (without filters) to the component itself and, with `notice`, then sends
// the processed notice: 0. When it cannot be posted: the trace "<func> falling back to non-sdb" and the server
// request `fallback` (for the VLAN `vlan`, in both VLAN fields, when not null; `untagged` as given): its result.
int cli_post_replay(const char* request, const char* func, bool notice, const char* fallback, const char* vlan,
                    unsigned untagged);
// Tells the CLI server that the component's replay request was posted: "_cli_component_processed_cmd" with
// the component's name and tag, without waiting. The send's result.
int cli_send_processed_notice();

// ---- the restart state (cli_unique.cc) ----

// 1 while the restart state lasts.
unsigned cli_vector_restarting();
// 1 when `name` is a unique command (traced), else 0.
int cli_is_vector_cmd(const char* name);

#endif
