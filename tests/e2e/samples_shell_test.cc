// The shell as a person uses it, in a terminal of 80 x 24 (tmux): TAB completes keywords and the VLAN manager's
// dynamic items, '?' lists what may come next, a long show stops at "--More--", space shows the next screen and
// q stops the listing in the component itself.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "tests/e2e/support/e2e_world.h"
#include "tests/e2e/support/samples_fixture.h"

namespace {

class TerminalTest : public SamplesTest {
 protected:
  void SetUp() override {
    if (cli_e2e::terminal_c::tmux_path()[0] == '\0') GTEST_SKIP() << "no tmux in this build";
    SamplesTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(term_.start());
    ASSERT_TRUE(term_.wait_last_line("#")) << term_.screen();
  }

  // Types a line and Enter, and waits for the prompt after its output.
  void enter(const std::string& line) {
    term_.type(line);
    term_.press("Enter");
    EXPECT_TRUE(term_.wait_last_line("#")) << term_.screen();
  }

  cli_e2e::terminal_c term_;
};

TEST_F(TerminalTest, TabCompletesKeywordsAndDynamicItemsAndQuestionMarkLists) {
  configure("configure\nvlan 10\nname office\nend\n");
  ASSERT_TRUE(wait_parses("show vlan name office"));

  term_.type("show interface-m");
  term_.press("Tab");
  EXPECT_TRUE(term_.wait_last_line("show interface-manager")) << term_.screen();
  enter("version");
  EXPECT_TRUE(term_.wait_screen("ifmgr          ")) << term_.screen();

  // The VLAN names are items the component added at run time.
  term_.type("show vlan name of");
  term_.press("Tab");
  EXPECT_TRUE(term_.wait_last_line("show vlan name office")) << term_.screen();
  enter("");
  EXPECT_TRUE(term_.wait_screen("10   office")) << term_.screen();

  term_.type("show vlan ?");
  EXPECT_TRUE(term_.wait_screen("One line per VLAN")) << term_.screen();
  std::string s = term_.screen();
  EXPECT_NE(s.find("id"), std::string::npos) << s;
  EXPECT_NE(s.find("name"), std::string::npos) << s;
  // The line stays as it was typed, without the '?'.
  EXPECT_TRUE(term_.wait_last_line("show vlan")) << s;
  enter("brief");
  EXPECT_TRUE(term_.wait_screen("1    default")) << term_.screen();
}

TEST_F(TerminalTest, SpaceShowsTheNextScreenAndQStopsTheComponentsListing) {
  ASSERT_EQ(world_.clic("debug interface-manager events").status, 0);
  term_.type("show interface");
  term_.press("Enter");
  ASSERT_TRUE(term_.wait_last_line("--More--")) << term_.screen();
  std::string first = term_.screen();
  EXPECT_NE(first.find("Ethernet1/1 is up"), std::string::npos) << first;
  EXPECT_EQ(first.find("Ethernet1/6 is up"), std::string::npos) << first;

  term_.press("Space");
  ASSERT_TRUE(term_.wait_screen("Ethernet1/8 is up")) << term_.screen();
  ASSERT_TRUE(term_.wait_last_line("--More--")) << term_.screen();

  term_.press("q");
  ASSERT_TRUE(term_.wait_last_line("#")) << term_.screen();
  EXPECT_EQ(term_.screen().find("mgmt0"), std::string::npos);
  // The component learnt of the stop and ended its listing well before the last of its 57 interfaces.
  ASSERT_TRUE(world_.wait_log("ifmgr", "show interface stopped by the user after ")) << world_.log("ifmgr");
  std::string log = world_.log("ifmgr");
  size_t at = log.find("stopped by the user after ") + strlen("stopped by the user after ");
  EXPECT_LT(atoi(log.c_str() + at), 57) << log;

  // The session goes on.
  enter("show interface Ethernet1/2");
  EXPECT_TRUE(term_.wait_screen("Ethernet1/2 is up")) << term_.screen();
}

}  // namespace
