// The requests components send the CLI server (SAP 297), as callbacks of the server's component "clis": the
// component registry from tag data, SAP lookup, the ready notice, dynamic token items and ranges. Every other
// request name of the vocabulary is answered with "Command name not found" (-7) and a trace, so that a request
// this server does not carry out is never taken for done.
#ifndef TOOLS_CLIS_CLIS_REQUESTS_H
#define TOOLS_CLIS_CLIS_REQUESTS_H

#include <mutex>

#include "tools/clis/clis_registry.h"
#include "tools/common/cli_grammar.h"

// What the handlers work on. `grammar_lock` guards the dynamic parts of `grammar`, which the shell thread
// reads while it parses.
struct clis_state_s {
  clis_registry_c* registry;
  grammar_c* grammar;
  std::mutex* grammar_lock;
};

// The request names that this server answers as not supported, ending with a null.
extern const char* const clis_unsupported_requests[];

// Registers the handlers with the library (before cli_internal_init, so that none of them is missing when the
// first request arrives). 0, or the first failing cli_register_cmd's result.
int clis_register_requests(clis_state_s* state);

#endif
