// What the machine the tests run on can do: probes of the kernel services that the emulator lacks.
#include "tests/unit/support/target.h"

#include <stddef.h>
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

}  // namespace cli_test
