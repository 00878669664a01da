// The quix calls: binding and unbinding handles, sending, receiving, message references and SAP information.
// The design is described in quix.h; the invariants of the receive path in quix_internal.h.
#include "platform/quix/quix.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cassert>
#include <new>

#include "platform/quix/quix_internal.h"

namespace quix {

namespace {

// Messages a handle's spill queue may hold: the setting CLI_QUIX_QUEUE_MAX, else the default.
unsigned spill_max_setting() {
  const char* s = getenv("CLI_QUIX_QUEUE_MAX");
  if (s == nullptr || *s == '\0') return kSpillMaxDefault;
  char* end = nullptr;
  unsigned long v = strtoul(s, &end, 10);
  if (end == s || *end != '\0' || v > (1ul << 24)) return kSpillMaxDefault;
  return (unsigned)v;
}

// Closes a closing handle once no call is inside it. Takes the table lock.
void finalize(handle* hd) {
  pthread_mutex_lock(&g_table_lock);
  if (hd->state.load() != kClosing || hd->users.load() != 0) {
    pthread_mutex_unlock(&g_table_lock);
    return;
  }
  pthread_mutex_lock(&hd->lock);
  discard_locked(hd);
  pthread_mutex_unlock(&hd->lock);
  const ns_info* ns = hd->ns;
  const quix_sap_t sap = hd->sap;
  bound_names names = hd->names;
  hd->names = bound_names();
  bool last = true;
  for (int i = 1; i < kMaxHandles && last; ++i) {
    handle* other = g_handles[i].load();
    if (other == nullptr) break;
    last = other == hd || other->state.load() == kFree || other->ns != ns;
  }
  // The sockets close first: a bind that comes before the names are removed finds them dead and takes them.
  close(hd->fd);
  close(hd->ctl_fd);
  hd->fd = hd->ctl_fd = -1;
  hd->generation.fetch_add(1);
  hd->state.store(kFree);
  pthread_mutex_unlock(&g_table_lock);
  names_unbind(ns, sap, &names, last);
  transport_wake();
}

// Sends an ordinary message: after whatever the outbox holds for the destination, waiting while the
// destination is full unless `nonblocking`.
int send_data(handle* hd, quix_sap_t dest, const iovec* iov, int iovcnt, bool nonblocking) {
  for (int attempt = 0;; ++attempt) {
    peer* p = peer_take(hd->ns, dest);
    if (p == nullptr) return -1;
    int rc = outbox_has(hd->ns, dest) ? outbox_flush(p, nonblocking) : 0;
    if (rc == 0) rc = peer_send(p, iov, iovcnt, nonblocking);
    int e = errno;
    peer_give(p);
    if (rc == 0) return 0;
    // A destination that went away may have a new holder: one more try through a fresh connection.
    if (e != EPIPE || attempt > 0) {
      errno = e;
      return -1;
    }
  }
}

void fill_received(quix_msg_ref_s* ref, rx_block* b) {
  memset(ref, 0, sizeof *ref);
  ref->tag = QUIX_REF_RECEIVED;
  ref->payload = b->hdr.payload_len >= 0 ? b->payload() : nullptr;
  ref->size = b->hdr.payload_len >= 0 ? b->hdr.payload_len : -1;
  ref->opcode = b->hdr.opcode;
  ticket_to_ref(b, ref);
  ref->node = (uint8_t)(QUIX_NODE_LOCAL >> 24);
  ref->flags = (uint8_t)((b->hdr.kind == kKindNotice ? QUIX_REF_FLAG_LOCAL_EVENT : 0) |
                         ((b->hdr.flags & kFlagNoticeWanted) != 0 ? QUIX_REF_FLAG_NOTICE_WANTED : 0));
}

void fill_info(quix_sap_info_s* info, const ctl_msg& a) {
  info->node = QUIX_NODE_LOCAL;
  info->owner_pid = a.owner_pid;
  info->bind_kind = a.bind_kind;
  info->send_opcode = a.send_opcode;
  info->received = a.received;
  info->queue_max = a.queue_max;
  info->pending = a.pending;
  memcpy(info->name, a.name, sizeof info->name);
  info->name[sizeof info->name - 1] = '\0';
}

// Waits until `fd` is ready for `events` or `deadline` (monotonic milliseconds) passes; true when ready.
bool wait_ready(int fd, short events, int64_t deadline) {
  for (;;) {
    int64_t left = deadline - now_ms();
    if (left <= 0) return false;
    pollfd p = {fd, events, 0};
    int pr = poll(&p, 1, (int)left);
    if (pr > 0) return true;
    if (pr == 0 || errno != EINTR) return false;
  }
}

// Asks the holder of `sap` in `ns` over its control socket, from a socket of its own that is connected to it
// (so that nothing but the holder can answer, and a full control queue is waited for in poll). 1 with the
// answer, 0 when nobody holds it, -1 when the holder did not answer in time, -2 (errno set) when no socket
// could be made.
int query_remote(const ns_info* ns, quix_sap_t sap, ctl_msg* answer) {
  static std::atomic<uint32_t> serials{1};
  int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -2;
  int one = 1;
  sockaddr_un self;
  if (setsockopt(s, SOL_SOCKET, SO_PASSCRED, &one, sizeof one) != 0 || query_name_bind(s, ns, &self) != 0) {
    int e = errno;
    close(s);
    errno = e;
    return -2;
  }
  int result = -1;
  sockaddr_un to;
  socklen_t tolen = make_addr(&to, ns, sap, true);
  ctl_msg q;
  memset(&q, 0, sizeof q);
  q.magic = kCtlMagic;
  q.kind = kCtlQuery;
  q.sap = sap;
  q.serial = serials.fetch_add(1);
  const int64_t deadline = now_ms() + 1000;
  if (connect(s, reinterpret_cast<sockaddr*>(&to), tolen) != 0) {
    result = gone(errno) ? 0 : -1;
  } else {
    for (;;) {
      if (send(s, &q, sizeof q, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) break;
      if (gone(errno)) result = 0;
      if (gone(errno) || !no_room(errno) || !wait_ready(s, POLLOUT, deadline)) goto done;
    }
    while (wait_ready(s, POLLIN, deadline)) {
      ctl_msg a;
      recv_info info;
      ssize_t n = recv_datagram(s, &a, sizeof a, MSG_DONTWAIT, nullptr, &info);
      if (n != (ssize_t)sizeof a || a.magic != kCtlMagic || a.kind != kCtlAnswer || a.serial != q.serial) continue;
      // The answer must come from our own user too.
      if (!info.has_cred || (info.cred.uid != getuid() && info.cred.uid != geteuid())) continue;
      *answer = a;
      result = 1;
      break;
    }
  }
done:
  unlink(self.sun_path);
  close(s);
  return result;
}

pthread_once_t g_alarm_once = PTHREAD_ONCE_INIT;
int g_alarm_errno = 0;

void on_alarm(int) {}

void install_alarm() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_alarm;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: the interrupted call returns EINTR
  if (sigaction(SIGALRM, &sa, nullptr) != 0) g_alarm_errno = errno;
}

}  // namespace

handle* enter(int h) {
  if (h < 1 || h >= kMaxHandles) {
    errno = EBADF;
    return nullptr;
  }
  handle* hd = g_handles[h].load();
  if (hd == nullptr) {
    errno = EBADF;
    return nullptr;
  }
  hd->users.fetch_add(1);
  int st = hd->state.load();
  if (st != kBound && st != kPreUnbound) {
    leave(hd);
    errno = EBADF;
    return nullptr;
  }
  return hd;
}

void leave(handle* hd) {
  if (hd->users.fetch_sub(1) == 1 && hd->state.load() == kClosing) {
    int saved = errno;
    finalize(hd);
    errno = saved;
  }
}

}  // namespace quix

using namespace quix;

extern "C" {

int quix_bind(int kind, quix_sap_t sap, const uint32_t* attributes, const char* name) {
  (void)attributes;  // one SAP space: the device-context and exact-bind words change nothing here
  if (sap == 0 || sap < QUIX_SAP_ANY) {
    errno = EINVAL;
    return -1;
  }
  const ns_info* ns = ns_current();
  if (ns == nullptr) return -1;
  if (transport_start() != 0) return -1;

  // A slot is taken under the table lock; the sockets are bound outside it (binding waits for the namespace
  // folder's lock, which other processes share).
  pthread_mutex_lock(&g_table_lock);
  int index = -1;
  handle* hd = nullptr;
  for (int i = 1; i < kMaxHandles; ++i) {
    hd = g_handles[i].load();
    if (hd == nullptr) {
      hd = new (std::nothrow) handle;
      if (hd == nullptr) break;
      hd->index = i;
      g_handles[i].store(hd);
      index = i;
      break;
    }
    if (hd->state.load() == kFree && hd->users.load() == 0) {
      index = i;
      break;
    }
  }
  if (index < 0) {
    pthread_mutex_unlock(&g_table_lock);
    errno = hd == nullptr ? ENOMEM : EMFILE;
    return -1;
  }
  hd->state.store(kBinding);
  pthread_mutex_unlock(&g_table_lock);

  int fd = -1, ctl_fd = -1;
  quix_sap_t bound = sap;
  bound_names names;
  int rc = -1;
  if (sap == QUIX_SAP_ANY) {
    static std::atomic<unsigned> turn{0};
    const unsigned range = QUIX_SAP_DYNAMIC_LAST - QUIX_SAP_DYNAMIC_FIRST + 1;
    unsigned start = ((unsigned)getpid() * 7919u + turn.fetch_add(1) * 104729u) % range;
    for (unsigned k = 0; k < range; ++k) {
      bound = (quix_sap_t)(QUIX_SAP_DYNAMIC_FIRST + (start + k) % range);
      rc = names_bind(ns, bound, &fd, &ctl_fd, &names);
      if (rc == 0 || errno != EADDRINUSE) break;
    }
  } else {
    rc = names_bind(ns, sap, &fd, &ctl_fd, &names);
  }
  if (rc != 0) {
    int e = errno;
    hd->state.store(kFree);
    errno = e;
    return -1;
  }

  hd->fd = fd;
  hd->ctl_fd = ctl_fd;
  hd->sap = bound;
  hd->ns = ns;
  hd->names = names;
  hd->kind = kind;
  hd->uid = getuid();
  hd->euid = geteuid();
  memset(hd->name, 0, sizeof hd->name);
  if (name != nullptr) strncpy(hd->name, name, sizeof hd->name - 1);
  hd->next_id.store(0);
  hd->send_opcode.store(0);
  pthread_mutex_lock(&hd->lock);
  hd->spill_head = hd->spill_tail = nullptr;
  hd->spill_count = 0;
  hd->spill_bytes = 0;
  hd->spill_max = spill_max_setting();
  hd->inside = 0;
  hd->kick_pending = false;
  hd->stalled = false;
  hd->received = 0;
  hd->rcvtimeo = 0;
  pthread_mutex_unlock(&hd->lock);
  pthread_mutex_lock(&g_table_lock);
  hd->generation.fetch_add(1);
  hd->state.store(kBound);
  pthread_mutex_unlock(&g_table_lock);
  transport_wake();
  return index;
}

int quix_options_set(int h, int value, int option) {
  handle* hd = enter(h);
  if (hd == nullptr) return -1;
  int rc = 0;
  if (option == QUIX_OPT_SEND_OPCODE) {
    hd->send_opcode.store((uint32_t)value);
  } else {
    errno = EINVAL;
    rc = -1;
  }
  leave(hd);
  return rc;
}

quix_sap_t quix_sap_get(int h) {
  handle* hd = enter(h);
  if (hd == nullptr) return -1;
  quix_sap_t sap = hd->sap;
  leave(hd);
  return sap;
}

int quix_send(int h, const quix_addr_s* to, int opcode, const void* payload, int length, quix_msg_ref_s* ref,
              const quix_msg_ref_s* reply_to, const quix_send_options_s* options) {
  if (length < 0 || (payload == nullptr && length > 0)) {
    errno = EINVAL;
    return -1;
  }
  if (length > QUIX_PAYLOAD_MAX) {
    errno = EMSGSIZE;
    return -1;
  }
  const rx_block* answered = nullptr;
  if (reply_to != nullptr) {
    answered = ticket_block(reply_to);
    if (answered == nullptr) {
      errno = EINVAL;
      return -1;
    }
  }
  quix_sap_t dest = 0;
  if (to != nullptr) {
    if (to->node != QUIX_NODE_LOCAL && to->node != 0) {
      errno = ENETUNREACH;
      return -1;
    }
    dest = to->sap;
  } else if (answered == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (dest == 0 && answered != nullptr) dest = answered->hdr.sender_sap;

  handle* hd = enter(h);
  if (hd == nullptr) return -1;
  wire_hdr hdr;
  hdr.magic = kWireMagic;
  hdr.kind = kKindMessage;
  hdr.flags = 0;
  if (options != nullptr && options->all_dropped != 0) hdr.flags |= kFlagNoticeWanted;
  if (answered != nullptr) hdr.flags |= kFlagAnswer;
  hdr.opcode = opcode;
  hdr.sender_sap = hd->sap;
  uint32_t id = hd->next_id.fetch_add(1) + 1;
  if (id == 0) id = hd->next_id.fetch_add(1) + 1;
  hdr.msg_id = id;
  hdr.reply_to_id = answered != nullptr ? answered->hdr.msg_id : 0;
  hdr.payload_len = length > 0 ? length : -1;
  hdr.local_event = 0;
  tx_datagram dg;
  tx_prepare(&dg, &hdr, payload, (size_t)length);

  int rc;
  if (answered != nullptr) {
    rc = send_control(hd->ns, dest, dg.iov, dg.iovcnt);  // an answer never waits
  } else {
    rc = send_data(hd, dest, dg.iov, dg.iovcnt, options != nullptr && options->nonblocking != 0);
  }
  if (rc == 0) {
    if (ref != nullptr) {
      memset(ref, 0, sizeof *ref);
      ref->tag = QUIX_REF_SENT;
      ref->size = length > 0 ? length : -1;
      ref->opcode = opcode;
      ref->block = reinterpret_cast<void*>((uintptr_t)id);
      ref->node = (uint8_t)(QUIX_NODE_LOCAL >> 24);
    }
  }
  int e = errno;
  leave(hd);
  errno = e;
  return rc;
}

int quix_recv(int h, quix_msg_ref_s* ref, const quix_recv_options_s* options) {
  if (ref == nullptr) {
    errno = EINVAL;
    return -1;
  }
  handle* hd = enter(h);
  if (hd == nullptr) return -1;
  const bool nonblocking = options != nullptr && options->nonblocking != 0;
  // A timeout is taken as at most INT_MAX seconds.
  const int timeout = options != nullptr && !nonblocking
                          ? (options->timeout_seconds > (uint32_t)INT_MAX ? INT_MAX : (int)options->timeout_seconds)
                          : 0;
  const int64_t deadline = timeout > 0 ? now_ms() + (int64_t)timeout * 1000 : 0;
  bool poll_mode = false;  // wait in poll() for the rest of the timeout instead of the socket's own timeout

  for (;;) {
    pthread_mutex_lock(&hd->lock);
    if (hd->state.load() != kBound) {
      pthread_mutex_unlock(&hd->lock);
      leave(hd);
      errno = ESHUTDOWN;
      return -1;
    }
    if (hd->spill_head != nullptr) {
      assert(hd->inside == 0);  // a receiver reads the socket only past an empty spill queue
      rx_block* b = hd->spill_head;
      hd->spill_head = b->next;
      if (hd->spill_head == nullptr) hd->spill_tail = nullptr;
      hd->spill_count--;
      hd->spill_bytes -= b->cost;
      hd->received++;
      if (hd->stalled) drain_locked(hd);  // senders may be waiting for the room just made
      pthread_mutex_unlock(&hd->lock);
      fill_received(ref, b);
      leave(hd);
      return 0;
    }
    int flags = 0;
    bool kernel_timeout = false;
    if (nonblocking) {
      flags = MSG_DONTWAIT;
    } else if (timeout > 0 && !poll_mode) {
      if (hd->rcvtimeo != timeout && hd->inside == 0) {
        struct timeval tv = {timeout, 0};
        if (setsockopt(hd->fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0) hd->rcvtimeo = timeout;
      }
      kernel_timeout = hd->rcvtimeo == timeout;
      poll_mode = !kernel_timeout;
    } else if (timeout == 0 && hd->rcvtimeo != 0 && hd->inside == 0) {
      struct timeval tv = {0, 0};
      if (setsockopt(hd->fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0) hd->rcvtimeo = 0;
    }
    hd->inside++;
    pthread_mutex_unlock(&hd->lock);

    rx_block* b = nullptr;
    int r;
    if (poll_mode) {
      pollfd p = {hd->fd, POLLIN, 0};
      int pr = 0;
      for (int64_t left; (left = deadline - now_ms()) > 0;) {
        pr = poll(&p, 1, left > INT_MAX ? INT_MAX : (int)left);
        if (pr != 0) break;
      }
      if (pr == 0) {
        errno = ETIME;
        r = -1;
      } else if (pr < 0) {
        r = -1;
      } else {
        r = read_block(hd, MSG_DONTWAIT, &b);
      }
    } else {
      r = read_block(hd, flags, &b);
    }
    int err = errno;

    pthread_mutex_lock(&hd->lock);
    hd->inside--;
    bool bound = hd->state.load() == kBound;
    if (r == 1 && bound) hd->received++;
    if (hd->inside == 0 && hd->kick_pending && bound) {
      hd->kick_pending = false;
      drain_locked(hd);
    }
    pthread_mutex_unlock(&hd->lock);

    if (r == 1) {
      if (!bound) {
        block_release(b);
        continue;  // reported as ESHUTDOWN at the top
      }
      fill_received(ref, b);
      leave(hd);
      return 0;
    }
    if (r == 0 || r == -2) {
      // Discarded (foreign or malformed) or a shutdown wake-up: the top of the loop tells which. The rest
      // of a timeout is waited for with poll.
      if (timeout > 0) poll_mode = true;
      continue;
    }
    if (no_room(err)) {
      if (nonblocking) {
        err = EAGAIN;
      } else if (kernel_timeout) {
        err = ETIME;
      } else {
        continue;  // another thread took the message, or the socket's timeout belonged to another receiver
      }
    }
    leave(hd);
    errno = err;
    return -1;
  }
}

void* quix_payload_get(const quix_msg_ref_s* ref) {
  rx_block* b = ticket_block(ref);
  return b != nullptr && b->hdr.payload_len >= 0 ? b->payload() : nullptr;
}

int quix_payload_size(const quix_msg_ref_s* ref) {
  rx_block* b = ticket_block(ref);
  return b != nullptr && b->hdr.payload_len >= 0 ? b->hdr.payload_len : -1;
}

int quix_opc_get(const quix_msg_ref_s* ref) {
  if (ref == nullptr || (ref->tag != QUIX_REF_RECEIVED && ref->tag != QUIX_REF_SENT)) return -1;
  return ref->opcode;
}

int quix_local_event_get(const quix_msg_ref_s* ref) {
  rx_block* b = ticket_block(ref);
  return b != nullptr && b->hdr.kind == kKindNotice ? (int)b->hdr.local_event : 0;
}

quix_sap_t quix_sender_sap_get(const quix_msg_ref_s* ref) {
  rx_block* b = ticket_block(ref);
  return b != nullptr ? b->hdr.sender_sap : -1;
}

uint32_t quix_msg_id_get(const quix_msg_ref_s* ref) {
  if (ref != nullptr && ref->tag == QUIX_REF_SENT) return (uint32_t)(uintptr_t)ref->block;
  rx_block* b = ticket_block(ref);
  return b != nullptr ? b->hdr.msg_id : 0;
}

uint32_t quix_reply_to_get(const quix_msg_ref_s* ref) {
  rx_block* b = ticket_block(ref);
  return b != nullptr && (b->hdr.flags & kFlagAnswer) != 0 ? b->hdr.reply_to_id : 0;
}

int quix_drop(int h, quix_msg_ref_s* ref) {
  (void)h;  // the block knows the handle that received it
  if (ref != nullptr && ref->tag == QUIX_REF_SENT) {
    quix_msg_ref_clear(ref);
    return 0;
  }
  if (ref == nullptr || ref->tag != QUIX_REF_RECEIVED) {
    errno = EINVAL;
    return -1;
  }
  rx_block* b = ticket_claim(ref);
  if (b == nullptr) {
    // A copy of a reference whose message was dropped already: its ticket tells, the freed block is not read.
    trace("quix: a message of opcode %d was dropped again through a copy of its reference", (int)ref->opcode);
    errno = EINVAL;
    return -1;
  }
  quix_msg_ref_clear(ref);
  int saved = errno;
  block_release(b);
  errno = saved;
  return 0;
}

int quix_sap_info_get_for_sap(int h, quix_sap_info_s* info) {
  if (info == nullptr) {
    errno = EINVAL;
    return -1;
  }
  handle* self = enter(h);
  if (self == nullptr) return -1;
  const ns_info* ns = self->ns;
  leave(self);
  const quix_sap_t sap = info->sap;

  ctl_msg a;
  memset(&a, 0, sizeof a);
  int found = 0;
  pthread_mutex_lock(&g_table_lock);
  for (int i = 1; i < kMaxHandles && found == 0; ++i) {
    handle* hd = g_handles[i].load();
    if (hd == nullptr) break;
    int st = hd->state.load();
    if ((st == kBound || st == kPreUnbound) && hd->ns == ns && hd->sap == sap) {
      answer_fill(hd, &a);
      found = 1;
    }
  }
  pthread_mutex_unlock(&g_table_lock);
  if (found == 0) found = query_remote(ns, sap, &a);
  if (found == -2) return -1;

  if (found == 0 || (found == 1 && (a.flags & kAnswerReceiving) == 0)) {
    errno = ENOENT;
    return -1;
  }
  if (found < 0) {
    // The holder exists (its control socket is bound) but did not answer: report it bound, 0 pending.
    trace("quix: sap %d did not answer a pending-count query", (int)sap);
    memset(&a, 0, sizeof a);
  }
  fill_info(info, a);
  return 0;
}

int quix_pre_unbind(int h) {
  handle* hd = enter(h);
  if (hd == nullptr) return -1;
  pthread_mutex_lock(&hd->lock);
  if (hd->state.load() == kBound) {
    hd->state.store(kPreUnbound);
    shutdown(hd->fd, SHUT_RD);  // wakes waiting receivers; senders now get EPIPE
    discard_locked(hd);
  }
  pthread_mutex_unlock(&hd->lock);
  leave(hd);
  return 0;
}

int quix_unbind(int h, int flags) {
  if (flags != 0) {
    errno = EINVAL;
    return -1;
  }
  handle* hd = enter(h);
  if (hd == nullptr) return -1;
  pthread_mutex_lock(&hd->lock);
  if (hd->state.load() == kBound) {
    shutdown(hd->fd, SHUT_RD);
    discard_locked(hd);
  }
  hd->state.store(kClosing);
  pthread_mutex_unlock(&hd->lock);
  shutdown(hd->ctl_fd, SHUT_RDWR);
  leave(hd);
  return 0;
}

void quix_msg_ref_clear(quix_msg_ref_s* ref) {
  if (ref == nullptr) return;
  memset(ref, 0, sizeof *ref);
  ref->tag = QUIX_REF_EMPTY;
  ref->node = (uint8_t)(QUIX_NODE_LOCAL >> 24);
}

int quix_alarm_handler_install(void) {
  pthread_once(&g_alarm_once, install_alarm);
  if (g_alarm_errno != 0) {
    errno = g_alarm_errno;
    return -1;
  }
  return 0;
}

}  // extern "C"

// The reference layout is part of the contract with the library (see quix.h).
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(quix_msg_ref_s) == 25, "a reference is 25 bytes on the 32-bit target");
static_assert(offsetof(quix_msg_ref_s, payload) == 4, "the payload pointer is the second word");
#else
static_assert(sizeof(quix_msg_ref_s) == 32, "a reference is 32 bytes on a 64-bit host");
static_assert(offsetof(quix_msg_ref_s, payload) == 8, "the payload pointer is the second word");
#endif
static_assert(offsetof(quix_msg_ref_s, node) == 20, "byte 20 is the node byte");
static_assert(sizeof(quix_send_options_s) == 80 && offsetof(quix_send_options_s, all_dropped) == 39,
              "send options: 80 bytes, byte 39 asks for the all-dropped notice");
static_assert(sizeof(quix_recv_options_s) == 40, "receive options are 40 bytes");
static_assert(sizeof(quix_sap_info_s) == 228 && offsetof(quix_sap_info_s, device_context) == 10 &&
                  offsetof(quix_sap_info_s, pending) == 60,
              "SAP info: 228 bytes, device context at byte 10, pending count at byte 60");
