// Thread library of the platform: error texts.
#include "platform/threads/tarmin.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

// strerror_r comes in two forms; both are made to fill `buf`.
[[maybe_unused]] char* pick(int r, char* buf, int error, size_t size) {
  if (r != 0) snprintf(buf, size, "Unknown error %d", error);
  return buf;
}
[[maybe_unused]] char* pick(char* text, char* buf, int, size_t size) {
  if (text != buf) snprintf(buf, size, "%s", text);
  return buf;
}

}  // namespace

extern "C" {

char* tarmin_strerror(int error, char* buf, size_t size) {
  if (buf == nullptr || size == 0) return buf;
  buf[0] = '\0';
  return pick(strerror_r(error, buf, size), buf, error, size);
}

int tarmin_perror(int error, const char* tag) {
  char text[256];
  tarmin_strerror(error, text, sizeof text);
  char line[512];
  int n = tag != nullptr && *tag != '\0' ? snprintf(line, sizeof line, "%s: %s\n", tag, text)
                                         : snprintf(line, sizeof line, "%s\n", text);
  if (n < 0) return -1;
  size_t len = (size_t)n < sizeof line ? (size_t)n : sizeof line - 1;
  // One write, so that lines of several threads or processes do not interleave.
  ssize_t w;
  do {
    w = write(STDERR_FILENO, line, len);
  } while (w < 0 && errno == EINTR);
  return w < 0 ? -1 : (int)w;
}

}  // extern "C"
