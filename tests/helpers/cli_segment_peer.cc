// A second process on a shared segment, for the tests of the segment and of the structures built in it.
//
//   cli_segment_peer lock-and-exit NAME   attach NAME, take its allocator lock and exit holding it
//   cli_segment_peer extend NAME          attach NAME through the library, check the structures the test built
//                                         and extend them (see below), then detach
//
// The structures of "extend": the segment's fixed-data word holds the offset from the segment's base of an
// array<void*, 0> directory, whose element 0 is an array<char*, 2> of names and element 1 a string_c. The
// peer expects the names "alpha" and "beta" and the text "shared", adds the names "gamma" to "name9" (the
// array's storage then grows, in the segment) and appends " and extended" to the text. Exit status: 0 when all
// was as expected, 2 and up for the first check that failed (printed on standard error).
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "cli_common/cli_array.h"
#include "cli_common/cli_malloc.h"
#include "cli_common/cli_smalloc.h"
#include "cli_common/cli_string.h"
#include "platform/sm/sm.h"

namespace {

int fail(int code, const char* what) {
  fprintf(stderr, "cli_segment_peer: %s\n", what);
  return code;
}

int lock_and_exit(const char* name) {
  void* handle = nullptr;
  if (sm_open(name, &handle, SM_LAYOUT_VERSION, SM_MODE_READ_WRITE, SM_OPT_FIXED) != 0) return fail(2, "open");
  if (sm_lock(handle) != 0) return fail(3, "lock");
  _exit(0);
}

int extend(const char* name) {
  if (cli_smalloc_open_nondefault(name, CLI_SM_ACCESS_READ_WRITE) != 1) return fail(2, "open");
  char* base = static_cast<char*>(cli_get_segment());
  auto* directory = reinterpret_cast<array<void*, 0>*>(base + cli_get_fixed_data());
  if (!cli_in_segment(directory) || directory->count() != 2) return fail(3, "directory");
  auto* names = static_cast<array<char*, 2>*>((*directory)[0]);
  auto* text = static_cast<string_c*>((*directory)[1]);
  if (!cli_in_segment(names) || !cli_in_segment(text)) return fail(4, "objects outside the segment");
  if (names->get_malloc_type() != CLI_MALLOC_SHARED) return fail(5, "place of the names");
  if (names->count() != 2 || strcmp((*names)[0], "alpha") != 0 || strcmp((*names)[1], "beta") != 0) {
    return fail(6, "names");
  }
  if (strcmp(text->c_str(), "shared") != 0) return fail(7, "text");

  const char* added[] = {"gamma", "name3", "name4", "name5", "name6", "name7", "name8", "name9"};
  for (const char* n : added) {
    char* copy = names->strdup(n);
    if (copy == nullptr || !cli_in_segment(copy) || names->add(copy) != 1) return fail(8, "add");
  }
  if (!cli_in_segment(names->data())) return fail(9, "array storage outside the segment");
  *text += " and extended";
  if (strcmp(text->c_str(), "shared and extended") != 0 || !cli_in_segment(text->c_str())) {
    return fail(10, "append");
  }
  if (cli_smalloc_close_nondefault(name) != 1) return fail(11, "close");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "lock-and-exit") == 0) return lock_and_exit(argv[2]);
  if (argc == 3 && strcmp(argv[1], "extend") == 0) return extend(argv[2]);
  fprintf(stderr, "usage: cli_segment_peer lock-and-exit|extend NAME\n");
  return 1;
}
