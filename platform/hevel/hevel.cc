// Event history (ring buffer of records under one lock) and debug print.
#include "platform/hevel/hevel.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

namespace {

struct record {
  unsigned event;
  unsigned length;  // as given; at most HEVEL_RECORD_MAX bytes are kept
  unsigned char bytes[HEVEL_RECORD_MAX];
};

// The ring: `first` is the oldest record held, `held` how many are held.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
record* g_ring = nullptr;
unsigned g_first = 0;
unsigned g_held = 0;

// -1 not decided yet (read the setting), 0 off, 1 on.
std::atomic<int> g_print{-1};

}  // namespace

extern "C" {

int hevel_hist_event_subtype_check(unsigned int, unsigned int) { return 0; }

int hevel_hist_event(unsigned int event, unsigned int length, const void* data) {
  if (data == nullptr) return -1;
  pthread_mutex_lock(&g_lock);
  if (g_ring == nullptr) {
    g_ring = static_cast<record*>(calloc(HEVEL_HIST_RECORDS, sizeof(record)));
    if (g_ring == nullptr) {
      pthread_mutex_unlock(&g_lock);
      return -1;
    }
  }
  unsigned slot;
  if (g_held < HEVEL_HIST_RECORDS) {
    slot = (g_first + g_held) % HEVEL_HIST_RECORDS;
    ++g_held;
  } else {
    slot = g_first;
    g_first = (g_first + 1) % HEVEL_HIST_RECORDS;
  }
  record& r = g_ring[slot];
  r.event = event;
  r.length = length;
  memcpy(r.bytes, data, length < HEVEL_RECORD_MAX ? length : HEVEL_RECORD_MAX);
  pthread_mutex_unlock(&g_lock);
  return 0;
}

int hevel_chk_int(int, int, int, int) {
  int on = g_print.load(std::memory_order_relaxed);
  if (on < 0) {
    const char* s = getenv("CLI_DEBUG_PRINT");
    on = (s != nullptr && *s != '\0' && strcmp(s, "0") != 0) ? 1 : 0;
    int undecided = -1;
    g_print.compare_exchange_strong(undecided, on, std::memory_order_relaxed);
    on = g_print.load(std::memory_order_relaxed);
  }
  return on;
}

int buginf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vfprintf(stderr, fmt, ap);
  va_end(ap);
  return n;
}

unsigned hevel_hist_count(void) {
  pthread_mutex_lock(&g_lock);
  unsigned n = g_held;
  pthread_mutex_unlock(&g_lock);
  return n;
}

int hevel_hist_read(unsigned i, unsigned* event, void* buf, unsigned size, unsigned* length) {
  int copied = -1;
  pthread_mutex_lock(&g_lock);
  if (i < g_held) {
    const record& r = g_ring[(g_first + i) % HEVEL_HIST_RECORDS];
    unsigned kept = r.length < HEVEL_RECORD_MAX ? r.length : HEVEL_RECORD_MAX;
    unsigned n = kept < size ? kept : size;
    if (buf != nullptr) memcpy(buf, r.bytes, n);
    if (event != nullptr) *event = r.event;
    if (length != nullptr) *length = r.length;
    copied = (int)n;
  }
  pthread_mutex_unlock(&g_lock);
  return copied;
}

void hevel_hist_clear(void) {
  pthread_mutex_lock(&g_lock);
  g_first = 0;
  g_held = 0;
  pthread_mutex_unlock(&g_lock);
}

void hevel_debug_print_set(int on) { g_print.store(on ? 1 : 0, std::memory_order_relaxed); }

}  // extern "C"
