// What the machine the tests run on can do: probes of the kernel services that the emulator lacks.
#include "tests/unit/support/target.h"

#include <stddef.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace cli_test {

const char* const kNoRobustLocks =
    "this machine (qemu-user) has no robust futex lists: a lock left by a dead process is never handed over";

bool robust_locks_work() {
  // The C library registers every thread's robust list at its start; the emulator refuses the call.
  void* head = nullptr;
  size_t length = 0;
  return syscall(SYS_get_robust_list, 0, &head, &length) == 0;
}

const char* const kNoPeekOffsets =
    "this machine (qemu-user) has no SO_PEEK_OFF: a datagram queue cannot be counted without draining it";

bool peek_offsets_work() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM, 0, fds) != 0) return false;
  int off = 0;
  bool works = setsockopt(fds[0], SOL_SOCKET, SO_PEEK_OFF, &off, sizeof off) == 0;
  close(fds[0]);
  close(fds[1]);
  return works;
}

}  // namespace cli_test
