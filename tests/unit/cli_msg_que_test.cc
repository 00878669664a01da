// test-label: threads
// The message queue over the transport: binding, sending (the size limit, the alarm, unbound peers, the wait for
// the receiver's drop), receiving (decoding, foreign opcodes, signals, show requests, batches and their
// acknowledgements, keeping a message), clearing, the shell's receive, the wait for a paging answer, and the
// traces. Peers that must run on their own are tests/helpers/msg_peer processes; each test has its own private
// transport namespace. (The transport runs a thread of its own, hence the label.)
#include "cli_common/cli_msg_que.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli_common/cli_trace.h"
#include "platform/cmd/cmd_interrupt.h"
#include "platform/cmd/cmd_show.h"
#include "platform/cmd/cmd_xml.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/process.h"

namespace {

constexpr int kOtherOpcode = 4242;
constexpr quix_sap_t kPeerSap = 1000;

using cli_test::now_ms;
using cli_test::sleep_ms;

// Arms a one-shot SIGALRM `ms` milliseconds from now (the transport's handler lets it interrupt a wait).
void alarm_in_ms(int ms) {
  ASSERT_EQ(quix_alarm_handler_install(), 0);
  struct itimerval it;
  memset(&it, 0, sizeof it);
  it.it_value.tv_sec = ms / 1000;
  it.it_value.tv_usec = (ms % 1000) * 1000;
  setitimer(ITIMER_REAL, &it, nullptr);
}

// Receive options of a look that does not wait.
quix_recv_options_s at_once() { return quix_recv_options_make(0, 1); }

// A message with a command name and a short timeout, so that a test that goes wrong ends soon.
void command(msg_c& msg, const char* name, unsigned timeout = 5) {
  msg.set(CLI_COMMAND_FIELD, name);
  msg.set_timeout(timeout);
}

std::string text_of(const msg_c& msg, const char* label) {
  const char* text = nullptr;
  return msg.get(label, &text) ? text : "<absent>";
}

class MsgQueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ns_ = cli_test::unique_name("msgq");
    setenv("CLI_QUIX_NAMESPACE", ns_.c_str(), 1);
    cli_debug_g = 0;
    cli_test::clear_traces();
  }

  void TearDown() override {
    for (pid_t pid : pids_) {
      kill(pid, SIGKILL);
      cli_test::wait_helper(pid, 5000);
    }
    for (int h : handles_) quix_unbind(h, 0);
    cli_debug_g = 0;
    unsetenv("CLI_QUIX_NAMESPACE");
    unsetenv("CLI_QUIX_QUEUE_MAX");
  }

  // Opens `queue` on `sap` (0: any).
  static void open(msg_que_c& queue, quix_sap_t sap = 0) {
    queue.set_source_sap(sap);
    ASSERT_EQ(queue.open(1, 0, "msg_que_test"), 1);
  }

  // A bare transport handle on any SAP, unbound at the end.
  int raw() {
    int h = quix_bind(QUIX_BIND_KIND_QUEUE, QUIX_SAP_ANY, nullptr, "msg_que_test raw");
    EXPECT_GE(h, 0);
    if (h >= 0) handles_.push_back(h);
    return h;
  }

  // Sends from a bare handle; the sent reference is dropped.
  static int raw_send(int h, quix_sap_t sap, int opcode, const void* payload, int length) {
    quix_addr_s to = {QUIX_NODE_LOCAL, sap};
    quix_msg_ref_s ref;
    int rc = quix_send(h, &to, opcode, payload, length, &ref, nullptr, nullptr);
    if (rc == 0) quix_drop(h, &ref);
    return rc;
  }

  // Sends the byte form of `msg` from a bare handle.
  static int raw_send_msg(int h, quix_sap_t sap, int opcode, const msg_c& msg) {
    std::vector<char> buf(40000);
    int n = msg.serialize(buf.data(), (unsigned)buf.size());
    EXPECT_GT(n, 0);
    return raw_send(h, sap, opcode, buf.data(), n);
  }

  // Messages waiting for `sap`.
  static int pending(int h, quix_sap_t sap) {
    quix_sap_info_s info;
    memset(&info, 0, sizeof info);
    info.sap = sap;
    info.version = 1;
    if (quix_sap_info_get_for_sap(h, &info) != 0) return -1;
    return (int)info.pending;
  }

  // Starts msg_peer with `role`, SELF = kPeerSap and TEST = the queue's SAP, then waits for its ready message.
  pid_t spawn_peer(msg_que_c& test_queue, const std::string& role, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {role, std::to_string(kPeerSap), std::to_string(test_queue.source_sap())};
    args.insert(args.end(), more.begin(), more.end());
    pid_t pid = cli_test::spawn_helper("msg_peer", args);
    EXPECT_GT(pid, 0);
    if (pid > 0) pids_.push_back(pid);
    msg_c ready;
    ready.set_timeout(10);
    EXPECT_EQ(test_queue.receive(&ready, 0, nullptr), 0);
    EXPECT_EQ(text_of(ready, CLI_COMMAND_FIELD), "ready");
    return pid;
  }

  // Waits for the peer's exit status and forgets it.
  int reap(pid_t pid) {
    int status = cli_test::wait_helper(pid, 10000);
    for (size_t i = 0; i < pids_.size(); ++i) {
      if (pids_[i] == pid) pids_.erase(pids_.begin() + (long)i);
    }
    return status;
  }

  std::string ns_;
  std::vector<pid_t> pids_;
  std::vector<int> handles_;
};

// ---- binding ----

TEST_F(MsgQueTest, OpenBindsTheSapAskedForOrAFreeOne) {
  msg_que_c fixed, any, again;
  EXPECT_EQ(fixed.handle(), -1);
  EXPECT_EQ(fixed.send_opcode(), QUIX_OPC_CLI_COMMAND);
  EXPECT_EQ(fixed.recv_opcode(), QUIX_OPC_CLI_COMMAND);
  EXPECT_EQ(fixed.que_num(), 5);
  open(fixed, 1234);
  EXPECT_EQ(fixed.source_sap(), 1234);
  EXPECT_EQ(fixed.is_open(), 1u);
  const int handle = fixed.handle();
  EXPECT_EQ(fixed.open(64, 0, nullptr), 1);
  EXPECT_EQ(fixed.handle(), handle) << "an open queue stays as it is";

  open(any, -1);
  EXPECT_GE(any.source_sap(), QUIX_SAP_DYNAMIC_FIRST);
  EXPECT_LE(any.source_sap(), QUIX_SAP_DYNAMIC_LAST);

  // The SAP is held: open fails and the handle keeps the transport's answer.
  again.set_source_sap(1234);
  EXPECT_EQ(again.open(1, 0, nullptr), 0);
  EXPECT_LT(again.handle(), 0);
  EXPECT_EQ(again.is_open(), 0u);

  fixed.close();
  EXPECT_EQ(fixed.handle(), -1);
  EXPECT_EQ(fixed.is_open(), 0u);
  EXPECT_EQ(again.open(1, 0, nullptr), 1) << "closing released the SAP";
}

TEST_F(MsgQueTest, QueueThatIsNotOpenSendsNothing) {
  msg_que_c queue;
  msg_c msg;
  command(msg, "x");
  EXPECT_EQ(queue.send(&msg, 0), msg_que_c::kQueueProblem);
  EXPECT_EQ(queue.cli_receive(&msg), msg_que_c::kQueueProblem);
  queue.clear();  // nothing to do, and nothing fails

  msg_que_c open_queue;
  open(open_queue);
  EXPECT_EQ(open_queue.send(nullptr, 0), msg_que_c::kQueueProblem);
  EXPECT_TRUE(cli_test::traced("dxc: msg_c::msg is null msg_que_c::send"));
  EXPECT_EQ(open_queue.receive(nullptr, 0, nullptr), msg_que_c::kQueueProblem);
  EXPECT_EQ(open_queue.cli_receive(nullptr), msg_que_c::kQueueProblem);
}

// The thread that serves a queue ends when the queue is gone.
TEST_F(MsgQueTest, ReceiveOnAClosedQueueEndsTheThread) {
  struct run {
    msg_que_c queue;
    bool returned = false;
  } r;
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, nullptr,
                [](void* arg) -> void* {
                  run* r = static_cast<run*>(arg);
                  msg_c msg;
                  r->queue.receive(&msg, 0, nullptr);
                  r->returned = true;
                  return arg;
                },
                &r),
            0);
  void* result = &r;
  ASSERT_EQ(pthread_join(thread, &result), 0);
  EXPECT_EQ(result, nullptr);
  EXPECT_FALSE(r.returned);
}

// ---- sending and receiving ----

TEST_F(MsgQueTest, MessagesTravelBothWaysBetweenProcesses) {
  msg_que_c queue;
  open(queue);
  spawn_peer(queue, "echo");
  msg_c request;
  command(request, "_cli_test_echo");
  request.set(CLI_SENDER_SAP_FIELD, queue.source_sap());
  request.set(CLI_EPID_FIELD, 0xFEDCBA98u);
  // An IPv4 prefix: the address word in host order, the prefix length in byte 4.
  const uint32_t address = 0x0A000001u;
  unsigned char prefix[8] = {0};
  memcpy(prefix, &address, 4);
  prefix[4] = 24;
  request.add(TLV_TYPE_IPPREFIX, "<prefix>", prefix, sizeof prefix);
  queue.set_destination_sap(kPeerSap);
  ASSERT_EQ(queue.send(&request, 0), 0);

  msg_c reply;
  reply.set_timeout(10);
  reply.add("stale", "x");
  ASSERT_EQ(queue.receive(&reply, 0, nullptr), 0);
  EXPECT_EQ(reply.outgoing().count(), 0u);
  EXPECT_EQ(reply.incoming().count(), 5u);
  int code = -1;
  unsigned pid = 0;
  EXPECT_EQ(reply.get(CLI_RETURN_FIELD, &code), 1);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(text_of(reply, CLI_COMMAND_FIELD), "_cli_test_echo");
  EXPECT_EQ(reply.get(CLI_EPID_FIELD, &pid), 1);
  EXPECT_EQ(pid, 0xFEDCBA98u);
  fixed_string_c rendered;
  EXPECT_EQ(reply.get("<prefix>", rendered), 1);
  EXPECT_STREQ(rendered.c_str(), "10.0.0.1/24");
  EXPECT_EQ(reply.has_tlv(TLV_TYPE_ANY, "stale"), 0);
  EXPECT_EQ(quix_opc_get(&reply.ref()), -1) << "received and dropped";

  msg_c stop;
  command(stop, "stop");
  ASSERT_EQ(queue.send(&stop, 0), 0);
  EXPECT_EQ(reap(pids_.back()), 0) << "the peer's reply waited for our drop and came through";
}

TEST_F(MsgQueTest, ByteFormsOfUpTo32767BytesAreSent) {
  msg_que_c sender, receiver;
  open(sender);
  open(receiver);
  sender.set_destination_sap(receiver.source_sap());
  // 20 header + 16 record + 2 label ("x" and NUL) + value = the byte form's size.
  for (int size : {32767, 32768, 40000}) {
    SCOPED_TRACE(size);
    std::vector<char> value((size_t)(size - 38), 'v');
    msg_c msg;
    msg.set_timeout(5);
    ASSERT_EQ(msg.add(TLV_TYPE_DATA, "x", value.data(), (unsigned)value.size()), 1);
    int rc = sender.send(&msg, 0);
    if (size < 32768) {
      ASSERT_EQ(rc, 0);
      msg_c got;
      got.set_timeout(5);
      ASSERT_EQ(receiver.receive(&got, 0, nullptr), 0);
      const void* v = nullptr;
      int length = 0;
      ASSERT_EQ(got.get(TLV_TYPE_DATA, "x", &v, &length), 1);
      EXPECT_EQ(length, size - 38);
    } else {
      EXPECT_EQ(rc, msg_que_c::kTooBig);
      EXPECT_EQ(pending(sender.handle(), receiver.source_sap()), 0) << "nothing was sent";
    }
  }
}

TEST_F(MsgQueTest, SendToASapNobodyHoldsReportsTheUnboundPeer) {
  msg_que_c queue;
  open(queue);
  queue.set_destination_sap(999);
  msg_c msg;
  command(msg, "x");
  EXPECT_EQ(queue.send(&msg, 0), msg_que_c::kPeerUnbound);
  EXPECT_EQ(queue.send(&msg, 1), msg_que_c::kPeerUnbound);
}

// A send that waits for room ends with the message's timeout, and the alarm it armed does no harm.
TEST_F(MsgQueTest, SendThatWaitsForRoomEndsWithItsTimeout) {
  setenv("CLI_QUIX_QUEUE_MAX", "0", 1);
  msg_que_c full;
  open(full);
  unsetenv("CLI_QUIX_QUEUE_MAX");
  msg_que_c sender;
  open(sender);
  sender.set_destination_sap(full.source_sap());
  msg_c msg;
  command(msg, "x", 1);
  int rc = 0;
  int64_t start = 0;
  for (int sent = 0; rc == 0 && sent < 1000; ++sent) {
    start = now_ms();
    rc = sender.send(&msg, 0);
  }
  EXPECT_EQ(rc, msg_que_c::kTimedOut);
  EXPECT_GE(now_ms() - start, 900);
  EXPECT_EQ(alarm(0), 0u) << "no alarm stays armed";
}

// Only a send that has to wait for room touches the process's alarm: one that finds room, and a receive (which
// the transport's own timeout bounds, whether a message is there or not), leave a pending alarm as it was.
TEST_F(MsgQueTest, SendThatFindsRoomAndReceiveLeaveThePendingAlarmAlone) {
  msg_que_c receiver, sender;
  open(receiver);
  open(sender);
  sender.set_destination_sap(receiver.source_sap());
  ASSERT_EQ(quix_alarm_handler_install(), 0);
  alarm(100);
  struct {
    const char* what;
    std::function<int()> op;
    int result;
  } cases[] = {
      {"send that finds room",
       [&] {
         msg_c msg;
         command(msg, "x", 5);
         return sender.send(&msg, 0);
       },
       0},
      {"receive of a waiting message",
       [&] {
         msg_c msg;
         msg.set_timeout(5);
         return receiver.receive(&msg, 0, nullptr);
       },
       0},
      {"receive that times out",
       [&] {
         msg_c msg;
         msg.set_timeout(1);
         return receiver.receive(&msg, 0, nullptr);
       },
       msg_que_c::kTimedOut},
      {"send with wait-for-drop",
       [&] {
         std::thread dropper([&] {
           msg_c got;
           got.set_timeout(5);
           receiver.receive(&got, 0, nullptr);
         });
         msg_c msg;
         command(msg, "y", 5);
         int rc = sender.send(&msg, 1);
         dropper.join();
         return rc;
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.op(), c.result);
    const unsigned left = alarm(100);  // what was left of the pending alarm, armed again for the next case
    EXPECT_GT(left, 90u) << "the pending alarm was disarmed or replaced";
  }
  alarm(0);
}

// With wait-for-drop the send returns once the receiver dropped the message; what else arrives meanwhile is
// dropped, and an answer or a receiver that never drops is a failure.
TEST_F(MsgQueTest, WaitForDropEndsWithTheReceiversDrop) {
  struct drop_case {
    const char* mode;
    unsigned timeout;
    int result;
  };
  for (const drop_case& c : {drop_case{"drop", 5, 0}, drop_case{"answer", 5, msg_que_c::kGeneralError},
                             drop_case{"hold", 1, msg_que_c::kGeneralError}}) {
    SCOPED_TRACE(c.mode);
    msg_que_c queue;
    open(queue);
    pid_t pid = spawn_peer(queue, "dropper", {"3", c.mode});
    queue.set_destination_sap(kPeerSap);
    msg_c msg;
    command(msg, "x", c.timeout);
    EXPECT_EQ(queue.send(&msg, 1), c.result);
    if (c.result == 0) {
      EXPECT_EQ(reap(pid), 0);
      EXPECT_EQ(pending(queue.handle(), queue.source_sap()), 0) << "the other messages were dropped";
    }
    kill(pid, SIGKILL);
    reap(pid);
  }
}

TEST_F(MsgQueTest, ReceiveDropsAndRefusesAForeignOpcode) {
  msg_que_c queue;
  open(queue);
  int h = raw();
  msg_c foreign;
  command(foreign, "x");
  ASSERT_EQ(raw_send_msg(h, queue.source_sap(), kOtherOpcode, foreign), 0);
  cmd_xml_begin_transaction(queue.source_sap());
  msg_c msg;
  msg.set_timeout(5);
  EXPECT_EQ(queue.receive(&msg, 0, nullptr), msg_que_c::kQueueProblem);
  EXPECT_EQ(pending(h, queue.source_sap()), 0);
  EXPECT_EQ(cmd_xml_in_transaction(), 0) << "a message ends the XML transaction left open";

  // Another receive opcode makes it the one accepted.
  queue.set_recv_opcode(kOtherOpcode);
  ASSERT_EQ(raw_send_msg(h, queue.source_sap(), kOtherOpcode, foreign), 0);
  EXPECT_EQ(queue.receive(&msg, 0, nullptr), 0);
  EXPECT_EQ(text_of(msg, CLI_COMMAND_FIELD), "x");
}

TEST_F(MsgQueTest, ReceiveRefusesMessagesWithoutPayloadOrForm) {
  msg_que_c queue;
  open(queue);
  int h = raw();
  const char garbage[40] = "not a byte form, records do not add up";
  ASSERT_EQ(raw_send(h, queue.source_sap(), QUIX_OPC_CLI_COMMAND, nullptr, 0), 0);
  ASSERT_EQ(raw_send(h, queue.source_sap(), QUIX_OPC_CLI_COMMAND, garbage, sizeof garbage), 0);
  msg_c msg;
  msg.set_timeout(5);
  EXPECT_EQ(queue.receive(&msg, 0, nullptr), msg_que_c::kQueueProblem);
  EXPECT_EQ(queue.receive(&msg, 0, nullptr), msg_que_c::kQueueProblem);
  EXPECT_TRUE(cli_test::traced("dxc: Couldn't deserialize message from the transport"));
  EXPECT_EQ(pending(h, queue.source_sap()), 0);
}

TEST_F(MsgQueTest, ReceiveEndsWithTheTimeoutOrASignal) {
  msg_que_c queue;
  open(queue);
  msg_c msg;
  msg.set_timeout(1);
  int64_t start = now_ms();
  EXPECT_EQ(queue.receive(&msg, 0, nullptr), msg_que_c::kTimedOut);
  EXPECT_GE(now_ms() - start, 900);

  // Interrupted: a timed-out command when the message had a timeout, a cancelled one when it had none.
  for (unsigned timeout : {5u, 0u}) {
    SCOPED_TRACE(timeout);
    msg.set_timeout(timeout);
    alarm_in_ms(50);
    EXPECT_EQ(queue.receive(&msg, 0, nullptr), timeout != 0 ? msg_que_c::kTimedOut : msg_que_c::kCanceled);
  }

  queue.set_non_blocking(1);
  EXPECT_EQ(queue.receive(&msg, 0, nullptr), msg_que_c::kGeneralError);
}

TEST_F(MsgQueTest, KeptMessageIsDroppedByTheCaller) {
  msg_que_c queue;
  open(queue);
  int h = raw();
  msg_c msg;
  command(msg, "x");
  std::vector<char> buf(100);
  int n = msg.serialize(buf.data(), (unsigned)buf.size());
  quix_addr_s to = {QUIX_NODE_LOCAL, queue.source_sap()};
  const quix_send_options_s notice = quix_send_options_make(1, 0);
  quix_msg_ref_s sent;
  ASSERT_EQ(quix_send(h, &to, QUIX_OPC_CLI_COMMAND, buf.data(), n, &sent, nullptr, &notice), 0);
  quix_drop(h, &sent);

  msg_c got;
  got.set_timeout(5);
  ASSERT_EQ(queue.receive(&got, 1, nullptr), 0);
  quix_recv_options_s now = at_once();
  quix_msg_ref_s ref;
  EXPECT_EQ(quix_recv(h, &ref, &now), -1) << "no drop notice while the message is kept";
  ASSERT_EQ(queue.drop_msg(&got.ref()), 0);
  now.nonblocking = 0;
  now.timeout_seconds = 5;
  ASSERT_EQ(quix_recv(h, &ref, &now), 0);
  EXPECT_EQ(quix_local_event_get(&ref), QUIX_LOCAL_EVENT_ALL_DROPPED);
  quix_drop(h, &ref);
}

TEST_F(MsgQueTest, ClearDropsWhatWaitsWithoutBlocking) {
  msg_que_c queue;
  open(queue);
  int h = raw();
  msg_c msg;
  command(msg, "x");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(raw_send_msg(h, queue.source_sap(), QUIX_OPC_CLI_COMMAND, msg), 0);
  ASSERT_EQ(pending(h, queue.source_sap()), 3);
  int64_t start = now_ms();
  queue.clear();
  queue.clear();
  EXPECT_LT(now_ms() - start, 500);
  EXPECT_EQ(pending(h, queue.source_sap()), 0);
}

// ---- show requests ----

TEST_F(MsgQueTest, ShowRequestsAreAnsweredOnTheWayToTheNextMessage) {
  struct show_case {
    const char* what;
    int kind;
    int32_t target;
    int answer;  // -1: no answer
  };
  const show_case cases[] = {
      {"ping", CMD_SHOW_PING, 0, 1},
      {"status", CMD_SHOW_STATUS, (int32_t)getpid(), 0},
      {"cancel", CMD_SHOW_CANCEL, 0, 0},
      {"another process's (decision 5)", CMD_SHOW_PING, (int32_t)getpid() + 1, -1},
  };
  for (const show_case& c : cases) {
    SCOPED_TRACE(c.what);
    msg_que_c queue;
    open(queue);
    int h = raw();
    cmd_show_request_s req;
    cmd_show_request_init(&req, c.kind, c.target, "msg_que_test");
    ASSERT_EQ(raw_send(h, queue.source_sap(), QUIX_OPC_SHOW_REQUEST, &req, sizeof req), 0);
    msg_c next;
    command(next, "after the show");
    ASSERT_EQ(raw_send_msg(h, queue.source_sap(), QUIX_OPC_CLI_COMMAND, next), 0);

    msg_c msg;
    msg.set_timeout(5);
    ASSERT_EQ(queue.receive(&msg, 0, nullptr), 0);
    EXPECT_EQ(text_of(msg, CLI_COMMAND_FIELD), "after the show");
    const quix_recv_options_s now = at_once();
    quix_msg_ref_s ref;
    if (c.answer < 0) {
      EXPECT_EQ(quix_recv(h, &ref, &now), -1) << "no answer";
      continue;
    }
    ASSERT_EQ(quix_recv(h, &ref, &now), 0);
    EXPECT_EQ(quix_opc_get(&ref), QUIX_OPC_ANSWER);
    ASSERT_EQ(quix_payload_size(&ref), 4);
    uint32_t word;
    memcpy(&word, quix_payload_get(&ref), 4);
    EXPECT_EQ(word, (uint32_t)c.answer);
    quix_drop(h, &ref);
  }
}

// ---- batches ----

TEST_F(MsgQueTest, BatchAcknowledgementComesBackUndecodedAndCanBePassedOn) {
  msg_que_c queue, onward;
  open(queue);
  open(onward);
  int h = raw();
  const char payload[] = "acknowledgement bytes, passed on unchanged";
  ASSERT_EQ(raw_send(h, queue.source_sap(), QUIX_OPC_BATCH_ACK, payload, sizeof payload), 0);

  msg_c msg;
  msg.set_timeout(5);
  msg.add("stale", "x");
  ASSERT_EQ(queue.receive(&msg, 0, nullptr), 0);
  EXPECT_EQ(msg.is_batched(), 1u);
  EXPECT_EQ(msg.is_batch_ack(), 1u);
  EXPECT_EQ(msg.batch_length(), (int)sizeof payload);
  EXPECT_EQ(memcmp(msg.batch_payload(), payload, sizeof payload), 0);
  EXPECT_EQ(quix_opc_get(&msg.ref()), QUIX_OPC_BATCH_ACK) << "not dropped";

  queue.set_destination_sap(onward.source_sap());
  ASSERT_EQ(queue.send(&msg, 0), 0);
  msg_c passed;
  passed.set_timeout(5);
  ASSERT_EQ(onward.receive(&passed, 1, nullptr), 0);
  EXPECT_EQ(passed.is_batch_ack(), 1u);
  EXPECT_EQ(passed.batch_length(), (int)sizeof payload);
  EXPECT_EQ(memcmp(passed.batch_payload(), payload, sizeof payload), 0);
  EXPECT_EQ(onward.drop_msg(&passed.ref()), 0);
  EXPECT_EQ(queue.drop_msg(&msg.ref()), 0);

  // A batched message with a negative length is refused.
  msg.set_batched(1, -1);
  EXPECT_EQ(queue.send(&msg, 0), msg_que_c::kBadBatchLength);
}

TEST_F(MsgQueTest, BatchIsTakenInsideReceiveAndNeverReachesTheCaller) {
  // No component runtime runs in this process, so no batch command can run: a batch counts as unreadable, and
  // only a sender that the batch names hears of it, with an acknowledgement that holds nothing.
  msg_que_c queue;
  open(queue);
  int h = raw();
  const char garbage[] = "a batch";
  ASSERT_EQ(raw_send(h, queue.source_sap(), QUIX_OPC_BATCH, garbage, sizeof garbage), 0);
  msg_c msg;
  msg.set_timeout(5);
  EXPECT_EQ(queue.receive(&msg, 0, nullptr), msg_que_c::kQueueProblem);
  EXPECT_EQ(msg.is_batched(), 0u) << "an ordinary message again";
  EXPECT_EQ(quix_opc_get(&msg.ref()), -1) << "dropped";
  EXPECT_EQ(pending(h, queue.source_sap()), 0);
  quix_msg_ref_s ref;
  const quix_recv_options_s now = at_once();
  EXPECT_EQ(quix_recv(h, &ref, &now), -1) << "no sender, no acknowledgement";

  tlv_ptrs_c batch;
  ASSERT_EQ(batch.add(TLV_TYPE_BATCH, CLI_BATCHED_MESSAGE_FIELD, tlv_ptrs_c().header(), 20), 1);
  const quix_sap_t sender = quix_sap_get(h);
  ASSERT_EQ(batch.add(TLV_TYPE_INTEGER, CLI_SENDER_SAP_FIELD, &sender, 4), 1);
  std::vector<char> form(256);
  int n = batch.serialize(form.data(), (unsigned)form.size());
  ASSERT_GT(n, 0);
  ASSERT_EQ(raw_send(h, queue.source_sap(), QUIX_OPC_BATCH, form.data(), n), 0);
  // The acknowledgement waits until its receiver dropped it, so the batch is received on a thread of its own.
  int received = 0;
  std::thread receiver([&] { received = queue.receive(&msg, 0, nullptr); });
  const quix_recv_options_s wait = quix_recv_options_make(5, 0);
  EXPECT_EQ(quix_recv(h, &ref, &wait), 0);
  EXPECT_EQ(quix_opc_get(&ref), QUIX_OPC_BATCH_ACK);
  tlv_ptrs_c acks;
  EXPECT_EQ(acks.deserialize(static_cast<const char*>(quix_payload_get(&ref)), quix_payload_size(&ref)), 0);
  quix_drop(h, &ref);
  receiver.join();
  EXPECT_EQ(received, msg_que_c::kQueueProblem);

  msg_c plain;
  EXPECT_EQ(queue.process_batched_msg(&plain, &acks), msg_que_c::kBatchUnreadable);
}

// ---- the shell's receive ----

TEST_F(MsgQueTest, ShellReceiveTakesCommandsAndGivesUpOnCancel) {
  msg_que_c queue;
  open(queue);
  int h = raw();
  msg_c msg;
  msg.set_timeout(5);
  msg_c reply;
  command(reply, "reply");

  // A command message; an XML transaction in progress is kept, a stale state is ended.
  cmd_xml_begin_transaction(queue.source_sap());
  ASSERT_EQ(raw_send_msg(h, queue.source_sap(), QUIX_OPC_CLI_COMMAND, reply), 0);
  ASSERT_EQ(queue.cli_receive(&msg), 0);
  EXPECT_EQ(text_of(msg, CLI_COMMAND_FIELD), "reply");
  EXPECT_EQ(cmd_xml_in_transaction(), 1);
  g_cmd_xml_info.sap = -1;
  ASSERT_EQ(raw_send_msg(h, queue.source_sap(), QUIX_OPC_CLI_COMMAND, reply), 0);
  ASSERT_EQ(queue.cli_receive(&msg), 0);
  EXPECT_EQ(g_cmd_xml_info.state, (uint32_t)CMD_XML_STATE_IDLE);

  // A ping is answered and the receive goes on; a cancel ends it.
  cmd_show_request_s ping, cancel;
  cmd_show_request_init(&ping, CMD_SHOW_PING, 0, "shell");
  cmd_show_request_init(&cancel, CMD_SHOW_CANCEL, 0, "shell");
  ASSERT_EQ(raw_send(h, queue.source_sap(), QUIX_OPC_SHOW_REQUEST, &ping, sizeof ping), 0);
  ASSERT_EQ(raw_send_msg(h, queue.source_sap(), QUIX_OPC_CLI_COMMAND, reply), 0);
  EXPECT_EQ(queue.cli_receive(&msg), 0);
  ASSERT_EQ(raw_send(h, queue.source_sap(), QUIX_OPC_SHOW_REQUEST, &cancel, sizeof cancel), 0);
  EXPECT_EQ(queue.cli_receive(&msg), msg_que_c::kCanceled);

  // Other opcodes, empty messages and a timeout are failures; each message is dropped.
  ASSERT_EQ(raw_send_msg(h, queue.source_sap(), kOtherOpcode, reply), 0);
  EXPECT_EQ(queue.cli_receive(&msg), msg_que_c::kGeneralError);
  ASSERT_EQ(raw_send(h, queue.source_sap(), QUIX_OPC_CLI_COMMAND, nullptr, 0), 0);
  EXPECT_EQ(queue.cli_receive(&msg), msg_que_c::kQueueProblem);
  EXPECT_EQ(pending(h, queue.source_sap()), 0);
  msg.set_timeout(1);
  EXPECT_EQ(queue.cli_receive(&msg), msg_que_c::kGeneralError);
}

TEST_F(MsgQueTest, ShellReceiveGivesUpOnControlCAndRetriesOtherSignals) {
  msg_que_c queue;
  open(queue);
  int h = raw();
  ASSERT_EQ(cmd_control_c_watch(), 0);
  msg_c msg;
  msg.set_timeout(5);

  // SIGALRM is not control-C: the receive goes on and takes the message that comes later.
  std::thread later([&] {
    sleep_ms(300);
    msg_c reply;
    command(reply, "late");
    raw_send_msg(h, queue.source_sap(), QUIX_OPC_CLI_COMMAND, reply);
  });
  alarm_in_ms(50);
  EXPECT_EQ(queue.cli_receive(&msg), 0);
  later.join();
  EXPECT_EQ(text_of(msg, CLI_COMMAND_FIELD), "late");

  pthread_t self = pthread_self();
  std::thread interrupt([self] {
    sleep_ms(50);
    pthread_kill(self, SIGINT);
  });
  EXPECT_EQ(queue.cli_receive(&msg), msg_que_c::kCanceled);
  interrupt.join();
}

// ---- paging answers ----

TEST_F(MsgQueTest, PagingAnswerStopsOnZeroAndGoesOnOtherwise) {
  int flush = raw();
  int pager = raw();
  struct answer_case {
    std::vector<unsigned char> payload;
    int result;
  };
  const uint32_t zero = 0, seven = 7;
  const std::vector<answer_case> cases = {
      {std::vector<unsigned char>((const unsigned char*)&zero, (const unsigned char*)&zero + 4), 1},
      {std::vector<unsigned char>((const unsigned char*)&seven, (const unsigned char*)&seven + 4), 0},
      {{0, 0}, 0},  // no whole word: not a stop
  };
  for (const answer_case& c : cases) {
    ASSERT_EQ(raw_send(pager, quix_sap_get(flush), 0, c.payload.data(), (int)c.payload.size()), 0);
    quix_recv_options_s options = quix_recv_options_make(0, 0);
    EXPECT_EQ(cmd_prt_receive_resp(flush, &options), c.result);
    EXPECT_EQ(options.timeout_seconds, 1u);
  }
  EXPECT_EQ(pending(flush, quix_sap_get(flush)), 0);
}

TEST_F(MsgQueTest, PagingWaitEndsWhenTheDestinationGoesAway) {
  msg_que_c queue;
  open(queue);
  pid_t pid = spawn_peer(queue, "hold", {"1500"});
  int flush = raw();
  memset(&g_sap_info, 0, sizeof g_sap_info);
  g_sap_info.sap = kPeerSap;
  g_sap_info.version = 1;
  int64_t start = now_ms();
  EXPECT_EQ(cmd_prt_receive_resp(flush, nullptr), 1);
  const int64_t waited = now_ms() - start;
  EXPECT_GE(waited, 1000) << "it waited while the destination was there";
  EXPECT_LT(waited, 6000);
  EXPECT_EQ(reap(pid), 0);
}

// ---- traces ----

TEST_F(MsgQueTest, QueueTracesFollowTheDebugBit) {
  msg_que_c sender, receiver;
  open(sender);
  open(receiver);
  sender.set_destination_sap(receiver.source_sap());
  auto flow_texts = [] {
    std::vector<std::string> out;
    for (const cli_test::flow_record& r : cli_test::flow_traces()) out.push_back(r.text);
    return out;
  };
  auto contains = [](const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& t : texts) {
      if (t.find(part) != std::string::npos) return true;
    }
    return false;
  };
  for (uint32_t debug : {0u, CLI_DEBUG_QUEUE}) {
    SCOPED_TRACE(debug);
    cli_debug_g = debug;
    cli_test::clear_traces();
    msg_c msg, got;
    command(msg, "_cli_traced");
    msg.set(CLI_RETURN_FIELD, 3);
    got.set_timeout(5);
    ASSERT_EQ(sender.send(&msg, 0), 0);
    ASSERT_EQ(receiver.receive(&got, 0, nullptr), 0);
    const std::vector<std::string> texts = flow_texts();
    const std::string to = "msg_q: sending _cli_traced to sap " + std::to_string(receiver.source_sap());
    EXPECT_EQ(contains(texts, to), debug != 0);
    EXPECT_EQ(contains(texts, "mq:         msg[1] - _CLI_RETURN_FIELD=3"), debug != 0);
    EXPECT_EQ(contains(texts, "msg_q: receiving _cli_traced on sap " + std::to_string(receiver.source_sap()) +
                                  " opcode:7038"),
              debug != 0);
    EXPECT_EQ(contains(texts, "msg[0] - _CLI_COMMAND_FIELD=_cli_traced (type 1)"), debug != 0);
  }
}

}  // namespace
