// test-label: threads
// The component: its command table and hooks (in this process, on a component object of the test's own), and
// the CLI thread of a real component process (tests/helpers/component_peer) as the CLI server meets it -
// replies with their fields, the dispatch results, streamed output with the paging handshake, the end of the
// CLI thread. Each test has its own transport namespace; the test stands in for the server.
#include "cli_common/cli_component.h"

#include <errno.h>
#include <pthread.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "cli_common/cli_command_context.h"
#include "cli_common/cli_fq.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_trace.h"
#include "cli_common/internal/cli_runtime_wiring.h"
#include "platform/cmd/cmd_output.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/component_process.h"
#include "tests/unit/support/process.h"
#include "tests/unit/support/server_side.h"

namespace {

using cli_test::component_process;
using cli_test::int_field;
using cli_test::server_side;
using cli_test::text_field;

// The pattern component_peer's t_print prints.
std::string pattern(size_t n, size_t from = 0) {
  // Each character depends on its absolute index, not on its place in the result, so `from` lets a
  // caller build a later slice of the same stream: pattern(3, 25) is "zab".
  std::string s;
  for (size_t i = from; i < from + n; ++i) s += (char)('a' + i % 26);
  return s;
}

// Gives each test a transport namespace of its own and starts it with an empty trace history, so a
// cli_test::traced() check cannot be met by a trace an earlier test left behind.
class NamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CLI_QUIX_NAMESPACE", cli_test::unique_name("comp").c_str(), 1);
    cli_test::clear_traces();
  }
  void TearDown() override { unsetenv("CLI_QUIX_NAMESPACE"); }
};

// ---- the command table and hooks, on an object of the test's own ----

int record_call(_cli_data_t* cdata, void* data) {
  // `data` must be a std::vector<std::string>. The entry is the value of "arg", or "-" when the
  // message has none, so the caller can check both the order of the calls and the arguments that
  // reached the callback. The result 11 differs from the 3 and 0 of the pre-hooks, which shows
  // whose result call_command hands back.
  std::vector<std::string>* calls = static_cast<std::vector<std::string>*>(data);
  const char* arg = nullptr;
  cli_context_of(cdata)->msg().get("arg", &arg);
  calls->push_back(arg != nullptr ? arg : "-");
  return 11;
}

// A pre-hook that turns the command down. Any run that stops here shows "pre" without a callback
// entry, and the 3 can be recognised as the overall result.
int refuse(_cli_data_t*, void* data) {
  static_cast<std::vector<std::string>*>(data)->push_back("pre");
  return 3;
}

// Logs the same "pre" as refuse, so the two hooks differ just in the result; 0 lets the callback
// run.
int accept(_cli_data_t*, void* data) {
  static_cast<std::vector<std::string>*>(data)->push_back("pre");
  return 0;
}

int note_post(_cli_data_t*, void* data) {
  static_cast<std::vector<std::string>*>(data)->push_back("post");
  return 0;
}

// Does nothing: the tests that use it need a callback to register, not its effect.
int builtin_stub(_cli_data_t*, void*) { return 0; }

using ComponentTable = NamespaceTest;

// Both registrations share one callback, so the data pointers tell them apart: getting &first back
// proves that the earlier entry wins. The second entry is still stored, which is why the count is
// 2 and a duplicate name is no error.
TEST_F(ComponentTable, FindTakesTheFirstOfTwoRegistrationsAndNothingOnAnEmptyTable) {
  component_c c;
  EXPECT_EQ(c.find_command("a"), nullptr);
  std::vector<std::string> first, second;
  ASSERT_EQ(c.add_command("a", record_call, &first), 0);
  ASSERT_EQ(c.add_command("a", record_call, &second), 0);
  ASSERT_NE(c.find_command("a"), nullptr);
  EXPECT_EQ(c.find_command("a")->data(), &first);
  EXPECT_EQ(c.find_command("A"), nullptr) << "names are case-sensitive";
  EXPECT_EQ(c.find_command(nullptr), nullptr);
  EXPECT_EQ(c.commands().count(), 2u);
}

TEST_F(ComponentTable, LocalCallRunsBetweenTheHooksOnlyWhenTheCommandHasThem) {
  // enable_cmd_hook acts on cli_component_g, whatever object it is called on.
  component_c& c = cli_component_g;
  // Hooks and callbacks append to this one vector, so its contents give the order across all three
  // kinds of call.
  std::vector<std::string> calls;
  c.set_pre_hook(accept, &calls);
  c.set_post_hook(note_post, &calls);
  ASSERT_EQ(c.add_command("t_local_hooked", record_call, &calls), 0);
  ASSERT_EQ(c.add_command("t_local_plain", record_call, &calls), 0);
  component_c other;
  EXPECT_EQ(other.enable_cmd_hook("t_local_hooked"), 1);
  EXPECT_EQ(other.enable_cmd_hook("t_no_such_command"), 0);
  EXPECT_TRUE(cli_test::traced("sta: Couldn't find command t_no_such_command"));

  tlv_ptrs_c args;
  args.add_string("arg", "x");
  EXPECT_EQ(c.call_command("t_local_hooked", args), 11);
  EXPECT_EQ(c.call_command("t_local_plain", args), 11);
  // The hooked command contributes "pre", "x", "post" and the plain one a lone "x". Setting hooks
  // on the component is therefore not enough: a command takes part after enable_cmd_hook has named
  // it.
  EXPECT_EQ(calls, (std::vector<std::string>{"pre", "x", "post", "x"}));

  calls.clear();
  // Replaces the accepting pre-hook; the post-hook set earlier stays. The callback is skipped, so
  // the caller gets 3 in place of 11 and the log has no "x".
  c.set_pre_hook(refuse, &calls);
  EXPECT_EQ(c.call_command("t_local_hooked", args), 3) << "the pre-hook's result";
  EXPECT_EQ(calls, (std::vector<std::string>{"pre", "post"})) << "the post-hook runs whatever the pre-hook said";

  calls.clear();
  EXPECT_EQ(c.call_command("t_never_registered", args), component_c::kCommandNotFound);
  EXPECT_TRUE(calls.empty()) << "no hook for a missing command";

  // A post-hook without a pre-hook never runs.
  c.set_pre_hook(nullptr, nullptr);
  // note_post is still installed here, so the missing "post" comes from the absent pre-hook and
  // not from an absent post-hook.
  EXPECT_EQ(c.call_command("t_local_hooked", args), 11);
  EXPECT_EQ(calls, (std::vector<std::string>{"x"}));
  // The hooks sit on the process-wide component, and their data is this test's local vector, so
  // they are cleared before it goes out of scope.
  c.set_post_hook(nullptr, nullptr);
}

TEST_F(ComponentTable, InitBindsOnceAndRegistersTheBuiltInsOfItsName) {
  // The wiring is shared by the whole process. It is saved here and put back at the end, so later
  // tests find the layers as they were.
  cli_runtime_wiring_s saved = cli_runtime_wiring_g;
  cli_runtime_wiring_g.debug_cli = builtin_stub;
  cli_runtime_wiring_g.drain_memory = builtin_stub;
  cli_runtime_wiring_g.deliver_commands_from_sdb = builtin_stub;
  cli_runtime_wiring_g.ready_component_cb = builtin_stub;
  struct {
    const char* name;
    unsigned builtins;
  } cases[] = {{"clis", 3}, {"clisx", 9}, {"bgp", 9}};
  // "clisx" is there to show that the server is recognised by its whole name: a prefix match would
  // give it the 3 built-ins of "clis" instead of 9.
  for (const auto& c : cases) {
    component_c component;
    component.set_name(c.name, nullptr, nullptr);
    ASSERT_EQ(component.init(), 1) << c.name;
    // Kept to compare after the second init: an unchanged SAP shows there was no new binding, and
    // the unchanged count shows that the built-ins were not registered twice.
    const quix_sap_t sap = component.command_sap();
    ASSERT_EQ(component.init(), 1) << "a second init binds nothing";
    EXPECT_EQ(component.command_sap(), sap);
    EXPECT_EQ(component.commands().count(), c.builtins) << c.name;
    EXPECT_NE(component.find_command(CLI_EXIT_CLI_COMMAND), nullptr);
    EXPECT_EQ(component.find_command(CLI_SEND_MY_COMMAND) != nullptr, c.builtins == 9) << c.name;
  }
  // A layer that is not wired in has no built-in.
  cli_runtime_wiring_g = cli_runtime_wiring_s{};
  component_c bare;
  bare.set_name("bgp", nullptr, nullptr);
  ASSERT_EQ(bare.init(), 1);
  EXPECT_EQ(bare.commands().count(), 1u) << "only the exit command, which the runtime has itself";
  EXPECT_TRUE(cli_test::traced("sta: Built-in command _cli_debug_cli_command not registered: its layer is not in this process"));
  cli_runtime_wiring_g = saved;
}

TEST_F(ComponentTable, NamesOfQueuesAndComponents) {
  // One output string serves all the calls, so every expected name also shows that the earlier
  // text was replaced. An empty tag drops the dash as well as the tag, and a null suffix adds
  // nothing.
  string_c out;
  cli_format_msg_q_name(&out, "bgp", "7", ".rx");
  EXPECT_STREQ(out.c_str(), "/tarmin/mq/cli/bgp-7.rx");
  cli_format_msg_q_name(&out, "bgp", "", nullptr);
  EXPECT_STREQ(out.c_str(), "/tarmin/mq/cli/bgp");
  cli_format_msg_q_name(nullptr, "bgp", nullptr, nullptr);
  EXPECT_TRUE(cli_test::traced("api: Invalid name give to cli_format_msg_q_name bgp"));
  cli_format_comp_tag_name(out, "ospf", "2");
  EXPECT_STREQ(out.c_str(), "ospf-2");
  cli_format_comp_tag_name(out, "ospf", nullptr);
  EXPECT_STREQ(out.c_str(), "ospf");

  component_c c;
  c.set_name("vlan_mgr", "3", (void*)5);
  // The uuid follows from the name alone and the URI from the uuid; the tag "3" appears in
  // neither.
  EXPECT_EQ(c.uuid(), welo_get_uuid_from_name("vlan_mgr"));
  EXPECT_EQ(std::string(c.config_uri()), "sys:/running/" + std::to_string(c.uuid()) + "/clis-nvdb");
}

TEST_F(ComponentTable, RegistrationShortOfMemoryReportsTheComponentSourceAndLeavesTheTable) {
  component_c c;
  // Moves the failing allocation one step further each round and stops at the first round in which
  // registration succeeds. The component is the same throughout, so an entry left half-made by a
  // failed round would show in the count of that round or a later one.
  for (unsigned point = 1; point <= 3; ++point) {
    cli_test::clear_log();
    cli_alloc_fault_arm(point, false);
    int rc = c.add_command("t_sweep", builtin_stub, nullptr);
    // Disarmed before anything is checked, so that a fault still pending cannot strike an
    // allocation made outside the call under test.
    cli_alloc_fault_disarm();
    if (rc == 0) {
      EXPECT_EQ(c.commands().count(), 1u);
      break;
    }
    EXPECT_EQ(rc, component_c::kNoMemory);
    EXPECT_EQ(c.commands().count(), 0u);
    // The expected text includes the source name and the number 352 that the library reports; if
    // the library reports another number, this text has to change with it.
    EXPECT_TRUE(cli_test::logged_starting("<<%CLI-4-WARN_OUT_OF_MEMORY>> Out of memory cli_common/cli_component:352"))
        << point;
  }
}

// What a thread made by cli_thread_create* saw of itself.
struct thread_seen {
  // Stays 0 if the attributes cannot be read, which then fails the lower bound in the test.
  size_t stack = 0;
  char name[16] = "";
};

// Runs on the new thread and writes into an object owned by its creator, so the creator must keep
// that object alive and join the thread before reading it.
void* note_thread(void* arg) {
  thread_seen* seen = static_cast<thread_seen*>(arg);
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &seen->stack);
    pthread_attr_destroy(&attr);
  }
  pthread_getname_np(pthread_self(), seen->name, sizeof seen->name);
  return nullptr;
}

TEST(ComponentThreadHelpers, ThreadsGetTheirNameAndStackAndAStackTheLibraryRefusesStillGivesAThread) {
  // Well below the usual default of 8 MB; a sanitizer may give a thread somewhat more than it asked for.
  const size_t kNotTheDefault = 4u << 20;
  const struct {
    bool non_default;  // cli_thread_create_non_default_stack, else cli_thread_create
    unsigned asked;    // its stack size
    size_t at_least;   // the stack the thread must have
    size_t below;      // and stay under (0: whatever the default is)
  } cases[] = {
      {false, 0, CLI_THREAD_STACK_SIZE, kNotTheDefault},
      {true, 0, CLI_THREAD_STACK_SIZE, kNotTheDefault},  // 0 means the CLI thread's
      {true, CLI_SERVER_THREAD_STACK_SIZE, CLI_SERVER_THREAD_STACK_SIZE, kNotTheDefault},
      {true, 1, 1, 0},  // below the thread library's minimum
  };
  for (const auto& c : cases) {
    thread_seen seen;
    pthread_t thread;
    const int rc = c.non_default
                       ? cli_thread_create_non_default_stack(&thread, note_thread, &seen, "t-helper", c.asked)
                       : cli_thread_create(&thread, note_thread, &seen, "t-helper");
    ASSERT_EQ(rc, 0) << c.asked;
    // The join must come before the checks: it ensures that note_thread has finished writing
    // `seen`, which lives on this stack for one round of the loop.
    pthread_join(thread, nullptr);
    EXPECT_STREQ(seen.name, "t-helper") << c.asked;
    EXPECT_GE(seen.stack, c.at_least) << c.asked;
    // The row that asks for 1 byte sets no upper limit, since the thread then gets a stack of a
    // size the request did not choose; what counts there is that creation succeeds and the name is
    // set.
    if (c.below != 0) {
      EXPECT_LT(seen.stack, c.below) << c.asked;
    }
  }
}

// ---- the CLI thread of a component process ----

class ComponentProcess : public ::testing::Test {
 protected:
  // The server side binds in the test's namespace, so it is made with it.
  ComponentProcess() : server_(run_.server()) {}
  void SetUp() override { ASSERT_TRUE(server_.ok() && server_.listening()); }
  // A command for the component with the given items.
  static void command(msg_c& msg, const char* name) { component_process::command(msg, name); }

  // Declared before server_, because members are initialised in declaration order and server_
  // refers to the server side that run_ holds.
  cli_test::private_run run_;
  server_side& server_;
};

TEST_F(ComponentProcess, ReplyCarriesReturnCodeCommandLineAndFirst120CharactersOfTheOutput) {
  component_process peer(server_);
  ASSERT_TRUE(peer.start("bgp"));
  msg_c msg;
  command(msg, "t_print");
  msg.set(CLI_COMMAND_LINE_FIELD, "show print 200");
  // Asks for more than the 120 characters a reply holds, so the cut is visible: the expected error
  // string ends at index 119, which is 'p' (119 % 26 = 15).
  msg.set("<bytes>", 200);
  msg.set("<rc>", 5);
  server_side::outcome out;
  ASSERT_TRUE(peer.run(msg, out));
  EXPECT_EQ(out.events, std::vector<std::string>{"reply"}) << "nothing is streamed without a filter";
  EXPECT_EQ(int_field(*out.reply, CLI_RETURN_FIELD), 5);
  EXPECT_EQ(text_field(*out.reply, CLI_ORIGINAL_COMMAND_FIELD), "show print 200");
  EXPECT_EQ(text_field(*out.reply, CLI_ERROR_STRING_FIELD), pattern(120));
  EXPECT_EQ(text_field(*out.reply, CLI_COMMAND_FIELD), "<absent>") << "a reply carries only the reply fields";
  EXPECT_EQ(peer.quit(), 0);
}

// An unknown name is answered with 0 and no text, unlike a missing name or a refusing pre-hook,
// which both give -7. The pre-hook's own value does not have to be -7 for that; the reply code is
// what is checked.
TEST_F(ComponentProcess, DispatchResults) {
  component_process peer(server_);
  ASSERT_TRUE(peer.start("bgp"));
  struct {
    const char* what;
    const char* command;  // null: no command name
    bool deny;
    int rc;
    std::string error_string;
  } cases[] = {
      {"no command name", nullptr, false, -7, ""},
      {"unknown name", "t_nobody_has_this", false, 0, ""},
      {"pre-hook refuses", "t_hooked", true, -7, ""},
      {"pre-hook lets it run", "t_hooked", false, 0, "ran"},
  };
  for (const auto& c : cases) {
    msg_c msg;
    msg.set_timeout(10);
    if (c.command != nullptr) msg.set(CLI_COMMAND_FIELD, c.command);
    // The value is four raw bytes, the integer 1 on a little-endian machine. The length is given
    // explicitly because the zero bytes would otherwise end the string after the first one.
    if (c.deny) msg.set(TLV_TYPE_KEYWORD, "deny", "\1\0\0\0", 4);
    server_side::outcome out;
    ASSERT_TRUE(peer.run(msg, out)) << c.what;
    EXPECT_EQ(int_field(*out.reply, CLI_RETURN_FIELD), c.rc) << c.what;
    EXPECT_EQ(text_field(*out.reply, CLI_ERROR_STRING_FIELD), c.error_string) << c.what;
    EXPECT_EQ(text_field(*out.reply, CLI_ORIGINAL_COMMAND_FIELD), "") << c.what;
  }
  // The refused run called neither the callback nor the post-hook.
  msg_c counts;
  command(counts, "t_counts");
  server_side::outcome out;
  ASSERT_TRUE(peer.run(counts, out));
  // Two t_hooked runs give pre=2, and the refused one adds to neither of the other counters. This
  // differs from a local call_command, where the post-hook runs even after a refusal.
  EXPECT_EQ(text_field(*out.reply, CLI_ERROR_STRING_FIELD), "callback=1 pre=2 post=1");
  EXPECT_EQ(peer.quit(), 0);
}

TEST_F(ComponentProcess, AGeneralErrorWhoseRequesterIsGoneRemovesItsLineVerbatimOutsideTheServer) {
  // A SAP nobody holds any more: the reply to it fails as "no longer bound".
  const int probe = quix_bind(QUIX_BIND_KIND_QUEUE, QUIX_SAP_ANY, nullptr, "gone requester");
  ASSERT_GE(probe, 0);
  const quix_sap_t gone = quix_sap_get(probe);
  quix_unbind(probe, 0);
  // printf directives in the line stay text.
  const char* const kLine = "description 100%s up %n%d";
  // The first row meets all three conditions for the removal: the code is -500, the requester is
  // gone, and the component is not "clis". Each other row breaks exactly one of them and must
  // leave the line alone.
  const struct {
    const char* component;
    int rc;
    bool requester_gone;
    bool removed;
  } cases[] = {
      {"bgp", -500, true, true},
      {"bgp", -5, true, false},
      {"bgp", -500, false, false},
      {"clis", -500, true, false},
  };
  for (const auto& c : cases) {
    component_process peer(server_);
    ASSERT_TRUE(peer.start(c.component)) << c.component;
    msg_c msg;
    command(msg, "t_print");
    msg.set("<rc>", c.rc);
    msg.set(CLI_COMMAND_LINE_FIELD, kLine);
    msg.set(CLI_FQ_PARENT_FIELD, CLI_FQ_CONF_PREFIX);
    server_side::outcome out;
    if (c.requester_gone) {
      // The reply is addressed to this SAP, so none can reach the test's server; the message is
      // therefore sent without waiting for one.
      msg.set(CLI_SENDER_SAP_FIELD, gone);
      ASSERT_EQ(server_.send(peer.sap(), QUIX_OPC_CLI_COMMAND, msg), 0);
      // A command after it: once it is answered, any request of the first one is at the server.
      msg_c next;
      command(next, "t_counts");
      ASSERT_TRUE(peer.run(next, out));
    } else {
      ASSERT_TRUE(peer.run(msg, out));
      EXPECT_EQ(int_field(*out.reply, CLI_RETURN_FIELD), c.rc);
    }
    std::string removed = "<none>";
    msg_c request;
    while (server_.next_request(request, nullptr, 50)) {
      if (text_field(request, CLI_COMMAND_FIELD) == CLI_DB_DEL_COMMAND_LINE) {
        removed = text_field(request, CLI_FQ_COMMAND_FIELD);
      }
    }
    // The form of the fq command is the client's; the line in it is the line as it came.
    const std::string line(kLine);
    // The size test comes first because the subtraction is unsigned and would wrap for a shorter
    // string. It also demands some text before the line, so the bare line does not count as an fq
    // command.
    const bool verbatim = removed.size() > line.size() && removed.compare(removed.size() - line.size(), line.size(), line) == 0;
    EXPECT_EQ(verbatim, c.removed) << c.component << " " << c.rc << " " << c.requester_gone << ": " << removed;
    EXPECT_EQ(peer.quit(), 0) << c.component << " " << c.rc << " " << c.requester_gone;
  }
}

TEST_F(ComponentProcess, CallbackReturning2EndsTheCliThreadWithoutReply) {
  component_process peer(server_);
  ASSERT_TRUE(peer.start("bgp"));
  msg_c msg;
  command(msg, "t_exit");
  // The sender SAP is set so that a reply would have somewhere to go; without it the later check
  // for silence would prove nothing.
  ASSERT_EQ(server_.send(peer.sap(), QUIX_OPC_CLI_COMMAND, [&]() -> msg_c& {
    msg.set(CLI_SENDER_SAP_FIELD, server_.sap());
    return msg;
  }()), 0);
  // The thread left its loop: its queue takes no more messages.
  msg_c probe;
  command(probe, "t_counts");
  int rc = 0;
  // The thread ends at its own pace, so probes are sent until the queue refuses one, for at most
  // 400 tries 5 ms apart, about 2 seconds. If none is refused, rc is still 0 and the check below
  // fails.
  for (int i = 0; i < 400 && (rc = server_.send(peer.sap(), QUIX_OPC_CLI_COMMAND, probe)) == 0; ++i) {
    cli_test::sleep_ms(5);
  }
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(errno, EPIPE);
  server_side::outcome out;
  EXPECT_FALSE(server_.collect(out, server_side::pager(), QUIX_OPC_CLI_COMMAND, 200)) << "no reply";
  EXPECT_TRUE(out.events.empty());
}

TEST_F(ComponentProcess, FilteredOutputArrivesInChunksOf30000EachWithItsHandshake) {
  // Two ways to the same streaming: a filter named in the message, or an output hook the peer is
  // started with. The hook run leaves the filter field out, so the hook alone must cause the
  // streaming.
  for (const char* how : {"filter", "output hook"}) {
    component_process peer(server_);
    const bool hook = strcmp(how, "output hook") == 0;
    ASSERT_TRUE(peer.start("bgp", hook ? std::vector<std::string>{"--output-hook"} : std::vector<std::string>{}));
    msg_c msg;
    command(msg, "t_print");
    msg.set("<bytes>", 70000);
    if (!hook) msg.set(CLI_FILTER_NAME_FIELD, "/dev/pts/3");
    server_side::outcome out;
    ASSERT_TRUE(peer.run(msg, out)) << how;
    // 70000 bytes make two full chunks and a rest of 10000, and the short last chunk has its
    // cookie too. The reply comes after the last handshake.
    EXPECT_EQ(out.events, (std::vector<std::string>{"text", "cookie", "text", "cookie", "text", "cookie", "reply"}))
        << how;
    ASSERT_EQ(out.chunks.size(), 3u) << how;
    EXPECT_EQ(out.chunks[0].size(), 30000u);
    EXPECT_EQ(out.chunks[1].size(), 30000u);
    EXPECT_EQ(out.chunks[2].size(), 10000u);
    // The pattern runs on across the chunk borders: the second chunk must begin with 'w' (30000 %
    // 26 = 22), so bytes lost, repeated or swapped at a border would show.
    EXPECT_EQ(out.text(), pattern(70000)) << how;
    EXPECT_EQ(int_field(*out.reply, CLI_RETURN_FIELD), 0);
    EXPECT_EQ(text_field(*out.reply, CLI_ERROR_STRING_FIELD), "<absent>") << "streamed output is not repeated";
    EXPECT_EQ(peer.quit(), 0);
  }
}

TEST_F(ComponentProcess, StopAnswerStopsTheOutputForTheRestOfTheCommand) {
  component_process peer(server_);
  ASSERT_TRUE(peer.start("bgp"));
  msg_c msg;
  command(msg, "t_paged");
  msg.set("<lines>", 1000);
  msg.set(CLI_FILTER_NAME_FIELD, "/dev/pts/3");
  server_side::pager stop_first;
  // Cookies are counted from 1, so the very first handshake is answered with a stop.
  stop_first.stop_at_cookie = 1;
  server_side::outcome out;
  ASSERT_TRUE(peer.run(msg, out, stop_first));
  EXPECT_EQ(out.events, (std::vector<std::string>{"text", "cookie", "reply"}));
  EXPECT_EQ(out.text().size(), 30000u);
  // One chunk of 30000 bytes holds 300 lines of 100 bytes. The stop reaches the callback at that
  // point, and the other 700 lines are not printed.
  EXPECT_EQ(int_field(*out.reply, CLI_RETURN_FIELD), 300) << "the callback saw the stop after 300 lines";

  // The next command's output goes out again: the stop belonged to that command.
  msg_c next;
  command(next, "t_print");
  // More than one chunk, so the output has to pass a handshake again; had the earlier stop lasted,
  // the text would fall short of 40000.
  next.set("<bytes>", 40000);
  next.set(CLI_FILTER_NAME_FIELD, "/dev/pts/3");
  server_side::outcome again;
  ASSERT_TRUE(peer.run(next, again));
  EXPECT_EQ(again.text(), pattern(40000));
  EXPECT_EQ(peer.quit(), 0);
}

}  // namespace
