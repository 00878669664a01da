// The component runtime's calls into the layers above it: the built-in commands whose callbacks live in the
// callback API, the replay and the configuration-database client, and the client requests the runtime makes
// (tag data, stored command lines, exit commands). The top layer fills the table at initialisation
// (cli_wire_layers in cli_init.h); tests of the runtime may fill it themselves.
//
// An entry left null means that the feature above is absent: its built-in command is not registered, its
// request is not sent; each is traced where it is skipped.
#ifndef CLI_COMMON_INTERNAL_CLI_RUNTIME_WIRING_H
#define CLI_COMMON_INTERNAL_CLI_RUNTIME_WIRING_H

#include "cli_common/cli_component.h"

struct cli_runtime_wiring_s {
  // ---- built-in commands ----
  // "_cli_debug_cli_command" and "_cli_drain_memory_command" (callback API).
  cli_callback_t debug_cli;
  cli_callback_t drain_memory;
  // "_cli_send_my_command" and the other replay commands (replay).
  cli_callback_t deliver_commands_from_sdb;
  // "_cli_ready_component_cb_cmd" (readiness handshake of the client).
  cli_callback_t ready_component_cb;

  // ---- requests ----
  // Announces and withdraws the component's tag data at the CLI server.
  void (*add_comp_tag_data)(const char* component, const char* tag, int tag_data, unsigned options);
  void (*del_comp_tag_data)(const char* component, const char* tag, int tag_data);
  // Withdraws an exit command registered for `mode`: 0 or -500.
  int (*deregister_exit_cmd)(const char* mode);
  // Removes a stored command line (formatted from `fmt`) of the running command from the configuration
  // database: 0 or an error code.
  int (*del_command_line)(_cli_data_t* cdata, const char* fmt, ...);
};

extern cli_runtime_wiring_s cli_runtime_wiring_g;

#endif
