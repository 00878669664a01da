// test-label: threads
// The command-output library on the wire: text chunks, the paging handshake with its three endings (go on, stop,
// the receiver gone), XML documents and their parts, error notices, and the handles' bookkeeping. A bare
// transport handle of the test plays the receiver; a receiver that must answer while the sender waits runs on a
// thread of its own.
#include "platform/cmd/cmd_output.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "cli_common/cli_msg_que.h"
#include "platform/cmd/cmd_xml.h"
#include "tests/unit/support/process.h"

namespace {

// Both ends of the wire live in this one process: sender_ is the handle that output leaves from,
// receiver_ the queue that the tests read with next(). The namespace is set before the handles are
// bound, so they meet only each other.
class CmdOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CLI_QUIX_NAMESPACE", cli_test::unique_name("cmdout").c_str(), 1);
    receiver_ = quix_bind(QUIX_BIND_KIND_QUEUE, QUIX_SAP_ANY, nullptr, "receiver");
    sender_ = quix_bind(QUIX_BIND_KIND_OUTPUT, QUIX_SAP_ANY, nullptr, "sender");
    ASSERT_GE(receiver_, 0);
    ASSERT_GE(sender_, 0);
    to_ = {QUIX_NODE_LOCAL, quix_sap_get(receiver_)};
  }
  void TearDown() override {
    // The cookie test unbinds the receiver itself in its last case and leaves -1 here.
    if (receiver_ >= 0) quix_unbind(receiver_, 0);
    quix_unbind(sender_, 0);
    unsetenv("CLI_QUIX_NAMESPACE");
  }

  // The next message at the receiver: its opcode and payload; opcode -1 when none came.
  std::pair<int, std::string> next(int timeout_s = 5) {
    quix_msg_ref_s ref;
    const quix_recv_options_s options = quix_recv_options_make((uint32_t)timeout_s, 0);
    if (quix_recv(receiver_, &ref, &options) != 0) return {-1, ""};
    std::pair<int, std::string> m(quix_opc_get(&ref), "");
    // The payload is copied into the string because the message is given back by quix_drop before
    // the function returns.
    if (quix_payload_size(&ref) > 0) m.second.assign((const char*)quix_payload_get(&ref), quix_payload_size(&ref));
    quix_drop(receiver_, &ref);
    return m;
  }
  bool nothing_waits() {
    quix_msg_ref_s ref;
    // Does not wait, unlike next(). A message that is found is dropped, so it is lost to a later
    // next().
    const quix_recv_options_s now = quix_recv_options_make(0, 1);
    if (quix_recv(receiver_, &ref, &now) != 0) return true;
    quix_drop(receiver_, &ref);
    return false;
  }

  int receiver_ = -1;
  int sender_ = -1;
  quix_addr_s to_;
};

TEST_F(CmdOutput, TextGoesOutInChunksOfAtMost30000BytesInOrder) {
  std::string text;
  // 65000 bytes make chunks of 30000, 30000 and 5000. As 30000 is no multiple of 26, the second
  // chunk starts with 'w' and not 'a', so swapped chunks would show in the comparison.
  for (int i = 0; i < 65000; ++i) text += (char)('a' + i % 26);
  cmd_handle_t* handle = cmd_handle_get_text();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(cmd_prt_raw_extended(handle, text.c_str(), &to_, sender_), 0);
  EXPECT_EQ(cmd_prt_raw(handle, "through the back end", &to_), 0);
  EXPECT_EQ(cmd_prt_raw(handle, "", &to_), 0);
  std::vector<std::pair<int, std::string>> got;
  // Three chunks and the short text make four messages; the empty text in between adds none.
  for (int i = 0; i < 4; ++i) got.push_back(next());
  EXPECT_TRUE(nothing_waits()) << "empty text sends nothing";
  for (const auto& m : got) EXPECT_EQ(m.first, CMD_OPC_TEXT);
  EXPECT_EQ(got[0].second.size(), 30000u);
  EXPECT_EQ(got[1].second.size(), 30000u);
  EXPECT_EQ(got[0].second + got[1].second + got[2].second, text);
  EXPECT_EQ(got[3].second, "through the back end");
  EXPECT_EQ(cmd_prt_send_to(handle, &to_), 0) << "a text handle holds nothing";
  EXPECT_TRUE(nothing_waits());
  EXPECT_EQ(cmd_prt_raw(handle, "x", nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  cmd_handle_release(handle);
}

TEST_F(CmdOutput, CookieWaitsForTheAnswerAndStopsOnZeroOrWhenTheReceiverIsGone) {
  struct {
    const char* what;
    int answer;  // -1: the receiver unbinds instead of answering
    int result;
  } cases[] = {{"go on", 1, 0}, {"stop", 0, CMD_PRT_STOPPED}, {"gone", -1, CMD_PRT_STOPPED}};
  for (const auto& c : cases) {
    // A case that ended with the receiver gone leaves -1, and the next case would need a new
    // queue, whose SAP is then copied to to_.
    if (receiver_ < 0) receiver_ = quix_bind(QUIX_BIND_KIND_QUEUE, QUIX_SAP_ANY, nullptr, "receiver");
    to_.sap = quix_sap_get(receiver_);
    // The thread uses receiver_ and the current case by reference, so it must be joined before the
    // loop goes on.
    std::thread pager([&] {
      quix_msg_ref_s ref;
      const quix_recv_options_s options = quix_recv_options_make(5, 0);
      ASSERT_EQ(quix_recv(receiver_, &ref, &options), 0);
      EXPECT_EQ(quix_opc_get(&ref), CMD_OPC_COOKIE);
      uint32_t record[2];
      ASSERT_EQ(quix_payload_size(&ref), 8);
      // Copied out because the payload is raw bytes: two 32-bit words, the magic number and the
      // cookie value 1.
      memcpy(record, quix_payload_get(&ref), 8);
      EXPECT_EQ(record[0], CMD_COOKIE_MAGIC);
      EXPECT_EQ(record[1], 1u);
      if (c.answer < 0) {
        // The receiver takes the cookie and leaves without a word. The sender must then return as
        // stopped instead of waiting on.
        quix_drop(receiver_, &ref);
        quix_unbind(receiver_, 0);
        receiver_ = -1;
        return;
      }
      const uint32_t word = (uint32_t)c.answer;
      quix_addr_s back = {QUIX_NODE_LOCAL, 0};
      quix_msg_ref_s sent;
      // Passing &ref marks this as the answer to that message, which is how it finds the waiting
      // sender although the address says SAP 0. Asking for `sent` leaves a second reference to
      // drop.
      ASSERT_EQ(quix_send(receiver_, &back, CMD_OPC_ANSWER, &word, 4, &sent, &ref, nullptr), 0);
      quix_drop(receiver_, &sent);
      quix_drop(receiver_, &ref);
    });
    memset(&g_sap_info, 0, sizeof g_sap_info);
    g_sap_info.sap = to_.sap;
    g_sap_info.version = 1;
    const uint32_t cookie = 1;
    EXPECT_EQ(cmd_prt_send_cookie_to_extended(nullptr, 0, 0, &to_, &cookie, sender_, cmd_prt_receive_resp), c.result)
        << c.what;
    pager.join();
  }
  EXPECT_EQ(cmd_prt_send_cookie_to_extended(nullptr, 0, 0, &to_, nullptr, sender_, nullptr), -1);
}

TEST_F(CmdOutput, XmlRowsTravelAsOneDocumentPerSendNumberedByPart) {
  cmd_handle_t* text = cmd_handle_get_text();
  cmd_handle_t* xml = cmd_handle_get_xml();
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(cmd_handle_is_xml(xml), 1);
  EXPECT_EQ(cmd_handle_is_xml(text), 0);
  cmd_prt_arg_t args[2];
  // The length 5 counts the terminating NUL of "eth0".
  ASSERT_EQ(cmd_prt_arg_make_str(&args[0], "name", "eth0", 5), 0);
  ASSERT_EQ(cmd_prt_arg_make_str(&args[1], "mtu", "1500", 5), 0);
  // A refused call leaves args[0] as it was: the document below still shows eth0 under the tag
  // "name".
  EXPECT_EQ(cmd_prt_arg_make_str(&args[0], nullptr, "x", 2), -1);
  EXPECT_EQ(cmd_prt2(text, "%s", 1, args, 0), -1) << "a text handle has no rows";
  // The array holds two entries only, so the count has to be refused before any argument is read.
  EXPECT_EQ(cmd_prt2(xml, "%s", CMD_PRT_ARGS_MAX + 1, args, 0), -1);
  // Starts at 99 so that the 0 expected below must have been written by the call.
  uint32_t size = 99;
  EXPECT_EQ(cmd_req_get_tlv_size(xml, &size), 0);
  EXPECT_EQ(size, 0u);
#if CLI_HAVE_LIBXML2
  ASSERT_EQ(cmd_prt2(xml, "%s is %s", 2, args, 0), 0);
  EXPECT_EQ(cmd_req_get_tlv_size(xml, &size), 0);
  EXPECT_GT(size, 0u);
  ASSERT_EQ(cmd_prt_send_to(xml, &to_), 0);
  std::pair<int, std::string> doc = next();
  EXPECT_EQ(doc.first, CMD_OPC_XML);
  EXPECT_NE(doc.second.find("<cli-output part=\"1\">"), std::string::npos) << doc.second;
  EXPECT_NE(doc.second.find("<value tag=\"name\">eth0</value>"), std::string::npos) << doc.second;
  EXPECT_EQ(doc.second.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
  EXPECT_EQ(cmd_prt_send_to(xml, &to_), 0);
  EXPECT_TRUE(nothing_waits()) << "no rows since the last send: nothing sent";
  ASSERT_EQ(cmd_prt2(xml, "%s", 1, args, 0), 0);
  ASSERT_EQ(cmd_prt_send_to(xml, &to_), 0);
  // The empty send in between used up no number: the parts go from 1 straight to 2.
  EXPECT_NE(next().second.find("<cli-output part=\"2\">"), std::string::npos);
#else
  EXPECT_EQ(cmd_prt2(xml, "%s is %s", 2, args, 0), -1);
  EXPECT_EQ(errno, ENOTSUP) << "this build has no XML writer";
#endif
  cmd_handle_release(text);
  cmd_handle_release(xml);
}

TEST_F(CmdOutput, XmlHandleOpensTheTransactionOfItsDestinationAndEndsItAtRelease) {
  // Ends whatever transaction this thread may still have, so that the one seen below comes from
  // cmd_handle_get_xml.
  cmd_xml_end_transaction();
  // Must be set before the handle is made, since that is when the transaction takes over its
  // destination.
  g_tarmin_xml_sap = to_.sap;
  cmd_handle_t* xml = cmd_handle_get_xml();
  EXPECT_EQ(cmd_xml_in_transaction(), 1);
  EXPECT_EQ(g_cmd_xml_info.sap, to_.sap);
  cmd_handle_release(xml);
  EXPECT_EQ(cmd_xml_in_transaction(), 0);
  g_tarmin_xml_sap = 0;
  std::thread other([] { EXPECT_EQ(g_tarmin_xml_sap, 0) << "each thread has its own"; });
  other.join();
}

TEST_F(CmdOutput, ErrorNoticeCarriesCodeAndText) {
  EXPECT_EQ(cmd_send_nok_to_addr(nullptr, &to_, sender_, -12, "no such mode"), 0);
  std::pair<int, std::string> m = next();
  EXPECT_EQ(m.first, CMD_OPC_NOK);
  // The notice is a 4-byte code, the 12 characters of the text and its NUL, 17 bytes in all. The
  // NUL is what lets the text be compared as a C string in place.
  ASSERT_EQ(m.second.size(), 4 + strlen("no such mode") + 1);
  int32_t code;
  memcpy(&code, m.second.data(), 4);
  EXPECT_EQ(code, -12);
  EXPECT_STREQ(m.second.c_str() + 4, "no such mode");
}

TEST_F(CmdOutput, ComponentIndexIsKeptPerThreadAndTheBackEndCanBeAttached) {
  EXPECT_EQ(cmd_get_comp_index(), -1);
  cmd_set_comp_index(4);
  EXPECT_EQ(cmd_get_comp_index(), 4);
  std::thread other([] { EXPECT_EQ(cmd_get_comp_index(), -1); });
  other.join();
  // Text through the back end leaves from the handle it is attached to.
  EXPECT_EQ(cmd_backend_init(sender_), 0);
  EXPECT_EQ(cmd_prt_raw(nullptr, "via the back end", &to_), 0);
  quix_msg_ref_s ref;
  const quix_recv_options_s options = quix_recv_options_make(5, 0);
  // Received by hand and not with next(), which drops the message and would lose the sender's SAP.
  ASSERT_EQ(quix_recv(receiver_, &ref, &options), 0);
  EXPECT_EQ(quix_sender_sap_get(&ref), quix_sap_get(sender_));
  quix_drop(receiver_, &ref);
  EXPECT_EQ(cmd_backend_init(-1), 0);
}

}  // namespace
