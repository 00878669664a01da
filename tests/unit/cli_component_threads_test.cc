// test-label: threads
// The threads that run commands beside the CLI thread's own loop, in component processes
// (tests/helpers/component_peer): transient threads, the server's serial thread with its lock and the
// supervisor state, the not-ready list, and the end of the CLI thread through cli_exit_thread or at process exit.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "cli_common/cli_component.h"
#include "cli_common/cli_malloc.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/internal/cli_serial_thread.h"
#include "tests/unit/support/component_process.h"
#include "tests/unit/support/process.h"
#include "tests/unit/support/server_side.h"

namespace {

using cli_test::component_process;
using cli_test::int_field;
using cli_test::server_side;
using cli_test::text_field;

class ComponentThreads : public ::testing::Test {
 protected:
  ComponentThreads() : server_(run_.server()) {}
  void SetUp() override { ASSERT_TRUE(server_.ok() && server_.listening()); }
  // Sends `name` with the integer argument `label` = `value` to the peer, asking for the reply.
  void send(component_process& peer, const char* name, const char* label, int value) {
    msg_c msg;
    component_process::command(msg, name);
    msg.set(label, value);
    msg.set(CLI_SENDER_SAP_FIELD, server_.sap());
    ASSERT_EQ(server_.send(peer.sap(), QUIX_OPC_CLI_COMMAND, msg), 0);
  }

  // The next reply at the server side; null when none came in time.
  std::shared_ptr<msg_c> next_reply(int timeout_ms = 10000) {
    server_side::outcome out;
    return server_.collect(out, server_side::pager(), QUIX_OPC_CLI_COMMAND, timeout_ms) ? out.reply : nullptr;
  }

  std::string run_text(component_process& peer, msg_c& msg) {
    server_side::outcome out;
    if (!peer.run(msg, out)) return "<no reply>";
    return text_field(*out.reply, CLI_ERROR_STRING_FIELD);
  }

  cli_test::private_run run_;
  server_side& server_;
};

TEST_F(ComponentThreads, TransientCommandRunsOnAThreadOfItsOwnAndOnTheCliThreadWhenNoneCanBeMade) {
  struct {
    std::vector<std::string> flags;
    int transient;
    std::string expected;
  } cases[] = {
      {{}, 0, "name=bgp-cli-thread cli=1"},
      {{}, 1, "name=bgp-cli-trans-t cli=0"},
      {{"--thread-limit"}, 1, "name=bgp-cli-thread cli=1"},
  };
  for (const auto& c : cases) {
    component_process peer(server_);
    ASSERT_TRUE(peer.start("bgp", c.flags));
    msg_c msg;
    component_process::command(msg, "t_thread");
    if (c.transient) msg.set(CLI_IS_TRANSIENT_FIELD, 1);
    EXPECT_EQ(run_text(peer, msg), c.expected) << c.transient << " " << c.flags.size();
    EXPECT_EQ(peer.quit(), 0);
  }
}

TEST_F(ComponentThreads, ATransientCommandStillRunningWhenTheProcessExitsRepliesBeforeItEnds) {
  component_process peer(server_);
  ASSERT_TRUE(peer.start("bgp", {"--no-exit"}));
  msg_c slow;
  component_process::command(slow, "t_sleep");
  slow.set("<ms>", 500);
  slow.set(CLI_IS_TRANSIENT_FIELD, 1);
  slow.set(CLI_SENDER_SAP_FIELD, server_.sap());
  ASSERT_EQ(server_.send(peer.sap(), QUIX_OPC_CLI_COMMAND, slow), 0);
  // main returns at once: the component object goes while the transient thread still sleeps in its callback.
  msg_c quit;
  component_process::command(quit, "t_quit");
  server_side::outcome out;
  ASSERT_TRUE(peer.run(quit, out));
  std::shared_ptr<msg_c> reply = next_reply();
  ASSERT_NE(reply, nullptr) << "the command was cut off by the end of the process";
  EXPECT_EQ(text_field(*reply, CLI_ERROR_STRING_FIELD), "slept");
  EXPECT_EQ(peer.wait(), 0);
}

TEST_F(ComponentThreads, AnXmlCommandOnATransientThreadAndTheCliThreadsNextMessagesLeaveEachOtherAlone) {
  component_process peer(server_);
  ASSERT_TRUE(peer.start("bgp"));
  // The transient command holds its XML document open while the CLI thread takes the next messages.
  msg_c xml;
  component_process::command(xml, "t_sleep");
  xml.set("<ms>", 300);
  xml.set(CLI_IS_TRANSIENT_FIELD, 1);
  xml.set(CLI_OUTPUT_FORMAT_FIELD, 2);
  xml.set(CLI_SENDER_SAP_FIELD, server_.sap());
  ASSERT_EQ(server_.send(peer.sap(), QUIX_OPC_CLI_COMMAND, xml), 0);
  cli_test::sleep_ms(100);
  for (int i = 0; i < 3; ++i) send(peer, "t_counts", "<unused>", 0);
  int replies = 0;
  while (replies < 4 && next_reply() != nullptr) ++replies;
  EXPECT_EQ(replies, 4);
  EXPECT_EQ(peer.quit(), 0) << "the component ran clean (a sanitizer stops it otherwise)";
}

TEST(SerialThread, AThreadThatCannotHaveItsContextIsNoSerialThreadAndTakesNoCommands) {
  // Every allocation of the library fails: the thread gets no command context (or no queue) and ends.
  cli_alloc_fault_arm(1, true);
  const bool started = cli_serial_thread_start();
  cli_alloc_fault_disarm();
  EXPECT_FALSE(started);
  EXPECT_FALSE(cli_serial_thread_exists());
  msg_c* msg = new (CLI_MALLOC_HEAP, CLI_MTRACK_MSG) msg_c;
  ASSERT_NE(msg, nullptr);
  EXPECT_FALSE(cli_serial_thread_append(msg)) << "the CLI thread keeps the command and runs it itself";
  delete msg;
}

TEST_F(ComponentThreads, ServerRunsSerializedCommandsOneAtATimeOnTheSerialThreadUnderTheLoadMutex) {
  component_process peer(server_);
  ASSERT_TRUE(peer.start("clis"));
  // The sequence numbers are the return codes: they start above 2, the code that ends a CLI thread.
  const int kFirst = 10, kLast = 15;
  for (int seq = kFirst; seq <= kLast; ++seq) {
    send(peer, seq % 2 != 0 ? CLI_DB_ADD_COMMAND : CLI_DB_DEL_COMMAND_LINE, "<seq>", seq);
  }
  for (int seq = kFirst; seq <= kLast; ++seq) {
    std::shared_ptr<msg_c> reply = next_reply();
    ASSERT_NE(reply, nullptr) << seq;
    EXPECT_EQ(int_field(*reply, CLI_RETURN_FIELD), seq) << "in the order they came";
    EXPECT_EQ(text_field(*reply, CLI_ERROR_STRING_FIELD), "serial=1 locked=1 overlap=0") << seq;
  }
  // Other commands of the server run on its CLI thread.
  msg_c msg;
  component_process::command(msg, "t_thread");
  EXPECT_EQ(run_text(peer, msg), "name=clis-cli-thread cli=1");
  EXPECT_EQ(peer.quit(), 0);
}

TEST_F(ComponentThreads, SerializedCommandsWaitWhileTheSupervisorIsNotActiveAndThenRunInOrder) {
  component_process peer(server_);
  ASSERT_TRUE(peer.start("clis"));
  msg_c standby;
  component_process::command(standby, "t_supstate");
  standby.set("<state>", 2);
  EXPECT_EQ(run_text(peer, standby), "");
  for (int seq = 10; seq < 20; ++seq) send(peer, CLI_DB_ADD_COMMAND, "<seq>", seq);
  EXPECT_EQ(next_reply(300), nullptr) << "nothing runs while standby";

  msg_c active;
  component_process::command(active, "t_supstate");
  active.set("<state>", 1);
  EXPECT_EQ(run_text(peer, active), "");
  send(peer, CLI_DB_ADD_COMMAND, "<seq>", 20);  // the next wake-up
  for (int seq = 10; seq <= 20; ++seq) {
    std::shared_ptr<msg_c> reply = next_reply();
    ASSERT_NE(reply, nullptr) << seq;
    EXPECT_EQ(int_field(*reply, CLI_RETURN_FIELD), seq);
  }
  EXPECT_EQ(peer.quit(), 0);
}

TEST_F(ComponentThreads, ACommandWithAProxyMarkerWaitsUntilTheComponentIsReady) {
  component_process peer(server_);
  ASSERT_TRUE(peer.start("bgp"));
  send(peer, "t_counts", "<unused>", 0);  // no marker: runs at once
  std::shared_ptr<msg_c> first = next_reply();
  ASSERT_NE(first, nullptr);
  msg_c waiting;
  component_process::command(waiting, "t_counts");
  waiting.set(CLI_PROXY_MARKER_FIELD, "proxy");
  waiting.set(CLI_SENDER_SAP_FIELD, server_.sap());
  ASSERT_EQ(server_.send(peer.sap(), QUIX_OPC_CLI_COMMAND, waiting), 0);
  EXPECT_EQ(next_reply(300), nullptr) << "held until ready, which nobody makes it here";
  send(peer, "t_counts", "<unused>", 0);
  EXPECT_NE(next_reply(), nullptr) << "the loop goes on meanwhile";
  EXPECT_EQ(peer.quit(), 0);
}

TEST_F(ComponentThreads, ExitThreadReturnsOnceTheCliThreadAnsweredAndEnded) {
  component_process peer(server_);
  ASSERT_TRUE(peer.start("bgp"));
  EXPECT_EQ(peer.quit(), 0);
  // main reported after cli_exit_thread returned: the thread was joined and no longer takes commands.
  msg_c report;
  bool found = false;
  while (!found && server_.next_request(report, nullptr, 5000)) {
    found = text_field(report, CLI_COMMAND_FIELD) == "t_exited";
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(int_field(report, "<joined>"), 1);
  EXPECT_EQ(int_field(report, "<unbound>"), 1);
}

TEST_F(ComponentThreads, AtProcessExitTheCliThreadIsEndedAndTheTagDataWithdrawn) {
  for (const char* name : {"bgp", "clis"}) {
    component_process peer(server_);
    ASSERT_TRUE(peer.start(name, {"--no-exit"}));
    const pid_t pid = peer.pid();
    EXPECT_EQ(peer.quit(), 0) << name;
    msg_c request;
    bool withdrawn = false;
    while (!withdrawn && server_.next_request(request, nullptr, 5000)) {
      withdrawn = text_field(request, CLI_COMMAND_FIELD) == CLI_DEL_COMP_TAG_DATA_COMMAND;
    }
    EXPECT_TRUE(withdrawn) << name;
    EXPECT_EQ(text_field(request, CLI_COMPONENT_FIELD), name);
    unsigned epid = 0;
    EXPECT_TRUE(request.get(CLI_EPID_FIELD, &epid));
    EXPECT_EQ(epid, (unsigned)pid);
  }
}

}  // namespace
