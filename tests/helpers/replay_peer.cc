// A component that takes its stored configuration back as it starts, for the replay's tests:
//
//   replay_peer NAME LOG DELAY_MS
//
// It starts the library as the component NAME (its shared database is that of NAME in the inherited state
// directory), asks for the replay of every stored line (cli_send_my_commands) and waits. Each replayed line of
// the command "hostname" appends its "<id>" argument and a newline to the file LOG, then the callback sleeps
// DELAY_MS milliseconds; "_cli_done_command" appends "done" and lets the process end with 0.
#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "cli_common/cli_command_context.h"
#include "cli_common/cli_init.h"
#include "cli_common/cli_replay.h"

namespace {

sem_t g_done;
const char* g_log = nullptr;
long g_delay_ms = 0;

void append(const std::string& text) {
  int fd = open(g_log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = text + "\n";
  if (write(fd, line.data(), line.size()) < 0) perror("replay_peer: write");
  close(fd);
}

int hostname(_cli_data_t* cdata, void*) {
  const char* id = "";
  cli_context_of(cdata)->msg().incoming().get_string("<id>", &id);
  append(id);
  struct timespec ts = {g_delay_ms / 1000, (g_delay_ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
  return 0;
}

int done(_cli_data_t*, void*) {
  append("done");
  sem_post(&g_done);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: replay_peer NAME LOG DELAY_MS\n");
    return 2;
  }
  g_log = argv[2];
  g_delay_ms = strtol(argv[3], nullptr, 10);
  sem_init(&g_done, 0, 0);
  cli_register_cmd("hostname", hostname, nullptr);
  cli_register_cmd(CLI_DONE_COMMAND, done, nullptr);
  if (cli_init(argv[1], "", nullptr) != 0) return 3;
  if (cli_send_my_commands() != 0) return 4;
  while (sem_wait(&g_done) != 0 && errno == EINTR) {
  }
  cli_exit_thread();
  return 0;
}
