// Thread library of the platform: the table of live threads, and what can be learnt of each from outside it -
// how much of its stack it never used, how often it was scheduled.
//
// The stack's use is read from the memory manager, not from a pattern painted into the stack: the pages of a
// thread's stack that were never touched are not resident (mincore), so the low end of the first resident
// page is the deepest point the stack ever reached, to a page. Nothing is written into any stack, which keeps
// thread start cheap and leaves the measurement to the kernel.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/threads/tarmin.h"
#include "platform/threads/tarmin_internal.h"

namespace {

struct entry {
  tarmin_thread_info_t info;
  pthread_t self;
  entry* next;
};

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
entry* g_first = nullptr;  // oldest first
entry* g_last = nullptr;

}  // namespace

void tarmin_registry_enter(const char* name) {
  entry* e = static_cast<entry*>(calloc(1, sizeof(entry)));
  if (e == nullptr) return;
  snprintf(e->info.name, sizeof e->info.name, "%s", name != nullptr ? name : "");
  e->info.tid = (unsigned long)syscall(SYS_gettid);
  e->self = pthread_self();
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) {
      e->info.stack_low = (uintptr_t)low;
      e->info.stack_high = (uintptr_t)low + size;
    }
    pthread_attr_destroy(&attr);
  }
  pthread_mutex_lock(&g_lock);
  if (g_last != nullptr) {
    g_last->next = e;
  } else {
    g_first = e;
  }
  g_last = e;
  pthread_mutex_unlock(&g_lock);
}

void tarmin_registry_leave() {
  pthread_t self = pthread_self();
  pthread_mutex_lock(&g_lock);
  entry* prev = nullptr;
  entry* e = g_first;
  while (e != nullptr && !pthread_equal(e->self, self)) {
    prev = e;
    e = e->next;
  }
  if (e != nullptr) {
    if (prev != nullptr) {
      prev->next = e->next;
    } else {
      g_first = e->next;
    }
    if (g_last == e) g_last = prev;
  }
  pthread_mutex_unlock(&g_lock);
  free(e);
}

extern "C" {

int tarmin_pthread_iterate(int (*visit)(tarmin_thread_info_t* info, void* arg), void* arg) {
  if (visit == nullptr) {
    errno = EINVAL;
    return -1;
  }
  pthread_mutex_lock(&g_lock);
  size_t n = 0;
  for (entry* e = g_first; e != nullptr; e = e->next) ++n;
  tarmin_thread_info_t* copy = static_cast<tarmin_thread_info_t*>(calloc(n > 0 ? n : 1, sizeof *copy));
  if (copy != nullptr) {
    size_t i = 0;
    for (entry* e = g_first; e != nullptr; e = e->next) copy[i++] = e->info;
  }
  pthread_mutex_unlock(&g_lock);
  if (copy == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  int visited = 0;
  for (size_t i = 0; i < n; ++i) {
    ++visited;
    if (visit(&copy[i], arg) == 0) break;
  }
  free(copy);
  return visited;
}

unsigned long tarmin_pthread_getstack_unused(tarmin_thread_info_t* info) {
  if (info == nullptr) return 0;
  info->unused_pct = 0;
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || info->stack_low == 0 || info->stack_high <= info->stack_low) return 0;
  const uintptr_t low = info->stack_low - info->stack_low % (uintptr_t)page;
  const size_t pages = (info->stack_high - low + (uintptr_t)page - 1) / (uintptr_t)page;
  unsigned char* resident = static_cast<unsigned char*>(malloc(pages));
  if (resident == nullptr) return 0;
  if (mincore(reinterpret_cast<void*>(low), pages * (size_t)page, resident) != 0) {
    free(resident);
    return 0;
  }
  size_t untouched = 0;
  while (untouched < pages && (resident[untouched] & 1) == 0) ++untouched;
  free(resident);
  uintptr_t deepest = low + untouched * (uintptr_t)page;
  if (deepest > info->stack_high) deepest = info->stack_high;
  const unsigned long unused = deepest > info->stack_low ? (unsigned long)(deepest - info->stack_low) : 0;
  info->unused_pct = (unsigned char)(100.0 * (double)unused / (double)(info->stack_high - info->stack_low));
  return unused;
}

unsigned tarmin_pthread_get_sched_stats(const tarmin_thread_info_t* info) {
  if (info == nullptr || info->tid == 0) return 0;
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%lu/status", info->tid);
  FILE* f = fopen(path, "re");
  if (f == nullptr) return 0;
  char line[128];
  unsigned long total = 0;
  while (fgets(line, sizeof line, f) != nullptr) {
    unsigned long n;
    if (sscanf(line, "voluntary_ctxt_switches: %lu", &n) == 1 || sscanf(line, "nonvoluntary_ctxt_switches: %lu", &n) == 1) {
      total += n;
    }
  }
  fclose(f);
  return (unsigned)total;
}

}  // extern "C"
