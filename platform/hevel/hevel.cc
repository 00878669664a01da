// Event history (one ring of records under one lock, with the keeping switches) and debug print.
#include "platform/hevel/hevel.h"

#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

namespace {

// Keeps recent trace records in a circular array, filters them by event and subtype, and prints
// debug text to standard error. hevel_his_log_event_for_uuid_inst asks kept before it calls
// append, while hevel_hist_event goes straight to append, so the switches do not stop it. One
// mutex guards the ring, its two positions and the list of switched-off pairs. The off count and
// the print flag are atomics, so the frequent checks can read them without the lock. Readers index
// from the oldest record, so a record's index changes once older ones are overwritten.
struct record {
  unsigned uuid;
  unsigned event;
  unsigned subtype;
  unsigned length;  // as given; at most HEVEL_RECORD_MAX bytes are kept
  unsigned char bytes[HEVEL_RECORD_MAX];
};

struct pair {
  unsigned event;
  unsigned subtype;
};

// The ring: `first` is the oldest record held, `held` how many are held. Allocated on the first record.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
record* g_ring = nullptr;
unsigned g_first = 0;
unsigned g_held = 0;

// Pairs switched off, under g_lock. `g_off_count` mirrors their number so that the check, which every trace
// makes, takes no lock while nothing is switched off.
pair g_off[HEVEL_HIST_OFF_MAX];
std::atomic<unsigned> g_off_count{0};

// -1 not decided yet (read the setting), 0 off, 1 on.
std::atomic<int> g_print{-1};

// Index of (event, subtype) in g_off, or -1. Caller holds g_lock.
int find_off(unsigned event, unsigned subtype) {
  // Relaxed order is enough, since the count changes only under the lock the caller holds.
  unsigned n = g_off_count.load(std::memory_order_relaxed);
  for (unsigned i = 0; i < n; ++i) {
    if (g_off[i].event == event && g_off[i].subtype == subtype) return (int)i;
  }
  return -1;
}

bool kept(unsigned event, unsigned subtype) {
  // Only the count is read without the lock; the pairs may be moving while another thread changes
  // a switch.
  if (g_off_count.load(std::memory_order_acquire) == 0) return true;
  pthread_mutex_lock(&g_lock);
  bool keep = find_off(event, subtype) < 0;
  pthread_mutex_unlock(&g_lock);
  return keep;
}

int append(unsigned uuid, unsigned event, unsigned subtype, unsigned length, const void* data) {
  if (data == nullptr) return -1;
  pthread_mutex_lock(&g_lock);
  if (g_ring == nullptr) {
    // About 4 MB (4096 records of 1040 bytes), taken only once something is recorded. After a
    // failure g_ring stays null, so the next record tries again.
    g_ring = static_cast<record*>(calloc(HEVEL_HIST_RECORDS, sizeof(record)));
    if (g_ring == nullptr) {
      pthread_mutex_unlock(&g_lock);
      return -1;
    }
  }
  unsigned slot;
  // Until the ring is full, g_first is 0 and the new record goes behind the newest. When full, the
  // oldest gives way: with g_first 5, slot 5 is overwritten and slot 6 becomes the oldest.
  if (g_held < HEVEL_HIST_RECORDS) {
    slot = (g_first + g_held) % HEVEL_HIST_RECORDS;
    ++g_held;
  } else {
    slot = g_first;
    g_first = (g_first + 1) % HEVEL_HIST_RECORDS;
  }
  record& r = g_ring[slot];
  r.uuid = uuid;
  r.event = event;
  r.subtype = subtype;
  r.length = length;
  // A 3000-byte record keeps 1024 bytes but length 3000, which shows readers that it was cut.
  // After a shorter one, the slot's earlier bytes remain, so readers must go by length.
  memcpy(r.bytes, data, length < HEVEL_RECORD_MAX ? length : HEVEL_RECORD_MAX);
  pthread_mutex_unlock(&g_lock);
  return 0;
}

}  // namespace

extern "C" {

int hevel_hist_event_subtype_check(unsigned int event, unsigned int subtype) {
  return kept(event, subtype) ? 0 : 1;
}

int hevel_hist_event(unsigned int event, unsigned int length, const void* data) {
  return append(HEVEL_UUID_SELF, event, 0, length, data);
}

int hevel_his_log_event_for_uuid_inst(unsigned int uuid, unsigned int event, unsigned int subtype, unsigned int,
                                      unsigned int length, const void* data) {
  // Comes before the switch check, so null data fails even for a pair that is switched off.
  if (data == nullptr) return -1;
  if (!kept(event, subtype)) return 0;
  return append(uuid, event, subtype, length, data);
}

int hevel_hist_event_subtype_set(unsigned int event, unsigned int subtype, int keep) {
  int rc = 0;
  pthread_mutex_lock(&g_lock);
  int at = find_off(event, subtype);
  unsigned n = g_off_count.load(std::memory_order_relaxed);
  // Repeating a setting changes nothing, so a pair is listed at most once and can be switched off
  // again even when the list is full.
  if (keep && at >= 0) {
    // The last pair fills the gap, as order does not matter: removing A from A, B, C leaves C, B.
    g_off[at] = g_off[n - 1];
    g_off_count.store(n - 1, std::memory_order_release);
  } else if (!keep && at < 0) {
    if (n == HEVEL_HIST_OFF_MAX) {
      errno = ENOSPC;
      rc = -1;
    } else {
      g_off[n] = pair{event, subtype};
      g_off_count.store(n + 1, std::memory_order_release);
    }
  }
  pthread_mutex_unlock(&g_lock);
  return rc;
}

int hevel_chk_int(int, int, int, int) {
  int on = g_print.load(std::memory_order_relaxed);
  if (on < 0) {
    const char* s = getenv("CLI_DEBUG_PRINT");
    on = (s != nullptr && *s != '\0' && strcmp(s, "0") != 0) ? 1 : 0;
    int undecided = -1;
    // Stores the setting only if the flag is still undecided, so a hevel_debug_print_set made
    // meanwhile wins; the reload returns whichever value stands.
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

int hevel_hist_read_uuid(unsigned i, unsigned* uuid, unsigned* event, unsigned* subtype, void* buf,
                         unsigned size, unsigned* length) {
  int copied = -1;
  pthread_mutex_lock(&g_lock);
  // Also covers a ring not yet allocated, because g_held is then 0.
  if (i < g_held) {
    const record& r = g_ring[(g_first + i) % HEVEL_HIST_RECORDS];
    unsigned kept_bytes = r.length < HEVEL_RECORD_MAX ? r.length : HEVEL_RECORD_MAX;
    // Limited by both the kept bytes and the caller's room. With a null buf nothing is copied, yet
    // this number is still returned.
    unsigned n = kept_bytes < size ? kept_bytes : size;
    if (buf != nullptr) memcpy(buf, r.bytes, n);
    if (uuid != nullptr) *uuid = r.uuid;
    if (event != nullptr) *event = r.event;
    if (subtype != nullptr) *subtype = r.subtype;
    if (length != nullptr) *length = r.length;
    copied = (int)n;
  }
  pthread_mutex_unlock(&g_lock);
  return copied;
}

int hevel_hist_read(unsigned i, unsigned* event, void* buf, unsigned size, unsigned* length) {
  return hevel_hist_read_uuid(i, nullptr, event, nullptr, buf, size, length);
}

void hevel_hist_clear(void) {
  pthread_mutex_lock(&g_lock);
  // Resetting the positions is enough: the array stays allocated for reuse, and its old bytes are
  // out of readers' reach.
  g_first = 0;
  g_held = 0;
  pthread_mutex_unlock(&g_lock);
}

void hevel_debug_print_set(int on) { g_print.store(on ? 1 : 0, std::memory_order_relaxed); }

}  // extern "C"
