// quix: the node-local message transport. Every process of the device talks to every other through it.
//
// A process binds a handle to a service access point (SAP, a 32-bit number) and sends messages (an opcode and
// up to QUIX_PAYLOAD_MAX bytes of payload) to addresses {QUIX_NODE_LOCAL, SAP}.
//
// Design
// ------
// Sockets. A bound handle owns two AF_UNIX datagram sockets, files in a folder that only the owning user can
// reach:
//     data     <dir>/<namespace>/<sap>       messages for the handle (read only by quix_recv and drains)
//     control  <dir>/<namespace>/<sap>.ctl   the transport's own requests (kicks, pending-count queries)
// <dir> is the setting CLI_QUIX_DIR (default /run/cli for root, $XDG_RUNTIME_DIR/cli for another user that
// has one, else /tmp/cli-<uid>); <namespace> the setting CLI_QUIX_NAMESPACE (default "cli"). Both are read when
// a handle is bound, so that parallel test runs and demos never meet. Both folders are created with mode 0700
// and checked at every bind: a real directory, not a symbolic link, owned by the process's effective user,
// with no access for group or others; a bind in a folder that fails the check is refused (EACCES, ELOOP or
// ENOTDIR), traced and written to the message log. So a process of another user can neither bind a SAP of the
// namespace, nor send to one, nor read what is sent to one. The names never live in the abstract namespace,
// which any user of the machine can bind and write to. The whole path of a socket must fit a socket address
// (107 bytes): a namespace of 64 bytes leaves 26 for <dir>. Binding a name that a live socket holds fails
// (EADDRINUSE), which is how "one live handle per SAP" is kept; the name of a holder that died (its socket
// file is left behind) is taken over by the next bind. Unbinding removes the files, and the namespace folder
// when it is left empty. Sockets are close-on-exec, so a started program never holds its parent's SAPs; a
// child forked without exec shares them (and has no transport thread) and must not use them.
//
// Wire form. Each datagram is a 32-byte header (wire_hdr in quix_internal.h: magic, kind, flags, opcode,
// sender SAP, message id, reply-to id, payload length, local-event kind) followed by the payload, in host order
// (both ends run on the same node).
//
// Receiving. quix_recv reads the handle's own data socket on the calling thread: no thread stands between the
// kernel queue and a waiting receiver. Every datagram carries the sender's credentials (SO_PASSCRED). A handle
// takes messages only from the user that bound it (its real or effective user at the time of quix_bind, as a
// socket file would belong to its creator); a datagram from any other user, a malformed or an empty one, is
// traced (QUIX_TRACE_EVENT) and discarded, never handed to the caller. A payload up to 8 KiB is copied into a
// block of its size; a larger one stays in the buffer it was read into (a small pool keeps such buffers warm).
// The block lives until quix_drop. A received reference names its message by a ticket of a process-wide table
// and the ticket's generation, which moves on when the message is dropped: a second drop through any copy of
// the reference is refused (EINVAL) and traced, and the accessors answer "no message" for such a copy,
// without touching the freed block.
//
// Sending. The process has one sending socket per destination SAP, connected to the destination's data
// socket (a small cache of them, the least recently used closed first). A datagram waiting unread at a
// destination is charged to the send buffer of the socket that sent it, so a destination that stalls uses up
// only its own socket's buffer: sends to every other destination go on at once. Datagrams still in flight
// from a closed socket stay queued at their destination ahead of later ones, so the order per sender and
// destination holds.
//
// Flow. A kernel datagram queue holds only net.unix.max_dgram_qlen messages (10 here). On top of it every
// handle has a spill queue in its own process: when a sender finds the destination full (EAGAIN) it sends a
// "kick" to the receiver's control socket and then waits in the kernel's blocking send, which wakes when the
// destination has room or goes away. The receiving process's transport thread, on a kick, moves what waits in
// the kernel queue into the spill queue - but only while no thread of that process waits in quix_recv on the
// handle (a waiting receiver drains the queue itself; a kick that comes meanwhile is served when the last
// receiver leaves). A blocked sender never depends on its one kick getting through: its process's transport
// thread kicks the destination again every 20 ms while it waits, so a kick lost in a control queue full of
// other datagrams costs a period, and a flood at a control socket delays nobody longer than the flood.
// quix_recv takes spilled messages first, so the order per sender and SAP is kept. The spill queue holds up
// to CLI_QUIX_QUEUE_MAX messages (default 65536) and 64 MiB; beyond that senders block until the receiver
// reads. So:
//   - a sender blocks only while the receiver's queue (kernel + spill) is full, and nothing is lost while both
//     live (datagrams over AF_UNIX are never dropped by the kernel);
//   - two processes that send to each other drain each other's queues through their transport threads, so they
//     do not deadlock unless both spill queues are full.
// The transport's own traffic never blocks the caller: the all-dropped notice sent by quix_drop, every answer
// (a send with a reply-to reference) and the pending-count queries are sent without waiting; a notice or answer
// that finds the destination full goes to the process's outbox, kept per destination, which the transport
// thread delivers in order, waiting in its poll for the destination's socket to take more (and kicking the
// destination every period meanwhile). A later ordinary send to the same destination first delivers, on its
// own thread, what the outbox holds for it, so that order per sender and destination holds for control
// traffic too. The transport thread itself never blocks on a destination.
//
// Pending count. quix_sap_info_get_for_sap asks the owner of the SAP over its control socket (an in-process
// handle is answered directly), from a socket of its own connected to that control socket, so that only the
// owner can answer. The owner's transport thread first drains the kernel queue into the spill queue when no
// receiver waits, then answers the number of messages sent to the SAP and not yet received: the spill queue's
// and, when a full spill queue left some in the kernel queue, those too, counted in place with SO_PEEK_OFF
// (where the system has no SO_PEEK_OFF, as under qemu-user, such a kernel queue counts as 1).
//
// Threads. One transport thread per process, started by the first bind, with every signal blocked. It serves
// only what nobody waits for: kicks, queries, the outbox, and the repeated kicks of waiting senders. It sleeps
// in poll, with a timeout only while something waits for room.
//
// Signals. A signal interrupts a blocking quix_send or quix_recv with EINTR when its handler was installed
// without SA_RESTART (a receive with a timeout is interrupted in any case). The library owns SIGALRM: its
// message queue arms alarm() around a send with a timeout and expects EINTR, so it installs a do-nothing
// SIGALRM handler once through quix_alarm_handler_install.
//
// Threads may share a handle: sends and receives on one handle may run at the same time on different threads.
// Unbinding a handle while another thread is still inside a call on it is allowed: the call fails, and the
// sockets close when the last call leaves.
#ifndef PLATFORM_QUIX_QUIX_H
#define PLATFORM_QUIX_QUIX_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

// A service access point number.
typedef int32_t quix_sap_t;

// The node of this machine: the only node an address may name (0 is taken as this node too).
#define QUIX_NODE_LOCAL 0xFE000000u
// Bind to any free SAP of the dynamic range.
#define QUIX_SAP_ANY (-1)
// The dynamic range from which QUIX_SAP_ANY takes a number; fixed SAPs (297 for the CLI server) lie below it.
#define QUIX_SAP_DYNAMIC_FIRST 32768
#define QUIX_SAP_DYNAMIC_LAST 65535
// Largest payload of one message (a batch acknowledgement needs 120832 bytes).
#define QUIX_PAYLOAD_MAX (192 * 1024)

// Bind kinds: 4 a message queue, 1 an output handle. Other kinds are accepted and reported in the SAP info.
#define QUIX_BIND_KIND_OUTPUT 1
#define QUIX_BIND_KIND_QUEUE 4
// Bind attributes: six 32-bit words. Word 3 is QUIX_BIND_EXACT when the caller binds exactly the SAP it names;
// word 4 is the device-context index. This transport has one SAP space per namespace, so the words are
// accepted and not otherwise used; the sap argument alone says which SAP is bound.
#define QUIX_BIND_ATTR_WORDS 6
#define QUIX_BIND_EXACT 262

// Option of quix_options_set: the opcode the handle usually sends (reported in the SAP info).
#define QUIX_OPT_SEND_OPCODE 16

// Opcodes with a meaning on this platform.
#define QUIX_OPC_ANSWER 0          // answer of a show request (a 4-byte word)
#define QUIX_OPC_CLI_COMMAND 7038  // commands and replies
#define QUIX_OPC_SHOW_REQUEST 7679 // the platform's show request (platform/cmd/cmd_show.h)
#define QUIX_OPC_BATCH 50178
#define QUIX_OPC_BATCH_ACK 50179

// quix_local_event_get of the all-dropped notice.
#define QUIX_LOCAL_EVENT_ALL_DROPPED 1

// An address: node and SAP.
typedef struct quix_addr_s {
  uint32_t node;
  quix_sap_t sap;
} quix_addr_s;

// Reference to a message: filled by quix_recv (a received message) and by quix_send (the sent message). Every
// filled reference is released once with quix_drop; a copy of a reference names the same message and must not
// be dropped as well. A reference may be copied whole (memcpy of sizeof(quix_msg_ref_s)).
//
// Layout. Fields are pointer-sized "words" where they hold a pointer, so that the payload pointer is the second
// word on every target and byte 20 is the node byte:
//   32-bit (the device, PowerPC big-endian): 25 bytes, packed
//     0 tag (u32) | 4 payload (ptr) | 8 size (i32) | 12 opcode (i32) | 16 block (ptr) | 20 node (u8) |
//     21 flags (u8) | 22..24 reserved (a received reference: the ticket's generation, low 24 bits)
//   64-bit (the build host): 32 bytes, natural alignment
//     0 tag (u32) | 4 size (i32) | 8 payload (ptr) | 16 opcode (i32) | 20 node (u8) | 21 flags (u8) |
//     22..23 reserved | 24 block (ptr)
// The empty reference: tag QUIX_REF_EMPTY, the three 32-bit words after it 0, node byte 0xFE (the top byte of
// QUIX_NODE_LOCAL); quix_msg_ref_clear writes it. A received reference's `block` word names the ticket that
// owns the message (its header and payload): the ticket's index, and on a 64-bit host its generation in the
// upper half; a sent reference owns nothing and keeps the message id in `block`.
#define QUIX_REF_EMPTY 0xD0BFEEA7u
#define QUIX_REF_RECEIVED 0x51D0C0DEu
#define QUIX_REF_SENT 0x51D05E57u
#define QUIX_REF_FLAG_LOCAL_EVENT 0x01u  // the all-dropped notice
#define QUIX_REF_FLAG_NOTICE_WANTED 0x02u // the sender asked to be told when this message is dropped
#if UINTPTR_MAX == 0xFFFFFFFFu
typedef struct __attribute__((packed)) quix_msg_ref_s {
  uint32_t tag;
  void* payload;
  int32_t size;
  int32_t opcode;
  void* block;
  uint8_t node;
  uint8_t flags;
  uint8_t reserved[3];
} quix_msg_ref_s;
#else
typedef struct quix_msg_ref_s {
  uint32_t tag;
  int32_t size;
  void* payload;
  int32_t opcode;
  uint8_t node;
  uint8_t flags;
  uint8_t reserved[2];
  void* block;
} quix_msg_ref_s;
#endif

// Options of quix_send: 80 bytes. Null options mean version 1 with every byte 0.
typedef struct quix_send_options_s {
  uint32_t version;          // 1
  uint8_t reserved0[35];
  uint8_t all_dropped;       // byte 39: 1 = send me the all-dropped notice when the receiver drops this message
  uint8_t nonblocking;       // byte 40: 1 = fail with EAGAIN instead of waiting while the receiver is full
  uint8_t reserved1[39];
} quix_send_options_s;

// Options of quix_recv: 40 bytes. Null options mean a blocking receive without timeout.
typedef struct quix_recv_options_s {
  uint32_t version;          // 1
  uint32_t nonblocking;      // non-zero: fail with EAGAIN when no message waits
  uint32_t timeout_seconds;  // 0 = wait without limit; otherwise fail with ETIME after this many seconds
  uint8_t reserved[28];
} quix_recv_options_s;

// Version-1 options with the given fields and every other byte 0.
static inline quix_send_options_s quix_send_options_make(int all_dropped, int nonblocking) {
  quix_send_options_s o;
  memset(&o, 0, sizeof o);
  o.version = 1;
  o.all_dropped = all_dropped ? 1 : 0;
  o.nonblocking = nonblocking ? 1 : 0;
  return o;
}
static inline quix_recv_options_s quix_recv_options_make(uint32_t timeout_seconds, int nonblocking) {
  quix_recv_options_s o;
  memset(&o, 0, sizeof o);
  o.version = 1;
  o.nonblocking = nonblocking ? 1 : 0;
  o.timeout_seconds = timeout_seconds;
  return o;
}

// SAP information: 228 bytes. In: sap, version 1, device-context index (not used: one SAP space). Out (when
// the SAP is bound): the rest.
typedef struct quix_sap_info_s {
  quix_sap_t sap;            // 0 in: the SAP asked about
  uint32_t version;          // 4 in: 1
  uint8_t reserved0[2];      // 8
  uint8_t device_context;    // 10 in: device-context index
  uint8_t reserved1;         // 11
  uint32_t node;             // 12 out: QUIX_NODE_LOCAL
  int32_t owner_pid;         // 16 out: process that holds the SAP
  uint32_t bind_kind;        // 20 out: kind given to quix_bind
  uint32_t send_opcode;      // 24 out: QUIX_OPT_SEND_OPCODE of the handle (0 when not set)
  uint32_t received;         // 28 out: messages received on the handle so far (wraps)
  uint32_t queue_max;        // 32 out: messages the handle's spill queue may hold
  uint8_t reserved2[24];     // 36
  uint32_t pending;          // 60 out: messages sent to the SAP and not yet received
  char name[64];             // 64 out: name given to quix_bind, NUL-terminated, cut to 63 bytes
  uint8_t reserved3[100];    // 128
} quix_sap_info_s;

// Binds a new handle of `kind` to `sap` (QUIX_SAP_ANY: a free SAP of the dynamic range). `attributes` (six
// words, may be null) and `name` (may be null) are kept for the SAP info. Returns the handle (>= 0), or -1 with
// errno: EADDRINUSE (a live handle holds the SAP, or the dynamic range is full), EINVAL (sap 0 or below -1,
// a namespace longer than 64 bytes, holding '/', or "." or "..", or a CLI_QUIX_DIR that is not absolute), EACCES (the transport folder or the
// namespace folder belongs to another user or is open to others), ELOOP (one of them is a symbolic link),
// ENOTDIR, ENOENT (the folder above the transport folder is missing), ENAMETOOLONG (the folders leave no room
// for the socket names), EMFILE/ENOMEM (no descriptor or memory).
int quix_bind(int kind, quix_sap_t sap, const uint32_t* attributes, const char* name);

// Sets an option of `handle`: QUIX_OPT_SEND_OPCODE stores `value` as the handle's usual send opcode. 0, or -1
// with errno EBADF (no such handle) or EINVAL (unknown option).
int quix_options_set(int handle, int value, int option);

// The SAP `handle` is bound to; -1 with errno EBADF when there is no such handle.
quix_sap_t quix_sap_get(int handle);

// Sends `length` bytes of `payload` with `opcode` from `handle` to `to` (null `to` with a reply-to: the sender
// of that message). With `reply_to` (a received reference) the message is an answer to it; a destination SAP of
// 0 then means the sender of `reply_to`; an answer never waits. A null payload or length 0 sends a message
// without payload (size -1 at the receiver). `ref` (may be null) receives the sent message's reference, to be
// dropped. Blocks while the receiver's queue is full unless options ask otherwise. Returns 0, or -1 with errno:
// EPIPE (nobody holds the destination SAP, or its holder stopped receiving), EINTR (a signal came while
// waiting), EAGAIN (non-blocking send and the receiver is full), EMSGSIZE (length above QUIX_PAYLOAD_MAX),
// EBADF (no such handle), EINVAL (negative length, bad reference or options), ENETUNREACH (another node).
int quix_send(int handle, const quix_addr_s* to, int opcode, const void* payload, int length, quix_msg_ref_s* ref,
              const quix_msg_ref_s* reply_to, const quix_send_options_s* options);

// Receives the next message of `handle` into `ref`. Returns 0, or -1 with errno: ETIME (the timeout passed),
// EAGAIN (non-blocking and nothing waits), EINTR (a signal came), ESHUTDOWN (the handle was pre-unbound or is
// being unbound), EBADF (no such handle), ENOMEM, EINVAL (null ref).
int quix_recv(int handle, quix_msg_ref_s* ref, const quix_recv_options_s* options);

// The payload of a received message; null when it has none or the reference holds no received message.
void* quix_payload_get(const quix_msg_ref_s* ref);
// The payload length of a received message; -1 when it has none (and for a reference that holds none).
int quix_payload_size(const quix_msg_ref_s* ref);
// The opcode of the message; -1 for an empty reference.
int quix_opc_get(const quix_msg_ref_s* ref);
// QUIX_LOCAL_EVENT_ALL_DROPPED (1) when the message is the notice that the receiver dropped a message this
// handle sent (the notice carries that message's opcode and id and has no payload); 0 otherwise.
int quix_local_event_get(const quix_msg_ref_s* ref);
// The SAP that sent a received message; -1 for a reference that holds none.
quix_sap_t quix_sender_sap_get(const quix_msg_ref_s* ref);
// The id the sender gave the message (received or sent; for a notice, the id of the dropped message); 0 when
// the reference holds no message.
uint32_t quix_msg_id_get(const quix_msg_ref_s* ref);
// For an answer, the id of the message it answers; 0 otherwise.
uint32_t quix_reply_to_get(const quix_msg_ref_s* ref);

// Releases the message `ref` holds and empties `ref`. Dropping a received message whose sender asked for it
// sends the all-dropped notice (never waiting). `handle` is not needed and may be any value. Returns 0, or -1
// with errno EINVAL when `ref` is null or holds no message (an empty reference stays as it is, and a copy of
// a reference whose message was dropped already is refused and traced).
int quix_drop(int handle, quix_msg_ref_s* ref);

// Fills `info` (its sap word names the SAP) with what the SAP's holder reports, above all the pending count at
// byte 60. 0 when the SAP is bound; -1 with errno ENOENT when nobody holds it, EBADF for a bad handle, EINVAL for
// a null record, EMFILE/ENOMEM when no socket could be made for the question. A holder that does not answer
// within one second is reported bound with a pending count of 0.
int quix_sap_info_get_for_sap(int handle, quix_sap_info_s* info);

// Stops receiving on `handle`: threads waiting in quix_recv return ESHUTDOWN, later sends to its SAP fail with
// EPIPE, and what waits in its queue is dropped (with the notices asked for). The SAP stays held and the handle
// may still send, until quix_unbind. 0, or -1 with errno EBADF.
int quix_pre_unbind(int handle);

// Releases `handle` (pre-unbinding it first when needed) and frees its SAP; `flags` must be 0. 0, or -1 with
// errno EBADF (no such handle) or EINVAL (flags).
int quix_unbind(int handle, int flags);

// Writes the empty reference pattern into `ref`.
void quix_msg_ref_clear(quix_msg_ref_s* ref);

// Installs, once per process, a SIGALRM handler that does nothing and has no SA_RESTART, so that an alarm()
// interrupts a blocking send or receive with EINTR instead of killing the process. The library owns SIGALRM.
// Returns 0, or -1 with errno from sigaction.
int quix_alarm_handler_install(void);

// Traces of the transport: records in the event history under this event code (the text with its NUL), and
// debug print when it is on.
#define QUIX_TRACE_EVENT 0x00710000u

#ifdef __cplusplus
}
#endif

#endif
