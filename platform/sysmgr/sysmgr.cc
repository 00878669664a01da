// System manager: configuration URIs, supervisor state, heartbeats, forked-process test.
#include "platform/sysmgr/sysmgr.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace {

// Longest URI this module builds, the NUL included; longer ones are cut.
constexpr int kUriMax = 512;

std::atomic<int> g_supstate{SYSMGR_SUPSTATE_ACTIVE};
std::atomic<unsigned> g_heartbeats{0};

// The process that loaded the platform; a forked child sees another pid.
pid_t g_loading_pid = getpid();

const char* config_base() {
  const char* s = getenv("CLI_RUNNING_CONFIG_URI");
  return s != nullptr && *s != '\0' ? s : "sys:/running";
}

}  // namespace

extern "C" {

const char* sysmgr_running_cfg_uri_get(uint32_t uuid) {
  static thread_local char uri[kUriMax];
  snprintf(uri, sizeof uri, "%s/%u", config_base(), (unsigned)uuid);
  return uri;
}

const char* sysmgr_uri_complete(const char* uri, int, const char* name) {
  static thread_local char out[kUriMax];
  static thread_local char in[kUriMax];
  if (uri == nullptr) uri = "";
  if (uri >= out && uri < out + sizeof out) {  // completing what the last call returned
    size_t n = strnlen(uri, sizeof in - 1);
    memcpy(in, uri, n);
    in[n] = '\0';
    uri = in;
  }
  const bool bare = name == nullptr || *name == '\0';
  int n = snprintf(out, sizeof out, bare ? "%s" : "%s/%s", uri, bare ? "" : name);
  if (n < 0) out[0] = '\0';  // a longer URI is cut to the buffer
  return out;
}

int sysmgr_supstate_get(void) { return g_supstate.load(std::memory_order_acquire); }

int sysmgr_supstate_set(int state) { return g_supstate.exchange(state, std::memory_order_acq_rel); }

int sysmgr_heartbeat(int) {
  g_heartbeats.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

unsigned sysmgr_heartbeat_count(void) { return g_heartbeats.load(std::memory_order_relaxed); }

int cli_is_forked_process(void) { return getpid() != g_loading_pid ? 1 : 0; }

}  // extern "C"
