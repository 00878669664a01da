// A helper for the message log's tests: a process whose log destination comes from its settings.
//
//   msglog_peer STDERR_FILE TEXT   sends standard error to STDERR_FILE (created), then writes TEXT to the
//                                  message log twice and exits 0
//
// The log file is the setting CLI_SYSLOG_FILE, read at the first line, as in any component.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include "platform/hevel/msglog.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) return 4;
  close(fd);
  syslog_write(LOG_INFO, "%s", argv[2]);
  syslog_write(LOG_INFO, "%s", argv[2]);
  return 0;
}
