// Tests of the platform's show request: the decisions of cmd_do_tarmin_show on requests that really travel
// over the transport, and the answer a receiving queue sends back.
#include "platform/cmd/cmd_show.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/hevel/hevel.h"
#include "tests/unit/support/process.h"

namespace {

// Plays both sides in one process: tool_ asks from SAP 1000 and process_ receives at SAP 1001. The
// fixed numbers are free for each test because each has its own namespace.
class CmdShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CLI_QUIX_NAMESPACE", cli_test::unique_name("cmdshow").c_str(), 1);
    tool_ = quix_bind(QUIX_BIND_KIND_QUEUE, 1000, nullptr, "show tool");
    process_ = quix_bind(QUIX_BIND_KIND_QUEUE, 1001, nullptr, "component");
    ASSERT_GE(tool_, 0);
    ASSERT_GE(process_, 0);
  }
  void TearDown() override {
    quix_unbind(tool_, 0);
    quix_unbind(process_, 0);
    unsetenv("CLI_QUIX_NAMESPACE");
  }

  // Sends `length` bytes of `payload` as a show request from the tool to the process and receives it there.
  void deliver(const void* payload, int length, quix_msg_ref_s* ref) {
    quix_addr_s to = {QUIX_NODE_LOCAL, 1001};
    ASSERT_EQ(quix_send(tool_, &to, QUIX_OPC_SHOW_REQUEST, payload, length, nullptr, nullptr, nullptr), 0);
    const quix_recv_options_s o = quix_recv_options_make(5, 0);
    ASSERT_EQ(quix_recv(process_, ref, &o), 0);
  }

  int tool_ = -1;
  int process_ = -1;
};

TEST_F(CmdShowTest, DecisionFollowsTheRequest) {
  // Target 0 addresses whichever process receives the request, and a PID only that process.
  // getpid() + 1 need not exist; it just has to differ from this one. An unknown kind is passed
  // over like a request meant for somebody else.
  struct {
    const char* what;
    int kind;
    int32_t target;
    int decision;
  } cases[] = {
      {"ping", CMD_SHOW_PING, 0, CMD_SHOW_ANSWER_ONE},
      {"ping for this process", CMD_SHOW_PING, (int32_t)getpid(), CMD_SHOW_ANSWER_ONE},
      {"status", CMD_SHOW_STATUS, 0, CMD_SHOW_ANSWER_ZERO},
      {"cancel", CMD_SHOW_CANCEL, 0, CMD_SHOW_CANCELLED},
      {"ping for another process", CMD_SHOW_PING, (int32_t)getpid() + 1, CMD_SHOW_IGNORED},
      {"unknown kind", 77, 0, CMD_SHOW_IGNORED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cmd_show_request_s req;
    ASSERT_EQ(cmd_show_request_init(&req, c.kind, c.target, "test"), 0);
    quix_msg_ref_s ref;
    deliver(&req, sizeof req, &ref);
    EXPECT_EQ(cmd_do_tarmin_show(&ref), c.decision);
    quix_drop(process_, &ref);
  }
}

TEST_F(CmdShowTest, MalformedRequestsAreIgnoredAndNoMessageIsAnError) {
  cmd_show_request_s req;
  cmd_show_request_init(&req, CMD_SHOW_PING, 0, nullptr);
  // Each bad copy differs from the good request in one field, so an ignored request points to the
  // check of that field. Flipping a single bit is sure to change the magic.
  cmd_show_request_s bad_magic = req;
  bad_magic.magic ^= 1;
  cmd_show_request_s bad_version = req;
  bad_version.version = 2;
  struct {
    const char* what;
    const void* payload;
    int length;
  } cases[] = {
      {"no payload", nullptr, 0},
      {"short", &req, (int)sizeof req - 1},
      {"bad magic", &bad_magic, (int)sizeof req},
      {"bad version", &bad_version, (int)sizeof req},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    quix_msg_ref_s ref;
    deliver(c.payload, c.length, &ref);
    EXPECT_EQ(cmd_do_tarmin_show(&ref), CMD_SHOW_IGNORED);
    quix_drop(process_, &ref);
  }
  // A cleared reference holds no message at all. That is the caller's error and gets
  // CMD_SHOW_ERROR, while a message with bad content is only ignored.
  quix_msg_ref_s empty;
  quix_msg_ref_clear(&empty);
  EXPECT_EQ(cmd_do_tarmin_show(&empty), CMD_SHOW_ERROR);
  EXPECT_EQ(cmd_do_tarmin_show(nullptr), CMD_SHOW_ERROR);
}

TEST_F(CmdShowTest, StatusIsRecordedAndTheAnswerReachesTheTool) {
  // Empties the history, so a record left by an earlier test cannot satisfy the search below.
  hevel_hist_clear();
  cmd_show_request_s req;
  cmd_show_request_init(&req, CMD_SHOW_STATUS, 0, "diag tool");
  quix_msg_ref_s ref;
  deliver(&req, sizeof req, &ref);
  ASSERT_EQ(cmd_do_tarmin_show(&ref), CMD_SHOW_ANSWER_ZERO);

  bool recorded = false;
  std::string prefix = "show: pid " + std::to_string(getpid()) + ", ";
  for (unsigned i = 0; i < hevel_hist_count(); ++i) {
    unsigned event = 0, length = 0;
    // The read is limited to HEVEL_RECORD_MAX bytes; the extra byte takes the NUL written at
    // buf[got] for the longest record.
    char buf[HEVEL_RECORD_MAX + 1];
    int got = hevel_hist_read(i, &event, buf, HEVEL_RECORD_MAX, &length);
    if (got <= 0 || event != CMD_SHOW_TRACE_EVENT) continue;
    buf[got] = '\0';
    std::string text(buf);
    // Other records may follow the right one, so a hit is kept while the loop runs on.
    recorded = recorded || (text.compare(0, prefix.size(), prefix) == 0 && text.find("(asked by diag tool)") != std::string::npos);
  }
  EXPECT_TRUE(recorded);

  // The receiving queue answers the word as an answer to the request, to SAP 0: it reaches the tool.
  uint32_t word = 0;
  quix_addr_s back = {QUIX_NODE_LOCAL, 0};
  ASSERT_EQ(quix_send(process_, &back, QUIX_OPC_ANSWER, &word, sizeof word, nullptr, &ref, nullptr), 0);
  // The id has to be read before the request is dropped. The same reference was needed for the
  // send too, which ties the answer to it.
  uint32_t request_id = quix_msg_id_get(&ref);
  quix_drop(process_, &ref);
  quix_msg_ref_s answer;
  const quix_recv_options_s o = quix_recv_options_make(5, 0);
  ASSERT_EQ(quix_recv(tool_, &answer, &o), 0);
  EXPECT_EQ(quix_opc_get(&answer), QUIX_OPC_ANSWER);
  EXPECT_EQ(quix_reply_to_get(&answer), request_id);
  EXPECT_EQ(quix_payload_size(&answer), 4);
  quix_drop(tool_, &answer);
}

}  // namespace
