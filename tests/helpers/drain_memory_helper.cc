// A helper program that runs the memory-drain debug command on itself under an address-space limit, so that
// the drain ends where the limit lies and takes nothing from the machine:
//   drain_memory_helper <limit-mb> <bytes-to-save> <output-file>
// Exit status: 0 when the drain ran and the kept bytes are free again while a larger block is not; 77 when the
// system does not enforce the limit (an emulator that keeps it for itself: nothing was drained); 1 to 5 name
// the step that failed. What the command prints on standard output goes to <output-file>.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include "cli_common/cli_command_context.h"
#include "cli_common/cli_debug_cmds.h"

namespace {

// The process's address space now, in bytes.
size_t address_space() {
  FILE* f = fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (f != nullptr) {
    if (fscanf(f, "%lu", &pages) != 1) pages = 0;
    fclose(f);
  }
  return pages * 4096;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s <limit-mb> <bytes-to-save> <output-file>\n", argv[0]);
    return 64;
  }
  if (freopen(argv[3], "w", stdout) == nullptr) return 1;
  const size_t headroom = (size_t)atol(argv[1]) << 20;
  const unsigned save = (unsigned)strtoul(argv[2], nullptr, 10);

  // The command is built before the limit, so that its own memory is not what the drain finds missing.
  command_context_c* ctx = new (CLI_MALLOC_HEAP, CLI_MTRACK_CMDCTX) command_context_c();
  if (ctx == nullptr || !ctx->msg().add(TLV_TYPE_UINTEGER, "<bytes-to-save>", &save, sizeof save)) return 1;

  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = address_space() + headroom;
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  // A mapping twice the headroom must now fail; where it does not, the limit is not enforced.
  void* probe = mmap(nullptr, 2 * headroom, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe != MAP_FAILED) {
    munmap(probe, 2 * headroom);
    return 77;
  }

  if (cli_global_drain_memory(cli_cdata_of(ctx), nullptr) != 0) return 3;
  // About the kept bytes are free again: half of them can be had, twice as many cannot.
  void* half = malloc(save / 2);
  if (half == nullptr) return 4;
  if (malloc((size_t)save * 2) != nullptr) return 5;
  free(half);
  return 0;
}
