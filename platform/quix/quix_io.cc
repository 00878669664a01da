// Socket work of the quix transport: traces, reading and checking datagrams, the tickets of received
// messages, the spill queue's drain and count, the notices sent when a message is dropped, and the
// never-blocking control sends.
#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cassert>

#include "platform/hevel/hevel.h"
#include "platform/hevel/msglog.h"
#include "platform/quix/quix_internal.h"

namespace quix {

// ---- Traces ----

namespace {

// Formats a trace into `text`; its length.
unsigned format_trace(char* text, size_t size, const char* fmt, va_list ap) {
  int n = vsnprintf(text, size, fmt, ap);
  if (n < 0) return 0;
  return (unsigned)n < size ? (unsigned)n : (unsigned)size - 1;
}

void emit_trace(const char* text, unsigned length) {
  if (hevel_hist_event_subtype_check(QUIX_TRACE_EVENT, 0) == 0) hevel_hist_event(QUIX_TRACE_EVENT, length + 1, text);
  if (hevel_chk_int(100, 0, 0, 1) != 0) buginf("%s\n", text);
}

}  // namespace

void trace(const char* fmt, ...) {
  const bool record = hevel_hist_event_subtype_check(QUIX_TRACE_EVENT, 0) == 0;
  const bool print = hevel_chk_int(100, 0, 0, 1) != 0;
  if (!record && !print) return;
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  unsigned length = format_trace(text, sizeof text, fmt, ap);
  va_end(ap);
  emit_trace(text, length);
}

void report(const void* key, const char* fmt, ...) {
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  unsigned length = format_trace(text, sizeof text, fmt, ap);
  va_end(ap);
  emit_trace(text, length);
  if (syslog_msg_rate_limit(key, __FILE__, __LINE__) == 1) syslog_write(LOG_ERR, "%s", text);
}

int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// ---- Tickets ----
//
// A ticket is a slot of a process-wide table that never shrinks: its generation word, the block it stands for,
// and a free-list link. A received reference holds the ticket's index and the generation it had when the
// message was handed out. Tickets go back to the tail of the free list and are taken from its head, so a
// ticket comes back into use only after every other free one: a stale copy of a reference meets a changed
// generation for a long time (its generation wraps after 2^23 uses of one ticket on the 32-bit target).

namespace {

constexpr uint32_t kTicketChunk = 4096;
constexpr uint32_t kTicketChunks = 1024;  // at most 4 Mi received messages not yet dropped at once
constexpr uint32_t kNoTicket = UINT32_MAX;
#if UINTPTR_MAX == 0xFFFFFFFFu
// The block word holds the index; the three reserved bytes the low 24 bits of the generation.
constexpr uint32_t kGenMask = 0xFFFFFFu;
#else
// The block word holds the generation in its upper half and the index in its lower half.
constexpr uint32_t kGenMask = 0xFFFFFFFFu;
#endif

struct ticket {
  std::atomic<uint32_t> gen;
  rx_block* block;
  uint32_t next;
};

pthread_mutex_t g_ticket_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<ticket*> g_ticket_chunks[kTicketChunks];
uint32_t g_ticket_made = 0;  // tickets created so far
uint32_t g_free_head = kNoTicket;
uint32_t g_free_tail = kNoTicket;

ticket* ticket_at(uint32_t index) {
  if (index / kTicketChunk >= kTicketChunks) return nullptr;
  ticket* chunk = g_ticket_chunks[index / kTicketChunk].load(std::memory_order_acquire);
  return chunk != nullptr ? &chunk[index % kTicketChunk] : nullptr;
}

// The generation after `g` that a reference can carry (never 0 in its carried bits).
uint32_t gen_next(uint32_t g) {
  ++g;
  if ((g & kGenMask) == 0) ++g;
  return g;
}

// Puts a ticket at the tail of the free list. Ticket lock held.
void free_push_locked(uint32_t index) {
  ticket* t = ticket_at(index);
  t->next = kNoTicket;
  if (g_free_tail != kNoTicket) {
    ticket_at(g_free_tail)->next = index;
  } else {
    g_free_head = index;
  }
  g_free_tail = index;
}

bool ref_ticket(const quix_msg_ref_s* ref, uint32_t* index, uint32_t* gen) {
  if (ref == nullptr || ref->tag != QUIX_REF_RECEIVED) return false;
#if UINTPTR_MAX == 0xFFFFFFFFu
  *index = (uint32_t)(uintptr_t)ref->block;
  *gen = (uint32_t)ref->reserved[0] | (uint32_t)ref->reserved[1] << 8 | (uint32_t)ref->reserved[2] << 16;
#else
  uint64_t word = (uint64_t)(uintptr_t)ref->block;
  *index = (uint32_t)word;
  *gen = (uint32_t)(word >> 32);
#endif
  return *gen != 0;
}

}  // namespace

bool ticket_reserve(uint32_t* index) {
  pthread_mutex_lock(&g_ticket_lock);
  uint32_t i = g_free_head;
  if (i != kNoTicket) {
    g_free_head = ticket_at(i)->next;
    if (g_free_head == kNoTicket) g_free_tail = kNoTicket;
  } else {
    i = g_ticket_made;
    if (i % kTicketChunk == 0) {
      ticket* chunk = i / kTicketChunk < kTicketChunks
                          ? static_cast<ticket*>(calloc(kTicketChunk, sizeof(ticket)))
                          : nullptr;
      if (chunk == nullptr) {
        pthread_mutex_unlock(&g_ticket_lock);
        errno = ENOMEM;
        return false;
      }
      for (uint32_t k = 0; k < kTicketChunk; ++k) chunk[k].gen.store(1, std::memory_order_relaxed);
      g_ticket_chunks[i / kTicketChunk].store(chunk, std::memory_order_release);
    }
    ++g_ticket_made;
  }
  pthread_mutex_unlock(&g_ticket_lock);
  *index = i;
  return true;
}

void ticket_unreserve(uint32_t index) {
  pthread_mutex_lock(&g_ticket_lock);
  free_push_locked(index);
  pthread_mutex_unlock(&g_ticket_lock);
}

void ticket_bind(uint32_t index, rx_block* block) {
  ticket_at(index)->block = block;
  block->ticket = index;
}

void ticket_to_ref(const rx_block* block, quix_msg_ref_s* ref) {
  uint32_t gen = ticket_at(block->ticket)->gen.load(std::memory_order_acquire) & kGenMask;
#if UINTPTR_MAX == 0xFFFFFFFFu
  ref->block = reinterpret_cast<void*>((uintptr_t)block->ticket);
  ref->reserved[0] = (uint8_t)gen;
  ref->reserved[1] = (uint8_t)(gen >> 8);
  ref->reserved[2] = (uint8_t)(gen >> 16);
#else
  ref->block = reinterpret_cast<void*>((uintptr_t)((uint64_t)gen << 32 | block->ticket));
#endif
}

rx_block* ticket_block(const quix_msg_ref_s* ref) {
  uint32_t index, gen;
  if (!ref_ticket(ref, &index, &gen)) return nullptr;
  ticket* t = ticket_at(index);
  if (t == nullptr || (t->gen.load(std::memory_order_acquire) & kGenMask) != gen) return nullptr;
  return t->block;
}

rx_block* ticket_claim(const quix_msg_ref_s* ref) {
  uint32_t index, gen;
  if (!ref_ticket(ref, &index, &gen)) return nullptr;
  ticket* t = ticket_at(index);
  if (t == nullptr) return nullptr;
  uint32_t now = t->gen.load(std::memory_order_acquire);
  // Of two drops racing through two copies, one moves the generation on and the other finds it moved.
  if ((now & kGenMask) != gen || !t->gen.compare_exchange_strong(now, gen_next(now))) return nullptr;
  return t->block;
}

// ---- Reading datagrams ----

namespace {

// Offset of the datagram inside a block: the header lands on `hdr` and the payload right after it.
constexpr size_t kDatagramAt = offsetof(rx_block, hdr);
constexpr size_t kDatagramMax = sizeof(wire_hdr) + QUIX_PAYLOAD_MAX;
constexpr size_t kFullBlock = kDatagramAt + kDatagramMax;
// Payloads up to this size are copied into a block of their own size; larger ones keep the full-size buffer
// they were read into, which goes back to a small pool when the message is dropped. Full-size buffers are
// above the allocator's mmap threshold: taken fresh for every large message they would cost a mapping and a
// page fault per page, more than the copy of the payload itself.
constexpr size_t kCopyMax = 8192;
constexpr int kPoolMax = 16;

pthread_mutex_t g_pool_lock = PTHREAD_MUTEX_INITIALIZER;
rx_block* g_pool[kPoolMax];
int g_pooled = 0;

rx_block* full_block_take() {
  rx_block* b = nullptr;
  pthread_mutex_lock(&g_pool_lock);
  if (g_pooled > 0) b = g_pool[--g_pooled];
  pthread_mutex_unlock(&g_pool_lock);
  if (b == nullptr) b = static_cast<rx_block*>(malloc(kFullBlock));
  return b;
}

void full_block_give(rx_block* b) {
  pthread_mutex_lock(&g_pool_lock);
  if (g_pooled < kPoolMax) {
    g_pool[g_pooled++] = b;
    b = nullptr;
  }
  pthread_mutex_unlock(&g_pool_lock);
  free(b);
}

// Every thread that reads keeps one full-size buffer to read into.
struct scratch {
  rx_block* block = nullptr;
  ~scratch() {
    if (block != nullptr) full_block_give(block);
  }
};
thread_local scratch t_scratch;

// The calling thread's full-size buffer; null (errno ENOMEM) when none can be had.
char* scratch_buffer() {
  if (t_scratch.block == nullptr) {
    t_scratch.block = full_block_take();
    if (t_scratch.block == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
  }
  return reinterpret_cast<char*>(t_scratch.block) + kDatagramAt;
}

// Why a datagram of `n` bytes (its whole length) at `at` cannot be delivered to `hd`; null when it can.
// `copied` bytes of it are at `at`.
const char* refusal(const handle* hd, const recv_info& info, const char* at, size_t n, size_t copied) {
  if (!info.has_cred) return "without credentials";
  if (!user_allowed(hd, info.cred.uid)) return "from another user";
  if (n < sizeof(wire_hdr) || copied < sizeof(wire_hdr)) return "too short";
  wire_hdr hdr;
  memcpy(&hdr, at, sizeof hdr);
  const size_t payload = n - sizeof hdr;
  const bool length_ok = hdr.payload_len < 0 ? payload == 0 : (size_t)hdr.payload_len == payload;
  if (info.truncated || n > kDatagramMax || hdr.magic != kWireMagic || !length_ok ||
      (hdr.kind != kKindMessage && hdr.kind != kKindNotice)) {
    return "malformed";
  }
  return nullptr;
}

// Traces a refused datagram.
void trace_refusal(const handle* hd, const recv_info& info, const char* why, size_t n) {
  if (!info.has_cred) {
    trace("quix: sap %d dropped a message without credentials", (int)hd->sap);
  } else if (!user_allowed(hd, info.cred.uid)) {
    trace("quix: sap %d dropped a message from user %u (pid %d)", (int)hd->sap, (unsigned)info.cred.uid,
          (int)info.cred.pid);
  } else if (strcmp(why, "too short") == 0) {
    trace("quix: sap %d dropped a datagram of %d bytes", (int)hd->sap, (int)n);
  } else {
    trace("quix: sap %d dropped a malformed datagram of %d bytes", (int)hd->sap, (int)n);
  }
}

// Whether the system lets a socket peek past the first datagram of its queue: -1 not known yet, 0 no, 1 yes.
std::atomic<int> g_peek_offsets{-1};

}  // namespace

bool user_allowed(const handle* hd, uint32_t uid) { return uid == hd->uid || uid == hd->euid; }

ssize_t recv_datagram(int fd, void* buf, size_t len, int flags, sockaddr_un* from, recv_info* info) {
  iovec iov = {buf, len};
  union {
    cmsghdr align;
    char bytes[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(4 * sizeof(int))];
  } control;
  msghdr mh;
  memset(&mh, 0, sizeof mh);
  mh.msg_name = from;
  mh.msg_namelen = from != nullptr ? sizeof *from : 0;
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  mh.msg_control = control.bytes;
  mh.msg_controllen = sizeof control.bytes;
  ssize_t n = recvmsg(fd, &mh, flags | MSG_CMSG_CLOEXEC);
  if (n < 0) return -1;
  info->has_cred = false;
  info->truncated = (mh.msg_flags & MSG_TRUNC) != 0 && (flags & MSG_TRUNC) == 0;
  info->from_len = mh.msg_namelen;
  for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(&mh, c)) {
    if (c->cmsg_level != SOL_SOCKET) continue;
    if (c->cmsg_type == SCM_RIGHTS) {
      size_t k = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < k; ++i) {
        int passed;
        memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
        close(passed);
      }
    } else if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      memcpy(&info->cred, CMSG_DATA(c), sizeof info->cred);
      info->has_cred = true;
    }
  }
  return n;
}

int read_block(handle* hd, int flags, rx_block** out) {
  const quix_sap_t receiver_sap = hd->sap;
  char* at = scratch_buffer();
  if (at == nullptr) return -1;
  uint32_t index;
  if (!ticket_reserve(&index)) return -1;  // the message stays queued
  recv_info info;
  ssize_t n = recv_datagram(hd->fd, at, kDatagramMax, flags, nullptr, &info);
  if (n < 0 || (n == 0 && !info.has_cred)) {
    // Nothing came; a read of nothing without credentials is a socket shut down (every datagram carries them).
    int e = errno;
    ticket_unreserve(index);
    errno = e;
    return n < 0 ? -1 : -2;
  }
  const char* why = refusal(hd, info, at, (size_t)n, (size_t)n);
  if (why != nullptr) {
    ticket_unreserve(index);
    trace_refusal(hd, info, why, (size_t)n);
    return 0;
  }
  const size_t payload = (size_t)n - sizeof(wire_hdr);
  rx_block* b;
  size_t cost;
  b = payload <= kCopyMax ? static_cast<rx_block*>(malloc(sizeof(rx_block) + payload)) : nullptr;
  if (b != nullptr) {
    cost = sizeof(rx_block) + payload;
    memcpy(&b->hdr, at, (size_t)n);
  } else {
    // A large message, or no memory for a small one (the message is read already and must not be lost): the
    // buffer becomes the message's block, and the next read takes another.
    cost = kFullBlock;
    b = t_scratch.block;
    t_scratch.block = nullptr;
  }
  ticket_bind(index, b);
  b->receiver_sap = receiver_sap;
  b->ns = hd->ns;
  b->next = nullptr;
  b->bytes = (size_t)n;
  b->cost = cost;
  *out = b;
  return 1;
}

// ---- Spill queue ----

void drain_locked(handle* hd) {
  assert(hd->inside == 0);
  hd->stalled = false;
  for (;;) {
    if (hd->spill_count >= hd->spill_max || hd->spill_bytes >= kSpillMaxBytes) {
      hd->stalled = true;
      return;
    }
    rx_block* b = nullptr;
    int r = read_block(hd, MSG_DONTWAIT, &b);
    if (r == 0) continue;
    if (r != 1) return;  // empty, shut down, or out of memory (the message stays queued in the kernel)
    if (hd->spill_tail != nullptr) {
      hd->spill_tail->next = b;
    } else {
      hd->spill_head = b;
    }
    hd->spill_tail = b;
    hd->spill_count++;
    hd->spill_bytes += b->cost;
  }
}

unsigned kernel_count_locked(handle* hd) {
  assert(hd->inside == 0);
  char* at = scratch_buffer();
  if (at == nullptr) return 0;
  recv_info info;
  int off = 0;
  if (g_peek_offsets.load(std::memory_order_relaxed) == 0 ||
      setsockopt(hd->fd, SOL_SOCKET, SO_PEEK_OFF, &off, sizeof off) != 0) {
    if (errno == ENOPROTOOPT || errno == EOPNOTSUPP) g_peek_offsets.store(0, std::memory_order_relaxed);
    // Only the first datagram can be seen: the queue holds at least it.
    ssize_t n = recv_datagram(hd->fd, at, kDatagramMax, MSG_PEEK | MSG_DONTWAIT | MSG_TRUNC, nullptr, &info);
    return n > 0 && refusal(hd, info, at, (size_t)n, (size_t)n < kDatagramMax ? (size_t)n : kDatagramMax) == nullptr
               ? 1u
               : 0u;
  }
  g_peek_offsets.store(1, std::memory_order_relaxed);
  // Each peek starts at the peek offset, which moves on by what it copied; a datagram too long for the buffer
  // is stepped over by setting the offset past it. The queue holds at most net.unix.max_dgram_qlen + 1
  // datagrams, more only while senders keep adding: the walk stops at a bound.
  unsigned count = 0;
  for (int i = 0; i < 4096; ++i) {
    ssize_t n = recv_datagram(hd->fd, at, kDatagramMax, MSG_PEEK | MSG_DONTWAIT | MSG_TRUNC, nullptr, &info);
    if (n < 0) break;
    const size_t copied = (size_t)n < kDatagramMax ? (size_t)n : kDatagramMax;
    if (n > 0 && refusal(hd, info, at, (size_t)n, copied) == nullptr) ++count;
    if ((size_t)n > INT32_MAX - (size_t)off) break;
    off += (int)n;
    if (copied != (size_t)n && setsockopt(hd->fd, SOL_SOCKET, SO_PEEK_OFF, &off, sizeof off) != 0) break;
  }
  off = -1;
  (void)setsockopt(hd->fd, SOL_SOCKET, SO_PEEK_OFF, &off, sizeof off);
  return count;
}

void discard_locked(handle* hd) {
  rx_block* b = hd->spill_head;
  hd->spill_head = hd->spill_tail = nullptr;
  hd->spill_count = 0;
  hd->spill_bytes = 0;
  hd->stalled = false;
  while (b != nullptr) {
    rx_block* next = b->next;
    block_release(b);
    b = next;
  }
  for (;;) {
    rx_block* k = nullptr;
    int r = read_block(hd, MSG_DONTWAIT, &k);
    if (r == 0) continue;
    if (r != 1) break;
    block_release(k);
  }
}

// ---- Dropping ----

void block_release(rx_block* block) {
  if (block->hdr.kind == kKindMessage && (block->hdr.flags & kFlagNoticeWanted) != 0) {
    wire_hdr notice;
    memset(&notice, 0, sizeof notice);
    notice.magic = kWireMagic;
    notice.kind = kKindNotice;
    notice.opcode = block->hdr.opcode;
    notice.sender_sap = block->receiver_sap;
    notice.msg_id = block->hdr.msg_id;
    notice.payload_len = -1;
    notice.local_event = QUIX_LOCAL_EVENT_ALL_DROPPED;
    iovec iov = {&notice, sizeof notice};
    if (send_control(block->ns, block->hdr.sender_sap, &iov, 1) != 0 && errno != EPIPE) {
      trace("quix: sap %d could not queue the drop notice for sap %d (errno %d)", (int)block->receiver_sap,
            (int)block->hdr.sender_sap, errno);
    }
  }
  // The ticket's generation moves on before the block goes, so that no reference finds the block again.
  uint32_t index = block->ticket;
  ticket* t = ticket_at(index);
  t->gen.store(gen_next(t->gen.load(std::memory_order_relaxed)), std::memory_order_release);
  t->block = nullptr;
  ticket_unreserve(index);
  if (block->cost == kFullBlock) {
    full_block_give(block);
  } else {
    free(block);
  }
}

// ---- Sending ----

void tx_prepare(tx_datagram* out, const wire_hdr* hdr, const void* payload, size_t length) {
  if (length == 0) {
    out->iov[0] = {const_cast<wire_hdr*>(hdr), sizeof *hdr};
    out->iovcnt = 1;
  } else if (length <= kJoinMax) {
    memcpy(out->joined, hdr, sizeof *hdr);
    memcpy(out->joined + sizeof *hdr, payload, length);
    out->iov[0] = {out->joined, sizeof *hdr + length};
    out->iovcnt = 1;
  } else {
    out->iov[0] = {const_cast<wire_hdr*>(hdr), sizeof *hdr};
    out->iov[1] = {const_cast<void*>(payload), length};
    out->iovcnt = 2;
  }
}

ssize_t send_datagram(int fd, const sockaddr_un* addr, socklen_t addr_len, const iovec* iov, int iovcnt,
                      int flags) {
  if (iovcnt == 1) {
    if (addr == nullptr) return send(fd, iov[0].iov_base, iov[0].iov_len, flags);
    return sendto(fd, iov[0].iov_base, iov[0].iov_len, flags, reinterpret_cast<const sockaddr*>(addr), addr_len);
  }
  msghdr mh;
  memset(&mh, 0, sizeof mh);
  mh.msg_name = const_cast<sockaddr_un*>(addr);
  mh.msg_namelen = addr != nullptr ? addr_len : 0;
  mh.msg_iov = const_cast<iovec*>(iov);
  mh.msg_iovlen = (size_t)iovcnt;
  return sendmsg(fd, &mh, flags);
}

// ---- Control sends ----

void kick(const ns_info* ns, quix_sap_t sap) {
  int fd = control_sender();
  if (fd < 0) return;
  ctl_msg k;
  memset(&k, 0, sizeof k);
  k.magic = kCtlMagic;
  k.kind = kCtlKick;
  k.sap = sap;
  sockaddr_un addr;
  socklen_t len = make_addr(&addr, ns, sap, true);
  // A kick that finds the control queue full is lost; whoever waits for room kicks again.
  int saved = errno;
  (void)sendto(fd, &k, 3 * sizeof(uint32_t), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
               len);
  errno = saved;
}

int send_control(const ns_info* ns, quix_sap_t dest, const iovec* iov, int iovcnt) {
  // A destination that went away may have a new holder: one more try through a fresh connection.
  for (int attempt = 0; attempt < 2 && !outbox_has(ns, dest); ++attempt) {
    peer* p = peer_take(ns, dest);
    if (p == nullptr) {
      if (errno == EPIPE) return -1;
      break;  // no descriptor or memory now: the transport thread tries again later
    }
    ssize_t r = send_datagram(p->fd, nullptr, 0, iov, iovcnt, MSG_DONTWAIT | MSG_NOSIGNAL);
    int e = errno;
    if (r >= 0) {
      peer_give(p);
      return 0;
    }
    if (gone(e)) {
      peer_forget(p);
      peer_give(p);
      if (attempt == 0) continue;
      errno = EPIPE;
      return -1;
    }
    peer_give(p);
    if (!no_room(e) && e != ENOBUFS && e != ENOMEM) {
      errno = e;
      return -1;
    }
    kick(ns, dest);
    break;
  }
  return outbox_push(ns, dest, iov, iovcnt);
}

}  // namespace quix
