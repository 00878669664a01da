// The built-in debug commands: the library's debug word and the memory drain.
#include "cli_common/cli_debug_cmds.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "cli_common/cli_args.h"
#include "cli_common/cli_query.h"
#include "cli_common/cli_trace.h"

extern "C" int cli_global_debug_cli(_cli_data_t* cdata, void*) {
  uint32_t mask = 0;
  int flag = 0;
  for (int i = 0; cli_iget_integer(cdata, "<debug-flag>", &flag, &i); ++i) mask |= (uint32_t)flag;
  if (cli_is_set(cdata, "all")) mask = 0xffffffffu;
  // Other threads read the word while they trace.
  uint32_t value = cli_noed(cdata) ? __atomic_load_n(&cli_debug_g, __ATOMIC_RELAXED) & ~mask : mask;
  __atomic_store_n(&cli_debug_g, value, __ATOMIC_RELAXED);
  printf("CLI:debugging flag set to the following 0x%lx\n", (unsigned long)value);
  fflush(stdout);
  return 0;
}

namespace {

// Allocates blocks of `size` bytes until one fails; they are never released.
void drain(size_t size) {
  for (;;) {
    void* block = malloc(size);
    if (block == nullptr) return;
    // Touch it, so that the memory is really taken and not only promised.
    static_cast<volatile char*>(block)[0] = 1;
  }
}

}  // namespace

extern "C" int cli_global_drain_memory(_cli_data_t* cdata, void*) {
  printf("Draining memory\n");
  fflush(stdout);
  unsigned int save = 0;
  void* kept = nullptr;
  if (cli_get_uinteger(cdata, "<bytes-to-save>", &save) && save > 0) kept = malloc(save);
  static const size_t kSizes[] = {100000, 1000, 100, 1};
  for (size_t size : kSizes) drain(size);
  free(kept);
  printf("Drained memory with %d free\n", (int)save);
  fflush(stdout);
  return 0;
}
