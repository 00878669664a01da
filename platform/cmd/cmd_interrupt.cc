// Control-C of the interactive shell: a SIGINT handler that only remembers, and the check that reads it.
#include "platform/cmd/cmd_interrupt.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>

namespace {

volatile sig_atomic_t g_interrupted = 0;
pthread_once_t g_once = PTHREAD_ONCE_INIT;
int g_errno = 0;

void on_sigint(int) { g_interrupted = 1; }

void install() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_sigint;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a waiting receive returns EINTR and checks
  if (sigaction(SIGINT, &sa, nullptr) != 0) g_errno = errno;
}

}  // namespace

extern "C" {

int cmd_control_c_watch(void) {
  pthread_once(&g_once, install);
  if (g_errno != 0) {
    errno = g_errno;
    return -1;
  }
  return 0;
}

int cmd_control_c_check(void) {
  if (g_interrupted == 0) return 0;
  g_interrupted = 0;
  return 1;
}

}  // extern "C"
