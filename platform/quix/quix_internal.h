// Inside of the quix transport, shared by its source files: the wire forms, the folders and socket names, the
// handle table, the receive path's spill queue and message tickets, the per-destination sending sockets, the
// outbox and the transport thread. Nothing here is part of the transport's interface.
//
// Invariants:
//   - a handle's data socket is read only by a thread counted in `inside`, or under the handle's lock by a
//     drain; a drain runs only while `inside` is 0, and a receiver reads the socket only when the spill queue
//     was empty as it entered. Hence a non-empty spill queue implies `inside` == 0, and messages leave a
//     handle in the order they arrived;
//   - the spill queue never holds more than `spill_max` messages or kSpillMaxBytes bytes of blocks;
//   - a received block holds one ticket from the moment it is read until it is released; a reference names
//     the ticket and its generation, and releasing the block moves the generation on, so that a stale copy of
//     a reference is refused by looking at the ticket, never at the freed block;
//   - a peer (a sending socket connected to one destination) is closed only when its last user gives it back;
//     the datagrams it has in flight are charged to it alone;
//   - an outbox entry is delivered before any later send of this process to the same destination;
//   - lock order: table lock, then a handle's lock, then the outbox lock, then the peer lock; the ticket lock
//     and the blocked-sender lock are taken alone (never while taking another).
#ifndef PLATFORM_QUIX_QUIX_INTERNAL_H
#define PLATFORM_QUIX_QUIX_INTERNAL_H

#include <errno.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// ---- Folders, namespaces and socket names (quix_dir.cc) ----

constexpr size_t kNsMax = 64;
// Room a socket name needs after its namespace folder: "/", a SAP of up to 11 characters, ".ctl" and the NUL.
constexpr size_t kNameRoom = 1 + 11 + 4 + 1;
constexpr size_t kPathMax = sizeof(((sockaddr_un*)nullptr)->sun_path);

// A namespace of SAPs in one transport folder; interned once per process and never freed, so that blocks and
// peers may point at it.
struct ns_info {
  ns_info* next;
  size_t len;
  char name[kNsMax + 1];
  size_t dir_len;        // length of the transport folder at the front of `path`
  size_t path_len;
  char path[kPathMax];   // "<transport folder>/<namespace>", the namespace folder
  int bound;             // handles of this process bound in it (under the table lock)
};

// The namespace of the settings as they are now (CLI_QUIX_DIR and CLI_QUIX_NAMESPACE); null with errno EINVAL
// (a namespace longer than 64 bytes, holding '/', or "." or "..", or a folder that is not an absolute path),
// ENAMETOOLONG (the folder leaves no room for socket names) or ENOMEM.
const ns_info* ns_current();
// Writes the address of `sap`'s data socket (its control socket when `ctl`) in `ns`; returns its length.
socklen_t make_addr(sockaddr_un* addr, const ns_info* ns, quix_sap_t sap, bool ctl);

// The socket files a handle bound, so that unbinding removes them only while they are still its own.
struct bound_names {
  int dir_fd = -1;  // the namespace folder, open while the handle is bound
  uint64_t dev[2] = {0, 0};
  uint64_t ino[2] = {0, 0};
};

// Makes the data and control sockets of `sap` in `ns` (datagram, close-on-exec, credentials on every message)
// and binds them, creating and checking the folders first and taking over the names of a holder that died.
// 0 with both descriptors, or -1 with errno: EADDRINUSE (a live socket holds a name), EACCES (a folder belongs
// to another user or is open to others), ELOOP (a folder is a symbolic link), ENOTDIR, and what socket, mkdir
// and bind report.
int names_bind(const ns_info* ns, quix_sap_t sap, int* fd, int* ctl_fd, bound_names* names);
// Removes the socket files of `sap` that `names` recorded (those another holder has taken since stay), and
// the namespace folder when `last` and it is empty; closes the folder.
void names_unbind(const ns_info* ns, quix_sap_t sap, bound_names* names, bool last);
// Binds `fd` to a fresh private name in `ns` for the answer of a query, written to `addr`. 0, or -1 with errno.
int query_name_bind(int fd, const ns_info* ns, sockaddr_un* addr);

// ---- Received messages ----

// A received message: the block a received reference owns. `hdr` and the payload are the datagram as it came.
struct rx_block {
  uint32_t ticket;         // index of its ticket
  int32_t receiver_sap;    // the handle that received it (the sender of its notice)
  const ns_info* ns;       // the namespace it was received in
  rx_block* next;          // link in the spill queue
  size_t bytes;            // datagram length (header + payload)
  size_t cost;             // memory the block takes
  wire_hdr hdr;  // the datagram starts here: header, then payload
  char* payload() { return reinterpret_cast<char*>(this + 1); }
};
static_assert(sizeof(rx_block) == offsetof(rx_block, hdr) + sizeof(wire_hdr), "the payload follows the header");

// Tickets: reserves one for a block about to be read; false (errno ENOMEM) when none can be had.
bool ticket_reserve(uint32_t* index);
// Gives back a ticket whose block was never handed out (a discarded datagram).
void ticket_unreserve(uint32_t index);
// Binds the reserved ticket to `block`.
void ticket_bind(uint32_t index, rx_block* block);
// Fills the block word and the reserved bytes of `ref` with the ticket of `block` and its generation.
void ticket_to_ref(const rx_block* block, quix_msg_ref_s* ref);
// The block a received reference names while it is live; null for a reference whose message was released.
rx_block* ticket_block(const quix_msg_ref_s* ref);
// Claims the message of `ref` for release: the first claim of a live reference returns its block, and every
// later one (through any copy) returns null.
rx_block* ticket_claim(const quix_msg_ref_s* ref);

// True when a message from user `uid` may be delivered to `hd`: the real or effective user that bound it.
bool user_allowed(const struct handle* hd, uint32_t uid);

// Releases a block and its ticket; sends its all-dropped notice first when the sender asked for one.
void block_release(rx_block* block);

// ---- Handles ----

enum handle_state : int {
  kFree = 0,        // slot unused
  kBound = 1,       // receiving and sending
  kPreUnbound = 2,  // sending only; the SAP is still held
  kClosing = 3,     // unbound; the sockets close when the last call leaves
  kBinding = 4,     // taken by a quix_bind that is binding its sockets
};

constexpr int kMaxHandles = 4096;
constexpr size_t kSpillMaxBytes = 64u << 20;
constexpr unsigned kSpillMaxDefault = 65536;

struct handle {
  // Identity, written under the table lock while the slot is free, published by `state`.
  int index = 0;
  int fd = -1;       // data socket
  int ctl_fd = -1;   // control socket
  quix_sap_t sap = 0;
  const ns_info* ns = nullptr;
  bound_names names;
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
// sender's address. Returns the datagram's length (its whole length with MSG_TRUNC), or -1 with errno.
ssize_t recv_datagram(int fd, void* buf, size_t len, int flags, sockaddr_un* from, recv_info* info);

// Reads one datagram from `hd`'s data socket into a new block (flags as for recvmsg). Returns 1 with the
// block, 0 when a datagram came that was discarded (foreign user, malformed or empty, too big: traced), -1
// with errno on failure, and -2 for a read that found the socket shut down.
int read_block(handle* hd, int flags, rx_block** out);

// Moves what waits in the data socket into the spill queue, as far as the spill queue has room. Handle lock
// held, `inside` 0.
void drain_locked(handle* hd);
// The valid messages still waiting in the data socket, read without taking them. Handle lock held, `inside`
// 0. Where the system cannot look past the first datagram of a queue (qemu-user has no SO_PEEK_OFF), it
// counts 1 for a non-empty queue.
unsigned kernel_count_locked(handle* hd);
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

// Sends the datagram `iov` from `fd` (to `addr`, or to its peer when `addr` is null) with `flags`: sendmsg's
// result and errno. A datagram in one buffer goes out through send or sendto, which cost the kernel less than
// sendmsg's message header and vector.
ssize_t send_datagram(int fd, const sockaddr_un* addr, socklen_t addr_len, const iovec* iov, int iovcnt, int flags);

// True for the errors of a send whose destination has no room, and of one whose destination is gone.
inline bool no_room(int e) { return e == EAGAIN || e == EWOULDBLOCK; }
inline bool gone(int e) { return e == ECONNREFUSED || e == EPIPE || e == ENOENT || e == ENOTCONN; }

// ---- Peers: one connected sending socket per destination (quix_peer.cc) ----

// A socket connected to the data socket of one SAP. Every send of the process to that SAP goes through it, so
// that what waits unread at one destination takes only its own socket's send buffer.
struct peer {
  const ns_info* ns;
  quix_sap_t sap;
  int fd;
  int refs;        // the cache's reference (while cached) and one per user; under the peer lock
  bool cached;
  uint64_t stamp;  // last use, for eviction
};

// The peer of `sap` in `ns` with one more user, connecting it when needed. Null with errno EPIPE (nobody holds
// the SAP), EACCES (its folder cannot be reached), EMFILE, ENOMEM.
peer* peer_take(const ns_info* ns, quix_sap_t sap);
// Gives back what peer_take gave.
void peer_give(peer* p);
// Forgets a peer whose destination went away, so that the next peer_take connects afresh (a new holder may
// have bound the SAP). The caller still gives its own reference back.
void peer_forget(peer* p);

// Sends the datagram `iov` through `p`. Without `nonblocking` it waits while the destination has no room: it
// kicks the destination and blocks in the kernel's send, with the transport thread kicking again while it
// waits (so a kick lost in a full control queue costs one period, never the send). 0, or -1 with errno:
// EAGAIN (nonblocking and no room), EINTR (a signal), EPIPE (the destination is gone; the peer is forgotten),
// or the send's own error.
int peer_send(peer* p, const iovec* iov, int iovcnt, bool nonblocking);

// ---- Control traffic ----

// The process's unbound control sender: kicks go out through it.
int control_sender();
// Tells the holder of `sap` in `ns` that a sender found its data socket full. Never waits.
void kick(const ns_info* ns, quix_sap_t sap);
// Sends a datagram that must never block the caller: directly when the destination has room and nothing for it
// waits in the outbox, else through the outbox. Returns 0, or -1 with errno EPIPE when nobody holds the
// destination, ENOMEM.
int send_control(const ns_info* ns, quix_sap_t dest, const iovec* iov, int iovcnt);

// ---- Outbox and transport thread (quix_thread.cc) ----

// True when the outbox holds a datagram for `dest` in `ns`.
bool outbox_has(const ns_info* ns, quix_sap_t dest);
// Queues a copy of the datagram for the transport thread. 0, or -1 with errno ENOMEM.
int outbox_push(const ns_info* ns, quix_sap_t dest, const iovec* iov, int iovcnt);
// Delivers, in order and through `p`, what the outbox holds for `p`'s destination, waiting for room as
// peer_send does unless `nonblocking`; the caller's own send follows. 0 when nothing is left for the
// destination, or -1 with errno as peer_send.
int outbox_flush(peer* p, bool nonblocking);

// A sender that waits in the kernel for room at a destination: while it is registered (blocked_begin until
// blocked_end), the transport thread kicks the destination again every kRekickMs. It lives on the waiting
// thread's stack.
struct blocked_sender {
  blocked_sender* next;
  blocked_sender* prev;
  const ns_info* ns;
  quix_sap_t sap;
  int64_t kicked_ms;
};
void blocked_begin(blocked_sender* w, const ns_info* ns, quix_sap_t sap);
void blocked_end(blocked_sender* w);
// Period of the kicks repeated for a waiting sender or a waiting outbox entry.
constexpr int kRekickMs = 20;

// Starts the transport thread and the process's control sender once. 0, or -1 with errno.
int transport_start();
// Makes the transport thread look at the handle table, the outbox and the waiting senders again.
void transport_wake();

// The table lock and the slots (a slot, once created, lives as long as the process).
extern pthread_mutex_t g_table_lock;
extern std::atomic<handle*> g_handles[kMaxHandles];

// Serves the control messages waiting on `hd`'s control socket. Table lock held.
void serve_control(handle* hd);
// Fills the answer of a pending-count query about `hd` (draining its kernel queue first when nobody reads it).
// Table lock held, handle lock not.
void answer_fill(handle* hd, ctl_msg* answer);

// Milliseconds of the monotonic clock.
int64_t now_ms();

// Trace of the transport (event history and debug print).
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A trace that also goes to the message log (rate-limited as a message record keyed by `key`): for refusals
// a user must see, such as a transport folder that is not private.
void report(const void* key, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace quix

#endif
