// test-label: threads
// Initialisation and registration in this process: cli_init with its prefix rules (no CLI thread for "clic",
// no shared database for "clis" and "clic"), the tag data it announces, the shared database it opens, one
// initialisation only, the CLI thread it ends; debug switches and hooks. The test stands in for the CLI server.
// Every test case runs in a process of its own (as CTest runs them), since a process initialises once.
#include "cli_common/cli_init.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli_common/cli_command_context.h"
#include "cli_common/cli_malloc.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_output.h"
#include "cli_common/cli_trace.h"
#include "platform/sdb/sdb.h"
#include "platform/sysmgr/syserr.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/component_process.h"
#include "tests/unit/support/server_side.h"

namespace {

using cli_test::int_field;
using cli_test::server_side;
using cli_test::text_field;

class Init : public ::testing::Test {
 protected:
  // The reference is bound to a server that lives inside run_, so run_ has to be declared, and
  // thus constructed, before server_.
  Init() : server_(run_.server()) {}
  // The server must be listening before a test calls cli_init, because the tag data is announced
  // during initialisation. Traces and log are emptied so that only output of the test itself is
  // found.
  void SetUp() override {
    ASSERT_TRUE(server_.ok() && server_.listening());
    cli_test::clear_traces();
    cli_test::clear_log();
  }

  // The next request of `command` at the server SAP within `timeout_ms`; false when none came.
  bool next(const char* command, msg_c& msg, int timeout_ms = 5000) {
    // Requests with another command are consumed and dropped. The timeout applies to each wait
    // anew, so a stream of other requests can make the whole call last longer than timeout_ms.
    while (server_.next_request(msg, nullptr, timeout_ms)) {
      if (text_field(msg, CLI_COMMAND_FIELD) == command) return true;
    }
    return false;
  }

  cli_test::private_run run_;
  server_side& server_;
};

// Gives a text and a return code that are easy to recognise; both come back to the server in one
// reply, as separate fields.
int answer_42(_cli_data_t* cdata, void*) {
  cli_cmd_printf(cdata, "from the test process");
  return 42;
}

// Both entry points refuse a null name with -6 before any thread is started.
TEST_F(Init, NullNameIsRefused) {
  EXPECT_EQ(cli_init(nullptr, "t", nullptr), -6);
  EXPECT_EQ(cli_init_with_opts(nullptr, "t", nullptr, 1), -6);
  EXPECT_TRUE(cli_test::traced("api: Invalid name in cli_init (null)"));
  EXPECT_FALSE(cli_component_g.thread_started());
}

TEST_F(Init, ComponentStartsOnceAnnouncesItsTagDataServesCommandsAndEnds) {
  // Commands can be registered before initialisation, and the CLI thread started later serves
  // them.
  ASSERT_EQ(cli_register_cmd("t_answer", answer_42, nullptr), 0);
  // A build without SQLite has no shared database to open: the component serves all the same.
  const int kOpened = CLI_HAVE_SQLITE ? 0 : -500;
  // The name, the tag "7", the tag data 9 and the options 5 are each looked for again in the
  // announcement below.
  EXPECT_EQ(cli_init_with_opts("bgp", "7", (void*)9, 5), kOpened);
  EXPECT_EQ(g_rcode, CLI_HAVE_SQLITE ? 0 : SDB_ERR_NOT_OPEN);
  EXPECT_EQ(cli_component_g.sdb_open(), CLI_HAVE_SQLITE ? 1u : 0u);
  EXPECT_EQ(sdb_is_open(cli_component_g.config_uri()), CLI_HAVE_SQLITE ? 1 : 0);
  msg_c tag;
  ASSERT_TRUE(next(CLI_ADD_COMP_TAG_DATA_COMMAND, tag));
  EXPECT_EQ(text_field(tag, CLI_COMPONENT_FIELD), "bgp");
  EXPECT_EQ(text_field(tag, CLI_TAG_FIELD), "7");
  EXPECT_EQ(int_field(tag, CLI_TAG_DATA_FIELD), 9);
  // The announcement tells the server where to send commands; the command further down goes to
  // this same SAP.
  EXPECT_EQ(int_field(tag, CLI_COMPONENT_SAP_FIELD), cli_component_g.command_sap());
  EXPECT_EQ(int_field(tag, CLI_REASON_FIELD), 2);
  unsigned pid = 0, options = 0;
  EXPECT_TRUE(tag.get(CLI_EPID_FIELD, &pid));
  EXPECT_EQ(pid, (unsigned)getpid());
  EXPECT_TRUE(tag.get(CLI_CTAGS_OPTIONS_FIELD, &options));
  EXPECT_EQ(options, 5u);

  unsigned long thread = 0;
  cli_get_thread(&thread);
  EXPECT_NE(thread, 0ul);
  // The second call reports success although the name differs. The checks that follow show that
  // the thread and the name are still those of the first call.
  EXPECT_EQ(cli_init("ospf", "", nullptr), 0) << "a second initialisation changes nothing";
  unsigned long again = 0;
  cli_get_thread(&again);
  EXPECT_EQ(again, thread) << "one CLI thread";
  EXPECT_STREQ(cli_component_g.name(), "bgp");
  // Proving that nothing comes means waiting the time out, so it is kept to 200 ms.
  EXPECT_FALSE(next(CLI_ADD_COMP_TAG_DATA_COMMAND, tag, 200));

  msg_c msg;
  cli_test::component_process::command(msg, "t_answer");
  server_side::outcome out;
  ASSERT_TRUE(server_.run(cli_component_g.command_sap(), msg, out));
  // The callback's return value and its printed text travel separately: 42 in the return field,
  // the text in the error string field, even though nothing failed.
  EXPECT_EQ(int_field(*out.reply, CLI_RETURN_FIELD), 42);
  EXPECT_EQ(text_field(*out.reply, CLI_ERROR_STRING_FIELD), "from the test process");

  cli_exit_thread();
  EXPECT_FALSE(cli_component_g.thread_started()) << "joined";
  EXPECT_EQ(cli_component_g.exiting(), 1u);
  cli_exit_thread();  // nothing left to join: returns at once
}

TEST_F(Init, EveryReceiptIsRecordedAndGoesToTheSystemLogOnlyWhenEveryFlowTraceIsAsked) {
  ASSERT_EQ(cli_register_cmd("t_answer", answer_42, nullptr), 0);
  // The result is not checked here, since it depends on whether SQLite is built in; the thread is
  // what this test needs.
  cli_init("bgp", nullptr, nullptr);
  ASSERT_TRUE(cli_component_g.thread_started());
  const std::string receipt = "comp-quix-rx opc - from sap " + std::to_string(server_.sap()) + " cmd t_answer";
  // The flow switch makes no difference in any row: the receipt reaches the system log exactly
  // when the first switch is 1.
  const struct {
    uint32_t all, flow;
    bool logged;
  } cases[] = {{0, 0, false}, {0, 1, false}, {1, 0, true}, {1, 1, true}};
  for (const auto& c : cases) {
    clis_debug_all_g = c.all;
    cli_debug_flow_g = c.flow;
    // Cleared for each row, so that the counts below belong to one single command.
    cli_test::clear_traces();
    cli_test::clear_log();
    msg_c msg;
    cli_test::component_process::command(msg, "t_answer");
    server_side::outcome out;
    ASSERT_TRUE(server_.run(cli_component_g.command_sap(), msg, out));
    clis_debug_all_g = cli_debug_flow_g = 0;
    int records = 0;
    // The receipt must directly follow the "]: " that ends the record's prefix, and the level must
    // be the one for receiving. Exactly one record is expected with all four settings.
    for (const cli_test::flow_record& r : cli_test::flow_traces()) {
      if (r.level == CLI_FLOW_LEVEL_RX && r.text.find("]: " + receipt) != std::string::npos) ++records;
    }
    EXPECT_EQ(records, 1) << c.all << c.flow;
    int lines = 0;
    for (const std::string& line : cli_test::log_texts()) lines += line.find(receipt) != std::string::npos;
    EXPECT_EQ(lines, c.logged ? 1 : 0) << c.all << c.flow;
  }
  cli_exit_thread();
}

// The first allocation fails, so the thread leaves its loop without serving. It still counts as
// started, since that state ends only when the thread is joined.
TEST_F(Init, CliThreadThatCannotHaveItsContextEndsAndIsStillJoined) {
  cli_alloc_fault_arm(1, true);
  cli_init("bgp", nullptr, nullptr);
  // Polls for up to 500 x 10 ms = 5 s. The fault stays armed until the thread has left, because
  // the failing allocation happens on that thread and not during this call.
  for (int i = 0; i < 500 && !cli_component_g.loop_left(); ++i) usleep(10000);
  cli_alloc_fault_disarm();
  ASSERT_TRUE(cli_component_g.thread_started());
  EXPECT_TRUE(cli_component_g.loop_left()) << "the thread serves nothing without a command context";
  msg_c msg;
  cli_test::component_process::command(msg, "t_anything");
  // The send itself fails, so a caller does not have to wait for a reply that would never come.
  EXPECT_NE(server_.send(cli_component_g.command_sap(), QUIX_OPC_CLI_COMMAND, msg), 0) << "senders are told at once";
  cli_exit_thread();
  EXPECT_FALSE(cli_component_g.thread_started()) << "joined";
}

// The exiting flag alone must not end the loop; it takes effect only with a message. Otherwise a
// batch handled inside the receive would make the thread leave before the request of
// cli_exit_thread arrives.
TEST_F(Init, AReceiveThatGivesNoMessageNeverEndsTheLoopNotEvenWhileExiting) {
  ASSERT_EQ(cli_register_cmd("t_answer", answer_42, nullptr), 0);
  cli_init("bgp", nullptr, nullptr);
  ASSERT_TRUE(cli_component_g.thread_started());
  // cli_exit_thread has set the flag; its request has not come yet. A batch runs inside the receive, which
  // then gives the loop no message.
  cli_component_g.set_exiting(1);
  msg_c command;
  cli_test::component_process::command(command, "t_answer");
  const std::vector<char> batch = server_side::batch({&command}, server_.sap());
  ASSERT_EQ(server_.send_raw(cli_component_g.command_sap(), QUIX_OPC_BATCH, batch.data(), (int)batch.size()), 0);
  server_side::outcome out;
  // The acknowledgement proves that the batch has been run while the flag was set.
  ASSERT_TRUE(server_.collect(out, server_side::pager(), QUIX_OPC_BATCH_ACK, 5000));
  // Gives the thread time to return from the receive and pass the point where it could wrongly
  // leave; checking at once might be too early to see it.
  usleep(100000);
  EXPECT_FALSE(cli_component_g.loop_left()) << "the loop waits for its next message";
  // The next message finds the flag: the thread answers it as exiting and leaves.
  ASSERT_EQ(server_.send(cli_component_g.command_sap(), QUIX_OPC_CLI_COMMAND, command), 0);
  for (int i = 0; i < 500 && !cli_component_g.loop_left(); ++i) usleep(10000);
  EXPECT_TRUE(cli_component_g.loop_left());
  // The loop has already been left, so this only has to join the thread.
  cli_exit_thread();
  EXPECT_FALSE(cli_component_g.thread_started()) << "joined";
}

// "clicx" is not the exact name "clic", so the rule goes by the first letters. The result is 0
// with or without SQLite, because no database is tried.
TEST_F(Init, ShellPrefixGetsNoThreadNoTagDataAndNoSharedDatabase) {
  ASSERT_EQ(cli_init("clicx", nullptr, nullptr), 0);
  EXPECT_FALSE(cli_component_g.thread_started());
  msg_c tag;
  // Waits only 300 ms, as no announcement is expected.
  EXPECT_FALSE(next(CLI_ADD_COMP_TAG_DATA_COMMAND, tag, 300));
  EXPECT_EQ(cli_component_g.sdb_open(), 0u);
  cli_exit_thread();  // nothing to join
  EXPECT_EQ(cli_component_g.exiting(), 1u);
}

// The prefix "clis" drops only the shared database; unlike "clic" it keeps the thread and the
// announcement.
TEST_F(Init, ServerPrefixGetsThreadAndTagDataButNoSharedDatabase) {
  ASSERT_EQ(cli_init("clisx", nullptr, nullptr), 0);
  EXPECT_TRUE(cli_component_g.thread_started());
  msg_c tag;
  EXPECT_TRUE(next(CLI_ADD_COMP_TAG_DATA_COMMAND, tag));
  EXPECT_EQ(text_field(tag, CLI_TAG_FIELD), "") << "a null tag is sent empty";
  EXPECT_EQ(cli_component_g.sdb_open(), 0u);
  EXPECT_EQ(sdb_is_open(cli_component_g.config_uri()), 0);
  // The exact-name rules of the component see an ordinary component: every built-in it has, no serial thread.
  EXPECT_NE(cli_component_g.find_command(CLI_EXIT_CLI_COMMAND), nullptr);
  cli_exit_thread();
  EXPECT_FALSE(cli_component_g.thread_started());
}

TEST_F(Init, SharedDatabaseThatCannotOpenIsLoggedAndTheComponentStaysInitialised) {
  // A state directory that is a file cannot hold stores.
  const std::string file = run_.state_dir() + "/not-a-directory";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  // Has to be set before cli_init, which opens the database. It stays set afterwards, which is
  // harmless as each test has its own process.
  setenv("CLI_STATE_DIR", file.c_str(), 1);
  EXPECT_EQ(cli_init("bgp", nullptr, nullptr), -500);
  // The same -500 is returned in both builds, and g_rcode tells the reasons apart: with SQLite the
  // state directory is at fault, without it there is nothing to open.
  const int expected = CLI_HAVE_SQLITE ? SDB_ERR_STATE_DIR : SDB_ERR_NOT_OPEN;
  EXPECT_EQ(g_rcode, expected);
  EXPECT_EQ(cli_component_g.sdb_open(), 0u);
  EXPECT_TRUE(cli_test::logged_starting(std::string("Couldn't open SDB ") + std::to_string(expected) + "(" +
                                        syserr2str(expected) + ")"));
  // The result 0 shows that the first call counted as the initialisation although its database
  // failed.
  EXPECT_EQ(cli_init("bgp", nullptr, nullptr), 0) << "no second try";
  cli_exit_thread();
}

TEST_F(Init, DebugSwitchFollowsTheDebugKeywordAndItsNegation) {
  int flag = -1;
  // A null flag is refused and the command is not registered, so no handler is left that would
  // write through a null pointer.
  EXPECT_EQ(cli_register_debug_boolean("t_dbg_null", nullptr), -6);
  EXPECT_EQ(cli_component_g.find_command("t_dbg_null"), nullptr);
  ASSERT_EQ(cli_register_debug_boolean("t_dbg", &flag), 0);
  const uint32_t one = 1;
  const struct {
    std::vector<std::string> keywords;
    int flag;
  } cases[] = {
      {{"debug"}, 1}, {{"no", "debug"}, 0}, {{"x", "debug", "foo", "no"}, 0}, {{"foo"}, 0}, {{"no", "x", "debug"}, 1},
  };
  for (const auto& c : cases) {
    tlv_ptrs_c args;
    // Each keyword carries the same value 1, so only the names and their order decide.
    for (const std::string& k : c.keywords) args.add(TLV_TYPE_KEYWORD, k.c_str(), &one, 4);
    // Reset to a value the handler never gives in these rows, so an expected 0 must have been
    // written and not left over.
    flag = -1;
    EXPECT_EQ(cli_component_g.call_command("t_dbg", args), 0);
    EXPECT_EQ(flag, c.flag) << c.keywords.size();
  }
}

// The result is the number 1 when the command was found and 0 when it was not. A request for an
// unknown command is not kept for later, so the hook has to be registered after the command.
TEST_F(Init, HookFlagIsSetOnlyForACommandAlreadyRegistered) {
  EXPECT_EQ(cli_register_cmd_hook("t_later"), 0);
  ASSERT_EQ(cli_register_cmd("t_later", answer_42, nullptr), 0);
  EXPECT_EQ(cli_component_g.find_command("t_later")->hook_enabled(), 0u) << "not remembered";
  EXPECT_EQ(cli_register_cmd_hook("t_later"), 1);
  EXPECT_EQ(cli_component_g.find_command("t_later")->hook_enabled(), 1u);
  EXPECT_EQ(cli_register_pre_hook(answer_42, nullptr), 1);
  EXPECT_EQ(cli_register_post_hook(answer_42, nullptr), 1);
  EXPECT_EQ(cli_component_g.pre_hook().callback(), answer_42);
}

// Without a thread there is nothing to join, so the call returns at once, but the exiting flag is
// set all the same.
TEST_F(Init, ExitBeforeInitialisationOnlySetsTheExitingFlag) {
  cli_exit_thread();
  EXPECT_EQ(cli_component_g.exiting(), 1u);
  EXPECT_FALSE(cli_component_g.thread_started());
  cli_set_debug(5);
  EXPECT_EQ(cli_debug_g, 5u);
  cli_set_debug(0);
}

}  // namespace
