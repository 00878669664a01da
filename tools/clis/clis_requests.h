// The requests components send the CLI server (SAP 297), as callbacks of the server's component "clis", in
// families:
//   clis_requests.cc          the component registry from tag data, SAP lookup, ready and processed notices,
//                             dynamic token items, ranges and parse conditions, mode notifiees, interface states
//   clis_db_requests.cc       the configuration database: lines added, deleted (by line, name, mode, key),
//                             rewritten, handled, tested; purges; lines under many interfaces; negations; the
//                             overlap check
//   clis_session_requests.cc  the running configuration into a file, locks, sessions, debug saves, inheritance
//                             attributes, restart requests, acknowledgements of batches whose sender is gone
//   clis_replay.cc            the server route of replay: the stored lines sent back as commands, then the
//                             completion command; the wait for the database
// A request that carries "_CLI_SENDER_SAP_FIELD" is answered by the library with the handler's result in
// "_CLI_RETURN_FIELD" and the answer fields the handler set. A request this server cannot honour answers with
// an error code and a trace, never a silent success (the README lists them).
#ifndef TOOLS_CLIS_CLIS_REQUESTS_H
#define TOOLS_CLIS_CLIS_REQUESTS_H

#include <stdint.h>

#include <mutex>
#include <string>

#include "cli_common/cli_msg.h"
#include "tools/clis/clis_config.h"
#include "tools/clis/clis_registry.h"
#include "tools/clis/clis_sessions.h"
#include "tools/common/cli_grammar.h"

struct _cli_data_t;

// What the handlers work on; it lives to the end of the process. `grammar_lock` guards the dynamic parts of
// `grammar`, which the shell thread reads while it parses.
struct clis_state_s {
  clis_registry_c* registry;
  grammar_c* grammar;
  std::mutex* grammar_lock;
  clis_config_c* config;
  clis_sessions_c* sessions;
};

// The request names that this server answers as not supported, ending with a null.
extern const char* const clis_unsupported_requests[];

// Registers the handlers of every family with the library (before cli_internal_init, so that none of them is
// missing when the first request arrives). 0, or the first failing cli_register_cmd's result.
int clis_register_requests(clis_state_s* state);
int clis_register_db_requests(clis_state_s* state);
int clis_register_session_requests(clis_state_s* state);
int clis_register_replay_requests(clis_state_s* state);

// ---- what the handlers share ----

// A handler and the request name it serves.
struct clis_handler_s {
  const char* name;
  int (*callback)(_cli_data_t*, void*);
};
// Registers `count` handlers with `state` as their data. 0, or the first failing registration's result.
int clis_register_handlers(const clis_handler_s* handlers, size_t count, clis_state_s* state);

// The text `label` of the request (`otherwise` when absent).
std::string clis_text(msg_c* m, const char* label, const char* otherwise = "");
// Whether the request has a text `label`.
bool clis_has_text(msg_c* m, const char* label);
// The integer / unsigned integer `label` of the request.
int clis_int(msg_c* m, const char* label, int otherwise = 0);
unsigned clis_uint(msg_c* m, const char* label, unsigned otherwise = 0);
clis_state_s* clis_state_of(void* data);

// The owner process of `sap`, or 0 when nobody holds it.
uint32_t clis_sap_owner(quix_sap_t sap);
// True when the request that names the component `name` (and `tag`) in its fields, with the process `pid` and
// (when not 0) the component's SAP `sap`, comes from that registered component: the registry knows it with
// that process, and the SAP is that process's. Traces why not.
bool clis_request_is_from(clis_state_s* state, const std::string& name, const std::string& tag, uint32_t pid,
                          quix_sap_t sap, const char* request);

#endif
