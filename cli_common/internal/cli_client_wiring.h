// The configuration-database client's calls into the replay layer above it. The readiness handshake ends the
// restart state of the replay, and the end-of-configuration request is posted by the replay's own request
// helpers, so those are reached through this table, which the top layer fills at initialisation
// (cli_wire_layers in cli_init.h); tests of the client may fill it themselves.
//
// An entry left null means that the replay is not in this process: the restart state is then not ended (there
// is none), and cli_send_my_cli_done answers -5 (CLI_ERR_SERVER); each is traced.
#ifndef CLI_COMMON_INTERNAL_CLI_CLIENT_WIRING_H
#define CLI_COMMON_INTERNAL_CLI_CLIENT_WIRING_H

struct cli_client_wiring_s {
  // Posts the replay request `request` (with the filters given; null for none) to the component's own
  // command queue: 0, or a negative code when it cannot be posted (the SDB is not open, say).
  int (*send_my_commands_sdb)(const char* request, const char* cmd_name, const char* vrf, const char* vlan,
                              unsigned int is_bridge_domain);
  // Sends the replay request `request` to the CLI server (the server route): the send's result.
  int (*send_specific_commands)(const char* request, const char* cmd_name, const char* vrf_or_vlan,
                                unsigned int untagged, unsigned int is_vlan);
  // Ends the restart state: empties the list of replayed fq commands and, with `all`, the unique command names;
  // clears the restart flag.
  void (*vector_free)(unsigned int all);
};

extern cli_client_wiring_s cli_client_wiring_g;

#endif
