// Socket work of the quix transport: namespaces and addresses, reading and checking datagrams, the spill
// queue's drain, the notices sent when a message is dropped, and the never-blocking control sends.
#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/hevel/hevel.h"
#include "platform/quix/quix_internal.h"

namespace quix {

// ---- Traces ----

void trace(const char* fmt, ...) {
  const bool record = hevel_hist_event_subtype_check(QUIX_TRACE_EVENT, 0) == 0;
  const bool print = hevel_chk_int(100, 0, 0, 1) != 0;
  if (!record && !print) return;
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  unsigned length = (unsigned)n < sizeof text ? (unsigned)n : (unsigned)sizeof text - 1;
  if (record) hevel_hist_event(QUIX_TRACE_EVENT, length + 1, text);
  if (print) buginf("%s\n", text);
}

// ---- Namespaces and addresses ----

namespace {

pthread_mutex_t g_ns_lock = PTHREAD_MUTEX_INITIALIZER;
ns_info* g_ns_list = nullptr;

constexpr char kAddrStem[] = "cli-quix/";
constexpr size_t kNsMax = 64;

// Decimal form of a SAP into `out`; returns its length.
size_t put_sap(char* out, quix_sap_t sap) {
  char digits[12];
  size_t n = 0;
  uint32_t v = sap < 0 ? (uint32_t)(-(int64_t)sap) : (uint32_t)sap;
  do {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v != 0);
  size_t len = 0;
  if (sap < 0) out[len++] = '-';
  while (n > 0) out[len++] = digits[--n];
  return len;
}

}  // namespace

const ns_info* ns_current() {
  const char* name = getenv("CLI_QUIX_NAMESPACE");
  if (name == nullptr || *name == '\0') name = "cli";
  size_t len = strlen(name);
  if (len > kNsMax) {
    errno = EINVAL;
    return nullptr;
  }
  pthread_mutex_lock(&g_ns_lock);
  for (ns_info* ns = g_ns_list; ns != nullptr; ns = ns->next) {
    if (ns->len == len && memcmp(ns->name, name, len) == 0) {
      pthread_mutex_unlock(&g_ns_lock);
      return ns;
    }
  }
  ns_info* ns = static_cast<ns_info*>(calloc(1, sizeof(ns_info)));
  if (ns == nullptr) {
    pthread_mutex_unlock(&g_ns_lock);
    errno = ENOMEM;
    return nullptr;
  }
  memcpy(ns->name, name, len);
  ns->len = len;
  ns->next = g_ns_list;
  g_ns_list = ns;
  pthread_mutex_unlock(&g_ns_lock);
  return ns;
}

socklen_t make_addr(sockaddr_un* addr, const ns_info* ns, quix_sap_t sap, bool ctl) {
  // "\0cli-quix/<ns>/<sap>[/ctl]": at most 1 + 9 + 64 + 1 + 11 + 4 bytes, well inside sun_path.
  addr->sun_family = AF_UNIX;
  char* p = addr->sun_path;
  *p++ = '\0';
  memcpy(p, kAddrStem, sizeof kAddrStem - 1);
  p += sizeof kAddrStem - 1;
  memcpy(p, ns->name, ns->len);
  p += ns->len;
  *p++ = '/';
  p += put_sap(p, sap);
  if (ctl) {
    memcpy(p, "/ctl", 4);
    p += 4;
  }
  return (socklen_t)(offsetof(sockaddr_un, sun_path) + (size_t)(p - addr->sun_path));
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

// True when the sender of a datagram may reach `hd`; traces otherwise.
bool sender_allowed(const recv_info& info, const handle* hd) {
  if (!info.has_cred) {
    trace("quix: sap %d dropped a message without credentials", (int)hd->sap);
    return false;
  }
  if (user_allowed(hd, info.cred.uid)) return true;
  trace("quix: sap %d dropped a message from user %u (pid %d)", (int)hd->sap, (unsigned)info.cred.uid,
        (int)info.cred.pid);
  return false;
}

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
  info->truncated = (mh.msg_flags & MSG_TRUNC) != 0;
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
  if (t_scratch.block == nullptr) {
    t_scratch.block = full_block_take();
    if (t_scratch.block == nullptr) {
      errno = ENOMEM;
      return -1;
    }
  }
  char* at = reinterpret_cast<char*>(t_scratch.block) + kDatagramAt;
  recv_info info;
  ssize_t n = recv_datagram(hd->fd, at, kDatagramMax, flags, nullptr, &info);
  if (n < 0) return -1;
  if (n == 0) return -2;
  if (!sender_allowed(info, hd)) return 0;
  wire_hdr hdr;
  if ((size_t)n < sizeof hdr) {
    trace("quix: sap %d dropped a datagram of %d bytes", (int)receiver_sap, (int)n);
    return 0;
  }
  memcpy(&hdr, at, sizeof hdr);
  const size_t payload = (size_t)n - sizeof hdr;
  const bool length_ok = hdr.payload_len < 0 ? payload == 0 : (size_t)hdr.payload_len == payload;
  if (info.truncated || hdr.magic != kWireMagic || !length_ok ||
      (hdr.kind != kKindMessage && hdr.kind != kKindNotice)) {
    trace("quix: sap %d dropped a malformed datagram of %d bytes", (int)receiver_sap, (int)n);
    return 0;
  }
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
  b->live = kBlockLive;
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
    if (send_control(-1, block->ns, block->hdr.sender_sap, &iov, 1) != 0 && errno != EPIPE) {
      trace("quix: sap %d could not queue the drop notice for sap %d (errno %d)", (int)block->receiver_sap,
            (int)block->hdr.sender_sap, errno);
    }
  }
  block->live = 0;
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
    return sendto(fd, iov[0].iov_base, iov[0].iov_len, flags, reinterpret_cast<const sockaddr*>(addr), addr_len);
  }
  msghdr mh;
  memset(&mh, 0, sizeof mh);
  mh.msg_name = const_cast<sockaddr_un*>(addr);
  mh.msg_namelen = addr_len;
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
  // A full control queue already holds kicks; a missing one means the holder is going away.
  int saved = errno;
  (void)sendto(fd, &k, 3 * sizeof(uint32_t), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
               len);
  errno = saved;
}

int send_control(int fd, const ns_info* ns, quix_sap_t dest, const iovec* iov, int iovcnt) {
  if (fd < 0) fd = control_sender();
  if (fd < 0) return -1;
  if (!outbox_has(ns, dest)) {
    sockaddr_un addr;
    socklen_t addr_len = make_addr(&addr, ns, dest, false);
    if (send_datagram(fd, &addr, addr_len, iov, iovcnt, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return 0;
    if (errno == ECONNREFUSED || errno == EPIPE || errno == ENOENT) {
      errno = EPIPE;
      return -1;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS && errno != ENOMEM) return -1;
    kick(ns, dest);
  }
  return outbox_push(ns, dest, iov, iovcnt);
}

}  // namespace quix
