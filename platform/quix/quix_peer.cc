// Peers: the process's sending sockets, one connected to each destination it sends to. A datagram waiting
// unread at a destination is charged to the send buffer of the socket that sent it; with one socket per
// destination, a destination that does not read uses up only its own socket's buffer, and sends to every
// other destination go on. A connected socket also waits for room the kernel's way (the send sleeps on the
// destination's queue and wakes when it has room or dies), and needs no name lookup per datagram.
//
// The cache keeps at most kPeerMax sockets; the least recently used one is forgotten to make room (closed when
// its last user gives it back). Datagrams it has in flight stay queued at their destination, ahead of what a
// new socket sends there, so order per destination holds across sockets.
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <new>

#include "platform/quix/quix_internal.h"

namespace quix {

namespace {

constexpr int kPeerMax = 64;

pthread_mutex_t g_peer_lock = PTHREAD_MUTEX_INITIALIZER;
peer* g_peers[kPeerMax];
uint64_t g_peer_clock = 0;

// Drops one reference; the last closes the socket. Peer lock held.
void unref_locked(peer* p) {
  if (--p->refs == 0) {
    close(p->fd);
    delete p;
  }
}

// A new socket connected to the data socket of `sap` in `ns`; -1 with errno (EPIPE: nobody holds it).
int connect_to(const ns_info* ns, quix_sap_t sap) {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Room for several of the largest messages in flight to one destination.
  int sndbuf = 4 << 20;
  (void)setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  sockaddr_un addr;
  socklen_t len = make_addr(&addr, ns, sap, false);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    int e = errno;
    close(fd);
    errno = gone(e) ? EPIPE : e;
    return -1;
  }
  return fd;
}

}  // namespace

peer* peer_take(const ns_info* ns, quix_sap_t sap) {
  pthread_mutex_lock(&g_peer_lock);
  int oldest = 0;
  for (int i = 0; i < kPeerMax; ++i) {
    peer* p = g_peers[i];
    if (p == nullptr) {
      oldest = i;
      break;
    }
    if (p->ns == ns && p->sap == sap) {
      p->refs++;
      p->stamp = ++g_peer_clock;
      pthread_mutex_unlock(&g_peer_lock);
      return p;
    }
    if (g_peers[oldest] != nullptr && p->stamp < g_peers[oldest]->stamp) oldest = i;
  }
  int fd = connect_to(ns, sap);
  if (fd < 0) {
    int e = errno;
    pthread_mutex_unlock(&g_peer_lock);
    errno = e;
    return nullptr;
  }
  peer* p = new (std::nothrow) peer;
  if (p == nullptr) {
    close(fd);
    pthread_mutex_unlock(&g_peer_lock);
    errno = ENOMEM;
    return nullptr;
  }
  p->ns = ns;
  p->sap = sap;
  p->fd = fd;
  p->refs = 2;  // the cache's and the caller's
  p->cached = true;
  p->stamp = ++g_peer_clock;
  if (g_peers[oldest] != nullptr) {
    g_peers[oldest]->cached = false;
    unref_locked(g_peers[oldest]);
  }
  g_peers[oldest] = p;
  pthread_mutex_unlock(&g_peer_lock);
  return p;
}

void peer_give(peer* p) {
  pthread_mutex_lock(&g_peer_lock);
  unref_locked(p);
  pthread_mutex_unlock(&g_peer_lock);
}

void peer_forget(peer* p) {
  pthread_mutex_lock(&g_peer_lock);
  if (p->cached) {
    for (int i = 0; i < kPeerMax; ++i) {
      if (g_peers[i] != p) continue;
      // Keep the slots packed: the last one fills the hole.
      int last = kPeerMax - 1;
      while (g_peers[last] == nullptr) --last;
      g_peers[i] = g_peers[last];
      g_peers[last] = nullptr;
      break;
    }
    p->cached = false;
    unref_locked(p);
  }
  pthread_mutex_unlock(&g_peer_lock);
}

int peer_send(peer* p, const iovec* iov, int iovcnt, bool nonblocking) {
  if (send_datagram(p->fd, nullptr, 0, iov, iovcnt, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return 0;
  int e = errno;
  if (no_room(e)) {
    kick(p->ns, p->sap);
    if (nonblocking) {
      errno = EAGAIN;
      return -1;
    }
    // The kernel wakes this send when the destination makes room or goes away; the transport thread kicks
    // the destination again while it waits, in case this kick was lost.
    blocked_sender w;
    blocked_begin(&w, p->ns, p->sap);
    ssize_t r = send_datagram(p->fd, nullptr, 0, iov, iovcnt, MSG_NOSIGNAL);
    e = errno;
    blocked_end(&w);
    if (r >= 0) return 0;
  }
  if (gone(e)) {
    peer_forget(p);
    e = EPIPE;
  }
  errno = e;
  return -1;
}

}  // namespace quix
