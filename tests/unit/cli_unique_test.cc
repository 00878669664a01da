// build-requires: sqlite
// Unique commands and the restart replay: the names and the replayed list, and a restart replay against a real
// store, through the component's CLI thread, up to the readiness callback that ends it.
#include "cli_common/cli_unique.h"

#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "cli_common/cli_cfg_db.h"
#include "cli_common/cli_component.h"
#include "cli_common/cli_malloc.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_ready.h"
#include "cli_common/cli_replay.h"
#include "cli_common/internal/cli_replay_walk.h"
#include "platform/im/im.h"
#include "tests/unit/support/alloc_sweep.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/process.h"
#include "tests/unit/support/replay_component.h"

namespace {

using cli_test::line_mode;
using cli_test::line_s;
using cli_test::replay_component;
typedef std::vector<std::string> texts;

// A heap copy for cli_vector_add, which takes it over.
char* copy(const char* fq) {
  const size_t n = strlen(fq) + 1;
  char* c = static_cast<char*>(cli_malloc(CLI_MALLOC_HEAP, (unsigned)n, CLI_MTRACK_STRING));
  memcpy(c, fq, n);
  return c;
}

class Unique : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rc().ok());
    rc().reset({});
    cli_vector_free(1);
  }
  void TearDown() override { cli_vector_free(1); }

  static replay_component& rc() { return replay_component::get(); }
  static long times_traced(const std::string& text) {
    texts t = rc().traces();
    return std::count(t.begin(), t.end(), text);
  }
};

TEST_F(Unique, ANameIsKeptOnce) {
  cli_add_unique_command("vec");
  cli_add_unique_command("vec");
  cli_add_unique_command(nullptr);
  EXPECT_EQ(times_traced("cli_add_unique_command called for command: vec"), 1);
  EXPECT_EQ(cli_is_vector_cmd("vec"), 1);
  EXPECT_EQ(cli_is_vector_cmd("other"), 0);
}

TEST_F(Unique, TheReplayedListRemembersEachLineOnceAndTakesTheLastOneBack) {
  cli_add_unique_command("vec");
  cli_vector_remove("vec");  // outside a restart: nothing, not even a trace
  EXPECT_EQ(times_traced("ERROR: Removing command vec from empty vector"), 0);

  cli_vector_restart_event();
  EXPECT_EQ(cli_vector_restarting(), 1u);
  EXPECT_EQ(cli_vector_add(copy("f1"), "vec"), 0);
  EXPECT_EQ(cli_vector_add(copy("f1"), "vec"), 1);
  EXPECT_EQ(cli_vector_add(copy("f1"), nullptr), 1);  // no name: taken as a unique command
  EXPECT_EQ(cli_vector_add(copy("f2"), "other"), -1);
  EXPECT_EQ(cli_vector_add(copy("f2"), "vec"), 0);  // "other" kept nothing
  EXPECT_EQ(cli_vector_add(nullptr, "vec"), 0);
  EXPECT_EQ(times_traced("Adding entry 1 for vector 'f1'"), 1);
  EXPECT_EQ(times_traced("Found entry 0 for vector 'f1'"), 2);
  EXPECT_EQ(times_traced("Command other is not a vector cmd."), 1);

  // A second restart event keeps the list.
  cli_vector_restart_event();
  EXPECT_EQ(cli_vector_add(copy("f2"), "vec"), 1);

  // Removing takes the last entry back: f2 may be added again, f1 not.
  cli_vector_remove("vec");
  EXPECT_EQ(times_traced("Removing command vec from vector"), 1);
  EXPECT_EQ(cli_vector_add(copy("f1"), "vec"), 1);
  EXPECT_EQ(cli_vector_add(copy("f2"), "vec"), 0);
  cli_vector_remove("vec");
  cli_vector_remove("vec");
  cli_vector_remove("vec");
  EXPECT_EQ(times_traced("ERROR: Removing command vec from empty vector"), 1);

  // The end of a restart: the list goes, the names stay unless all goes.
  EXPECT_EQ(cli_vector_add(copy("f1"), "vec"), 0);
  cli_vector_free(0);
  EXPECT_EQ(cli_vector_restarting(), 0u);
  cli_vector_restart_event();
  EXPECT_EQ(cli_vector_add(copy("f1"), "vec"), 0);
  cli_vector_free(1);
  EXPECT_EQ(cli_vector_restarting(), 0u);
  EXPECT_EQ(cli_vector_add(copy("f1"), "vec"), -1);
}

TEST_F(Unique, ALineThatCannotBeRememberedIsNotReportedAsRemembered) {
  // 0 would tell the walk that the line is the last entry, which it takes back when the callback fails: it
  // would take back another line's entry. Whatever allocation fails, 0 means the line is in the list.
  struct state {
    char* fq = nullptr;
    state() {
      cli_vector_free(1);
      cli_add_unique_command("vec");
      cli_vector_restart_event();
      cli_vector_add(copy("earlier"), "vec");
      fq = copy("line");
    }
    ~state() { cli_vector_free(1); }
  };
  cli_test::alloc_sweep<state>(
      [](state&) {}, [](state& s) { return cli_vector_add(s.fq, "vec"); },
      [](state&, int added, const cli_test::alloc_fault& f) {
        const bool kept = cli_vector_add(copy("line"), "vec") == 1;
        const bool earlier = cli_vector_add(copy("earlier"), "vec") == 1;
        return earlier && (f.none() ? added == 0 && kept : (added == 0) == kept && (added == 0 || added == -1));
      });
}

// ---- the restart replay ----

const std::vector<line_s> kLines = {
    {"", line_mode::conf, nullptr, 0, "hostname", "h1"},
    {"", line_mode::conf, nullptr, 1, "vec", "v1"},
    {"", line_mode::conf, nullptr, 2, "vec", "v2"},
    {"", line_mode::conf, nullptr, 3, "vec2", "w1"},
    {"", line_mode::vrf, "red", 0, "ip-route", "vr1"},
    {"", line_mode::interface, "Ethernet1/1", 0, "mtu", "e11"},
    {"", line_mode::interface, "Ethernet1/1", 1, "vec", "v3"},
};

// The next request at the server SAP: its command name, "" when none came.
std::string next_request_name(int timeout_ms = 5000) {
  msg_c msg;
  if (!replay_component::get().server().next_request(msg, nullptr, timeout_ms)) return "";
  return cli_test::text_field(msg, CLI_COMMAND_FIELD);
}

TEST_F(Unique, ARestartRunsEachUniqueLineOnceAFailedOneAgainLaterAndReadinessEndsIt) {
  im_register_if("Ethernet1/1", 1);
  rc().reset(kLines);
  std::atomic<int> v2_runs{0};
  rc().set_action([&](const std::string&, const std::string& id) { return id == "v2" && v2_runs++ == 0 ? -1 : 0; });
  cli_add_unique_command("vec");
  cli_add_unique_command("vec2");

  EXPECT_EQ(cli_send_my_unique_commands("vec", "vec2"), 0);
  EXPECT_EQ(next_request_name(), CLI_COMPONENT_PROCESSED_CMD);
  ASSERT_TRUE(rc().wait_for(CLI_DONE_COMMAND));
  EXPECT_EQ(rc().calls(), (texts{
                              // at once, on this thread: the lines of the two unique commands, every mode
                              "vec v1", "vec v2", "vec v3", "vec2 w1",
                              // the lines outside interfaces: v2 failed before and runs again
                              "hostname h1", "vec v2", "ip-route vr1", CLI_NON_IF_DONE_COMMAND,
                              // every line, narrowed to configuration mode and interfaces
                              "hostname h1", "mtu e11", CLI_DONE_COMMAND}));
  EXPECT_EQ(cli_vector_restarting(), 1u);

  // The readiness callback ends the restart: the ordinary replay runs every line again.
  cli_ready();
  EXPECT_EQ(next_request_name(), CLI_COMPONENT_READY_CMD);
  // The notice leaves just before the callback ends the restart.
  for (int i = 0; i < 500 && cli_vector_restarting(); ++i) cli_test::sleep_ms(10);
  EXPECT_EQ(cli_vector_restarting(), 0u);
  EXPECT_EQ(cli_vector_add(copy("x"), "vec"), -1);  // the names went too
  rc().reset(kLines);
  EXPECT_EQ(rc().run_request(CLI_SEND_MY_COMMAND), 0);
  EXPECT_EQ(rc().calls(), (texts{"hostname h1", "vec v1", "vec v2", "vec2 w1", "ip-route vr1", "mtu e11", "vec v3",
                                 CLI_DONE_COMMAND}));
}

TEST_F(Unique, ARestartOfATaggedComponentRunsItsUntaggedLinesOfEveryMode) {
  // The replay outside interfaces walks the own tag's lines; the untagged VRF line is the replay of all lines'
  // to run, or the restart would lose it. The own tag's VRF line runs once.
  rc().reset({{"", line_mode::conf, nullptr, 0, "hostname", "h1"},
              {"", line_mode::vrf, "red", 0, "ip-route", "vr1"},
              {"t1", line_mode::conf, nullptr, 0, "hostname", "ht1"},
              {"t1", line_mode::vrf, "red", 0, "ip-route", "vrt1"}},
             "t1");
  cli_add_unique_command("vec");
  EXPECT_EQ(cli_send_my_unique_commands("vec", nullptr), 0);
  ASSERT_TRUE(rc().wait_for(CLI_DONE_COMMAND));
  EXPECT_EQ(rc().calls(), (texts{"hostname ht1", "ip-route vrt1", CLI_NON_IF_DONE_COMMAND,
                                 // configuration mode runs in both replays, as it does without a tag
                                 "hostname h1", "ip-route vr1", "hostname ht1", CLI_DONE_COMMAND}));
}

TEST_F(Unique, WithoutTheSharedDatabaseTheRestartAsksTheServerForBothReplays) {
  rc().reset(kLines);
  ASSERT_EQ(cli_sdb_wait_populated(), 0);
  cli_add_unique_command("vec");
  cli_component_g.set_sdb_open(0);
  EXPECT_EQ(cli_send_my_unique_commands("vec", nullptr), 0);
  EXPECT_EQ(rc().calls(), (texts{"vec v1", "vec v2", "vec v3"}));
  EXPECT_EQ(next_request_name(), CLI_SEND_MY_NON_IF_COMMAND);
  EXPECT_EQ(next_request_name(), CLI_SEND_MY_COMMAND);
  EXPECT_EQ(next_request_name(200), "");  // no processed notice
}

TEST_F(Unique, ASpecificCommandRunsItsLinesAtOnceAndANullNameIsRefused) {
  rc().reset(kLines);
  EXPECT_EQ(cli_send_specific_command("vec2"), 0);
  EXPECT_EQ(rc().calls(), (texts{"vec2 w1"}));
  EXPECT_EQ(cli_send_my_unique_commands(nullptr, "vec"), CLI_ERR_GENERAL);
  EXPECT_EQ(times_traced("Invalid command provided"), 1);
  EXPECT_EQ(cli_vector_restarting(), 0u);
}

}  // namespace
