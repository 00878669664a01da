// The quix transport thread and the outbox. One thread per process serves what nobody waits for: kicks and
// pending-count queries on the handles' control sockets, and the outbox of notices and answers that found
// their destination full. It never blocks on a destination: every send it makes is non-blocking, and an outbox
// entry that finds no room is retried a couple of milliseconds later, after a kick to its destination.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/quix/quix_internal.h"

namespace quix {

pthread_mutex_t g_table_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<handle*> g_handles[kMaxHandles];
std::atomic<unsigned> g_poll_cycles{0};

namespace {

pthread_once_t g_once = PTHREAD_ONCE_INIT;
int g_start_errno = 0;
int g_wake[2] = {-1, -1};
std::atomic<int> g_sender{-1};

// ---- Outbox ----

struct ob_entry {
  ob_entry* next;
  const ns_info* ns;
  quix_sap_t dest;
  size_t len;
  char* data() { return reinterpret_cast<char*>(this + 1); }
};

pthread_mutex_t g_ob_lock = PTHREAD_MUTEX_INITIALIZER;
ob_entry* g_ob_head = nullptr;
ob_entry* g_ob_tail = nullptr;
std::atomic<unsigned> g_ob_count{0};

// Retry period of outbox entries that found no room.
constexpr int kOutboxRetryMs = 2;

// Delivers what the outbox can deliver now, in order per destination.
void outbox_deliver() {
  if (g_ob_count.load() == 0) return;
  struct dest_key {
    const ns_info* ns;
    quix_sap_t sap;
  };
  dest_key blocked[32];
  int nblocked = 0;
  bool all_blocked = false;
  pthread_mutex_lock(&g_ob_lock);
  ob_entry* prev = nullptr;
  ob_entry* e = g_ob_head;
  while (e != nullptr) {
    bool skip = all_blocked;
    for (int i = 0; i < nblocked && !skip; ++i) skip = blocked[i].ns == e->ns && blocked[i].sap == e->dest;
    if (!skip) {
      sockaddr_un addr;
      socklen_t alen = make_addr(&addr, e->ns, e->dest, false);
      ssize_t r = sendto(g_sender.load(), e->data(), e->len, MSG_DONTWAIT | MSG_NOSIGNAL,
                         reinterpret_cast<sockaddr*>(&addr), alen);
      if (r >= 0 || errno == ECONNREFUSED || errno == EPIPE || errno == ENOENT) {
        // Delivered, or its destination is gone (nobody is left to tell).
        ob_entry* next = e->next;
        if (prev != nullptr) {
          prev->next = next;
        } else {
          g_ob_head = next;
        }
        if (g_ob_tail == e) g_ob_tail = prev;
        free(e);
        g_ob_count.fetch_sub(1);
        e = next;
        continue;
      }
      kick(e->ns, e->dest);
      if (nblocked < 32) {
        blocked[nblocked++] = {e->ns, e->dest};
      } else {
        all_blocked = true;
      }
    }
    prev = e;
    e = e->next;
  }
  pthread_mutex_unlock(&g_ob_lock);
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

// The transport thread: polls the wake-up pipe and every handle's control socket.
void* transport_main(void*) {
  static pollfd fds[kMaxHandles + 1];
  static int slot[kMaxHandles + 1];
  static uint32_t gen[kMaxHandles + 1];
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

    int timeout = g_ob_count.load() != 0 ? kOutboxRetryMs : -1;
    int r = poll(fds, (nfds_t)n, timeout);
    g_poll_cycles.fetch_add(1);
    if (r < 0 && errno != EINTR) {
      struct timespec ts = {0, 1000000};
      nanosleep(&ts, nullptr);
      continue;
    }
    if (r > 0 && (fds[0].revents & POLLIN) != 0) {
      char buf[64];
      while (read(g_wake[0], buf, sizeof buf) > 0) {
      }
    }
    for (int k = 1; r > 0 && k < n; ++k) {
      if (fds[k].revents == 0) continue;
      pthread_mutex_lock(&g_table_lock);
      handle* hd = g_handles[slot[k]].load();
      int st = hd->state.load();
      if (hd->generation.load() == gen[k] && (st == kBound || st == kPreUnbound)) serve_control(hd);
      pthread_mutex_unlock(&g_table_lock);
    }
    outbox_deliver();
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
  int sndbuf = 4 << 20;
  (void)setsockopt(s, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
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
  if (hd->state.load() == kBound) {
    a->flags = kAnswerReceiving;
    // Count what waits in the kernel too: move it into the spill queue first, unless a receiver is reading.
    if (hd->inside == 0) drain_locked(hd);
  }
  a->pending = hd->spill_count;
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

bool outbox_has(const ns_info* ns, quix_sap_t dest) {
  if (g_ob_count.load() == 0) return false;
  bool found = false;
  pthread_mutex_lock(&g_ob_lock);
  for (ob_entry* e = g_ob_head; e != nullptr && !found; e = e->next) found = e->ns == ns && e->dest == dest;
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
  e->ns = ns;
  e->dest = dest;
  e->len = len;
  size_t at = 0;
  for (int i = 0; i < iovcnt; ++i) {
    memcpy(e->data() + at, iov[i].iov_base, iov[i].iov_len);
    at += iov[i].iov_len;
  }
  pthread_mutex_lock(&g_ob_lock);
  if (g_ob_tail != nullptr) {
    g_ob_tail->next = e;
  } else {
    g_ob_head = e;
  }
  g_ob_tail = e;
  g_ob_count.fetch_add(1);
  pthread_mutex_unlock(&g_ob_lock);
  transport_wake();
  return 0;
}

}  // namespace quix
