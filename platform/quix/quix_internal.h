// Inside of the quix transport, shared by its source files: the wire forms, the handle table, the receive
// path's spill queue, the outbox and the transport thread. Nothing here is part of the transport's interface.
//
// Invariants:
//   - a handle's data socket is read only by a thread counted in `inside`, or under the handle's lock by a
//     drain; a drain runs only while `inside` is 0, and a receiver reads the socket only when the spill queue
//     was empty as it entered. Hence a non-empty spill queue implies `inside` == 0, and messages leave a
//     handle in the order they arrived;
//   - the spill queue never holds more than `spill_max` messages or kSpillMaxBytes bytes of blocks;
//   - an outbox entry is delivered before any later send of this process to the same destination.
//   - lock order: table lock, then a handle's lock; the outbox lock is taken alone.
#ifndef PLATFORM_QUIX_QUIX_INTERNAL_H
#define PLATFORM_QUIX_QUIX_INTERNAL_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/un.h>

#include <atomic>

#include "platform/quix/quix.h"

namespace quix {

// ---- Wire forms (host order; both ends are on this node) ----

constexpr uint32_t kWireMagic = 0x51580001u;  // "QX" and version 1
constexpr uint32_t kCtlMagic = 0x51584301u;   // "QXC" and version 1

// Kinds of data-socket messages.
enum wire_kind : uint16_t {
  kKindMessage = 1,  // a message sent with quix_send
  kKindNotice = 2,   // the all-dropped notice of a message the receiver sent
};

// Flags of data-socket messages.
enum wire_flag : uint16_t {
  kFlagNoticeWanted = 0x1,  // send the all-dropped notice when this message is dropped
  kFlagAnswer = 0x2,        // reply_to_id names the message this one answers
};

// The header in front of every payload on a data socket.
struct wire_hdr {
  uint32_t magic;
  uint16_t kind;
  uint16_t flags;
  int32_t opcode;
  int32_t sender_sap;
  uint32_t msg_id;
  uint32_t reply_to_id;
  int32_t payload_len;   // -1: no payload
  uint32_t local_event;  // QUIX_LOCAL_EVENT_ALL_DROPPED for a notice, else 0
};
static_assert(sizeof(wire_hdr) == 32, "the wire header is 32 bytes on every target");

// Kinds of control-socket messages.
enum ctl_kind : uint32_t {
  kCtlKick = 1,    // a sender found the data socket full: move its queue into the spill queue
  kCtlQuery = 2,   // how many messages wait? (answered to the sender's address)
  kCtlAnswer = 3,  // the answer of a query
};

// Answer flags.
constexpr uint32_t kAnswerReceiving = 0x1;  // the handle still receives (not pre-unbound)

// A control-socket message. A kick uses only the first three words.
struct ctl_msg {
  uint32_t magic;
  uint32_t kind;
  int32_t sap;
  uint32_t serial;  // query serial, echoed in the answer
  uint32_t flags;   // answer flags
  uint32_t pending;
  uint32_t received;
  int32_t owner_pid;
  uint32_t bind_kind;
  uint32_t send_opcode;
  uint32_t queue_max;
  char name[64];
};

// ---- Namespaces ----

// A namespace of SAPs; interned once per process and never freed, so that blocks may point at it.
struct ns_info {
  ns_info* next;
  size_t len;
  char name[65];
};

// The namespace of the setting as it is now; null (errno EINVAL or ENOMEM) when it cannot be used.
const ns_info* ns_current();
// Writes the abstract address of `sap` (its control socket when `ctl`) in `ns`; returns its length.
socklen_t make_addr(sockaddr_un* addr, const ns_info* ns, quix_sap_t sap, bool ctl);

// ---- Received messages ----

constexpr uint32_t kBlockLive = 0x4C495645u;

// A received message: the block a received reference owns. `hdr` and the payload are the datagram as it came.
struct rx_block {
  uint32_t live;           // kBlockLive until dropped
  int32_t receiver_sap;    // the handle that received it (the sender of its notice)
  const ns_info* ns;       // the namespace it was received in
  rx_block* next;          // link in the spill queue
  size_t bytes;            // datagram length (header + payload)
  size_t cost;             // memory the block takes
  wire_hdr hdr;  // the datagram starts here: header, then payload
  char* payload() { return reinterpret_cast<char*>(this + 1); }
};
static_assert(sizeof(rx_block) == offsetof(rx_block, hdr) + sizeof(wire_hdr), "the payload follows the header");

// True when a message from user `uid` may be delivered to `hd`: the real or effective user that bound it.
bool user_allowed(const struct handle* hd, uint32_t uid);

// Releases a block; sends its all-dropped notice first when the sender asked for one.
void block_release(rx_block* block);

// ---- Handles ----

enum handle_state : int {
  kFree = 0,        // slot unused
  kBound = 1,       // receiving and sending
  kPreUnbound = 2,  // sending only; the SAP is still held
  kClosing = 3,     // unbound; the sockets close when the last call leaves
};

constexpr int kMaxHandles = 4096;
constexpr size_t kSpillMaxBytes = 64u << 20;
constexpr unsigned kSpillMaxDefault = 65536;
constexpr int kRecentDest = 4;

struct handle {
  // Identity, written under the table lock while the slot is free, published by `state`.
  int index = 0;
  int fd = -1;       // data socket
  int ctl_fd = -1;   // control socket
  quix_sap_t sap = 0;
  const ns_info* ns = nullptr;
  int kind = 0;
  char name[64] = {0};
  uid_t uid = 0;   // the real and effective user that bound the handle: the only ones it takes messages from
  uid_t euid = 0;

  // Life.
  std::atomic<int> state{kFree};
  std::atomic<int> users{0};
  std::atomic<uint32_t> generation{0};

  // Sending.
  std::atomic<uint32_t> next_id{0};
  std::atomic<uint32_t> send_opcode{0};
  std::atomic<int32_t> recent[kRecentDest] = {};  // recent destinations, kicked too when a send finds no room
  std::atomic<unsigned> recent_next{0};

  // Receiving, under `lock`.
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  rx_block* spill_head = nullptr;
  rx_block* spill_tail = nullptr;
  unsigned spill_count = 0;
  size_t spill_bytes = 0;
  unsigned spill_max = kSpillMaxDefault;
  int inside = 0;             // threads reading the data socket in quix_recv
  bool kick_pending = false;  // a kick came while threads were inside
  bool stalled = false;       // the last drain stopped because the spill queue was full
  uint32_t received = 0;      // messages handed to callers
  int rcvtimeo = 0;           // SO_RCVTIMEO now set on the data socket (seconds, 0 = none)
};

// The handle `h` with one more user, when it is bound or pre-unbound; null (errno EBADF) otherwise.
handle* enter(int h);
// Drops the user that enter added; the last user of a closing handle closes it.
void leave(handle* hd);

// What came with a received datagram besides its bytes.
struct recv_info {
  bool has_cred;       // the kernel told the sender's credentials
  ucred cred;
  bool truncated;      // the datagram was longer than the buffer
  socklen_t from_len;  // length of the sender's address
};

// Receives one datagram from `fd` into `buf` (recvmsg with `flags`), closes any descriptor a sender passed
// along (the transport never takes one) and reads the sender's credentials. `from` (may be null) receives the
// sender's address. Returns the datagram's length, or -1 with errno.
ssize_t recv_datagram(int fd, void* buf, size_t len, int flags, sockaddr_un* from, recv_info* info);

// Reads one datagram from `hd`'s data socket into a new block (flags as for recvmsg). Returns 1 with the block, 0 when a
// datagram came that was discarded (foreign user, malformed, too big), -1 with errno on failure, and -2 for a
// zero-length read (a shutdown wake-up, or an empty datagram).
int read_block(handle* hd, int flags, rx_block** out);

// Moves what waits in the data socket into the spill queue, as far as the spill queue has room. Handle lock
// held, `inside` 0.
void drain_locked(handle* hd);
// Releases every spilled message and every message still in the data socket (sending the notices asked for).
// Handle lock held.
void discard_locked(handle* hd);

// ---- Sending helpers ----

// Payloads up to this size are sent as one buffer with the header in front (see send_datagram).
constexpr size_t kJoinMax = 1024;

// A datagram to send: the header and the payload, or, for a small payload, both joined in one buffer.
struct tx_datagram {
  iovec iov[2];
  int iovcnt;
  char joined[sizeof(wire_hdr) + kJoinMax];
};

// Fills `out` with the header and `length` bytes of `payload` (length 0: a header alone).
void tx_prepare(tx_datagram* out, const wire_hdr* hdr, const void* payload, size_t length);

// Sends the datagram `iov` from `fd` to `addr` with `flags` (sendmsg's result and errno). A datagram in one
// buffer goes out through sendto, which costs the kernel less than sendmsg's message header and vector.
ssize_t send_datagram(int fd, const sockaddr_un* addr, socklen_t addr_len, const iovec* iov, int iovcnt, int flags);

// The process's unbound control sender: kicks, queries, notices and the outbox go out through it.
int control_sender();
// Tells the holder of `sap` in `ns` that a sender found its data socket full. Never waits.
void kick(const ns_info* ns, quix_sap_t sap);
// Sends a datagram that must never block the caller: directly when the destination has room and nothing for it
// waits in the outbox, else through the outbox. `fd` is the socket to send from (-1: the control sender).
// Returns 0, or -1 with errno EPIPE when nobody holds the destination, ENOMEM.
int send_control(int fd, const ns_info* ns, quix_sap_t dest, const iovec* iov, int iovcnt);

// ---- Outbox and transport thread ----

// True when the outbox holds a datagram for `dest` in `ns`.
bool outbox_has(const ns_info* ns, quix_sap_t dest);
// Queues a copy of the datagram for the transport thread. 0, or -1 with errno ENOMEM.
int outbox_push(const ns_info* ns, quix_sap_t dest, const iovec* iov, int iovcnt);

// Starts the transport thread and the process's control sender once. 0, or -1 with errno.
int transport_start();
// Makes the transport thread look at the handle table again.
void transport_wake();

// The table lock and the slots (a slot, once created, lives as long as the process).
extern pthread_mutex_t g_table_lock;
extern std::atomic<handle*> g_handles[kMaxHandles];
// Counts the transport thread's polls, so that closing a handle can wait until the thread no longer holds its
// control socket (a poll keeps a socket, and with it its name, alive until it returns).
extern std::atomic<unsigned> g_poll_cycles;

// Serves the control messages waiting on `hd`'s control socket. Table lock held.
void serve_control(handle* hd);
// Fills the answer of a pending-count query about `hd` (draining its kernel queue first when nobody reads it).
// Table lock held, handle lock not.
void answer_fill(handle* hd, ctl_msg* answer);

// Trace of the transport (event history and debug print).
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quix

#endif
