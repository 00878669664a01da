// Unique commands and the restart replay: the process's restart state (the names of the unique commands, the
// fq commands replayed during the current restart, the restart flag) and the restart replay that fills it.
//
// Invariants: the names list holds no name twice. The walks add to the replayed list only while the restart flag
// is set, and cli_vector_free empties it as it clears the flag, so the list is empty outside a restart.
#include "cli_common/cli_unique.h"

#include <string.h>

#include "cli_common/cli_array.h"
#include "cli_common/cli_component.h"
#include "cli_common/cli_malloc.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_replay.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_string_array.h"
#include "cli_common/internal/cli_replay_walk.h"
#include "platform/tsp/tsp.h"

namespace {

// The restart state.
string_array_c g_unique_names;
// fq commands replayed in this restart, owned (released with cli_free in the heap, as array<char*, 2> does).
array<char*, 2> g_replayed;
uint32_t g_restarting = 0;

void set_restarting(uint32_t on) { __atomic_store_n(&g_restarting, on, __ATOMIC_RELEASE); }

void release(char* fq) { cli_free(CLI_MALLOC_HEAP, fq); }

// The restart replay's pattern: this component and its tag, every other field empty.
cli_sdb_key_c own_pattern() {
  component_c& c = cli_component_g;
  return cli_sdb_key_c((int)c.uuid(), c.tag());
}

}  // namespace

unsigned cli_vector_restarting() { return __atomic_load_n(&g_restarting, __ATOMIC_ACQUIRE); }

int cli_is_vector_cmd(const char* name) {
  if (name == nullptr || !g_unique_names.has_string(name)) return 0;
  cli_component_g.add_trace("%s vector command found: %s", __func__, name);
  return 1;
}

extern "C" {

void cli_add_unique_command(const char* name) {
  if (name == nullptr || cli_is_vector_cmd(name)) return;
  if (!g_unique_names.add(name)) return;  // reported as out of memory
  cli_component_g.add_trace("%s called for command: %s", __func__, name);
}

int cli_vector_add(const char* fq, const char* name) {
  component_c& c = cli_component_g;
  char* owned = const_cast<char*>(fq);
  c.add_trace("%s vector add called: %s", __func__, name != nullptr ? name : "(null)");
  if (name != nullptr && !cli_is_vector_cmd(name)) {
    c.add_trace("Command %s is not a vector cmd.", name);
    release(owned);
    return -1;
  }
  const unsigned n = g_replayed.count();
  if (n > 0) {
    if (g_replayed[0] != nullptr && fq != nullptr) {
      for (unsigned i = 0; i < n; ++i) {
        if (strcmp(g_replayed[i], fq) == 0) {
          c.add_trace("Found entry %d for vector '%s'", (int)i, fq);
          release(owned);
          return 1;
        }
      }
    } else {
      c.add_trace("cli_vector_cmd_data[0] is null, size: %d", (int)n);
    }
  }
  if (fq == nullptr) return 0;
  if (!g_replayed.add(owned)) {
    // Not remembered: the caller must not take back an entry it never got (the line still runs).
    release(owned);
    return -1;
  }
  c.add_trace("Adding entry %d for vector '%s'", (int)g_replayed.count(), fq);
  return 0;
}

void cli_vector_remove(const char* name) {
  if (!cli_vector_restarting()) return;
  component_c& c = cli_component_g;
  const unsigned n = g_replayed.count();
  if (n == 0) {
    c.add_trace("ERROR: Removing command %s from empty vector", name != nullptr ? name : "(null)");
    return;
  }
  c.add_trace("Removing command %s from vector", name != nullptr ? name : "(null)");
  g_replayed.del(n - 1);
}

void cli_vector_free(unsigned int all) {
  g_replayed.reset();
  if (all) g_unique_names.reset();
  set_restarting(0);
}

void cli_vector_restart_event(void) {
  if (!cli_vector_restarting()) cli_vector_free(0);
  set_restarting(1);
}

int cli_send_my_unique_commands(const char* name, const char* second_name) {
  component_c& c = cli_component_g;
  if (name == nullptr) {
    c.add_trace("Invalid command provided");
    return CLI_ERR_GENERAL;
  }
  c.add_trace("%s called for command: %s", __func__, name);
  cli_vector_restart_event();

  const cli_sdb_key_c pattern = own_pattern();
  cli_sdb_deliver_command_name(name, pattern);
  if (second_name != nullptr) cli_sdb_deliver_command_name(second_name, pattern);

  tsp_sched_may_yield();
  cli_post_replay(CLI_SEND_MY_NON_IF_COMMAND, __func__, false, CLI_SEND_MY_NON_IF_COMMAND, nullptr, 0);
  tsp_sched_may_yield();
  return cli_post_replay(CLI_SEND_MY_COMMAND, __func__, true, CLI_SEND_MY_COMMAND, nullptr, 0);
}

int cli_send_specific_command(const char* name) {
  cli_component_g.add_trace("%s called for command: %s", __func__, name != nullptr ? name : "(null)");
  if (name == nullptr) return CLI_ERR_GENERAL;
  return cli_sdb_deliver_command_name(name, own_pattern());
}

}  // extern "C"
