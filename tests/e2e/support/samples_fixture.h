// The fixture of the sample components' end-to-end tests: the server, the interface manager and the VLAN manager
// running in a world of their own (e2e_world.h), each ready before the test starts.
#ifndef TESTS_E2E_SUPPORT_SAMPLES_FIXTURE_H
#define TESTS_E2E_SUPPORT_SAMPLES_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/e2e_world.h"

class SamplesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world_.start("clis"));
    ASSERT_TRUE(world_.start("ifmgr"));
    ASSERT_TRUE(world_.start("vlanmgr"));
  }

  // Lines through one clic session; the test fails unless every line succeeded.
  void configure(const std::string& lines) {
    cli_e2e::run_s r = world_.clic_lines(lines);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  // The output of one line that must succeed.
  std::string show(const std::string& line) {
    cli_e2e::run_s r = world_.clic(line);
    EXPECT_EQ(r.status, 0) << line << ": " << r.out << r.err;
    return r.out;
  }

  // Waits until the server's parser takes `line`: a component adds its dynamic items with requests of its own,
  // which reach the server just after the command that made them. False after 5 s.
  bool wait_parses(const std::string& line) {
    for (int64_t end = cli_test::now_ms() + 5000; cli_test::now_ms() < end; cli_test::sleep_ms(50)) {
      if (world_.clic(line).status != 2) return true;
    }
    return false;
  }

  cli_e2e::world_c world_;
};

#endif
