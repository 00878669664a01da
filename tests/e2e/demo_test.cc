// The README's main command, scripts/demo.sh, run as written on the programs of this build: it ends with status
// 0 and says so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/support/e2e_world.h"

namespace {

TEST(Demo, RunsToTheEndWithStatusZero) {
  if (cli_e2e::terminal_c::tmux_path()[0] == '\0') GTEST_SKIP() << "no tmux in this build";
  if (CLI_E2E_XMLLINT[0] == '\0') GTEST_SKIP() << "no xmllint in this build";
  std::string bin = cli_test::tool_path("");
  cli_e2e::run_s r = cli_e2e::run_program({"bash", CLI_E2E_SOURCE_DIR "/scripts/demo.sh", "--bin", bin}, "", 100000);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\ndemo: done\n"), std::string::npos) << r.out << r.err;
  for (const char* step : {"== 1.", "== 2.", "== 3.", "== 4.", "== 5.", "== 6."}) {
    EXPECT_NE(r.out.find(step), std::string::npos) << step;
  }
}

}  // namespace
