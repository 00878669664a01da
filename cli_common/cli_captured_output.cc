// The captured-output file of a command: where it lies and how it is opened.
#include "cli_common/internal/cli_captured_output.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/tsp/tsp.h"

namespace {

const char kDeviceDirectory[] = "/volatile";

// The slots held now, one bit each.
pthread_mutex_t g_slots_lock = PTHREAD_MUTEX_INITIALIZER;
uint64_t g_slots_held = 0;

static_assert(CLI_CAPTURED_OUTPUT_SLOTS <= 64, "one bit per slot");

// The lowest free slot, now held; false when every slot is held.
bool take_slot(unsigned* slot) {
  pthread_mutex_lock(&g_slots_lock);
  bool taken = false;
  for (unsigned i = 0; i < CLI_CAPTURED_OUTPUT_SLOTS && !taken; ++i) {
    if ((g_slots_held & ((uint64_t)1 << i)) == 0) {
      g_slots_held |= (uint64_t)1 << i;
      *slot = i;
      taken = true;
    }
  }
  pthread_mutex_unlock(&g_slots_lock);
  return taken;
}

bool writable_directory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode) && access(path, W_OK | X_OK) == 0;
}

// The private fall-back directory, made when missing; false with errno when it is missing and cannot be made,
// or is not a directory of this user closed to everyone else.
bool private_directory(fixed_string_c& dir) {
  const char* base = getenv("TMPDIR");
  if (base == nullptr || *base == '\0') base = "/tmp";
  if (!dir.format("%s/cli-volatile-%u", base, (unsigned)geteuid())) {
    errno = ENOMEM;
    return false;
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

}  // namespace

int cli_captured_output_path(fixed_string_c& path, unsigned slot) {
  fixed_string_c dir;
  const char* setting = getenv("CLI_OUTPUT_DIR");
  if (setting != nullptr && *setting != '\0') {
    dir = setting;
  } else if (writable_directory(kDeviceDirectory)) {
    dir = kDeviceDirectory;
  } else if (!private_directory(dir)) {
    path = "";
    return -1;
  }
  const bool made = slot == 0 ? path.format("%s/output_%d", dir.c_str(), (int)getpid())
                              : path.format("%s/output_%d-%u", dir.c_str(), (int)getpid(), slot);
  if (!made) {
    errno = ENOMEM;
    return -1;
  }
  return 0;
}

int cli_captured_output_open(fixed_string_c& path, unsigned* slot) {
  path = "";
  if (!take_slot(slot)) {
    errno = EBUSY;
    return -1;
  }
  int fd = -1;
  if (cli_captured_output_path(path, *slot) == 0) {
    tsp_before_yield();
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    tsp_after_yield();
  }
  // Truncated only once it is known to be our own regular file, so that no earlier command's bytes come back
  // and nobody else's file is touched.
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())) {
    close(fd);
    fd = -1;
    errno = EACCES;
  }
  if (fd >= 0 && (ftruncate(fd, 0) != 0 || fchmod(fd, 0600) != 0)) {
    int err = errno;
    close(fd);
    fd = -1;
    errno = err;
  }
  if (fd < 0) {
    int err = errno;
    cli_captured_output_release(*slot);
    errno = err;
  }
  return fd;
}

void cli_captured_output_release(unsigned slot) {
  if (slot >= CLI_CAPTURED_OUTPUT_SLOTS) return;
  pthread_mutex_lock(&g_slots_lock);
  g_slots_held &= ~((uint64_t)1 << slot);
  pthread_mutex_unlock(&g_slots_lock);
}
