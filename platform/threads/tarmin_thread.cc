// Thread library of the platform: creating named threads under the process's thread limit.
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>

#include "platform/threads/tarmin.h"
#include "platform/threads/tarmin_internal.h"

namespace {

std::atomic<unsigned> g_limit{0};
std::atomic<unsigned> g_live{0};

// What a new thread needs before it runs the caller's routine.
struct start_record {
  void* (*routine)(void*);
  void* arg;
  char name[16];  // the kernel keeps 15 bytes of a thread's name
};

// Counts the thread down however it ends: by returning, by pthread_exit (which unwinds the stack) or by a
// cancellation.
struct live_count_guard {
  ~live_count_guard() {
    tarmin_registry_leave();
    g_live.fetch_sub(1, std::memory_order_acq_rel);
  }
};

void* trampoline(void* p) {
  start_record record = *static_cast<start_record*>(p);
  free(p);
  live_count_guard guard;
  if (record.name[0] != '\0') pthread_setname_np(pthread_self(), record.name);
  tarmin_registry_enter(record.name);
  return record.routine(record.arg);
}

// Takes a place under the cap; false when the cap is reached.
bool reserve_place() {
  unsigned live = g_live.load(std::memory_order_acquire);
  for (;;) {
    unsigned limit = g_limit.load(std::memory_order_acquire);
    if (limit != 0 && live >= limit) return false;
    if (g_live.compare_exchange_weak(live, live + 1, std::memory_order_acq_rel)) return true;
  }
}

}  // namespace

extern "C" {

int tarmin_pthread_attr_init(pthread_attr_t* attr) { return attr != nullptr ? pthread_attr_init(attr) : EINVAL; }

int tarmin_pthread_attr_setstacksize(pthread_attr_t* attr, size_t size) {
  return attr != nullptr ? pthread_attr_setstacksize(attr, size) : EINVAL;
}

int tarmin_pthread_attr_destroy(pthread_attr_t* attr) {
  return attr != nullptr ? pthread_attr_destroy(attr) : EINVAL;
}

int tarmin_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg,
                          const char* name) {
  if (thread == nullptr || routine == nullptr) return EINVAL;
  start_record* record = static_cast<start_record*>(malloc(sizeof(start_record)));
  if (record == nullptr) return EAGAIN;
  record->routine = routine;
  record->arg = arg;
  record->name[0] = '\0';
  if (name != nullptr) {
    size_t n = strnlen(name, sizeof record->name - 1);
    memcpy(record->name, name, n);
    record->name[n] = '\0';
  }
  if (!reserve_place()) {
    free(record);
    return EAGAIN;
  }
  int rc = pthread_create(thread, attr, trampoline, record);
  if (rc != 0) {
    g_live.fetch_sub(1, std::memory_order_acq_rel);
    free(record);
    return rc;
  }
  return 0;
}

int tarmin_pthread_detach(pthread_t thread) { return pthread_detach(thread); }

unsigned tarmin_pthread_limit_set(unsigned max) { return g_limit.exchange(max, std::memory_order_acq_rel); }

unsigned tarmin_pthread_live(void) { return g_live.load(std::memory_order_acquire); }

}  // extern "C"
