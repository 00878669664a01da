// Unique commands and the restart replay.
//
// Some commands must not run twice for one stored line: a "vector" command adds an entry to a list each time it
// runs. A component names such commands once (cli_add_unique_command). When it restarts it calls
// cli_send_my_unique_commands, which enters the restart state, runs the stored lines of the named commands at
// once from the shared database, and then asks for the ordinary replays (cli_replay.h). While the restart state
// lasts:
//   - every line of a unique command that is replayed is remembered by its fq command (the replayed list), so
//     that a later replay that meets the same line passes over it;
//   - a line whose callback fails, or has no callback, is taken back out of the list, so that a later replay
//     runs it again;
//   - the replay of all lines ("_cli_send_my_command") runs only the lines of configuration mode itself and of
//     interfaces; the other modes' lines come with the replay of the lines outside interfaces, which walks the
//     component's own tag: a tagged component's untagged lines of other modes stay with the replay of all lines.
// The readiness callback (cli_ready.h) ends the restart state with cli_vector_free(1).
//
//     outside restart --cli_vector_restart_event--> restart --cli_vector_free--> outside restart
//
// A second restart event during a restart keeps the replayed list.
//
// The state is one per process. It is touched by the thread that calls cli_send_my_unique_commands and by the
// CLI thread that runs the replays it posts and the readiness callback; those steps follow each other through
// the component's queue, and the state takes no lock. The traces are the component's (component_c::add_trace).
#ifndef CLI_COMMON_CLI_UNIQUE_H
#define CLI_COMMON_CLI_UNIQUE_H

extern "C" {
// Names `name` a unique command: a copy is appended to the names unless `name` is null or named already
// (traced "cli_add_unique_command called for command: <name>").
void cli_add_unique_command(const char* name);

// During a restart, remembers the replayed line `fq` of the command `name`. Takes `fq` over: a block of the
// process heap (cli_malloc(CLI_MALLOC_HEAP, ...)) that this call keeps or releases; null is allowed.
//    1  `fq` was replayed already in this restart (an equal text is in the list; `fq` is released)
//    0  `fq` was appended, or is null (nothing kept)
//   -1  `name` is not null and not a unique command, or the list cannot grow (out of memory, reported):
//       nothing is kept and `fq` is released
// A null `name` is taken as a unique command.
int cli_vector_add(const char* fq, const char* name);
// During a restart, drops the last entry of the replayed list (the one just added whose callback failed);
// `name` serves the trace. Outside a restart it does nothing and traces nothing.
void cli_vector_remove(const char* name);
// Empties the replayed list, and with `all` non-zero the unique command names too, and ends the restart state.
void cli_vector_free(unsigned int all);
// Enters the restart state: the replayed list is emptied first unless a restart is under way already.
void cli_vector_restart_event(void);

// The restart replay: enters the restart state; runs, on the calling thread, the stored lines of the command
// `name` and then of `second_name` (when not null) through the component's own callbacks; then posts the replay
// of the lines outside interfaces ("_cli_send_my_non_if_command") and of all lines ("_cli_send_my_command") to
// the component itself, each falling back to the server route when it cannot be posted. 0 once both were
// posted (the processed notice is then sent); -500 for a null `name` (traced "Invalid command provided");
// otherwise the result of the server request for "_cli_send_my_command".
int cli_send_my_unique_commands(const char* name, const char* second_name);
// Runs, on the calling thread, the stored lines of the command `name` of this component and tag through its
// callback (with the replayed-list rules above while a restart lasts). 0; -500 when the shared database cannot
// be walked, or for a null `name`.
int cli_send_specific_command(const char* name);
}

#endif
