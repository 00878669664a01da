// The quix transport thread, the outbox and the register of waiting senders. One thread per process serves
// what nobody waits for: kicks and pending-count queries on the handles' control sockets, the outbox of notices
// and answers that found their destination full, and the kicks repeated for the senders that wait for room.
// It never blocks on a destination: every send it makes is non-blocking, and an outbox entry that finds no room
// waits in the thread's poll until its destination's socket can take it again (kicking the destination every
// kRekickMs meanwhile). The thread sleeps in poll without a timeout when nothing waits.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "platform/quix/quix_internal.h"

namespace quix {

pthread_mutex_t g_table_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<handle*> g_handles[kMaxHandles];

namespace {

pthread_once_t g_once = PTHREAD_ONCE_INIT;
int g_start_errno = 0;
int g_wake[2] = {-1, -1};
std::atomic<int> g_sender{-1};

// ---- Outbox: per destination, a queue of datagrams in the order they were sent ----

struct ob_entry {
  ob_entry* next;
  size_t len;
  char* data() { return reinterpret_cast<char*>(this + 1); }
};

struct ob_dest {
  ob_dest* next;
  const ns_info* ns;
  quix_sap_t sap;
  ob_entry* head;
  ob_entry* tail;
  bool busy;          // a sender is delivering its head (outbox_flush): the thread leaves it alone
  int64_t kicked_ms;  // when the destination was last kicked for it
};

pthread_mutex_t g_ob_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_ob_idle = PTHREAD_COND_INITIALIZER;  // a destination stopped being busy
ob_dest* g_ob_dests = nullptr;
std::atomic<unsigned> g_ob_count{0};

ob_dest* dest_find_locked(const ns_info* ns, quix_sap_t sap) {
  for (ob_dest* d = g_ob_dests; d != nullptr; d = d->next) {
    if (d->ns == ns && d->sap == sap) return d;
  }
  return nullptr;
}

void dest_pop_locked(ob_dest* d) {
  ob_entry* e = d->head;
  d->head = e->next;
  if (d->head == nullptr) d->tail = nullptr;
  free(e);
  g_ob_count.fetch_sub(1);
}

void dest_clear_locked(ob_dest* d) {
  while (d->head != nullptr) dest_pop_locked(d);
}

// Frees the destinations that hold nothing and nobody delivers for.
void dests_reap_locked() {
  for (ob_dest** at = &g_ob_dests; *at != nullptr;) {
    ob_dest* d = *at;
    if (d->head == nullptr && !d->busy) {
      *at = d->next;
      free(d);
    } else {
      at = &d->next;
    }
  }
}

// Kicks `d`'s destination when the last kick for it is a period old.
void kick_due(ob_dest* d, int64_t now) {
  if (now - d->kicked_ms < kRekickMs) return;
  d->kicked_ms = now;
  kick(d->ns, d->sap);
}

// Sockets the thread waits on for room, with the peers it holds for them.
constexpr int kPollPeers = 64;

// Delivers what the outbox can deliver now, in order per destination. The peers of destinations that have no
// room go into `waiting` (at most kPollPeers; given back by the caller after its poll). True when something
// is left that only a later attempt can deliver (no room, or no descriptor for a peer).
bool outbox_deliver(peer** waiting, int* nwaiting) {
  *nwaiting = 0;
  if (g_ob_count.load() == 0) return false;
  bool left = false;
  const int64_t now = now_ms();
  pthread_mutex_lock(&g_ob_lock);
  for (ob_dest* d = g_ob_dests; d != nullptr; d = d->next) {
    if (d->busy || d->head == nullptr) continue;
    peer* p = peer_take(d->ns, d->sap);
    if (p == nullptr) {
      if (errno == EPIPE) {
        dest_clear_locked(d);  // nobody is left to tell
      } else {
        left = true;  // no descriptor or memory now
      }
      continue;
    }
    bool keep = false;
    while (d->head != nullptr) {
      ssize_t r = send(p->fd, d->head->data(), d->head->len, MSG_DONTWAIT | MSG_NOSIGNAL);
      int e = errno;
      if (r >= 0) {
        dest_pop_locked(d);
      } else if (no_room(e) || e == ENOBUFS || e == ENOMEM) {
        kick_due(d, now);
        left = true;
        if (*nwaiting < kPollPeers) {
          waiting[(*nwaiting)++] = p;
          keep = true;
        }
        break;
      } else if (gone(e)) {
        peer_forget(p);
        dest_clear_locked(d);
      } else {
        trace("quix: dropped a control message for sap %d (errno %d)", (int)d->sap, e);
        dest_pop_locked(d);
      }
    }
    if (!keep) peer_give(p);
  }
  dests_reap_locked();
  pthread_mutex_unlock(&g_ob_lock);
  return left;
}

// ---- Senders waiting in the kernel for room ----

pthread_mutex_t g_wait_lock = PTHREAD_MUTEX_INITIALIZER;
blocked_sender* g_waiters = nullptr;

// Kicks again the destinations of senders that have waited a period since their last kick. True when any
// sender waits.
bool waiters_rekick() {
  const int64_t now = now_ms();
  pthread_mutex_lock(&g_wait_lock);
  bool any = g_waiters != nullptr;
  for (blocked_sender* w = g_waiters; w != nullptr; w = w->next) {
    if (now - w->kicked_ms < kRekickMs) continue;
    w->kicked_ms = now;
    kick(w->ns, w->sap);
  }
  pthread_mutex_unlock(&g_wait_lock);
  return any;
}

// ---- Control sockets ----

void serve_one(handle* hd, ctl_msg* m, ssize_t n, sockaddr_un* from, socklen_t fromlen) {
  if (n < (ssize_t)(3 * sizeof(uint32_t)) || m->magic != kCtlMagic) {
    trace("quix: sap %d dropped a malformed control datagram of %d bytes", (int)hd->sap, (int)n);
    return;
  }
  if (m->kind == kCtlKick) {
    pthread_mutex_lock(&hd->lock);
    if (hd->state.load() == kBound) {
      if (hd->inside == 0) {
        drain_locked(hd);
      } else {
        hd->kick_pending = true;
      }
    }
    pthread_mutex_unlock(&hd->lock);
  } else if (m->kind == kCtlQuery && n >= (ssize_t)sizeof(ctl_msg) && fromlen > sizeof(sa_family_t)) {
    ctl_msg a;
    memset(&a, 0, sizeof a);
    a.serial = m->serial;
    answer_fill(hd, &a);
    (void)sendto(hd->ctl_fd, &a, sizeof a, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(from), fromlen);
  }
}

// The transport thread: polls the wake-up pipe, every handle's control socket and the sockets of outbox
// destinations that wait for room.
void* transport_main(void*) {
  static pollfd fds[1 + kMaxHandles + kPollPeers];
  static int slot[1 + kMaxHandles];
  static uint32_t gen[1 + kMaxHandles];
  static peer* waiting[kPollPeers];
  for (;;) {
    int n = 0;
    fds[n++] = {g_wake[0], POLLIN, 0};
    pthread_mutex_lock(&g_table_lock);
    for (int i = 1; i < kMaxHandles; ++i) {
      handle* hd = g_handles[i].load();
      if (hd == nullptr) break;  // slots are created in order
      int st = hd->state.load();
      if ((st == kBound || st == kPreUnbound) && hd->ctl_fd >= 0) {
        fds[n] = {hd->ctl_fd, POLLIN, 0};
        slot[n] = i;
        gen[n] = hd->generation.load();
        ++n;
      }
    }
    pthread_mutex_unlock(&g_table_lock);
    const int handles_end = n;
    int nwaiting = 0;
    bool left = outbox_deliver(waiting, &nwaiting);
    for (int k = 0; k < nwaiting; ++k) fds[n++] = {waiting[k]->fd, POLLOUT, 0};
    bool senders_wait = waiters_rekick();

    int timeout = left || senders_wait ? kRekickMs : -1;
    int r = poll(fds, (nfds_t)n, timeout);
    if (r < 0 && errno != EINTR) {
      // No memory for the poll: wait for a wake-up, or a period, and build it again.
      pollfd wake = {g_wake[0], POLLIN, 0};
      (void)poll(&wake, 1, kRekickMs);
    }
    if (r > 0 && (fds[0].revents & POLLIN) != 0) {
      char buf[64];
      while (read(g_wake[0], buf, sizeof buf) > 0) {
      }
    }
    for (int k = 1; r > 0 && k < handles_end; ++k) {
      if (fds[k].revents == 0) continue;
      pthread_mutex_lock(&g_table_lock);
      handle* hd = g_handles[slot[k]].load();
      int st = hd->state.load();
      if (hd->generation.load() == gen[k] && (st == kBound || st == kPreUnbound)) serve_control(hd);
      pthread_mutex_unlock(&g_table_lock);
    }
    for (int k = 0; k < nwaiting; ++k) peer_give(waiting[k]);
  }
  return nullptr;
}

void start_once() {
  if (pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_start_errno = errno;
    return;
  }
  int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    g_start_errno = errno;
    return;
  }
  g_sender.store(s);

  // The thread takes no signal: they are for the process's own threads (alarm, control-C).
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t tid;
  int rc = pthread_create(&tid, &attr, transport_main, nullptr);
  pthread_attr_destroy(&attr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (rc != 0) {
    g_start_errno = rc;
    return;
  }
  pthread_setname_np(tid, "quix-transport");
}

}  // namespace

void answer_fill(handle* hd, ctl_msg* a) {
  a->magic = kCtlMagic;
  a->kind = kCtlAnswer;
  a->sap = hd->sap;
  a->owner_pid = (int32_t)getpid();
  a->bind_kind = (uint32_t)hd->kind;
  a->send_opcode = hd->send_opcode.load();
  memcpy(a->name, hd->name, sizeof a->name);
  pthread_mutex_lock(&hd->lock);
  unsigned kernel = 0;
  if (hd->state.load() == kBound) {
    a->flags = kAnswerReceiving;
    // Count what waits in the kernel too: move it into the spill queue first, unless a receiver is reading
    // (then nothing waits there for long); what a full spill queue leaves in the kernel is counted in place.
    if (hd->inside == 0) {
      drain_locked(hd);
      if (hd->stalled) kernel = kernel_count_locked(hd);
    }
  }
  a->pending = hd->spill_count + kernel;
  a->received = hd->received;
  a->queue_max = hd->spill_max;
  pthread_mutex_unlock(&hd->lock);
}

void serve_control(handle* hd) {
  for (int i = 0; i < 64; ++i) {
    ctl_msg m;
    sockaddr_un from;
    recv_info info;
    ssize_t n = recv_datagram(hd->ctl_fd, &m, sizeof m, MSG_DONTWAIT, &from, &info);
    if (n < 0) return;
    if (!info.has_cred || !user_allowed(hd, info.cred.uid)) {
      trace("quix: sap %d dropped a control message from user %d (pid %d)", (int)hd->sap,
            info.has_cred ? (int)info.cred.uid : -1, info.has_cred ? (int)info.cred.pid : -1);
      continue;
    }
    serve_one(hd, &m, n, &from, info.from_len);
  }
}

int transport_start() {
  pthread_once(&g_once, start_once);
  if (g_start_errno != 0) {
    errno = g_start_errno;
    return -1;
  }
  return 0;
}

void transport_wake() {
  if (g_wake[1] < 0) return;
  int saved = errno;
  char c = 1;
  (void)write(g_wake[1], &c, 1);  // a full pipe already holds a wake-up
  errno = saved;
}

int control_sender() {
  int fd = g_sender.load();
  if (fd >= 0) return fd;
  if (transport_start() != 0) return -1;
  return g_sender.load();
}

void blocked_begin(blocked_sender* w, const ns_info* ns, quix_sap_t sap) {
  w->ns = ns;
  w->sap = sap;
  w->kicked_ms = now_ms();  // the caller has just kicked
  w->prev = nullptr;
  pthread_mutex_lock(&g_wait_lock);
  bool first = g_waiters == nullptr;
  w->next = g_waiters;
  if (g_waiters != nullptr) g_waiters->prev = w;
  g_waiters = w;
  pthread_mutex_unlock(&g_wait_lock);
  if (first) transport_wake();  // the thread's poll gets a timeout
}

void blocked_end(blocked_sender* w) {
  pthread_mutex_lock(&g_wait_lock);
  if (w->prev != nullptr) {
    w->prev->next = w->next;
  } else {
    g_waiters = w->next;
  }
  if (w->next != nullptr) w->next->prev = w->prev;
  pthread_mutex_unlock(&g_wait_lock);
}

bool outbox_has(const ns_info* ns, quix_sap_t dest) {
  if (g_ob_count.load() == 0) return false;
  pthread_mutex_lock(&g_ob_lock);
  ob_dest* d = dest_find_locked(ns, dest);
  bool found = d != nullptr && d->head != nullptr;
  pthread_mutex_unlock(&g_ob_lock);
  return found;
}

int outbox_push(const ns_info* ns, quix_sap_t dest, const iovec* iov, int iovcnt) {
  size_t len = 0;
  for (int i = 0; i < iovcnt; ++i) len += iov[i].iov_len;
  ob_entry* e = static_cast<ob_entry*>(malloc(sizeof(ob_entry) + len));
  if (e == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  e->next = nullptr;
  e->len = len;
  size_t at = 0;
  for (int i = 0; i < iovcnt; ++i) {
    memcpy(e->data() + at, iov[i].iov_base, iov[i].iov_len);
    at += iov[i].iov_len;
  }
  pthread_mutex_lock(&g_ob_lock);
  ob_dest* d = dest_find_locked(ns, dest);
  if (d == nullptr) {
    d = static_cast<ob_dest*>(calloc(1, sizeof(ob_dest)));
    if (d == nullptr) {
      pthread_mutex_unlock(&g_ob_lock);
      free(e);
      errno = ENOMEM;
      return -1;
    }
    d->ns = ns;
    d->sap = dest;
    d->kicked_ms = now_ms();  // the pusher has just kicked
    d->next = g_ob_dests;
    g_ob_dests = d;
  }
  if (d->tail != nullptr) {
    d->tail->next = e;
  } else {
    d->head = e;
  }
  d->tail = e;
  g_ob_count.fetch_add(1);
  pthread_mutex_unlock(&g_ob_lock);
  transport_wake();
  return 0;
}

int outbox_flush(peer* p, bool nonblocking) {
  pthread_mutex_lock(&g_ob_lock);
  for (;;) {
    ob_dest* d = dest_find_locked(p->ns, p->sap);
    if (d == nullptr || d->head == nullptr) break;
    if (d->busy) {
      // Another sender delivers for this destination; look again when it is done, or after a while.
      if (nonblocking) {
        pthread_mutex_unlock(&g_ob_lock);
        errno = EAGAIN;
        return -1;
      }
      struct timespec until;
      clock_gettime(CLOCK_REALTIME, &until);
      until.tv_nsec += 100 * 1000 * 1000;
      if (until.tv_nsec >= 1000000000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000;
      }
      pthread_cond_timedwait(&g_ob_idle, &g_ob_lock, &until);
      continue;
    }
    // The head stays queued while it is sent, so that the thread cannot send what follows it first.
    d->busy = true;
    iovec iov = {d->head->data(), d->head->len};
    pthread_mutex_unlock(&g_ob_lock);
    int rc = peer_send(p, &iov, 1, nonblocking);
    int e = errno;
    pthread_mutex_lock(&g_ob_lock);
    d->busy = false;
    pthread_cond_broadcast(&g_ob_idle);
    if (rc == 0) {
      dest_pop_locked(d);
    } else if (e == EPIPE) {
      dest_clear_locked(d);
    }
    if (rc != 0) {
      dests_reap_locked();
      pthread_mutex_unlock(&g_ob_lock);
      errno = e;
      return -1;
    }
  }
  dests_reap_locked();
  pthread_mutex_unlock(&g_ob_lock);
  return 0;
}

}  // namespace quix
