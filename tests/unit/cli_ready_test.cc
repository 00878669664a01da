// The readiness handshake: across processes, commands that must wait for the component (those carrying the
// proxy marker) are held back until cli_ready, then run in arrival order after every message posted before the
// marker, and the server hears that the component is ready; in this process, the special names and the marker
// message itself. The test stands in for the CLI server at SAP 297 of a namespace of its own.
#include "cli_common/cli_ready.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "cli_common/cli_component.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_result.h"
#include "tests/unit/support/component_process.h"
#include "tests/unit/support/server_side.h"

namespace {

using cli_test::component_process;
using cli_test::int_field;
using cli_test::server_side;
using cli_test::text_field;

// The labels of a message's items, in order.
std::vector<std::string> labels_of(const msg_c& msg) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < msg.incoming().count(); ++i) out.push_back(msg.incoming().data()[i]->label());
  return out;
}

// Sends "t_log" with `id` to the component; with `held`, as a command that waits until the component is ready.
void send_log(server_side& server, const component_process& component, const char* id, bool held) {
  msg_c msg;
  component_process::command(msg, "t_log");
  msg.set("<id>", id);
  if (held) msg.set(CLI_PROXY_MARKER_FIELD, "clis");
  msg.set(CLI_SENDER_SAP_FIELD, server.sap());
  ASSERT_EQ(server.send(component.sap(), QUIX_OPC_CLI_COMMAND, msg), 0);
}

// The output of the next reply that reaches the server side.
std::string next_reply(server_side& server) {
  server_side::outcome out;
  if (!server.collect(out, server_side::pager(), QUIX_OPC_CLI_COMMAND, 5000)) return "<no reply>";
  return text_field(*out.reply, CLI_ERROR_STRING_FIELD);
}

TEST(ReadinessHandshake, HeldCommandsRunInArrivalOrderAfterWhatStartUpPostedAndTheServerHearsOfIt) {
  cli_test::private_run run;
  server_side* server = &run.server();
  ASSERT_TRUE(server->listening());
  component_process component(*server, "client_peer");
  ASSERT_TRUE(component.start("ospfd", {"7"}));

  // Before the component is ready: the marked commands wait, an ordinary one runs at once.
  send_log(*server, component, "p1", true);
  send_log(*server, component, "p2", true);
  send_log(*server, component, "p3", true);
  send_log(*server, component, "n1", false);
  EXPECT_EQ(next_reply(*server), "n1");

  // Start-up ends: the component posts a request to itself, then declares itself ready.
  msg_c go;
  component_process::command(go, "t_go");
  server_side::outcome out;
  ASSERT_TRUE(component.run(go, out));
  EXPECT_EQ(next_reply(*server), "p1");
  EXPECT_EQ(next_reply(*server), "p2");
  EXPECT_EQ(next_reply(*server), "p3");

  msg_c notice;
  ASSERT_TRUE(server->next_request(notice, nullptr, 5000));
  EXPECT_EQ(labels_of(notice), (std::vector<std::string>{CLI_COMPONENT_FIELD, CLI_TAG_FIELD, CLI_COMMAND_FIELD,
                                                         CLI_REASON_FIELD}));
  EXPECT_EQ(text_field(notice, CLI_COMMAND_FIELD), CLI_COMPONENT_READY_CMD);
  EXPECT_EQ(text_field(notice, CLI_COMPONENT_FIELD), "ospfd");
  EXPECT_EQ(text_field(notice, CLI_TAG_FIELD), "7");

  // Once ready, a marked command runs at once.
  send_log(*server, component, "p4", true);
  EXPECT_EQ(next_reply(*server), "p4");

  msg_c order;
  component_process::command(order, "t_order");
  server_side::outcome result;
  ASSERT_TRUE(component.run(order, result));
  EXPECT_EQ(text_field(*result.reply, CLI_ERROR_STRING_FIELD), "n1 posted p1 p2 p3 p4");
  EXPECT_EQ(component.quit(), 0);
}

// ---- in this process ----

class ReadinessHere : public ::testing::Test {
 protected:
  void SetUp() override {
    run_.reset(new cli_test::private_run);
    server_ = &run_->server();
    ASSERT_TRUE(server_->listening());
    cli_component_g.set_ready(0);
  }
  std::unique_ptr<cli_test::private_run> run_;
  server_side* server_ = nullptr;
};

TEST_F(ReadinessHere, TheServerBecomesReadyAtOnceAndTellsItself) {
  cli_component_g.set_name("clis", "", nullptr);
  cli_ready();
  EXPECT_EQ(cli_component_g.ready(), 1u);
  msg_c notice;
  ASSERT_TRUE(server_->next_request(notice, nullptr, 2000));
  EXPECT_EQ(text_field(notice, CLI_COMMAND_FIELD), CLI_COMPONENT_READY_CMD);
  EXPECT_EQ(text_field(notice, CLI_COMPONENT_FIELD), "clis");
}

TEST_F(ReadinessHere, TheShellBecomesReadyWithoutTellingTheServer) {
  cli_component_g.set_name("clic-vty", "", nullptr);
  EXPECT_EQ(cli_ready_component_cb(nullptr, nullptr), CLI_OK);
  EXPECT_EQ(cli_component_g.ready(), 1u);
  msg_c notice;
  EXPECT_FALSE(server_->next_request(notice, nullptr, 200));
}

TEST_F(ReadinessHere, TheMarkerGoesToTheOwnQueueAndNeedsAName) {
  component_c& c = cli_component_g;
  c.set_name("", "", nullptr);
  c.command_queue().set_source_sap(QUIX_SAP_ANY);
  ASSERT_TRUE(c.init());
  EXPECT_EQ(cli_marker_callback(CLI_READY_COMPONENT_CB_CMD), CLI_ERR_FIELD);

  c.set_name("isis", "", nullptr);
  cli_ready();
  msg_c marker;
  marker.set_timeout(2);
  ASSERT_EQ(c.command_queue().receive(&marker, 0, nullptr), 0);
  EXPECT_EQ(labels_of(marker), (std::vector<std::string>{CLI_COMMAND_FIELD, CLI_COMPONENT_FIELD, CLI_TAG_FIELD,
                                                         CLI_EPID_FIELD}));
  EXPECT_EQ(text_field(marker, CLI_COMMAND_FIELD), CLI_READY_COMPONENT_CB_CMD);
  EXPECT_EQ(text_field(marker, CLI_COMPONENT_FIELD), "isis");
  EXPECT_EQ(text_field(marker, CLI_TAG_FIELD), "");
  unsigned pid = 0;
  EXPECT_TRUE(marker.get(CLI_EPID_FIELD, &pid));
  EXPECT_EQ(pid, (unsigned)getpid());
  // Only one marker was posted, and the component waits for it to run: not ready yet.
  msg_c none;
  none.set_timeout(0);
  c.command_queue().set_non_blocking(1);
  EXPECT_NE(c.command_queue().receive(&none, 0, nullptr), 0);
  EXPECT_EQ(c.ready(), 0u);
}

}  // namespace
