// msg_que_c: a message queue binds one handle of the quix transport to a service access point (SAP) and moves
// msg_c messages through it. send serializes a message and sends it to the destination SAP, optionally waiting
// until the receiver has dropped it; receive takes the next message of the queue's opcode, answering the
// platform's show requests on the way and handing batches to the batch executor, and decodes the payload into
// the message; cli_receive is the interactive shell's variant, which gives up on control-C.
//
// Every component has two bound queues (commands and replies); short-lived queues are opened for single replies
// and requests. A queue is used by one thread at a time. Heap queues come from malloc_c's operator new under
// CLI_MTRACK_MSGQ.
//
// Signals: a send with a timeout that has to wait for room at the receiver arms alarm() for the wait and relies on
// no other alarm being armed in the process meanwhile; the queue installs the transport's do-nothing SIGALRM
// handler before it arms one. A send that finds room, and every receive (bounded by the transport's own
// timeout), leave the alarm alone.
//
// Traces: the queue's flow traces ("function:line text" in the system log, and the CLI server's event history)
// are written while bit CLI_DEBUG_QUEUE of cli_debug_g is set; the "dxc: " traces always (event history and
// debug print).
#ifndef CLI_COMMON_CLI_MSG_QUE_H
#define CLI_COMMON_CLI_MSG_QUE_H

#include <stdint.h>

#include "cli_common/cli_malloc.h"
#include "cli_common/cli_msg.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_tlv.h"
#include "platform/quix/quix.h"

class msg_que_c : public malloc_c {
 public:
  // Results of send, receive and cli_receive besides 0 (success): the library's result codes.
  static constexpr int kOutOfMemory = CLI_ERR_NO_MEMORY;          // "Out of memory"
  static constexpr int kQueueProblem = CLI_ERR_QUEUE;             // "Problems with message que"
  static constexpr int kTooBig = CLI_ERR_TOO_BIG;                 // "Msg too big to send"
  static constexpr int kTimedOut = CLI_ERR_TIMED_OUT;             // "Command timed out"
  static constexpr int kCanceled = CLI_ERR_CANCELED;              // "Operation canceled"
  static constexpr int kBadBatchLength = CLI_ERR_BATCH_LENGTH;    // a batched message with a negative length
  static constexpr int kGeneralError = CLI_ERR_GENERAL;           // "General Error"
  static constexpr int kPeerUnbound = CLI_RESULT_PEER_UNBOUND;    // send: nobody holds the destination SAP any more

  // Results of process_batched_msg.
  static constexpr int kBatchDone = CLI_OK;                                // every command ran
  static constexpr int kBatchCommandFailed = CLI_ERR_BATCH_COMMAND_FAILED;  // a command returned a negative code
  static constexpr int kBatchUnreadable = CLI_ERR_GENERAL;                 // the batch could not be read

  // The block a message is serialized into: its byte form must stay below this size (at most 32767 bytes).
  static constexpr unsigned kSendBlockSize = 32768;
  // Largest command message inside a batch; the byte form of all acknowledgements of a batch stays below
  // kAckBlockSize, and that of one acknowledgement below kSingleAckSize.
  static constexpr unsigned kBatchedMessageMax = 32768;
  static constexpr unsigned kAckBlockSize = 120832;
  static constexpr unsigned kSingleAckSize = 16384;
  // Receive timeout, in seconds, of a message marked batched.
  static constexpr unsigned kBatchReceiveTimeout = 30;

  // Not bound; source and destination SAP 0, both opcodes 7038, queue number 5, blocking.
  msg_que_c();
  // Closes the queue when it is open.
  ~msg_que_c();
  msg_que_c(const msg_que_c&) = delete;
  msg_que_c& operator=(const msg_que_c&) = delete;

  // Binds the queue (kind 4) to the source SAP - exactly that SAP, or any free one when it is 0 or -1 - under
  // `name` ("cli_api queue" when null), sets the send opcode as the handle's usual one and stores the SAP
  // actually bound as the source SAP. The two integers are accepted and not used. 1 when bound (also when the
  // queue was open already); 0 when the transport refuses (the SAP is held, no descriptor): the handle then
  // holds the transport's negative result.
  int open(int, int, const char* name);
  // When open: unbinds; the handle becomes -1. The source SAP keeps the number that was bound.
  void close();
  // Forgets the handle without unbinding it (closed, handle -1): for a forked child, whose handles are its
  // parent's and must stay bound.
  void forget() {
    open_ = 0;
    handle_ = -1;
  }
  // When open: takes and drops, without blocking, every message that waits, until none is left.
  void clear();
  // Kept for callers that name or unlink queues; they do nothing.
  void unlink() {}
  void set_name(const char*) {}
  // quix_drop of `ref` through the queue's handle: 0, or -1 with errno.
  int drop_msg(quix_msg_ref_s* ref);

  void set_source_sap(quix_sap_t sap) { source_sap_ = sap; }
  void set_destination_sap(quix_sap_t sap) { destination_sap_ = sap; }
  void set_send_opcode(int opcode) { send_opcode_ = opcode; }
  void set_recv_opcode(int opcode) { recv_opcode_ = opcode; }
  // Stored for callers that number their queues; read by nothing here.
  void set_que_num(int number) { que_num_ = number; }
  // Non-zero: receive fails at once (kGeneralError) instead of waiting when no message is there.
  void set_non_blocking(unsigned non_blocking) { non_blocking_ = non_blocking; }

  int handle() const { return handle_; }
  quix_sap_t source_sap() const { return source_sap_; }
  quix_sap_t destination_sap() const { return destination_sap_; }
  int send_opcode() const { return send_opcode_; }
  int recv_opcode() const { return recv_opcode_; }
  unsigned is_open() const { return open_; }
  int que_num() const { return que_num_; }
  unsigned non_blocking() const { return non_blocking_; }

  // Sends `msg` to the destination SAP: its outgoing list's byte form with the send opcode, or, for a message
  // marked batched, its batch payload unchanged with opcode 50179 (acknowledgement) or 50178 (batch). A
  // non-zero timeout of the message bounds a send that must wait for room with alarm(). With `wait_for_drop`,
  // then waits (within the message's timeout) until the receiver has dropped the message; messages of other
  // opcodes that arrive meanwhile are dropped unread. 0 on success; kQueueProblem when the queue is not open or
  // `msg` is null; kOutOfMemory; kTooBig when the byte form takes 32768 bytes or more; kBadBatchLength;
  // kTimedOut when the alarm interrupted a send that waited for room; kPeerUnbound; kGeneralError for any other
  // send failure, a failed wait or an answer other than the drop notice. Nothing is sent on failure, and
  // nothing is left to drop.
  int send(msg_c* msg, unsigned wait_for_drop);

  // Takes the next message into `msg` (its transport reference and its lists). On the way, show requests are
  // answered and dropped, and a batch (opcode 50178) is executed and acknowledged here, its caller seeing
  // kQueueProblem. A batch acknowledgement (50179) comes back marked batched, undecoded and not dropped. Any
  // other opcode ends an XML transaction left open; one other than the receive opcode is dropped and gives
  // kQueueProblem. A message of the receive opcode is decoded into the incoming list (the outgoing list
  // emptied) and dropped, unless `keep` is set: the caller then answers it and drops it with drop_msg.
  // The wait is bounded by the message's timeout (30 seconds for a message marked batched); 0 waits without
  // limit. 0 on success; kTimedOut (the timeout passed, or a signal came while a timeout was set); kCanceled (a
  // signal came without a timeout); kQueueProblem (null `msg`, no payload, undecodable payload, foreign opcode,
  // batch); kGeneralError (any other receive failure, including a non-blocking queue with nothing waiting).
  // A queue that is not open ends the calling thread (pthread_exit): the thread that served it is done.
  // `reply_queue` is handed to the batch executor for its acknowledgement.
  int receive(msg_c* msg, unsigned keep, msg_que_c* reply_queue);

  // The shell's receive: always blocking within the message's timeout, gives up with kCanceled when control-C
  // came (cmd_control_c_check), retries after other signals. A command message (7038) ends an XML transaction
  // unless one is in progress, is decoded and dropped: 0, or kQueueProblem when it does not decode. Show
  // requests are answered; one that cancels (or that cannot be decided) gives kCanceled. A message without
  // payload gives kQueueProblem, any other opcode or a receive failure kGeneralError; both are dropped.
  // kQueueProblem as well when the queue is not open or `msg` is null.
  int cli_receive(msg_c* msg);

  // Executes the batch that receive marked in `msg` (its payload: the byte form of a list of
  // "_CLI_BATCHED_MESSAGE_FIELD" command messages, then "_CLI_SENDER_SAP_FIELD"), one command after another
  // without individual replies, appending one acknowledgement item per command to `acks`. The sender SAP read
  // from the batch (0 when absent) is stored in `msg` as "_CLI_SENDER_SAP_FIELD", also when the batch cannot
  // be read in full. kBatchDone; kBatchCommandFailed when a command returned a negative code; kBatchUnreadable
  // when `msg` is not marked batched, the batch does not decode, an embedded message exceeds 32768 bytes (the
  // commands before it stay executed and acknowledged) or this process cannot run commands.
  int process_batched_msg(msg_c* msg, tlv_ptrs_c* acks);
  // Sends the acknowledgement items `acks` of the batch in `msg` as one acknowledgement (opcode 50179, waiting
  // for its drop) to the sender SAP that process_batched_msg stored; nothing without a sender. `batch_result` is
  // process_batched_msg's result: when it is kBatchCommandFailed and the sender is gone, the acknowledgement
  // goes to the CLI server instead. `reply_queue` is the queue to send from (null: one of its own). Afterwards
  // `msg` is an ordinary message again with an empty outgoing list. Returns 1.
  int send_batched_ack(msg_c* msg, tlv_ptrs_c* acks, int batch_result, msg_que_c* reply_queue);

 private:
  // Waits on the handle for the drop notice of the message just sent with `opcode`.
  int await_drop_notice(int opcode, unsigned timeout);
  // Lets the platform decide on the show request `ref` and sends the answer word it calls for, as an answer to
  // the request. Returns the decision of cmd_do_tarmin_show.
  int answer_show_request(const quix_msg_ref_s& ref);

  // Transport
  int32_t handle_;
  quix_sap_t source_sap_;
  quix_sap_t destination_sap_;
  int32_t send_opcode_;
  int32_t recv_opcode_;
  uint32_t open_;
  int32_t que_num_;
  uint32_t non_blocking_;
};

extern "C" {
// The destination whose paging answer cmd_prt_receive_resp waits for: SAP word, version word (1) and
// device-context byte, filled by the output path before it sends a chunk. One record per thread, so that
// commands that stream output on several threads at once each wait for their own destination.
extern __thread quix_sap_info_s g_sap_info;

// Waits on `handle` for the paging answer to a chunk of output: receives with a timeout of 1 second (written
// into `options`, whose other words are used as given; null counts as blocking), and after each failed receive
// asks whether the destination named by g_sap_info still exists, sleeping 250 ms between tries. 1 = stop the
// output (the answer's first word is 0, or the destination is gone); 0 = go on (any other answer, including one
// without a whole word). The answer is dropped.
int cmd_prt_receive_resp(int handle, quix_recv_options_s* options);
}

#endif
