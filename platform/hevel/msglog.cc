// Message log: facility record, rate limiter, parameter blocks, preamble, header writers and the one write point
// with its destinations. Each piece of shared state has its own lock and is read by copying it out under that
// lock, so that a writer never holds a pointer into state another thread may change.
#include "platform/hevel/msglog.h"

#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>

#include "platform/sysmgr/brisa_clock.h"

__thread unsigned char syslog_vmsg_params[SYSLOG_VMSG_PARAMS_SIZE];

namespace {

bool valid_severity(int severity) { return severity >= 0 && severity <= 7; }

// ---- facility ----

pthread_mutex_t g_fac_lock = PTHREAD_MUTEX_INITIALIZER;
bool g_fac_loaded = false;  // the settings have been read
bool g_fac_present = false;
hevel_facility_t g_fac;

void fac_store(const char* name, int level) {
  memset(&g_fac, 0, sizeof g_fac);
  strncpy(g_fac.name, name, sizeof g_fac.name - 1);
  g_fac.level = (uint8_t)level;
  g_fac_present = true;
}

// Reads the settings once. Caller holds g_fac_lock.
void fac_load() {
  if (g_fac_loaded) return;
  g_fac_loaded = true;
  int level = 7;
  const char* lv = getenv("CLI_SYSLOG_LEVEL");
  if (lv != nullptr && lv[0] >= '0' && lv[0] <= '7' && lv[1] == '\0') level = lv[0] - '0';
  const char* name = getenv("CLI_SYSLOG_FACILITY");
  if (name == nullptr) name = HEVEL_FACILITY_DEFAULT;
  if (*name == '\0') {
    g_fac_present = false;
  } else {
    fac_store(name, level);
  }
}

// ---- preamble ----

pthread_mutex_t g_pre_lock = PTHREAD_MUTEX_INITIALIZER;
bool g_pre_loaded = false;
char g_pre[SYSLOG_PREAMBLE_MAX + 1];

void pre_store(const char* text) {
  memset(g_pre, 0, sizeof g_pre);
  if (text != nullptr) strncpy(g_pre, text, SYSLOG_PREAMBLE_MAX);
}

// ---- rate limiter ----

struct allowance {
  const void* key;   // null: free slot
  bool seen;         // the allowance has been given
  uint64_t last_ms;  // when the passes were last counted
  uint32_t passes;   // unused passes
  uint32_t held;
};

pthread_mutex_t g_rate_lock = PTHREAD_MUTEX_INITIALIZER;
allowance g_rate[SYSLOG_RATE_RECORDS];
allowance g_rate_overflow;  // shared by the records that find the table full
std::atomic<uint64_t (*)(void)> g_clock{nullptr};

uint64_t monotonic_ms() {
  uint64_t ns = 0;
  brisa_sys_mclock_get(&ns);
  return ns / 1000000u;
}

// The slot of `key`, taking a free one when `add`; null when absent and not added. Caller holds g_rate_lock.
allowance* rate_slot(const void* key, bool add) {
  uintptr_t h = (uintptr_t)key;
  h ^= h >> 17;
  h *= 0x9e3779b1u;
  unsigned at = (unsigned)(h ^ (h >> 15)) % SYSLOG_RATE_RECORDS;
  for (unsigned probe = 0; probe < SYSLOG_RATE_RECORDS; ++probe) {
    allowance& a = g_rate[(at + probe) % SYSLOG_RATE_RECORDS];
    if (a.key == key) return &a;
    if (a.key == nullptr) {
      if (!add) return nullptr;
      a.key = key;
      return &a;
    }
  }
  return add ? &g_rate_overflow : nullptr;
}

// ---- destinations ----

pthread_mutex_t g_out_lock = PTHREAD_MUTEX_INITIALIZER;
bool g_out_loaded = false;
syslog_sink_fn g_sink = nullptr;
void* g_sink_arg = nullptr;
int g_fd = -1;

// Opens the log file `path` for appending. The open never follows a symbolic link in the last place, never
// waits (a FIFO nobody reads fails at once, one somebody reads is refused below) and never makes a terminal
// the controlling one; a new file is made 0600. What is opened must be a regular file of the process's user
// that no other user may write. The descriptor, or -1 with errno and `why` (a text for the user) set.
int open_log_file(const char* path, const char** why) {
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    int e = errno;
    *why = e == ELOOP ? "is a symbolic link" : e == ENXIO ? "is a FIFO or socket nobody reads"
         : e == EISDIR ? "is a directory" : strerror(e);
    errno = e;
    return -1;
  }
  struct stat64 st;  // a 32-bit process on a file system with large inode numbers too
  int e = 0;
  if (fstat64(fd, &st) != 0) {
    e = errno;
    *why = strerror(e);
  } else if (!S_ISREG(st.st_mode)) {
    e = EINVAL;
    *why = "is not a regular file";
  } else if (st.st_uid != geteuid()) {
    e = EACCES;
    *why = "belongs to another user";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    e = EACCES;
    *why = "may be written by other users";
  }
  if (e != 0) {
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// Reads the file setting once; a file that cannot be used is reported once on standard error, and the lines
// go to syslog(3). Caller holds g_out_lock.
void out_load() {
  if (g_out_loaded) return;
  g_out_loaded = true;
  const char* path = getenv("CLI_SYSLOG_FILE");
  if (path == nullptr || *path == '\0') return;
  const char* why = nullptr;
  g_fd = open_log_file(path, &why);
  if (g_fd < 0) fprintf(stderr, "msglog: CLI_SYSLOG_FILE %s %s: logging to syslog(3) instead\n", path, why);
}

// Appends "<priority>line\n" with one write, so that lines of several processes never interleave.
void file_append(int fd, int priority, const char* line) {
  size_t len = strlen(line);
  while (len > 0 && line[len - 1] == '\n') --len;
  size_t cap = len + 16;
  char small[SYSLOG_LINE_MAX + 16];
  char* buf = cap <= sizeof small ? small : static_cast<char*>(malloc(cap));
  if (buf == nullptr) {
    buf = small;
    cap = sizeof small;
    if (len > cap - 16) len = cap - 16;
  }
  int head = snprintf(buf, cap, "<%d>", priority);
  size_t n = (size_t)head;
  for (size_t i = 0; i < len; ++i) buf[n++] = line[i] == '\n' ? ' ' : line[i];
  buf[n++] = '\n';
  size_t done = 0;
  while (done < n) {
    ssize_t w = write(fd, buf + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += (size_t)w;
  }
  if (buf != small) free(buf);
}

void dispatch(int priority, const char* line) {
  bool taken = false;
  pthread_mutex_lock(&g_out_lock);
  out_load();
  if (g_sink != nullptr) {
    g_sink(priority, line, g_sink_arg);
    taken = true;
  }
  if (g_fd >= 0) {
    file_append(g_fd, priority, line);
    taken = true;
  }
  pthread_mutex_unlock(&g_out_lock);
  if (!taken) syslog(priority, "%s", line);
}

// ---- header lines ----

// Writes the preamble that `params` asks for into `buf` and returns its length.
size_t put_preamble(const void* params, char* buf, size_t size) {
  if (params == nullptr || size == 0) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(params);
  uint32_t filled;
  memcpy(&filled, p, sizeof filled);
  if (filled != 1 || p[64] != 1) return 0;
  size_t n = 0;
  for (size_t i = 0; i < SYSLOG_PREAMBLE_MAX && p[SYSLOG_PREAMBLE_OFFSET + i] != 0 && n + 1 < size; ++i) {
    buf[n++] = (char)p[SYSLOG_PREAMBLE_OFFSET + i];
  }
  if (n == 0) return 0;
  for (int i = 66; i <= 67; ++i) {
    if (p[i] != 0 && n + 1 < size) buf[n++] = (char)p[i];
  }
  buf[n] = '\0';
  return n;
}

// Formats one frame as "function+0xoffset", "module+0xoffset" or "0xaddress" into `buf`.
int put_frame(char* buf, size_t size, void* address) {
  Dl_info info;
  if (dladdr(address, &info) != 0) {
    if (info.dli_sname != nullptr && info.dli_saddr != nullptr) {
      return snprintf(buf, size, " %s+0x%lx", info.dli_sname,
                      (unsigned long)((const char*)address - (const char*)info.dli_saddr));
    }
    if (info.dli_fname != nullptr && info.dli_fbase != nullptr) {
      const char* base = strrchr(info.dli_fname, '/');
      return snprintf(buf, size, " %s+0x%lx", base != nullptr ? base + 1 : info.dli_fname,
                      (unsigned long)((const char*)address - (const char*)info.dli_fbase));
    }
  }
  return snprintf(buf, size, " 0x%lx", (unsigned long)(uintptr_t)address);
}

// Formats frames[from..count) into `buf`.
void put_frames(char* buf, size_t size, void* const* frames, int from, int count) {
  size_t n = 0;
  buf[0] = '\0';
  for (int i = from; i < count && n + 1 < size; ++i) {
    int w = put_frame(buf + n, size - n, frames[i]);
    if (w < 0) break;
    n += (size_t)w < size - n ? (size_t)w : size - n - 1;
  }
}

}  // namespace

extern "C" {

int hevel_sys_facility(hevel_facility_t* out) {
  pthread_mutex_lock(&g_fac_lock);
  fac_load();
  int present = g_fac_present ? 1 : 0;
  if (present && out != nullptr) *out = g_fac;
  pthread_mutex_unlock(&g_fac_lock);
  return present;
}

int hevel_sys_facility_set(const char* name, int level) {
  if (name != nullptr && (*name == '\0' || !valid_severity(level))) {
    errno = EINVAL;
    return -1;
  }
  pthread_mutex_lock(&g_fac_lock);
  g_fac_loaded = true;
  if (name == nullptr) {
    g_fac_present = false;
  } else {
    fac_store(name, level);
  }
  pthread_mutex_unlock(&g_fac_lock);
  return 0;
}

int syslog_msg_rate_limit(const void* msg, const char*, int) {
  if (msg == nullptr) return 0;
  uint64_t (*clock)(void) = g_clock.load(std::memory_order_acquire);
  uint64_t now = clock != nullptr ? clock() : monotonic_ms();
  pthread_mutex_lock(&g_rate_lock);
  allowance* a = rate_slot(msg, true);
  if (!a->seen) {
    // First sight of this record: a full allowance.
    a->seen = true;
    a->passes = SYSLOG_RATE_BURST;
    a->last_ms = now;
  } else if (a->passes >= SYSLOG_RATE_BURST) {
    a->last_ms = now;  // nothing is earned while the allowance is full
  } else if (now > a->last_ms) {
    uint64_t earned = (now - a->last_ms) / SYSLOG_RATE_INTERVAL_MS;
    if (earned >= SYSLOG_RATE_BURST - a->passes) {
      a->passes = SYSLOG_RATE_BURST;
      a->last_ms = now;
    } else {
      a->passes += (uint32_t)earned;
      a->last_ms += earned * SYSLOG_RATE_INTERVAL_MS;
    }
  }
  int pass = 0;
  if (a->passes > 0) {
    --a->passes;
    pass = 1;
  } else if (a->held != UINT32_MAX) {
    ++a->held;
  }
  pthread_mutex_unlock(&g_rate_lock);
  return pass;
}

unsigned syslog_msg_rate_limit_held(const void* msg) {
  if (msg == nullptr) return 0;
  pthread_mutex_lock(&g_rate_lock);
  allowance* a = rate_slot(msg, false);
  unsigned held = a != nullptr ? a->held : 0;
  pthread_mutex_unlock(&g_rate_lock);
  return held;
}

void syslog_msg_rate_limit_clock_set(uint64_t (*now_ms)(void)) {
  g_clock.store(now_ms, std::memory_order_release);
}

void syslog_msg_rate_limit_reset(void) {
  pthread_mutex_lock(&g_rate_lock);
  memset(g_rate, 0, sizeof g_rate);
  memset(&g_rate_overflow, 0, sizeof g_rate_overflow);
  pthread_mutex_unlock(&g_rate_lock);
}

size_t syslog_preamble(char* buf, size_t size) {
  if (buf == nullptr || size == 0) return 0;
  pthread_mutex_lock(&g_pre_lock);
  if (!g_pre_loaded) {
    g_pre_loaded = true;
    pre_store(getenv("CLI_SYSLOG_PREAMBLE"));
  }
  size_t n = strlen(g_pre);
  if (n > size) n = size;
  memcpy(buf, g_pre, n);
  if (n < size) buf[n] = '\0';
  pthread_mutex_unlock(&g_pre_lock);
  return n;
}

void syslog_preamble_set(const char* text) {
  pthread_mutex_lock(&g_pre_lock);
  g_pre_loaded = true;
  pre_store(text);
  pthread_mutex_unlock(&g_pre_lock);
}

int brisa_omak_vsyslog(const void* params, int severity, const char* fmt, va_list ap) {
  if (fmt == nullptr || !valid_severity(severity)) {
    errno = EINVAL;
    return -1;
  }
  char line[SYSLOG_LINE_MAX];
  size_t n = put_preamble(params, line, sizeof line);
  int w = vsnprintf(line + n, sizeof line - n, fmt, ap);
  if (w < 0) {
    errno = EINVAL;
    return -1;
  }
  syslog_write(severity, "%s", line);
  return (int)strlen(line);
}

int brisa_omak_syslog(const void* params, int severity, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = brisa_omak_vsyslog(params, severity, fmt, ap);
  va_end(ap);
  return n;
}

__attribute__((noinline)) int syslog_traceback(const void* params, const char* facility, int severity,
                                               const char* mnemonic) {
  if (facility == nullptr || mnemonic == nullptr || !valid_severity(severity)) {
    errno = EINVAL;
    return -1;
  }
  void* frames[33];
  int count = backtrace(frames, 33);
  char text[SYSLOG_LINE_MAX];
  put_frames(text, sizeof text, frames, 1, count);
  return brisa_omak_syslog(params, severity, "<<%%%s-%d-%s>> Traceback:%s", facility, severity, mnemonic, text);
}

__attribute__((noinline)) int syslog_backtrace(const char* name, int depth) {
  if (name == nullptr || depth < 1) {
    errno = EINVAL;
    return -1;
  }
  if (depth > 32) depth = 32;
  if (syslog_msg_rate_limit(name, __FILE__, __LINE__) != 1) return 0;
  void* frames[33];
  int count = backtrace(frames, depth + 1);
  char text[SYSLOG_LINE_MAX];
  put_frames(text, sizeof text, frames, 1, count);
  return syslog_write(LOG_WARNING, "Backtrace %s:%s", name, text);
}

int omak_syslog(int severity, const char* fmt, ...) {
  if (fmt == nullptr || !valid_severity(severity)) {
    errno = EINVAL;
    return -1;
  }
  va_list ap;
  va_start(ap, fmt);
  int n = syslog_vwrite(severity, fmt, ap);
  va_end(ap);
  return n;
}

int syslog_vwrite(int priority, const char* fmt, va_list ap) {
  if (fmt == nullptr) {
    errno = EINVAL;
    return -1;
  }
  char small[SYSLOG_LINE_MAX];
  va_list again;
  va_copy(again, ap);
  int n = vsnprintf(small, sizeof small, fmt, ap);
  if (n < 0) {
    va_end(again);
    errno = EINVAL;
    return -1;
  }
  const char* line = small;
  char* big = nullptr;
  if ((size_t)n >= sizeof small) {
    // A long line is written whole; when no room can be had it is written cut.
    big = static_cast<char*>(malloc((size_t)n + 1));
    if (big != nullptr) {
      vsnprintf(big, (size_t)n + 1, fmt, again);
      line = big;
    } else {
      n = (int)sizeof small - 1;
    }
  }
  va_end(again);
  dispatch(priority, line);
  free(big);
  return n;
}

int syslog_write(int priority, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = syslog_vwrite(priority, fmt, ap);
  va_end(ap);
  return n;
}

void syslog_sink_set(syslog_sink_fn fn, void* arg) {
  pthread_mutex_lock(&g_out_lock);
  g_sink = fn;
  g_sink_arg = arg;
  pthread_mutex_unlock(&g_out_lock);
}

int syslog_file_set(const char* path) {
  int fd = -1;
  if (path != nullptr) {
    const char* why = nullptr;
    fd = open_log_file(path, &why);
    if (fd < 0) return -1;
  }
  pthread_mutex_lock(&g_out_lock);
  g_out_loaded = true;
  int old = g_fd;
  g_fd = fd;
  pthread_mutex_unlock(&g_out_lock);
  if (old >= 0) close(old);
  return 0;
}

}  // extern "C"
