// The built-in debug commands: the debug word from flags, "all" and the negated form, run as the registered
// built-in of a component; the memory drain in a helper process under an address-space limit.
#include "cli_common/cli_debug_cmds.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cli_common/cli_command_context.h"
#include "cli_common/cli_component.h"
#include "cli_common/cli_init.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_trace.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/process.h"

namespace {

// Runs "_cli_debug_cli_command" with the flags, "all" and "no" as given, through the component's command
// table; returns what it printed on standard output.
std::string debug_cli(std::initializer_list<int> flags, bool all = false, bool no = false) {
  command_context_c ctx;
  msg_c& msg = ctx.msg();
  msg.add(CLI_COMMAND_FIELD, CLI_DEBUG_CLI_COMMAND);
  const int one = 1;
  if (no) msg.add(TLV_TYPE_KEYWORD, "no", &one, 4);
  msg.add(TLV_TYPE_KEYWORD, "debug", &one, 4);
  for (int flag : flags) msg.add(TLV_TYPE_INTEGER, "<debug-flag>", &flag, 4);
  if (all) msg.add(TLV_TYPE_KEYWORD, "all", &one, 4);
  int rc = -1;
  std::string out = cli_test::output_of(stdout, [&] { rc = ctx.call_command(0, 1, 1, nullptr); });
  EXPECT_EQ(rc, 0);
  return out;
}

class DebugCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("CLI_QUIX_NAMESPACE", cli_test::unique_name("dbgcmd").c_str(), 1);
    cli_wire_layers();
    ASSERT_EQ(cli_component_g.init(), 1);
  }
  void SetUp() override { cli_debug_g = 0; }
  void TearDown() override { cli_debug_g = 0; }
};

TEST_F(DebugCli, FlagsSetTheWordAndTheNegatedFormClearsTheirBits) {
  const struct {
    std::initializer_list<int> flags;
    bool all, no;
    uint32_t word;
  } steps[] = {
      {{1, 4}, false, false, 5},
      {{4}, false, true, 1},
      {{2}, false, false, 2},  // bits outside the new mask are cleared
      {{}, true, false, 0xffffffffu},
      {{1, 2}, false, true, 0xfffffffcu},
      {{}, true, true, 0},
  };
  for (const auto& s : steps) {
    std::string out = debug_cli(s.flags, s.all, s.no);
    EXPECT_EQ(cli_debug_g, s.word);
    char want[64];
    snprintf(want, sizeof want, "CLI:debugging flag set to the following 0x%lx\n", (unsigned long)s.word);
    EXPECT_EQ(out, want);
  }
}

TEST_F(DebugCli, TheDrainIsRegisteredAsABuiltIn) {
  EXPECT_NE(cli_component_g.find_command(CLI_DRAIN_MEMORY_COMMAND), nullptr);
  EXPECT_NE(cli_component_g.find_command(CLI_DEBUG_CLI_COMMAND), nullptr);
}

TEST(DrainMemory, LeavesAboutTheKeptBytesFreeUnderALimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the drain keeps its blocks on purpose: not in a sanitizer build";
#else
  cli_test::temp_dir dir;
  const std::string out = dir.path() + "/out";
  int rc = cli_test::run_helper("drain_memory_helper", {"48", "1048576", out});
  if (rc == 77) GTEST_SKIP() << "this system does not enforce the address-space limit (an emulator)";
  EXPECT_EQ(rc, 0);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "Draining memory\nDrained memory with 1048576 free\n");
#endif
}

}  // namespace
