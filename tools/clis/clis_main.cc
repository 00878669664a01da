// clis, the reference CLI server: loads its own grammar and the grammar directory, opens its configuration
// database (the store "clis.nvdb" in the state directory, and the components' shared databases beside it),
// starts the library as the component "clis" on SAP 297 (components' requests), then serves shell sessions on
// CLIS_SHELL_SAP until it is told to stop (SIGTERM or SIGINT).
//
// Usage: clis [--check]
//   --check   load the grammar, print what was refused, and exit (status 1 when a file was refused)
// Settings: CLI_GRAMMAR_DIR (grammar directory), CLI_QUIX_NAMESPACE (the transport's namespace), CLI_STATE_DIR
// (the state directory).
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli_common/cli_init.h"
#include "cli_common/cli_trace.h"
#include "platform/sdb/sdb.h"
#include "tools/clis/clis_config.h"
#include "tools/clis/clis_nvdb.h"
#include "tools/clis/clis_sessions.h"
#include "tools/clis/clis_requests.h"
#include "tools/clis/clis_shell.h"
#include "tools/common/cli_builtin_grammar.h"
#include "tools/common/cli_shell_protocol.h"

#ifndef CLI_GRAMMAR_DEFAULT_DIR
#define CLI_GRAMMAR_DEFAULT_DIR "/usr/local/share/cli_common/grammar"
#endif

namespace {

volatile sig_atomic_t g_stop = 0;

void on_stop(int) { g_stop = 1; }

std::string host_name() {
  char buf[256] = {0};
  if (gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "switch";
  std::string h = buf;
  return h.substr(0, h.find('.'));
}

}  // namespace

// What the request handlers see; never released (see main). Not static, so that the pointer stays in the
// program's data, where leak checkers find the state it keeps.
clis_state_s* clis_handler_state_g = nullptr;

int main(int argc, char** argv) {
  bool check_only = argc == 2 && strcmp(argv[1], "--check") == 0;
  if (argc > 2 || (argc == 2 && !check_only)) {
    fprintf(stderr, "usage: clis [--check]\n");
    return 64;
  }

  // The grammar, the database and the state the request handlers see live as long as the process: the
  // library's component outlives main, and its last requests (the server taking its own tag data back at exit)
  // still reach these handlers.
  grammar_c* g = new grammar_c;
  std::mutex* lock = new std::mutex;
  clis_handler_state_g =
      new clis_state_s{new clis_registry_c, g, lock, new clis_config_c(*g, *lock), new clis_sessions_c};
  clis_registry_c& registry = *clis_handler_state_g->registry;
  grammar_c& grammar = *clis_handler_state_g->grammar;
  clis_config_c& config = *clis_handler_state_g->config;
  std::string error;
  if (!grammar.load_text(CLI_BUILTIN_GRAMMAR_NAME, cli_builtin_grammar(), true, &error)) {
    fprintf(stderr, "clis: %s\n", error.c_str());
    return 1;
  }
  const char* dir = getenv(CLI_GRAMMAR_DIR_SETTING);
  if (!dir || !*dir) dir = CLI_GRAMMAR_DEFAULT_DIR;
  std::vector<std::string> errors;
  int accepted = grammar.load_directory(dir, &errors);
  for (const auto& e : errors) {
    fprintf(stderr, "clis: grammar refused: %s\n", e.c_str());
    cli_trace("dxc: grammar refused: %s", e.c_str());
  }
  fprintf(stderr, "clis: %d grammar file%s loaded from %s\n", accepted < 0 ? 0 : accepted, accepted == 1 ? "" : "s",
          dir);
  if (check_only) return errors.empty() ? 0 : 1;

  std::string store = std::string(sdb_state_dir()) + "/" + CLIS_NVDB_FILE;
  if (sdb_state_dir_ready() != 0) {
    fprintf(stderr, "clis: the state directory %s cannot be used (it must be this user's alone)\n", sdb_state_dir());
    return 1;
  }
  if (!config.open(store, &error)) {
    fprintf(stderr, "clis: %s\n", error.c_str());
    // A store that is there but cannot be read is not replaced: its configuration would be lost.
    if (CLI_HAVE_SQLITE) return 1;
  } else {
    fprintf(stderr, "clis: configuration database %s\n", store.c_str());
  }

  // The components' requests are served by the library's CLI thread from here on.
  if (clis_register_requests(clis_handler_state_g) != 0) {
    fprintf(stderr, "clis: out of memory\n");
    return 1;
  }
  if (cli_internal_init("clis", "", nullptr, 297, 0) != 0 || !cli_component_g.thread_started()) {
    fprintf(stderr, "clis: cannot start as the component clis on SAP 297\n");
    return 1;
  }
  // The components registered with the server before it started again, those that still run.
  for (const clis_nvdb_component_s& k : config.remembered()) {
    if (k.name == "clis") continue;
    if (clis_sap_owner(k.sap) != k.pid) {
      config.forget(k.name, k.tag);
      continue;
    }
    registry.add(clis_registered(k));
  }
  for (const clis_nvdb_notifiee_s& k : config.remembered_notifiees()) {
    clis_component_s c;
    if (!registry.find(k.component, &c) || c.pid != k.pid) {
      config.forget(k);
      continue;
    }
    registry.add_notifiee(clis_notifiee_s{k.mode, k.component, k.pid});
  }
  // Every grammar is in: the CLI thread may take requests now.
  __atomic_store_n(&g_clis_all_plugin_loaded, 1, __ATOMIC_RELEASE);

  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  shell_link_c link;
  if (!link.bind(CLIS_SHELL_SAP, "clis shell")) {
    fprintf(stderr, "clis: cannot bind the shell SAP %d: %s\n", CLIS_SHELL_SAP, strerror(errno));
    return 1;
  }
  clis_shell_c shell(*clis_handler_state_g, link, host_name());
  fprintf(stderr, "clis: ready\n");
  while (!g_stop) {
    tlv_ptrs_c request;
    quix_sap_t from;
    shell.end_sessions();
    if (!link.receive(&request, &from, 1)) {
      if (errno == ETIME || errno == EINTR) continue;
      fprintf(stderr, "clis: receive failed: %s\n", strerror(errno));
      return 1;
    }
    shell.handle(request, from);
  }
  cli_exit_thread();
  fprintf(stderr, "clis: stopped\n");
  return 0;
}
