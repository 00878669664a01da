// test-label: threads
// Tests of the quix transport: messages between handles of one process and between processes (the peer is
// tests/helpers/quix_peer), answers, all-dropped notices, order and flow under load, large payloads, errors,
// SAP ownership, pending counts and the sender's user check. Every test runs in a private namespace.
#include "platform/quix/quix.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/hevel/hevel.h"
#include "tests/unit/support/process.h"
#include "tests/unit/support/target.h"

namespace {

// Opcodes of the talk with the helper process. The tests compare what the helper sends with these
// values and steer it with kGo and kStop, so a change here needs the same change in the helper.
constexpr int kReady = 1;
constexpr int kGo = 2;
constexpr int kStop = 9;
constexpr int kData = 100;
constexpr int kDone = 101;

using cli_test::now_ms;
using cli_test::sleep_ms;

// The timeout is in whole seconds: recv_opts(1) gives up after about one second with ETIME. With
// `nonblocking` set the tests pass 0 and expect EAGAIN at once.
quix_recv_options_s recv_opts(unsigned timeout, unsigned nonblocking = 0) {
  return quix_recv_options_make(timeout, (int)nonblocking);
}

quix_send_options_s send_opts(bool all_dropped, bool nonblocking = false) {
  return quix_send_options_make(all_dropped, nonblocking);
}

// Sends and drops the sent reference; returns quix_send's result (errno kept).
int send_msg(int h, quix_sap_t sap, int opcode, const void* payload, int length,
             const quix_send_options_s* opts = nullptr, uint32_t* id = nullptr) {
  quix_addr_s to = {QUIX_NODE_LOCAL, sap};
  quix_msg_ref_s ref;
  int rc = quix_send(h, &to, opcode, payload, length, &ref, nullptr, opts);
  if (rc == 0) {
    // The id has to be read before the drop, because a dropped reference is empty and no longer
    // names a message.
    if (id != nullptr) *id = quix_msg_id_get(&ref);
    // The drop may change errno, so it is saved around the call. On failure there is no reference
    // to drop and errno is left as quix_send set it.
    int e = errno;
    quix_drop(h, &ref);
    errno = e;
  }
  return rc;
}

int send_number(int h, quix_sap_t sap, uint32_t n) { return send_msg(h, sap, kData, &n, sizeof n); }

// The number a numbered message carries.
uint32_t number_of(const quix_msg_ref_s& ref) {
  // UINT32_MAX marks a message without a number, such as a notice, whose payload size is -1. The
  // counts used here stay far below it, so it can't pass for an expected number.
  uint32_t n = UINT32_MAX;
  if (quix_payload_size(&ref) == (int)sizeof n) memcpy(&n, quix_payload_get(&ref), sizeof n);
  return n;
}

// Texts the transport traced in this process.
std::vector<std::string> quix_traces() {
  std::vector<std::string> out;
  for (unsigned i = 0; i < hevel_hist_count(); ++i) {
    unsigned event = 0, length = 0;
    // One byte more than the read is allowed to fill, so that the terminator at buf[got] fits even
    // when a record has the full HEVEL_RECORD_MAX bytes.
    char buf[HEVEL_RECORD_MAX + 1];
    int got = hevel_hist_read(i, &event, buf, HEVEL_RECORD_MAX, &length);
    // The history holds records of other events too. Failed or empty reads are passed over, so the
    // result may be shorter than the history's count.
    if (got <= 0 || event != QUIX_TRACE_EVENT) continue;
    buf[got] = '\0';
    out.emplace_back(buf);
  }
  return out;
}

// Gives each test a namespace and a transport folder of its own through the environment, which
// both this process and its helpers read. Handles made by bind() and helpers made by spawn() are
// recorded, so that TearDown can release them even when an ASSERT left the test early.
class QuixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ns_ = cli_test::unique_name("quix");
    setenv("CLI_QUIX_NAMESPACE", ns_.c_str(), 1);
    setenv("CLI_QUIX_DIR", dir_.path().c_str(), 1);
    unsetenv("CLI_QUIX_QUEUE_MAX");
  }

  void TearDown() override {
    // Helpers go first, while our handles are still bound, and each is waited for so that none
    // outlives the test. Those already collected by reap() are no longer in the list.
    for (pid_t pid : pids_) {
      kill(pid, SIGKILL);
      cli_test::wait_helper(pid, 5000);
    }
    // A test may have unbound some of these handles itself; the result is ignored for that reason.
    for (int h : handles_) quix_unbind(h, 0);
    unsetenv("CLI_QUIX_NAMESPACE");
    unsetenv("CLI_QUIX_DIR");
    unsetenv("CLI_QUIX_QUEUE_MAX");
  }

  // The socket file of `sap` in the test's namespace (its control socket with `ctl`).
  std::string socket_path(quix_sap_t sap, bool ctl = false) const {
    // For SAP 1000 this gives <folder>/<namespace>/1000, and 1000.ctl in the same folder for the
    // control socket.
    return dir_.path() + "/" + ns_ + "/" + std::to_string(sap) + (ctl ? ".ctl" : "");
  }

  // A socket of our own user connected to a socket file; -1 when the connect fails.
  static int connected_socket(const std::string& path) {
    // Connecting a datagram socket needs no accept from the other side, so the holder of the SAP
    // notices nothing until something is sent. The caller owns the returned descriptor and closes
    // it.
    int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(s);
      return -1;
    }
    return s;
  }

  // Sends `bytes` from an unbound socket of our own user straight to a socket file; sendto's result.
  static ssize_t send_raw(const std::string& path, const void* bytes, size_t length) {
    int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    // The call never waits: a full receiver gives -1 with EAGAIN. With a length of 0 it sends an
    // empty datagram, and then a result of 0 means success.
    ssize_t n = sendto(s, bytes, length, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Callers print errno after a failure, and close() could overwrite it.
    int e = errno;
    close(s);
    errno = e;
    return n;
  }

  // The pending count that quix_sap_info_get_for_sap reports for `sap`, asked through `h`; -1 when it fails.
  static long pending_of(int h, quix_sap_t sap) {
    quix_sap_info_s info;
    memset(&info, 0, sizeof info);
    info.sap = sap;
    info.version = 1;
    // The failure value is kept apart from a count of 0, which means that someone holds the SAP
    // and nothing waits. errno stays as the query left it, and tests check it.
    if (quix_sap_info_get_for_sap(h, &info) != 0) return -1;
    return (long)info.pending;
  }

  // Binds a handle that the fixture unbinds at the end; `queue_max` >= 0 sets the spill queue's size.
  int bind(quix_sap_t sap, int queue_max = -1) {
    // The setting is in place just for the one quix_bind below and is removed again, so later
    // binds and helpers started afterwards get the default size.
    if (queue_max >= 0) setenv("CLI_QUIX_QUEUE_MAX", std::to_string(queue_max).c_str(), 1);
    int h = quix_bind(QUIX_BIND_KIND_QUEUE, sap, nullptr, "quix_test");
    unsetenv("CLI_QUIX_QUEUE_MAX");
    // A refused bind is not recorded. Tests read errno right after such a bind, so anything added
    // after quix_bind has to leave errno alone on failure.
    if (h >= 0) handles_.push_back(h);
    return h;
  }

  pid_t spawn(const std::vector<std::string>& args) {
    pid_t pid = cli_test::spawn_helper("quix_peer", args);
    // The newest helper is last, which is why tests with a single helper can name it as
    // pids_.back().
    if (pid > 0) pids_.push_back(pid);
    return pid;
  }

  // Waits for the helper's exit status and forgets it.
  int reap(pid_t pid, int timeout_ms = 30000) {
    int status = cli_test::wait_helper(pid, timeout_ms);
    for (size_t i = 0; i < pids_.size(); ++i) {
      // Once the process has been waited for, its pid may be given to another process. Leaving it
      // in the list would let TearDown kill a stranger.
      if (pids_[i] == pid) pids_.erase(pids_.begin() + (long)i);
    }
    return status;
  }

  // Receives one message within `seconds`; the test fails when none comes.
  static bool recv_within(int h, quix_msg_ref_s* ref, unsigned seconds = 10) {
    // A failed receive is reported here but doesn't end the test, and `ref` then holds nothing
    // usable. Callers therefore wrap the call in ASSERT_TRUE.
    quix_recv_options_s o = recv_opts(seconds);
    int rc = quix_recv(h, ref, &o);
    EXPECT_EQ(rc, 0) << "errno " << strerror(errno);
    return rc == 0;
  }

  // Waits for a helper's ready message.
  static void expect_ready(int h) {
    quix_msg_ref_s ref;
    // A fatal failure leaves this function only; the calling test goes on to its next statement.
    ASSERT_TRUE(recv_within(h, &ref));
    EXPECT_EQ(quix_opc_get(&ref), kReady);
    quix_drop(h, &ref);
  }

  // Sends numbered messages without waiting until `h`'s destination has no room left; returns how many went.
  static uint32_t fill(int h, quix_sap_t sap) {
    quix_send_options_s nb = send_opts(false, true);
    uint32_t n = 0;
    // One refusal doesn't prove that the destination is full, since its transport thread may just
    // be moving messages into the spill queue. Five refusals in a row, with 5 ms between them, end
    // the loop; any success starts the count again.
    for (int refused = 0; refused < 5;) {
      if (send_msg(h, sap, kData, &n, sizeof n, &nb) == 0) {
        ++n;
        refused = 0;
      } else {
        EXPECT_EQ(errno, EAGAIN);
        ++refused;
        sleep_ms(5);  // give the receiver's transport thread its chance to make room
      }
    }
    // The messages sent carry 0 to n - 1, so the returned value is also the next number in the
    // sequence.
    return n;
  }

  // As a member, the folder outlives TearDown: helpers are dead and handles unbound before it is
  // removed.
  cli_test::temp_dir dir_;  // the transport folder of the test (made 0700)
  std::string ns_;
  std::vector<pid_t> pids_;
  std::vector<int> handles_;
};

// ---- Messages within one process ----

TEST_F(QuixTest, MessageCarriesOpcodePayloadSenderAndId) {
  int a = bind(1000), b = bind(1001);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  for (int length : {0, 1, 7, 4096, 120832, QUIX_PAYLOAD_MAX}) {
    SCOPED_TRACE(length);
    // The extra byte keeps data() non-null at length 0, so that round tests an empty message with
    // a valid pointer.
    std::vector<char> bytes((size_t)length + 1);
    // The pattern depends on the length as well as the position, so bytes left from an earlier
    // round would not match.
    for (int i = 0; i < length; ++i) bytes[(size_t)i] = (char)(i * 7 + length);
    quix_addr_s to = {QUIX_NODE_LOCAL, 1001};
    quix_msg_ref_s sent;
    ASSERT_EQ(quix_send(a, &to, 7038, bytes.data(), length, &sent, nullptr, nullptr), 0) << strerror(errno);
    EXPECT_EQ(quix_opc_get(&sent), 7038);
    // The sender's reference knows the opcode and the id but gives no access to the payload.
    EXPECT_EQ(quix_payload_get(&sent), nullptr);

    quix_msg_ref_s got;
    ASSERT_TRUE(recv_within(b, &got));
    EXPECT_EQ(quix_opc_get(&got), 7038);
    EXPECT_EQ(quix_sender_sap_get(&got), 1000);
    EXPECT_EQ(quix_msg_id_get(&got), quix_msg_id_get(&sent));
    EXPECT_EQ(quix_local_event_get(&got), 0);
    EXPECT_EQ(quix_reply_to_get(&got), 0u);
    if (length == 0) {
      // An empty message reports -1 and not 0, so a caller can't take the size as a byte count
      // without checking it.
      EXPECT_EQ(quix_payload_size(&got), -1);
      EXPECT_EQ(quix_payload_get(&got), nullptr);
    } else {
      ASSERT_EQ(quix_payload_size(&got), length);
      EXPECT_EQ(memcmp(quix_payload_get(&got), bytes.data(), (size_t)length), 0);
    }
    EXPECT_EQ(quix_drop(b, &got), 0);
    // Each side holds its own reference to the message and drops it through its own handle.
    EXPECT_EQ(quix_drop(a, &sent), 0);
  }
}

TEST_F(QuixTest, SendRefusesBadArguments) {
  int a = bind(1000);
  ASSERT_GE(a, 0);
  std::vector<char> big(QUIX_PAYLOAD_MAX + 1);
  // The address is the sender's own SAP, so a send that wrongly went out would land in this
  // handle's queue and show in the receive after the loop.
  quix_addr_s to = {QUIX_NODE_LOCAL, 1000};
  quix_addr_s remote = {0x01000000u, 1000};
  struct {
    const char* what;
    int handle;
    const quix_addr_s* to;
    const void* payload;
    int length;
    int err;
  } cases[] = {
      {"payload above the limit", a, &to, big.data(), QUIX_PAYLOAD_MAX + 1, EMSGSIZE},
      {"negative length", a, &to, big.data(), -1, EINVAL},
      {"length without payload", a, &to, nullptr, 4, EINVAL},
      {"no address and no reply-to", a, nullptr, big.data(), 4, EINVAL},
      {"another node", a, &remote, big.data(), 4, ENETUNREACH},
      {"no such handle", 4095, &to, big.data(), 4, EBADF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared in each round, so that the error of the previous case can't satisfy the check below.
    errno = 0;
    EXPECT_EQ(quix_send(c.handle, c.to, 1, c.payload, c.length, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(errno, c.err);
  }
  quix_msg_ref_s ref;
  quix_recv_options_s nb = recv_opts(0, 1);
  EXPECT_EQ(quix_recv(a, &ref, &nb), -1) << "nothing may have been sent";
  EXPECT_EQ(errno, EAGAIN);
}

TEST_F(QuixTest, ReferenceLayoutMatchesTheLibrarysView) {
  int a = bind(1000);
  ASSERT_GE(a, 0);
  quix_msg_ref_s empty;
  // Filling the reference with 0x55 first shows that the clear really writes the words and the
  // byte checked below.
  memset(&empty, 0x55, sizeof empty);
  quix_msg_ref_clear(&empty);
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(&empty);
  uint32_t words[4];
  memcpy(words, raw, sizeof words);
  EXPECT_EQ(words[0], QUIX_REF_EMPTY);
  EXPECT_EQ(words[1] | words[2] | words[3], 0u);
  EXPECT_EQ(raw[20], 0xFE);
  errno = 0;
  EXPECT_EQ(quix_drop(a, &empty), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(quix_payload_size(&empty), -1);

  // Length 6 is the five letters and their terminator, which lets the payload be compared as a C
  // string.
  ASSERT_EQ(send_msg(a, 1000, 50178, "batch", 6), 0);
  quix_msg_ref_s got;
  ASSERT_TRUE(recv_within(a, &got));
  // A copy made the library's way names the same message, and its second word is the payload.
  quix_msg_ref_s copy;
  memcpy(&copy, &got, sizeof copy);
  void* second_word;
  memcpy(&second_word, reinterpret_cast<const char*>(&copy) + sizeof(void*), sizeof second_word);
  EXPECT_EQ(second_word, quix_payload_get(&got));
  EXPECT_STREQ(static_cast<const char*>(quix_payload_get(&copy)), "batch");
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&copy)[20], 0xFE);
  // The message is released through the copy. `got` names the same message, so it must not be
  // dropped as well.
  EXPECT_EQ(quix_drop(a, &copy), 0);
  EXPECT_EQ(quix_drop(a, &copy), -1) << "a dropped reference is empty";
}

TEST_F(QuixTest, DropThroughACopyOfADroppedReferenceIsRefused) {
  int a = bind(1000);
  ASSERT_GE(a, 0);
  ASSERT_EQ(send_msg(a, 1000, 7038, "first", 6), 0);
  quix_msg_ref_s got;
  ASSERT_TRUE(recv_within(a, &got));
  quix_msg_ref_s copy;
  memcpy(&copy, &got, sizeof copy);
  // From here on both references are dead: the drop empties `got`, but it can't reach the copy,
  // which still holds the old words.
  ASSERT_EQ(quix_drop(a, &got), 0);

  // Messages received after the drop may take the freed memory; the stale copy names none of them.
  std::vector<quix_msg_ref_s> later(3);
  for (auto& r : later) {
    ASSERT_EQ(send_msg(a, 1000, 7038, "later", 6), 0);
    ASSERT_TRUE(recv_within(a, &r));
  }
  errno = 0;
  EXPECT_EQ(quix_drop(a, &copy), -1);
  EXPECT_EQ(errno, EINVAL);
  // The accessors don't read through the stale pointer; they answer as for an empty reference:
  // null, -1, -1 and id 0.
  EXPECT_EQ(quix_payload_get(&copy), nullptr);
  EXPECT_EQ(quix_payload_size(&copy), -1);
  EXPECT_EQ(quix_sender_sap_get(&copy), -1);
  EXPECT_EQ(quix_msg_id_get(&copy), 0u);
  errno = 0;
  // With a null address the destination comes from the message being answered, so a reference that
  // names no message leaves nowhere to send.
  EXPECT_EQ(quix_send(a, nullptr, 1, "x", 1, nullptr, &copy, nullptr), -1) << "no answer to a dropped message";
  EXPECT_EQ(errno, EINVAL);
  std::vector<std::string> t = quix_traces();
  EXPECT_NE(std::find(t.begin(), t.end(), "quix: a message of opcode 7038 was dropped again through a copy of its reference"),
            t.end());
  // The refused drop must not have released one of the newer messages: their texts are intact and
  // each can still be dropped once.
  for (auto& r : later) {
    EXPECT_STREQ(static_cast<const char*>(quix_payload_get(&r)), "later");
    EXPECT_EQ(quix_drop(a, &r), 0);
  }
}

// ---- Between processes ----

TEST_F(QuixTest, PeerAnswersWithReplyToIncludingLargePayloads) {
  int h = bind(1000);
  ASSERT_GE(h, 0);
  // The helper takes its own SAP first and ours second; it binds 1001 and reports to 1000.
  ASSERT_GT(spawn({"echo", "1001", "1000"}), 0);
  expect_ready(h);

  // A burst of 128 KiB messages, sent before any answer is read: both sides' queues overflow into their spill
  // queues and every byte still arrives.
  constexpr int kBig = 128 * 1024;
  constexpr int kCount = 16;
  std::vector<uint32_t> ids;
  std::vector<char> bytes(kBig);
  for (int m = 0; m < kCount; ++m) {
    // Each message has its own pattern: byte 5 is 5 in message 0 and 5 ^ 31 = 26 in message 1.
    // Answers that were swapped or mixed would fail the comparison.
    for (int i = 0; i < kBig; ++i) bytes[(size_t)i] = (char)(i ^ (m * 31));
    uint32_t id = 0;
    ASSERT_EQ(send_msg(h, 1001, 7038, bytes.data(), kBig, nullptr, &id), 0) << strerror(errno);
    ids.push_back(id);
  }
  for (int m = 0; m < kCount; ++m) {
    SCOPED_TRACE(m);
    quix_msg_ref_s ans;
    ASSERT_TRUE(recv_within(h, &ans));
    EXPECT_EQ(quix_sender_sap_get(&ans), 1001);
    // Answer m has to refer to the m-th message sent, so this checks the order of the answers as
    // well as the link to the question.
    EXPECT_EQ(quix_reply_to_get(&ans), ids[(size_t)m]);
    ASSERT_EQ(quix_payload_size(&ans), kBig);
    const char* p = static_cast<const char*>(quix_payload_get(&ans));
    int bad = 0;
    // Mismatches are counted and checked once; an EXPECT per byte could print 131072 failures for
    // one bad message.
    for (int i = 0; i < kBig; ++i) bad += p[i] != (char)(i ^ (m * 31));
    EXPECT_EQ(bad, 0);
    quix_drop(h, &ans);
  }
  ASSERT_EQ(send_msg(h, 1001, kStop, nullptr, 0), 0);
  EXPECT_EQ(reap(pids_.back()), 0);
}

TEST_F(QuixTest, DropNoticeReachesTheSender) {
  int h = bind(1000);
  ASSERT_GE(h, 0);
  ASSERT_GT(spawn({"dropper", "1001", "1000", "0", "0"}), 0);
  expect_ready(h);
  quix_send_options_s notice = send_opts(true);
  uint32_t id = 0;
  ASSERT_EQ(send_msg(h, 1001, 7038, "cmd", 4, &notice, &id), 0);

  quix_msg_ref_s ref;
  ASSERT_TRUE(recv_within(h, &ref));
  EXPECT_EQ(quix_local_event_get(&ref), QUIX_LOCAL_EVENT_ALL_DROPPED);
  EXPECT_EQ(quix_opc_get(&ref), 7038);
  // The notice repeats the opcode and id of the message that was dropped, while its sender is the
  // SAP that dropped it. A sender with several messages out can tell by the id which one is
  // finished.
  EXPECT_EQ(quix_msg_id_get(&ref), id);
  EXPECT_EQ(quix_sender_sap_get(&ref), 1001);
  EXPECT_EQ(quix_payload_size(&ref), -1);
  quix_drop(h, &ref);
  ASSERT_TRUE(recv_within(h, &ref));
  EXPECT_EQ(quix_opc_get(&ref), kDone) << "a message sent without asking gets no notice";
  quix_drop(h, &ref);
  EXPECT_EQ(reap(pids_.back()), 0);
}

TEST_F(QuixTest, DropNoticeKeepsItsPlaceWhileTheReceiverFloodsTheSender) {
  // Our queue is kept tiny, so that the peer's drop finds it full and its notice must wait in its outbox.
  int h = bind(1000, 2);
  ASSERT_GE(h, 0);
  // The last two figures set the numbered messages: 300 before the drop and 600 in all. The
  // expected sequence is 0 to 299, the notice, 300 to 599, then kDone.
  ASSERT_GT(spawn({"dropper", "1001", "1000", "300", "600"}), 0);
  expect_ready(h);
  quix_send_options_s notice = send_opts(true);
  ASSERT_EQ(send_msg(h, 1001, 7038, "cmd", 4, &notice), 0);
  sleep_ms(50);  // let the peer fill us up before we read

  uint32_t next = 0;
  bool noticed = false;
  for (;;) {
    quix_msg_ref_s ref;
    ASSERT_TRUE(recv_within(h, &ref));
    int opc = quix_opc_get(&ref);
    // The event is looked at before the opcode, because a notice carries the opcode of the dropped
    // message, 7038, and would otherwise end up in the branch that expects kDone.
    if (quix_local_event_get(&ref) != 0) {
      EXPECT_EQ(next, 300u) << "the notice comes right after what was sent before the drop";
      noticed = true;
    } else if (opc == kData) {
      EXPECT_EQ(number_of(ref), next);
      ++next;
    } else {
      EXPECT_EQ(opc, kDone);
      quix_drop(h, &ref);
      break;
    }
    quix_drop(h, &ref);
  }
  EXPECT_TRUE(noticed);
  EXPECT_EQ(next, 600u);
  EXPECT_EQ(reap(pids_.back()), 0);
}

TEST_F(QuixTest, DropNeverWaitsForAFullSender) {
  // With a queue size of 0 the transport thread of `a` sets nothing aside, so fill() brings the
  // queue to a standstill that lasts until `a` reads.
  int a = bind(1000, 0), b = bind(1001);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  quix_send_options_s notice = send_opts(true);
  ASSERT_EQ(send_msg(a, 1001, 7038, "cmd", 4, &notice), 0);
  quix_msg_ref_s held;
  ASSERT_TRUE(recv_within(b, &held));
  uint32_t queued = fill(b, 1000);
  ASSERT_GT(queued, 0u);

  int64_t start = now_ms();
  EXPECT_EQ(quix_drop(b, &held), 0);
  // A drop that waited for room would hang here, since nobody reads from `a` until the loop below.
  // The limit leaves room for a slow machine.
  EXPECT_LT(now_ms() - start, 500);
  // The notice waits behind what was queued before it, and a later send waits behind the notice.
  std::thread later([&] { EXPECT_EQ(send_number(b, 1000, queued), 0); });
  // The loop takes queued + 2 messages. With queued = 10 they are the numbers 0 to 9, the notice
  // at i = 10, and at i = 11 the number 10 from the thread, hence the expected value `queued`.
  for (uint32_t i = 0; i <= queued + 1; ++i) {
    quix_msg_ref_s ref;
    ASSERT_TRUE(recv_within(a, &ref));
    if (i == queued) {
      EXPECT_EQ(quix_local_event_get(&ref), 1) << "message " << i;
    } else {
      EXPECT_EQ(quix_local_event_get(&ref), 0);
      EXPECT_EQ(number_of(ref), i < queued ? i : queued);
    }
    quix_drop(a, &ref);
  }
  later.join();
}

TEST_F(QuixTest, TwoProcessesFloodingEachOtherLoseNothing) {
  constexpr uint32_t kCount = 10000;
  int h = bind(1000);
  ASSERT_GE(h, 0);
  ASSERT_GT(spawn({"flood", "1001", "1000", std::to_string(kCount)}), 0);
  expect_ready(h);
  std::atomic<uint32_t> received{0};
  std::atomic<bool> in_order{true};
  std::thread rx([&] {
    for (uint32_t want = 0; want < kCount; ++want) {
      quix_msg_ref_s ref;
      quix_recv_options_s o = recv_opts(20);
      // If a message is lost, the receive times out and the thread returns. `received` then stays
      // below kCount and the test fails without hanging in join().
      if (quix_recv(h, &ref, &o) != 0) return;
      if (number_of(ref) != want) in_order = false;
      quix_drop(h, &ref);
      received = want + 1;
    }
  });
  // The peer starts its flood on this message, when our reader is already running. The main thread
  // then only sends, so both directions are under load together.
  ASSERT_EQ(send_msg(h, 1001, kGo, nullptr, 0), 0);
  for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(send_number(h, 1001, i), 0) << i;
  rx.join();
  EXPECT_EQ(received.load(), kCount);
  EXPECT_TRUE(in_order.load());
  EXPECT_EQ(reap(pids_.back()), 0);
}

TEST_F(QuixTest, OrderPerSenderKeptUnderLoad) {
  constexpr uint32_t kEach = 5000;
  int h = bind(1000);
  ASSERT_GE(h, 0);
  ASSERT_GT(spawn({"send", "1001", "1000", std::to_string(kEach)}), 0);
  ASSERT_GT(spawn({"send", "1002", "1000", std::to_string(kEach)}), 0);
  sleep_ms(100);  // a late reader: the senders run into a full queue first
  uint32_t next[2] = {0, 0};
  int done = 0;
  while (done < 2) {
    quix_msg_ref_s ref;
    ASSERT_TRUE(recv_within(h, &ref));
    // SAPs 1001 and 1002 become index 0 and 1. Order is promised per sender, so each has its own
    // counter and the two streams may interleave in any way.
    int who = quix_sender_sap_get(&ref) - 1001;
    ASSERT_TRUE(who == 0 || who == 1);
    if (quix_opc_get(&ref) == kDone) {
      // The end mark is sent last, so when it arrives the numbers of that sender must be complete.
      EXPECT_EQ(next[who], kEach);
      ++done;
    } else {
      ASSERT_EQ(number_of(ref), next[who]) << "from sap " << 1001 + who;
      ++next[who];
    }
    quix_drop(h, &ref);
  }
  // The loop runs over a copy, because reap() removes entries from pids_.
  for (pid_t pid : std::vector<pid_t>(pids_)) EXPECT_EQ(reap(pid), 0);
}

TEST_F(QuixTest, MutualSendersFinishSoonAfterAFloodAtTheirControlSockets) {
  // Both sides send everything before they read, so each depends on the other's transport thread moving its
  // queue aside, which a kick asks for; the flood fills both control queues, so that kicks are lost.
  constexpr uint32_t kCount = 2000;
  constexpr int kFloodMs = 1000;
  int h = bind(1000);
  ASSERT_GE(h, 0);
  ASSERT_GT(spawn({"mutual", "1001", "1000", std::to_string(kCount)}), 0);
  expect_ready(h);
  // One flooding thread per control socket keeps its queue full for the whole flood.
  std::vector<std::thread> flood;
  for (quix_sap_t sap : {1000, 1001}) {
    flood.emplace_back([this, sap] {
      int s = connected_socket(socket_path(sap, true));
      const char junk[16] = "junk";
      // Without MSG_DONTWAIT the thread would sleep on the full queue and could miss its end time.
      // This way it retries without pause and refills each slot that the transport thread frees.
      for (const int64_t end = now_ms() + kFloodMs; now_ms() < end;) send(s, junk, sizeof junk, MSG_DONTWAIT);
      close(s);
    });
  }
  // Sent after the flooding threads were started, so that the exchange runs while the control
  // queues are under pressure.
  ASSERT_EQ(send_msg(h, 1001, kGo, nullptr, 0), 0);
  std::atomic<uint32_t> sent{0};
  // The sending is done in a thread of its own, so that the main thread can watch the counter and
  // give up after 10 s if the send blocks for good.
  std::thread sender([&] {
    while (sent.load() < kCount && send_number(h, 1001, sent.load()) == 0) ++sent;
  });
  for (auto& t : flood) t.join();
  const int64_t flood_end = now_ms();
  while (sent.load() < kCount && now_ms() - flood_end < 10000) sleep_ms(10);
  EXPECT_EQ(sent.load(), kCount) << "the senders were still blocked 10 s after the flood";
  // A send to a dead receiver fails with EPIPE, which ends the loop in the thread and lets join()
  // return.
  if (sent.load() < kCount) kill(pids_.back(), SIGKILL);  // lets our sender out
  sender.join();
  // Nothing was read until now, so our side had to keep the peer's 2000 messages aside. The loop
  // is skipped when the sending failed, because the peer was then killed and its messages may be
  // incomplete.
  for (uint32_t want = 0; want < kCount && sent.load() == kCount; ++want) {
    quix_msg_ref_s ref;
    ASSERT_TRUE(recv_within(h, &ref, 10)) << "message " << want;
    ASSERT_EQ(number_of(ref), want);
    quix_drop(h, &ref);
  }
  EXPECT_EQ(reap(pids_.back(), 10000), 0) << "the peer receives everything in order";
}

TEST_F(QuixTest, StalledReceiversDoNotHoldUpSendsToAReadingOne) {
  // Five receivers that never read and keep nothing aside: each holds a kernel queue of the largest messages.
  constexpr int kBig = 196608;
  constexpr int kStalled = 5;
  int a = bind(1000), b = bind(1001);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // The helpers inherit this setting when they are started. `a` and `b` were bound before it and
  // keep the default size.
  setenv("CLI_QUIX_QUEUE_MAX", "0", 1);
  for (int i = 0; i < kStalled; ++i) ASSERT_GT(spawn({"hold", std::to_string(1010 + i), "1000"}), 0);
  unsetenv("CLI_QUIX_QUEUE_MAX");
  for (int i = 0; i < kStalled; ++i) expect_ready(a);
  std::vector<char> big(kBig, 'x');
  quix_send_options_s nb = send_opts(false, true);
  for (int i = 0; i < kStalled; ++i) {
    int sent = 0;
    while (send_msg(a, 1010 + i, kData, big.data(), kBig, &nb) == 0) ++sent;
    // The loop must have ended because the receiver is full; another error would mean that the
    // receivers are not stalled but gone.
    EXPECT_EQ(errno, EAGAIN);
    // Ten messages are 10 * 196608 = 1966080 bytes held for one receiver. Smaller amounts would
    // not put the load on the sender that this test is about.
    EXPECT_GE(sent, 10) << "receiver " << 1010 + i << " took its kernel queue's worth";
  }

  // The reading receiver takes every large message at once.
  std::atomic<int> got{0};
  std::thread reader([&] {
    for (int i = 0; i < 20; ++i) {
      quix_msg_ref_s ref;
      quix_recv_options_s o = recv_opts(10);
      if (quix_recv(b, &ref, &o) != 0) return;
      if (quix_payload_size(&ref) == kBig) ++got;
      quix_drop(b, &ref);
    }
  });
  std::atomic<int> done{0};
  std::thread sender([&] {
    for (int i = 0; i < 20; ++i) {
      if (send_msg(a, 1001, kData, big.data(), kBig) != 0) return;
      ++done;
    }
  });
  // The wait is limited to 5 s, so that a sender held up by the stalled receivers is reported
  // before the clean-up below sets it free.
  for (int64_t end = now_ms() + 5000; done.load() < 20 && now_ms() < end;) sleep_ms(10);
  EXPECT_EQ(done.load(), 20) << "sends to the reading receiver were held up";
  // Stalled receivers that go let a held-up sender finish, whatever happened.
  for (pid_t pid : pids_) kill(pid, SIGKILL);
  sender.join();
  reader.join();
  EXPECT_EQ(got.load(), 20);
}

TEST_F(QuixTest, PendingCountIsExactWhateverTheQueueHolds) {
  // Empty datagrams between the messages are checked, traced and skipped; what a full spill queue leaves in
  // the kernel's queue is counted there.
  struct {
    const char* what;
    int queue_max;  // -1: the default
    int before, empties, after;
  } cases[] = {
      {"empty datagrams amid messages", -1, 5, 2, 5},
      {"everything in the kernel queue", 0, 5, 1, 5},
      {"spill queue and kernel queue", 3, 4, 1, 6},
  };
  int a = bind(1000);
  ASSERT_GE(a, 0);
  // Handles stay bound until TearDown, so each case moves on to a SAP of its own. A fresh SAP also
  // keeps the trace searched for below apart from the earlier cases.
  quix_sap_t sap = 1001;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With a limited spill queue messages stay in the kernel's queue, and counting them there
    // needs peek offsets. Where these don't work, the case is skipped and the default case still
    // runs.
    if (c.queue_max >= 0 && !cli_test::peek_offsets_work()) {
      std::cout << "skipping \"" << c.what << "\": " << cli_test::kNoPeekOffsets << "\n";
      continue;
    }
    int b = bind(sap, c.queue_max);
    ASSERT_GE(b, 0);
    uint32_t n = 0;
    for (int i = 0; i < c.before; ++i) ASSERT_EQ(send_number(a, sap, n++), 0);
    for (int i = 0; i < c.empties; ++i) ASSERT_EQ(send_raw(socket_path(sap), "", 0), 0) << strerror(errno);
    for (int i = 0; i < c.after; ++i) ASSERT_EQ(send_number(a, sap, n++), 0);
    // The empty datagrams are not counted: the first case sends 5 + 2 + 5 datagrams and expects
    // 10.
    EXPECT_EQ(pending_of(a, sap), (long)n);
    EXPECT_EQ(pending_of(a, sap), (long)n) << "asking again changes nothing";
    // The count must not have consumed or reordered anything, so every number still has to arrive
    // in sequence.
    for (uint32_t want = 0; want < n; ++want) {
      quix_msg_ref_s ref;
      ASSERT_TRUE(recv_within(b, &ref));
      EXPECT_EQ(number_of(ref), want);
      quix_drop(b, &ref);
    }
    EXPECT_EQ(pending_of(a, sap), 0);
    std::string expected = "quix: sap " + std::to_string(sap) + " dropped a datagram of 0 bytes";
    std::vector<std::string> t = quix_traces();
    EXPECT_NE(std::find(t.begin(), t.end(), expected), t.end()) << expected;
    ++sap;
  }
}

// ---- Errors and signals ----

TEST_F(QuixTest, ReceiveTimesOutWithEtimeAndNonBlockingWithEagain) {
  int h = bind(1000);
  ASSERT_GE(h, 0);
  quix_msg_ref_s ref;
  quix_recv_options_s nb = recv_opts(0, 1);
  EXPECT_EQ(quix_recv(h, &ref, &nb), -1);
  EXPECT_EQ(errno, EAGAIN);
  quix_recv_options_s timed = recv_opts(1);
  int64_t start = now_ms();
  EXPECT_EQ(quix_recv(h, &ref, &timed), -1);
  EXPECT_EQ(errno, ETIME);
  // The lower limit is a little under the one second asked for, to allow for rounding of the
  // clocks.
  EXPECT_GE(now_ms() - start, 900);
}

// The body is empty but the handler is needed: by default SIGUSR1 would end the process, and an
// ignored signal would not interrupt a call.
void on_usr1(int) {}

TEST_F(QuixTest, SignalInterruptsBlockingCallsWithEintr) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  // With SA_RESTART the system could resume the interrupted call, and the tests below would never
  // see EINTR.
  sa.sa_handler = on_usr1;  // no SA_RESTART
  sigaction(SIGUSR1, &sa, nullptr);
  int a = bind(1000, 0), b = bind(1001);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Fills the queue of `a`, which nobody reads, so that the last case below blocks in its send.
  fill(b, 1000);

  struct {
    const char* what;
    std::function<int()> call;
  } cases[] = {
      {"receive without timeout",
       [&] {
         quix_msg_ref_s ref;
         return quix_recv(b, &ref, nullptr);
       }},
      {"receive with timeout",
       [&] {
         quix_msg_ref_s ref;
         quix_recv_options_s o = recv_opts(30);
         return quix_recv(b, &ref, &o);
       }},
      {"send to a full receiver", [&] { return send_number(b, 1000, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The start value 1 is neither success nor failure, so it can't be mistaken for a result of
    // the call.
    std::atomic<int> rc{1}, err{0};
    std::thread t([&] {
      rc = c.call();
      // errno belongs to the thread, so it has to be copied out here; the main thread would read
      // its own.
      err = errno;
    });
    // Gives the thread time to get into the call; a signal handled before that would interrupt
    // nothing.
    sleep_ms(50);
    pthread_kill(t.native_handle(), SIGUSR1);
    t.join();
    EXPECT_EQ(rc.load(), -1);
    EXPECT_EQ(err.load(), EINTR);
  }

  // The library's way: alarm() with the transport's do-nothing SIGALRM handler.
  ASSERT_EQ(quix_alarm_handler_install(), 0);
  // One alarm after 50000 microseconds, with no repeat. The main thread is in the receive by then,
  // and no other case still blocks.
  ualarm(50000, 0);
  quix_msg_ref_s ref;
  EXPECT_EQ(quix_recv(b, &ref, nullptr), -1);
  EXPECT_EQ(errno, EINTR);
}

TEST_F(QuixTest, SendToASapNobodyHoldsFailsWithEpipe) {
  int a = bind(1000);
  ASSERT_GE(a, 0);
  int gone = bind(1002);
  ASSERT_GE(gone, 0);
  ASSERT_EQ(quix_unbind(gone, 0), 0);
  int stopped = bind(1003);
  ASSERT_GE(stopped, 0);
  // The three SAPs below stand for three states: 1001 was never bound, 1002 was bound and
  // released, and 1003 is still held but no longer receives. The sender sees the same error for
  // each.
  ASSERT_EQ(quix_pre_unbind(stopped), 0);
  for (quix_sap_t sap : {1001, 1002, 1003}) {
    SCOPED_TRACE(sap);
    errno = 0;
    EXPECT_EQ(send_number(a, sap, 1), -1);
    EXPECT_EQ(errno, EPIPE);
  }

  // A sender waiting on a full receiver learns it when the receiver dies.
  setenv("CLI_QUIX_QUEUE_MAX", "0", 1);
  pid_t pid = spawn({"hold", "1001", "1000"});
  unsetenv("CLI_QUIX_QUEUE_MAX");
  ASSERT_GT(pid, 0);
  expect_ready(a);
  fill(a, 1001);
  std::atomic<int> rc{1}, err{0};
  std::thread t([&] {
    rc = send_number(a, 1001, 0);
    err = errno;
  });
  sleep_ms(50);
  // This check makes the later one meaningful: the send was really waiting when the receiver died,
  // and didn't fail on its own beforehand.
  EXPECT_EQ(rc.load(), 1) << "the send waits while the receiver is full";
  kill(pid, SIGKILL);
  t.join();
  EXPECT_EQ(rc.load(), -1);
  EXPECT_EQ(err.load(), EPIPE);
}

// ---- SAP ownership ----

TEST_F(QuixTest, BindingAHeldSapFails) {
  int a = bind(1000);
  ASSERT_GE(a, 0);
  EXPECT_EQ(quix_sap_get(a), 1000);
  errno = 0;
  EXPECT_EQ(bind(1000), -1);
  EXPECT_EQ(errno, EADDRINUSE);

  ASSERT_GT(spawn({"hold", "1001", "1000"}), 0);
  expect_ready(a);
  errno = 0;
  EXPECT_EQ(bind(1001), -1) << "held by another process";
  EXPECT_EQ(errno, EADDRINUSE);

  // These values are refused as invalid, unlike QUIX_SAP_ANY below, which asks the transport to
  // choose a SAP from its dynamic range.
  for (quix_sap_t bad : {0, -2}) {
    errno = 0;
    EXPECT_EQ(bind(bad), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  int d1 = bind(QUIX_SAP_ANY), d2 = bind(QUIX_SAP_ANY);
  ASSERT_GE(d1, 0);
  ASSERT_GE(d2, 0);
  for (int d : {d1, d2}) {
    EXPECT_GE(quix_sap_get(d), QUIX_SAP_DYNAMIC_FIRST);
    EXPECT_LE(quix_sap_get(d), QUIX_SAP_DYNAMIC_LAST);
  }
  EXPECT_NE(quix_sap_get(d1), quix_sap_get(d2));
}

TEST_F(QuixTest, UnbindFreesTheSapAtOnce) {
  for (int round = 0; round < 20; ++round) {
    // Calls quix_bind directly, since each round ends the handle itself and the fixture has
    // nothing left to release.
    int h = quix_bind(QUIX_BIND_KIND_QUEUE, 1000, nullptr, nullptr);
    ASSERT_GE(h, 0) << "round " << round << ": " << strerror(errno);
    ASSERT_EQ(quix_unbind(h, 0), 0);
    errno = 0;
    EXPECT_EQ(quix_sap_get(h), -1);
    EXPECT_EQ(errno, EBADF);
  }
}

TEST_F(QuixTest, DeadProcessLeavesItsSapFree) {
  int a = bind(1000);
  ASSERT_GE(a, 0);
  pid_t pid = spawn({"hold", "1001", "1000"});
  ASSERT_GT(pid, 0);
  expect_ready(a);
  // Shows that the query works while the holder lives, so that the failure after the kill can be
  // put down to its death.
  EXPECT_GE(pending_of(a, 1001), 0);
  kill(pid, SIGKILL);
  reap(pid);
  struct stat st;
  EXPECT_EQ(lstat(socket_path(1001).c_str(), &st), 0) << "a killed holder leaves its socket file";
  errno = 0;
  // The socket file is still there at this point, so its presence alone must not count as a
  // holder. The query answers ENOENT where a send answers EPIPE.
  EXPECT_EQ(pending_of(a, 1001), -1);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(send_number(a, 1001, 1), -1);
  EXPECT_EQ(errno, EPIPE);

  // The next bind takes the names over, and its messages arrive.
  int b = bind(1001);
  ASSERT_GE(b, 0) << strerror(errno);
  EXPECT_EQ(send_number(a, 1001, 7), 0);
  quix_msg_ref_s ref;
  ASSERT_TRUE(recv_within(b, &ref));
  EXPECT_EQ(number_of(ref), 7u);
  quix_drop(b, &ref);

  // A holder that died while nobody took its SAP over is swept away with the namespace's last handle.
  pid = spawn({"hold", "1002", "1000"});
  ASSERT_GT(pid, 0);
  expect_ready(a);
  kill(pid, SIGKILL);
  reap(pid);
  for (int h : handles_) quix_unbind(h, 0);
  // The handles are gone, so the list is emptied to keep TearDown from unbinding the same numbers
  // again.
  handles_.clear();
  // The folder can go only if the socket file left by the killed holder of 1002 was removed first.
  EXPECT_NE(lstat((dir_.path() + "/" + ns_).c_str(), &st), 0) << "the namespace folder is left empty and goes";
}

TEST_F(QuixTest, PreUnbindWakesReceiversAndDropsTheQueueWithItsNotices) {
  int a = bind(1000), b = bind(1001), idle = bind(1002);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(idle, 0);
  std::atomic<int> rc{1}, err{0};
  std::thread waiter([&] {
    quix_msg_ref_s ref;
    rc = quix_recv(idle, &ref, nullptr);
    err = errno;
  });
  sleep_ms(50);
  ASSERT_EQ(quix_pre_unbind(idle), 0);
  waiter.join();
  EXPECT_EQ(rc.load(), -1);
  // A waiting receiver learns that its own handle was shut down, which differs from the EPIPE that
  // senders to it get.
  EXPECT_EQ(err.load(), ESHUTDOWN);

  quix_send_options_s notice = send_opts(true);
  ASSERT_EQ(send_msg(b, 1000, 7038, "never read", 11, &notice), 0);
  ASSERT_EQ(quix_pre_unbind(a), 0);
  quix_msg_ref_s ref;
  ASSERT_TRUE(recv_within(b, &ref));
  EXPECT_EQ(quix_local_event_get(&ref), 1) << "the unread message counts as dropped";
  quix_drop(b, &ref);
  // Pre-unbind stops the receiving side only. The handle still has its number and can send, but a
  // query for the SAP fails below as if nobody held it.
  EXPECT_EQ(quix_sap_get(a), 1000) << "the SAP stays held";
  EXPECT_EQ(send_number(a, 1001, 5), 0) << "a pre-unbound handle still sends";
  ASSERT_TRUE(recv_within(b, &ref));
  quix_drop(b, &ref);
  quix_sap_info_s info;
  memset(&info, 0, sizeof info);
  info.sap = 1000;
  EXPECT_EQ(quix_sap_info_get_for_sap(b, &info), -1) << "nobody receives on it";
}

TEST_F(QuixTest, PendingCountIsSeenByAThirdProcess) {
  int h = bind(1000);
  ASSERT_GE(h, 0);
  pid_t holder = spawn({"hold", "1001", "1000"});
  ASSERT_GT(holder, 0);
  expect_ready(h);
  ASSERT_GT(spawn({"send", "1002", "1001", "60"}), 0);
  // Waiting for the sender to exit guarantees that its 61 messages were sent before the count is
  // asked for. The holder never reads, so the figure then stays still.
  EXPECT_EQ(reap(pids_.back()), 0);

  quix_sap_info_s info;
  memset(&info, 0, sizeof info);
  info.sap = 1001;
  info.version = 1;
  ASSERT_EQ(quix_sap_info_get_for_sap(h, &info), 0);
  uint32_t at60;
  // Reads the count at byte 60 of the struct and not through its field, so that a change to the
  // layout shows here. That this offset equals the number of messages is a coincidence.
  memcpy(&at60, reinterpret_cast<const char*>(&info) + 60, sizeof at60);
  EXPECT_EQ(at60, 61u) << "60 numbered messages and the end mark wait";
  EXPECT_EQ(info.owner_pid, holder);
  EXPECT_STREQ(info.name, "quix_peer");

  info.sap = 1000;
  ASSERT_EQ(quix_sap_info_get_for_sap(h, &info), 0);
  EXPECT_EQ(info.pending, 0u);
  info.sap = 1003;
  errno = 0;
  EXPECT_EQ(quix_sap_info_get_for_sap(h, &info), -1);
  EXPECT_EQ(errno, ENOENT);
}

// ---- Who may reach a namespace ----

TEST_F(QuixTest, AnotherUserCanNeitherBindNorSendNorReadInOurNamespace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a child as another user";
  struct passwd* pw = getpwnam("nobody");
  if (pw == nullptr) GTEST_SKIP() << "no user nobody on this machine";
  cli_test::temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  // The child gives up root for another user and still has to create its ready file and its own
  // folder in here, which a folder of mode 0700 would prevent.
  chmod(dir.path().c_str(), 0777);
  std::string ready = dir.path() + "/ready";
  int h = bind(1000);
  ASSERT_GE(h, 0);
  pid_t pid = spawn({"intruder", "1001", "1000", ready});
  ASSERT_GT(pid, 0);

  quix_msg_ref_s ref;
  ASSERT_TRUE(recv_within(h, &ref));
  EXPECT_STREQ(static_cast<const char*>(quix_payload_get(&ref)), "hello") << "sent while still our user";
  quix_drop(h, &ref);
  // What the child sends as nobody through the socket it connected as root is dropped at our end.
  quix_recv_options_s o = recv_opts(1);
  // Silence is the expected result, so the receive has to run its full second. The trace checked
  // below shows that the message did arrive and was dropped, and was not merely late.
  EXPECT_EQ(quix_recv(h, &ref, &o), -1) << "the intruder's message must not be delivered";
  EXPECT_EQ(errno, ETIME);
  std::string expected = "quix: sap 1000 dropped a message from user " + std::to_string(pw->pw_uid) +
                         " (pid " + std::to_string(pid) + ")";
  std::vector<std::string> t = quix_traces();
  EXPECT_NE(std::find(t.begin(), t.end(), expected), t.end()) << expected;

  // The child, as nobody, could not bind or send in our folder (exit 5, 6 or 7 otherwise); the handle it bound
  // in its own folder is out of our reach, so what we send to its SAP never reaches it.
  for (int i = 0; i < 500 && access(ready.c_str(), F_OK) != 0; ++i) sleep_ms(10);
  errno = 0;
  // The SAP is held, but in the child's own folder. A lookup in our folder finds nobody, so the
  // error is the same as for a free SAP.
  EXPECT_EQ(send_number(h, 1002, 1), -1);
  EXPECT_EQ(errno, EPIPE);
  EXPECT_EQ(reap(pid), 0);
}

TEST_F(QuixTest, BindRefusesAFolderThatIsNotPrivate) {
  cli_test::temp_dir root;
  ASSERT_FALSE(root.path().empty());
  // The links below lead to this folder, which is private itself, so a refusal can only come from
  // the link.
  const std::string good = root.path() + "/good";
  ASSERT_EQ(mkdir(good.c_str(), 0700), 0);
  struct {
    const char* what;
    std::function<std::string()> make;  // prepares the case and returns the transport folder
    int err;
  } cases[] = {
      {"a symbolic link to a private folder",
       [&] {
         symlink(good.c_str(), (root.path() + "/link").c_str());
         return root.path() + "/link";
       },
       ELOOP},
      {"a folder open to others",
       [&] {
         mkdir((root.path() + "/open").c_str(), 0700);
         // The mode given to mkdir is cut by the umask, so the bits that matter for the case are
         // set with chmod afterwards.
         chmod((root.path() + "/open").c_str(), 0755);
         return root.path() + "/open";
       },
       EACCES},
      {"a regular file",
       [&] {
         close(open((root.path() + "/file").c_str(), O_CREAT | O_WRONLY, 0600));
         return root.path() + "/file";
       },
       ENOTDIR},
      {"a namespace folder open to the group",
       [&] {
         std::string d = root.path() + "/nsgroup";
         mkdir(d.c_str(), 0700);
         mkdir((d + "/" + ns_).c_str(), 0700);
         chmod((d + "/" + ns_).c_str(), 0770);
         return d;
       },
       EACCES},
      {"a namespace folder that is a symbolic link",
       [&] {
         std::string d = root.path() + "/nslink";
         mkdir(d.c_str(), 0700);
         symlink(good.c_str(), (d + "/" + ns_).c_str());
         return d;
       },
       ELOOP},
      {"a folder whose parent is missing", [&] { return root.path() + "/missing/cli"; }, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is prepared just before its bind, and setenv copies the string, so the temporary
    // may go.
    setenv("CLI_QUIX_DIR", c.make().c_str(), 1);
    errno = 0;
    EXPECT_EQ(bind(1000), -1);
    EXPECT_EQ(errno, c.err);
  }
  if (geteuid() == 0 && getpwnam("nobody") != nullptr) {
    std::string d = root.path() + "/theirs";
    mkdir(d.c_str(), 0700);
    // A group of -1 leaves the group as it is. The mode stays 0700, so the owner is what sets this
    // folder apart from a good one.
    ASSERT_EQ(chown(d.c_str(), getpwnam("nobody")->pw_uid, (gid_t)-1), 0);
    setenv("CLI_QUIX_DIR", d.c_str(), 1);
    errno = 0;
    EXPECT_EQ(bind(1000), -1) << "a folder of another user";
    EXPECT_EQ(errno, EACCES);
  }
  for (const char* bad : {"a/b", "..", "."}) {
    SCOPED_TRACE(bad);
    // The folder itself is good here, so the refusal is about the name. Each of these would lead
    // to a path other than a direct subfolder.
    setenv("CLI_QUIX_DIR", good.c_str(), 1);
    setenv("CLI_QUIX_NAMESPACE", bad, 1);
    errno = 0;
    EXPECT_EQ(bind(1000), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  setenv("CLI_QUIX_NAMESPACE", ns_.c_str(), 1);
  setenv("CLI_QUIX_DIR", "relative/cli", 1);
  errno = 0;
  EXPECT_EQ(bind(1000), -1) << "a folder that depends on where the process started";
  EXPECT_EQ(errno, EINVAL);
  // A socket address has room for 108 bytes of path on Linux. The 60 letters, together with the
  // temporary folder, the namespace and the socket's own name, don't fit.
  setenv("CLI_QUIX_DIR", (root.path() + "/" + std::string(60, 'd')).c_str(), 1);
  errno = 0;
  EXPECT_EQ(bind(1000), -1) << "no room left for the socket names";
  EXPECT_EQ(errno, ENAMETOOLONG);

  // A missing transport folder is made private; the namespace folder goes with the last handle in it.
  const std::string fresh = root.path() + "/fresh";
  setenv("CLI_QUIX_DIR", fresh.c_str(), 1);
  int h = quix_bind(QUIX_BIND_KIND_QUEUE, 1000, nullptr, nullptr);
  ASSERT_GE(h, 0) << strerror(errno);
  struct stat st;
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  // The folder did not exist before the bind, so this mode is the transport's own doing; the same
  // goes for the namespace folder inside it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((fresh + "/" + ns_).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(quix_unbind(h, 0), 0);
  EXPECT_NE(stat((fresh + "/" + ns_).c_str(), &st), 0);
  // Points the transport back to the fixture's folder, as SetUp left it.
  setenv("CLI_QUIX_DIR", dir_.path().c_str(), 1);
}

}  // namespace
