// The sample components' log, stop signal, text check and change hook (sample_support.h).
#include "examples/common/sample_support.h"

#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "cli_common/cli.h"

void sample_log(const char* component, const char* fmt, ...) {
  // Holds 511 characters and the terminator; vsnprintf cuts a longer text there.
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // One write per line, so that lines of several threads do not mix.
  fprintf(stderr, "%s: %s\n", component, text);
}

namespace {

// Blocking and waiting both take their set from here, because sigwait needs the signals it waits
// for to be blocked already.
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void sample_block_stop_signals(void) {
  sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int sample_wait_for_stop(void) {
  sigset_t set = stop_signals();
  int sig = 0;
  // sigwait returns an error number on failure, and sig is set only when it returns 0.
  while (sigwait(&set, &sig) != 0) {
  }
  return sig;
}

int sample_text_is_printable(const char* text, size_t max) {
  // Looks at no more than max + 1 bytes: with max 80, a text of 81 or more gives 81 and is
  // refused.
  size_t n = strnlen(text, max + 1);
  if (n > max) return 0;
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, so that bytes from 0x80 up (UTF-8 text) pass instead of comparing as negative.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return 0;
  }
  return 1;
}

bool sample_replaying(void) { return cli_component_g.delivering() != 0; }

bool sample_started(const char* component, int rc) {
  if (!cli_component_g.thread_started()) {
    sample_log(component, "cannot start the CLI thread");
    return false;
  }
  // A failing rc alone does not stop the component, since its CLI thread runs.
  if (rc != CLI_OK) {
    sample_log(component, "no stored configuration of our own (%s): the server replays it", cli_get_error_string(rc));
  }
  return true;
}

int sample_change_hook(_cli_data_t* cdata, void* data) {
  sample_change_log_s* log = static_cast<sample_change_log_s*>(data);
  bool replayed = sample_replaying();
  // Counted whether or not the debug switch is on.
  if (replayed) ++log->replayed;
  if (*log->debug) {
    const char* line = cli_get_command_line(cdata);
    sample_log(log->component, "%s: %s", replayed ? "replay" : cli_get_user_name(cdata), line != nullptr ? line : "");
  }
  return 0;
}
