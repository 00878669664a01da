// Kernel-event service: identifiers, platform threads with their wake-up event, print-stream checks.
#include "platform/threads/welo.h"

#include <errno.h>
#include <new>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/threads/tarmin.h"

// Keeps one heap object per platform thread and runs it through tarmin_pthread_create, beside two
// stateless helpers: identifiers hashed from service names and a null check of print-stream
// records. An object goes through create, start, join and destroy; one that was never started may
// be destroyed directly. run_thread calls the routine, then publishes its result and the ended
// flag, for which a timed join waits. That wait and the wait for an event share one mutex and one
// condition, so each waiter rechecks its own flag after waking.
struct welo_thread_t_ {
  welo_thread_routine_t routine;
  void* arg;
  char name[64];
  pthread_attr_t attr;
  bool has_attr;
  pthread_t id;
  // Life of the thread, under lock: started, ended (the routine returned), joined.
  pthread_mutex_t lock;
  pthread_cond_t changed;
  bool started;
  bool ended;
  bool joined;
  int result;
  // The wake-up event.
  bool event;
};

namespace {

// The routine runs without the lock held, since it may itself wait for or set events, which take
// that lock. The result is stored in the same locked section as the ended flag.
void* run_thread(void* p) {
  welo_thread_t_* t = static_cast<welo_thread_t_*>(p);
  int result = t->routine(t);
  pthread_mutex_lock(&t->lock);
  t->ended = true;
  t->result = result;
  pthread_cond_broadcast(&t->changed);
  pthread_mutex_unlock(&t->lock);
  return nullptr;
}

// An absolute CLOCK_MONOTONIC time `ms` milliseconds from now.
struct timespec deadline_in(int ms) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += (long)(ms % 1000) * 1000000L;
  // At most one carry is needed, as both parts are below one second. With 1500 ms from 10 s and
  // 700000000 ns, the sum is 11 s and 1200000000 ns, which becomes 12 s and 200000000 ns.
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

}  // namespace

extern "C" {

uint32_t welo_get_epid(void) { return (uint32_t)getpid(); }

uint32_t welo_get_uuid_from_name(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  if (strcmp(name, "clis") == 0) return WELO_UUID_CLIS;
  // FNV-1a over the name's bytes, folded into the range of service identifiers.
  uint32_t h = 2166136261u;
  for (const unsigned char* p = (const unsigned char*)name; *p != '\0'; ++p) {
    h ^= *p;
    h *= 16777619u;
  }
  // The remainder is at most 0xFFFFEFFE, so the result can be neither 0 nor WELO_UUID_CLIS. Two
  // different names can still hash to the same number.
  return 0x1000u + h % (0xFFFFFFFFu - 0x1000u);
}

welo_thread_t_* welo_thread_create(const char* name, welo_thread_routine_t routine, void* arg,
                                   const pthread_attr_t* attr) {
  if (routine == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  welo_thread_t_* t = static_cast<welo_thread_t_*>(calloc(1, sizeof(welo_thread_t_)));
  if (t == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  t->routine = routine;
  t->arg = arg;
  if (name != nullptr) {
    size_t n = strnlen(name, sizeof t->name - 1);
    memcpy(t->name, name, n);
    t->name[n] = '\0';
  }
  if (attr != nullptr) {
    // The caller's attributes are copied field by field that matters: the stack size.
    size_t stack = 0;
    if (pthread_attr_init(&t->attr) == 0) {
      t->has_attr = true;
      if (pthread_attr_getstacksize(attr, &stack) == 0) pthread_attr_setstacksize(&t->attr, stack);
    }
  }
  pthread_mutex_init(&t->lock, nullptr);
  pthread_condattr_t ca;
  pthread_condattr_init(&ca);
  // The deadline of a timed join is read from CLOCK_MONOTONIC, so the condition must measure
  // against that clock and not its default, CLOCK_REALTIME.
  pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  pthread_cond_init(&t->changed, &ca);
  pthread_condattr_destroy(&ca);
  return t;
}

int welo_thread_start(welo_thread_t_* t) {
  if (t == nullptr) {
    errno = EINVAL;
    return 0;
  }
  pthread_mutex_lock(&t->lock);
  bool already = t->started;
  // Claimed under the lock before the thread is created, so of two concurrent starts just one goes
  // on. A failed creation takes the claim back below, and the object can be started again.
  t->started = true;
  pthread_mutex_unlock(&t->lock);
  if (already) {
    errno = EINVAL;
    return 0;
  }
  int rc = tarmin_pthread_create(&t->id, t->has_attr ? &t->attr : nullptr, run_thread, t, t->name);
  if (rc != 0) {
    pthread_mutex_lock(&t->lock);
    t->started = false;
    pthread_mutex_unlock(&t->lock);
    errno = rc;
    return 0;
  }
  return 1;
}

void* welo_thread_arg(const welo_thread_t_* t) { return t != nullptr ? t->arg : nullptr; }

int welo_thread_wait_for_notify(welo_thread_t_* t) {
  if (t == nullptr) {
    errno = EINVAL;
    return -1;
  }
  pthread_mutex_lock(&t->lock);
  while (!t->event) pthread_cond_wait(&t->changed, &t->lock);
  // Cleared under the same lock that saw it set, so a set that comes later is kept for the next
  // wait.
  t->event = false;
  pthread_mutex_unlock(&t->lock);
  return 0;
}

int welo_event_set(welo_thread_t_* t) {
  if (t == nullptr) {
    errno = EINVAL;
    return -1;
  }
  pthread_mutex_lock(&t->lock);
  t->event = true;
  pthread_cond_broadcast(&t->changed);
  pthread_mutex_unlock(&t->lock);
  return 0;
}

int welo_thread_join(welo_thread_t_* t, int timeout_ms, int* result) {
  if (t == nullptr) return EINVAL;
  pthread_mutex_lock(&t->lock);
  if (!t->started || t->joined) {
    pthread_mutex_unlock(&t->lock);
    return EINVAL;
  }
  if (timeout_ms >= 0) {
    struct timespec until = deadline_in(timeout_ms);
    while (!t->ended) {
      // A thread that ended just as the deadline passed still counts as ended. With a timeout of 0
      // this merely polls.
      if (pthread_cond_timedwait(&t->changed, &t->lock, &until) == ETIMEDOUT && !t->ended) {
        pthread_mutex_unlock(&t->lock);
        return ETIMEDOUT;
      }
    }
  }
  // Marked before the lock is released, so a second join gets EINVAL and pthread_join is called
  // once. With a negative timeout the loop above is skipped and pthread_join does the waiting.
  t->joined = true;
  pthread_mutex_unlock(&t->lock);
  pthread_join(t->id, nullptr);
  if (result != nullptr) *result = t->result;
  return 0;
}

int welo_thread_destroy(welo_thread_t_* t) {
  if (t == nullptr) return EINVAL;
  pthread_mutex_lock(&t->lock);
  bool busy = t->started && !t->joined;
  pthread_mutex_unlock(&t->lock);
  if (busy) return EBUSY;
  if (t->has_attr) pthread_attr_destroy(&t->attr);
  pthread_cond_destroy(&t->changed);
  pthread_mutex_destroy(&t->lock);
  free(t);
  return 0;
}

int welo_pstream_is_valid(const welo_pstream_t* stream) {
  return stream != nullptr && stream->printf_entry != nullptr && stream->vprintf_entry != nullptr &&
                 stream->more_output_entry != nullptr
             ? 1
             : 0;
}

}  // extern "C"
