// The threads that run commands outside the CLI thread's own loop: the CLI server's serial thread, which runs the
// configuration-database commands one at a time under g_clis_load_mutex and keeps the system manager's
// heartbeat alive; transient threads, one per command marked transient; and the exit of the CLI thread.
//
// The serial list belongs to this file: the CLI thread appends, the serial thread removes, each under
// g_serial.lock. A message on the list is a heap copy whose transport message the CLI thread already dropped.
#include <errno.h>
#include <pthread.h>
#include <time.h>

#include "cli_common/cli_command_context.h"
#include "cli_common/cli_component.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_trace.h"
#include "cli_common/internal/cli_serial_thread.h"
#include "platform/hevel/msglog.h"
#include "platform/sysmgr/sysmgr.h"
#include "platform/threads/tarmin.h"
#include "platform/threads/welo.h"
#include "platform/tsp/tsp.h"

extern "C" {
pthread_mutex_t g_clis_load_mutex = PTHREAD_MUTEX_INITIALIZER;
}

namespace {

// Longest time between two heartbeats of the serial thread, in seconds.
const time_t kHeartbeatSeconds = 60;

// How far the serial thread got with what it needs before it can run a command (its queue and its context).
enum serial_setup { kSetupRunning = 0, kSetupReady = 1, kSetupFailed = -1 };

// The serial thread's state: one record for the process.
struct serial_state {
  pthread_mutex_t lock;
  welo_thread_t_* thread;
  uint32_t stop;
  msg_c* head;
  msg_c* tail;
  // The outcome of the thread's set-up, which its start waits for (under lock; `setup_changed` tells it).
  int setup;
  pthread_cond_t setup_changed;
};
serial_state g_serial = {PTHREAD_MUTEX_INITIALIZER, nullptr, 0, nullptr, nullptr, kSetupRunning,
                         PTHREAD_COND_INITIALIZER};

// The serial thread tells its start how its set-up ended.
void serial_setup_done(int outcome) {
  pthread_mutex_lock(&g_serial.lock);
  g_serial.setup = outcome;
  pthread_cond_broadcast(&g_serial.setup_changed);
  pthread_mutex_unlock(&g_serial.lock);
}

time_t now_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec;
}

// The CLOCK_REALTIME time `ms` milliseconds from now, as the timed waits of pthreads take it.
struct timespec realtime_in(int ms) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += (long)(ms % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

// Takes the first message off the serial list; null when it is empty.
msg_c* take_serial() {
  pthread_mutex_lock(&g_serial.lock);
  msg_c* msg = g_serial.head;
  if (msg != nullptr) {
    g_serial.head = msg->next();
    if (g_serial.head == nullptr) g_serial.tail = nullptr;
    msg->set_next(nullptr);
  }
  pthread_mutex_unlock(&g_serial.lock);
  return msg;
}

// Serialises the joins of the CLI thread (two threads asking it to exit at once).
pthread_mutex_t g_exit_lock = PTHREAD_MUTEX_INITIALIZER;

// Transient threads that run now: counted from before their creation until their command is done, so that the
// component's destructor can wait for them.
pthread_mutex_t g_transient_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_transient_done = PTHREAD_COND_INITIALIZER;
unsigned g_transient_live = 0;

void transient_enter() {
  pthread_mutex_lock(&g_transient_lock);
  ++g_transient_live;
  pthread_mutex_unlock(&g_transient_lock);
}

void transient_leave() {
  pthread_mutex_lock(&g_transient_lock);
  --g_transient_live;
  if (g_transient_live == 0) pthread_cond_broadcast(&g_transient_done);
  pthread_mutex_unlock(&g_transient_lock);
}

bool stop_requested() { return __atomic_load_n(&g_serial.stop, __ATOMIC_ACQUIRE) != 0; }

void* transient_start(void* arg) {
  cli_transient_run(static_cast<command_context_c*>(arg));
  transient_leave();
  return nullptr;
}

}  // namespace

// ---- serial thread ----

extern "C" int serial_thread_routine(welo_thread_t_* thread) {
  // A thread that cannot run commands ends before its start returns, so that the server runs the serialized
  // commands on its CLI thread instead of handing them to a thread that is gone.
  msg_que_c queue;
  if (!queue.open(1, 0, "CLIS Serial Thread Queue")) {
    CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "nvdb", "Couldn't open msg in serial thread");
    omak_syslog(2, "Unable to open msg q");
    serial_setup_done(kSetupFailed);
    return 0;
  }
  command_context_c* context = new (CLI_MALLOC_HEAP, CLI_MTRACK_CMDCTX) command_context_c;
  if (context == nullptr) {
    CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "nvdb", "No context for the serial thread");
    omak_syslog(2, "Unable to allocate the serial thread's context");
    serial_setup_done(kSetupFailed);
    return 0;
  }
  serial_setup_done(kSetupReady);
  while (!stop_requested()) {
    welo_thread_wait_for_notify(thread);
    if (stop_requested()) break;
    if (sysmgr_supstate_get() != SYSMGR_SUPSTATE_ACTIVE) continue;
    pthread_mutex_lock(&g_serial.lock);
    bool empty = g_serial.head == nullptr;
    pthread_mutex_unlock(&g_serial.lock);
    if (empty) continue;
    time_t deadline = now_seconds() + kHeartbeatSeconds;
    while (!stop_requested()) {
      pthread_mutex_lock(&g_clis_load_mutex);
      msg_c* msg = take_serial();
      if (msg == nullptr) {
        pthread_mutex_unlock(&g_clis_load_mutex);
        break;
      }
      time_t now = now_seconds();
      if (now >= deadline || deadline - now > kHeartbeatSeconds) {
        sysmgr_heartbeat(0);
        CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_INFO, "nvdb", "%s:punched heartbeat", __func__);
        deadline = now + kHeartbeatSeconds;
      }
      if (context->msg().copy_msg(*msg)) {
        context->call_command(1, 0, 1, &queue);
      } else {
        CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "nvdb", "serialized command lost: no memory to copy it");
      }
      delete msg;
      context->reset();
      pthread_mutex_unlock(&g_clis_load_mutex);
      tsp_sched_may_yield();
    }
  }
  delete context;
  queue.close();
  return 0;
}

bool cli_serial_thread_start() {
  if (g_serial.thread != nullptr) return true;
  pthread_attr_t attr;
  if (tarmin_pthread_attr_init(&attr) != 0) return false;
  tarmin_pthread_attr_setstacksize(&attr, CLI_SERVER_THREAD_STACK_SIZE);
  welo_thread_t_* thread = welo_thread_create("clis-serial-thread", serial_thread_routine, nullptr, &attr);
  tarmin_pthread_attr_destroy(&attr);
  if (thread == nullptr) return false;
  __atomic_store_n(&g_serial.stop, 0, __ATOMIC_RELEASE);
  pthread_mutex_lock(&g_serial.lock);
  g_serial.thread = thread;
  g_serial.setup = kSetupRunning;
  pthread_mutex_unlock(&g_serial.lock);
  bool started = welo_thread_start(thread) != 0;
  if (started) {
    pthread_mutex_lock(&g_serial.lock);
    while (g_serial.setup == kSetupRunning) pthread_cond_wait(&g_serial.setup_changed, &g_serial.lock);
    started = g_serial.setup == kSetupReady;
    pthread_mutex_unlock(&g_serial.lock);
    if (!started) welo_thread_join(thread, -1, nullptr);
  }
  if (!started) {
    pthread_mutex_lock(&g_serial.lock);
    g_serial.thread = nullptr;
    pthread_mutex_unlock(&g_serial.lock);
    welo_thread_destroy(thread);
  }
  return started;
}

bool cli_serial_thread_exists() {
  pthread_mutex_lock(&g_serial.lock);
  bool exists = g_serial.thread != nullptr && !stop_requested();
  pthread_mutex_unlock(&g_serial.lock);
  return exists;
}

bool cli_serial_thread_append(msg_c* msg) {
  pthread_mutex_lock(&g_serial.lock);
  welo_thread_t_* thread = stop_requested() ? nullptr : g_serial.thread;
  if (thread != nullptr) {
    msg->set_next(nullptr);
    if (g_serial.tail != nullptr) {
      g_serial.tail->set_next(msg);
    } else {
      g_serial.head = msg;
    }
    g_serial.tail = msg;
  }
  pthread_mutex_unlock(&g_serial.lock);
  if (thread == nullptr) return false;
  welo_event_set(thread);
  return true;
}

void cli_serial_thread_stop(int timeout_ms) {
  pthread_mutex_lock(&g_serial.lock);
  welo_thread_t_* thread = g_serial.thread;
  pthread_mutex_unlock(&g_serial.lock);
  if (thread == nullptr) return;
  __atomic_store_n(&g_serial.stop, 1, __ATOMIC_RELEASE);
  welo_event_set(thread);
  if (welo_thread_join(thread, timeout_ms, nullptr) != 0) return;  // still running: leave it its state
  welo_thread_destroy(thread);
  pthread_mutex_lock(&g_serial.lock);
  g_serial.thread = nullptr;
  msg_c* rest = g_serial.head;
  g_serial.head = g_serial.tail = nullptr;
  pthread_mutex_unlock(&g_serial.lock);
  while (rest != nullptr) {
    msg_c* next = rest->next();
    delete rest;
    rest = next;
  }
}

// ---- transient threads ----

int component_c::create_transient_thread(msg_c& msg) {
  command_context_c* context = new (CLI_MALLOC_HEAP, CLI_MTRACK_CMDCTX) command_context_c;
  if (context == nullptr) return 0;
  if (!context->msg().copy_msg(msg)) {
    delete context;
    return 0;
  }
  fixed_string_c name;
  name.format("%s-cli-trans-thread", name_.c_str());
  pthread_t thread;
  transient_enter();
  int rc = name_ == "clis" ? cli_thread_create_non_default_stack(&thread, transient_start, context, name.c_str(),
                                                                 CLI_SERVER_THREAD_STACK_SIZE)
                           : cli_thread_create(&thread, transient_start, context, name.c_str());
  if (rc != 0) {
    transient_leave();
    delete context;
    return 0;
  }
  tarmin_pthread_detach(thread);
  return 1;
}

extern "C" int cli_transient_run(command_context_c* context) {
  CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_INFO, "nvdb", "transient thread created\n");
  if (context == nullptr) {
    cli_trace("dxc: Invalid cmd_context %s", "cli_transient_run");
    return 0;
  }
  context->call_command(0, 0, 0, nullptr);
  delete context;
  return 0;
}

bool component_c::wait_transient_threads(int timeout_ms) {
  const struct timespec until = realtime_in(timeout_ms);
  pthread_mutex_lock(&g_transient_lock);
  int rc = 0;
  while (g_transient_live != 0 && rc != ETIMEDOUT) {
    rc = pthread_cond_timedwait(&g_transient_done, &g_transient_lock, &until);
  }
  const bool none = g_transient_live == 0;
  pthread_mutex_unlock(&g_transient_lock);
  return none;
}

// ---- exit ----

int component_c::post_exit_request() {
  msg_c msg;
  msg.set(CLI_COMMAND_FIELD, CLI_EXIT_CLI_COMMAND);
  msg.set(CLI_REASON_FIELD, 2);
  msg_que_c queue;
  queue.set_destination_sap(command_sap());
  if (!queue.open(1, 0, nullptr)) {
    cli_trace("mq:  send_exit_to_self: can't open msg que %s for sap %d\n", name_.c_str(), (int)command_sap());
    return msg_que_c::kQueueProblem;
  }
  int rc = queue.send(&msg, 0);
  queue.close();
  if (rc != 0) cli_trace("mq:  send_exit_to_self: exit request to sap %d failed: %d", (int)command_sap(), rc);
  return rc;
}

bool component_c::join_thread(int timeout_ms) {
  if (!thread_started_) return false;
  int rc;
  if (timeout_ms < 0) {
    rc = pthread_join(thread_, nullptr);
  } else {
    const struct timespec until = realtime_in(timeout_ms);
    rc = pthread_timedjoin_np(thread_, nullptr, &until);
  }
  if (rc != 0) return false;
  thread_started_ = 0;
  return true;
}

void component_c::send_exit_to_self() {
  cli_component_g.set_exiting(1);
  set_exiting(1);
  if (!initialised_) return;
  const int rc = post_exit_request();
  // Joined only when the thread will end: it got the request, or it has left its loop already (a callback
  // returned 2). Any other failure may leave it waiting for ever.
  if (rc != 0 && !loop_left()) return;
  pthread_mutex_lock(&g_exit_lock);
  if (!thread_started_) {
    cli_trace("sta: %s: no CLI thread to wait for", name_.c_str());
  } else if (pthread_equal(pthread_self(), thread_)) {
    cli_trace("sta: %s: send_exit_to_self on the CLI thread: not joined", name_.c_str());
  } else {
    join_thread(-1);
  }
  pthread_mutex_unlock(&g_exit_lock);
}
