// What the dynamic-item, mode and exit-command requests report when the CLI server cannot be reached (no one
// holds SAP 297 in the test's namespace): the exit command is then not recorded, and the failures are told.
#include "cli_common/cli_dynamic.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "cli_common/cli_component.h"
#include "cli_common/cli_result.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/process.h"

namespace {

int on_exit_of_mode(_cli_data_t*, void*) { return 0; }

TEST(DynamicWithoutServer, FailedSendsAreReportedAndRecordNothing) {
  setenv("CLI_QUIX_NAMESPACE", cli_test::unique_name("dyn").c_str(), 1);
  cli_component_g.set_name("bgp", "", nullptr);
  cli_test::clear_traces();

  EXPECT_EQ(cli_register_exit_cmd("router", on_exit_of_mode, nullptr), CLI_ERR_GENERAL);
  EXPECT_EQ(cli_component_g.find_command("_exit_router_cmd"), nullptr);
  EXPECT_EQ(cli_component_g.exit_commands().count(), 0u);
  EXPECT_EQ(cli_register_exit_cmd(nullptr, on_exit_of_mode, nullptr), CLI_ERR_GENERAL);

  EXPECT_EQ(cli_deregister_exit_cmd("router"), CLI_ERR_GENERAL);
  EXPECT_TRUE(cli_test::traced("ser: Failed to send del_change_mode_notifiee router"));
  EXPECT_EQ(cli_db_del_mode("/exec/configure/router", nullptr, nullptr), 0);
  EXPECT_TRUE(cli_test::traced("ser: Failed to delete mode by name: /exec/configure/router"));
}

}  // namespace
