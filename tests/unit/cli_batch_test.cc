// test-label: threads
// Batches as a component executes them: the server side sends one batch message (opcode 50178) to a component
// process (tests/helpers/component_peer), whose CLI thread runs the commands in it one after another and answers
// with one acknowledgement (50179) that holds an item per command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_msg_que.h"
#include "tests/unit/support/component_process.h"
#include "tests/unit/support/server_side.h"

namespace {

using cli_test::component_process;
using cli_test::int_field;
using cli_test::server_side;
using cli_test::text_field;

class Batch : public ::testing::Test {
 protected:
  Batch() : server_(run_.server()) {}
  void SetUp() override {
    ASSERT_TRUE(server_.ok() && server_.listening());
    ASSERT_TRUE(peer_.start("bgp"));
  }
  void TearDown() override { EXPECT_EQ(peer_.quit(), 0); }

  // A t_print command that returns `rc`, with the fields an acknowledgement repeats.
  static void print_command(msg_c& msg, int rc, const std::string& line) {
    component_process::command(msg, "t_print");
    msg.set("<rc>", rc);
    msg.set("<bytes>", 3);
    msg.set(CLI_COMMAND_LINE_FIELD, line.c_str());
    msg.set(CLI_FQ_COMMAND_FIELD, ("fq " + line).c_str());
    msg.set(CLI_COMMAND_CRYPT_FIELD, 7);
  }

  // Sends the batch and waits for its acknowledgement.
  bool send_batch(const std::vector<char>& batch, server_side::outcome& out, int timeout_ms = 10000) {
    if (server_.send_raw(peer_.sap(), QUIX_OPC_BATCH, batch.data(), (int)batch.size()) != 0) return false;
    return server_.collect(out, server_side::pager(), QUIX_OPC_BATCH_ACK, timeout_ms);
  }

  // The callbacks of t_hooked that ran so far.
  std::string counts() {
    msg_c msg;
    component_process::command(msg, "t_counts");
    server_side::outcome out;
    return peer_.run(msg, out) ? text_field(*out.reply, CLI_ERROR_STRING_FIELD) : "<no reply>";
  }

  cli_test::private_run run_;
  server_side& server_;
  component_process peer_{server_};
};

TEST_F(Batch, ThreeCommandsRunInOrderAndOneAcknowledgementCarriesAnItemForEach) {
  msg_c a, b, c;
  print_command(a, 11, "first");
  print_command(b, -5, "second");
  print_command(c, 13, "third");
  server_side::outcome out;
  ASSERT_TRUE(send_batch(server_side::batch({&a, &b, &c}, server_.sap()), out));
  EXPECT_EQ(out.events, std::vector<std::string>{"ack"});
  ASSERT_EQ(out.acks.size(), 3u);
  const struct {
    int rc;
    const char* line;
  } expected[] = {{11, "first"}, {-5, "second"}, {13, "third"}};
  for (unsigned i = 0; i < 3; ++i) {
    const msg_c& ack = *out.acks[i];
    EXPECT_EQ(int_field(ack, CLI_RETURN_FIELD), expected[i].rc) << i;
    EXPECT_EQ(ack.incoming().count(CLI_RETURN_FIELD), 1u) << "the return code once, though it is set twice";
    EXPECT_EQ(text_field(ack, CLI_ORIGINAL_COMMAND_FIELD), expected[i].line);
    EXPECT_EQ(text_field(ack, CLI_COMMAND_LINE_FIELD), expected[i].line);
    EXPECT_EQ(text_field(ack, CLI_FQ_COMMAND_FIELD), std::string("fq ") + expected[i].line);
    EXPECT_EQ(text_field(ack, CLI_ERROR_STRING_FIELD), "abc");
    EXPECT_EQ(int_field(ack, CLI_COMMAND_CRYPT_FIELD), 7);
    EXPECT_EQ(text_field(ack, CLI_FQ_PARENT_FIELD), "<absent>") << "only the fields the command carried";
  }
  // The reply fields come first, the repeated fields after them.
  EXPECT_STREQ(out.acks[0]->incoming().data()[0]->label(), CLI_RETURN_FIELD);
}

TEST_F(Batch, WithoutSenderEveryCommandRunsAndNothingIsSent) {
  msg_c a, b;
  component_process::command(a, "t_hooked");
  component_process::command(b, "t_hooked");
  std::vector<char> batch = server_side::batch({&a, &b}, 0);
  ASSERT_EQ(server_.send_raw(peer_.sap(), QUIX_OPC_BATCH, batch.data(), (int)batch.size()), 0);
  EXPECT_EQ(counts(), "callback=2 pre=2 post=2");
}

TEST_F(Batch, OversizedCommandMessageStopsTheBatchAndWhatRanBeforeIsAcknowledged) {
  msg_c first, after;
  print_command(first, 21, "before");
  component_process::command(after, "t_hooked");
  // An embedded message of 32769 bytes: its form is read only as far as its length.
  std::vector<char> big = server_side::form_of(first);
  big.resize(32769, '\0');
  std::vector<char> batch =
      server_side::batch_of_forms({server_side::form_of(first), big, server_side::form_of(after)}, server_.sap());
  server_side::outcome out;
  ASSERT_TRUE(send_batch(batch, out));
  ASSERT_EQ(out.acks.size(), 1u);
  EXPECT_EQ(int_field(*out.acks[0], CLI_RETURN_FIELD), 21);
  EXPECT_EQ(counts(), "callback=0 pre=0 post=0") << "the command after it never ran";
}

TEST_F(Batch, UndecodableCommandRunsWithWhatWasReadAndIsAcknowledgedLikeAnyOther) {
  msg_c good;
  print_command(good, 31, "good");
  const std::vector<char> garbage = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'r', 'm'};
  server_side::outcome out;
  ASSERT_TRUE(send_batch(server_side::batch_of_forms({garbage, server_side::form_of(good)}, server_.sap()), out));
  ASSERT_EQ(out.acks.size(), 2u);
  EXPECT_EQ(int_field(*out.acks[0], CLI_RETURN_FIELD), -7) << "no command name";
  EXPECT_EQ(int_field(*out.acks[1], CLI_RETURN_FIELD), 31);
}

TEST_F(Batch, AcknowledgementToTheComponentsOwnQueueDoesNotHoldItsThread) {
  msg_c a;
  print_command(a, 0, "self");
  const std::vector<char> batch = server_side::batch({&a}, peer_.sap());
  ASSERT_EQ(server_.send_raw(peer_.sap(), QUIX_OPC_BATCH, batch.data(), (int)batch.size()), 0);
  // The CLI thread goes on at once: it does not wait for a drop that only it could make.
  EXPECT_NE(counts(), "<no reply>");
}

TEST_F(Batch, UnreadableBatchWhoseFrontNamesItsSenderIsStillAcknowledged) {
  msg_c a;
  component_process::command(a, "t_hooked");
  std::vector<char> batch = server_side::batch({&a}, server_.sap(), true);
  batch.insert(batch.end(), {'\1', '\2', '\3'});  // a cut record after the good ones
  server_side::outcome out;
  ASSERT_TRUE(send_batch(batch, out));
  EXPECT_TRUE(out.acked);
  EXPECT_TRUE(out.acks.empty()) << "nothing of an unreadable batch runs";
  EXPECT_EQ(counts(), "callback=0 pre=0 post=0");
}

}  // namespace
