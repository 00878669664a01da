// Configuration through the server into the sample components, end to end: applied and shown by the components,
// recorded in the server's configuration database, taken back exactly once by a component that starts again,
// kept across a restart of the server; and lines that are refused change nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/e2e/support/e2e_world.h"
#include "tests/e2e/support/samples_fixture.h"

namespace {

using blocks_t = std::map<std::string, std::set<std::string>>;

const char kConfig[] =
    "configure\n"
    "interface Ethernet1/1-2\n"
    "description to core\n"
    "shutdown\n"
    "vlan 10-11\n"
    "name office\n"
    "end\n";

bool has_line(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

// The last "configuration restored" line of a component's log.
std::string last_restored(const std::string& log) {
  size_t at = log.rfind("configuration restored:");
  return at == std::string::npos ? "" : log.substr(at, log.find('\n', at) - at);
}

TEST_F(SamplesTest, ConfigurationIsAppliedShownAndRecordedLinePerMember) {
  configure(kConfig);
  std::string brief = show("show interface brief");
  EXPECT_TRUE(has_line(brief, "Ethernet1/1      down    down    to core")) << brief;
  EXPECT_TRUE(has_line(brief, "Ethernet1/2      down    down    to core")) << brief;
  EXPECT_TRUE(has_line(brief, "Ethernet1/3      up      up      ")) << brief;
  std::string vlans = show("show vlan brief");
  EXPECT_TRUE(has_line(vlans, "10   office                           active   ")) << vlans;
  EXPECT_TRUE(has_line(vlans, "11   office                           active   ")) << vlans;

  std::string why;
  if (!world_.keeps_configuration(&why)) GTEST_SKIP() << "applied and shown, but the server records nothing: " << why;
  blocks_t b = cli_e2e::config_blocks(show("show running-config"));
  EXPECT_EQ(b["interface Ethernet1/1"], (std::set<std::string>{"description to core", "shutdown"}));
  EXPECT_EQ(b["interface Ethernet1/2"], (std::set<std::string>{"description to core", "shutdown"}));
  EXPECT_EQ(b.count("interface Ethernet1/3"), 0u);
  EXPECT_EQ(b["vlan 10"], std::set<std::string>{"name office"});
  EXPECT_EQ(b["vlan 11"], std::set<std::string>{"name office"});

  // A changed line replaces the old one; a default removes it; a deleted VLAN takes its lines along.
  configure("configure\ninterface Ethernet1/2\ndescription to edge\nno shutdown\nvlan 11\nno name\nexit\nno vlan 10\nend\n");
  b = cli_e2e::config_blocks(show("show running-config"));
  EXPECT_EQ(b["interface Ethernet1/1"], (std::set<std::string>{"description to core", "shutdown"}));
  EXPECT_EQ(b["interface Ethernet1/2"], std::set<std::string>{"description to edge"});
  EXPECT_EQ(b.count("vlan 10"), 0u);
  ASSERT_EQ(b.count("vlan 11"), 1u);
  EXPECT_TRUE(b["vlan 11"].empty());
}

TEST_F(SamplesTest, ARestartedComponentTakesItsConfigurationBackExactlyOnce) {
  configure("configure\nvlan 20-22\nname lab\ninterface Ethernet1/7\ndescription spare\nshutdown\nend\n");
  std::string why;
  if (!world_.keeps_configuration(&why)) GTEST_SKIP() << "the server records nothing to replay: " << why;
  std::string before = show("show running-config");

  // Killed, as a crash would; twice, so that a replay that re-records its lines would show up the second time.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("restart " + std::to_string(round));
    EXPECT_EQ(world_.stop("vlanmgr", SIGKILL), 128 + SIGKILL);
    EXPECT_EQ(world_.stop("ifmgr", SIGKILL), 128 + SIGKILL);
    EXPECT_NE(world_.clic("show vlan brief").status, 0);
    ASSERT_TRUE(world_.start("vlanmgr"));
    ASSERT_TRUE(world_.start("ifmgr"));
    // The replay ran before the component became ready: three VLAN lines and three name lines, two interface
    // lines, each once.
    EXPECT_EQ(last_restored(world_.log("vlanmgr")), "configuration restored: 6 lines replayed, 4 VLANs");
    EXPECT_EQ(last_restored(world_.log("ifmgr")), "configuration restored: 2 lines replayed");
    std::string vlans = show("show vlan brief");
    for (int id = 20; id <= 22; ++id) {
      EXPECT_TRUE(has_line(vlans, std::to_string(id) + "   lab                              active   ")) << vlans;
    }
    EXPECT_TRUE(has_line(show("show interface brief"), "Ethernet1/7      down    down    spare"));
    EXPECT_EQ(show("show running-config"), before);
  }
}

TEST_F(SamplesTest, TheConfigurationOutlivesTheServer) {
  configure(kConfig);
  std::string why;
  if (!world_.keeps_configuration(&why)) GTEST_SKIP() << "the server records nothing to keep: " << why;
  std::string before = show("show running-config");

  // Stopped in order, and killed: either way every acknowledged line is there when it starts again.
  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig == SIGTERM ? "stopped" : "killed");
    world_.stop("clis", sig);
    ASSERT_TRUE(world_.start("clis"));
    EXPECT_EQ(show("show running-config"), before);
  }
  // The components start again with the device, and take their configuration back from the server's records.
  world_.stop("vlanmgr");
  world_.stop("ifmgr");
  ASSERT_TRUE(world_.start("vlanmgr"));
  ASSERT_TRUE(world_.start("ifmgr"));
  EXPECT_TRUE(has_line(show("show vlan brief"), "11   office                           active   "));
  EXPECT_TRUE(has_line(show("show interface brief"), "Ethernet1/2      down    down    to core"));
  EXPECT_EQ(show("show running-config"), before);
}

// Each refused line leaves the components as they were; what the lines before it did stays done.
TEST_F(SamplesTest, RefusedLinesChangeNothing) {
  struct case_s {
    const char* lines;
    int status;         // clic's: 2 refused by the parser, 1 by the component
    const char* shown;  // in its output or error
  };
  const case_s cases[] = {
      {"show interfaces brief\n", 2, "'show interfaces brief'"},
      {"show vlan id 5000\n", 2, "'show vlan id 5000'"},
      // The mode is not entered, so the next line is no command of configuration mode.
      {"configure\ninterface Ethernet1/49\ndescription lost\n", 1, "% Interface Ethernet1/49 does not exist"},
      {"configure\ninterface Ethernet1/1\ndescription a\x01" "b\n", 1, "% A description is at most 80 printable"},
      {"configure\nvlan 2-3\nexit\nno vlan 1-3\n", 1, "% VLAN 1 is the default VLAN and cannot be deleted"},
      {"configure\nvlan 1-2\nname guests\n", 1, "% The name of VLAN 1 cannot be changed"},
  };
  for (const case_s& c : cases) {
    SCOPED_TRACE(c.lines);
    cli_e2e::run_s r = world_.clic_lines(c.lines);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE((r.out + r.err).find(c.shown), std::string::npos) << r.out << r.err;
  }
  std::string brief = show("show interface brief");
  EXPECT_TRUE(has_line(brief, "Ethernet1/1      up      up      ")) << brief;
  EXPECT_EQ(brief.find("lost"), std::string::npos);
  std::string vlans = show("show vlan brief");
  EXPECT_TRUE(has_line(vlans, "1    default                          active   "));
  EXPECT_TRUE(has_line(vlans, "2    VLAN0002                         active   "));
  EXPECT_TRUE(has_line(vlans, "3    VLAN0003                         active   "));
}

}  // namespace
