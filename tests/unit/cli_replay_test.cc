// build-requires: sqlite
// Replay of stored configuration against a real store: which lines each request runs, in which order and with
// which arguments, and its completion command; the walk against callbacks that write records; the two routes of
// the request operations, as a peer at SAP 297 sees them; and a component killed in the middle of a replay.
#include "cli_common/cli_replay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli_common/cli_cfg_db.h"
#include "cli_common/cli_component.h"
#include "cli_common/cli_ready.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_unique.h"
#include "platform/im/if_index.h"
#include "platform/im/im.h"
#include "platform/sdb/sdb.h"
#include "platform/sysmgr/sysmgr.h"
#include "platform/threads/welo.h"
#include "platform/tsp/tsp.h"
#include "tests/unit/support/process.h"
#include "tests/unit/support/replay_component.h"
#include "tests/unit/support/stored_config.h"

namespace {

using cli_test::line_mode;
using cli_test::line_s;
using cli_test::replay_component;
typedef std::vector<std::string> texts;
// Label and value of the items a request carries besides its command. A list of pairs, so the
// order in which a case writes them is kept.
typedef std::vector<std::pair<std::string, std::string>> fields;

// The component's stored lines. In key order: the untagged lines (configuration mode by index, the VRFs, the
// interfaces by index, the VLAN configuration, the site VLAN, the bridge domain: the order of their mode kinds),
// then those of tag "t1", then "t2". Written in
// reverse, so that only the key order can put them in order.
const std::vector<line_s> kLines = {
    {"", line_mode::conf, nullptr, 0, "hostname", "h1"},
    {"", line_mode::conf, nullptr, 1, "ip-route", "r1"},
    {"", line_mode::conf, nullptr, 2, "nocb", "n1"},  // no callback of that name
    {"", line_mode::vrf, "red", 0, "ip-route", "vr1"},
    {"", line_mode::vrf, "blue", 0, "ip-route", "vb1"},  // a longer name sorts after "red"
    {"", line_mode::interface, "Ethernet1/1", 0, "mtu", "e11"},
    {"", line_mode::interface, "Ethernet1/1", 1, "description", "d11"},
    {"", line_mode::interface, "Ethernet1/2", 0, "mtu", "e12"},  // not ready
    {"", line_mode::interface, "Ethernet1/3", 0, "mtu", "e13"},  // unknown to the interface manager
    {"", line_mode::vlan_config, "10", 0, "vlan-cmd", "vl10"},
    {"", line_mode::bridge_domain, "20", 0, "bd-cmd", "bd20"},
    {"", line_mode::site_vlan, "30", 0, "site-cmd", "sv30"},
    {"t1", line_mode::conf, nullptr, 0, "ip-route", "rt1"},
    {"t1", line_mode::interface, "Ethernet1/1", 0, "mtu", "e11t1"},
    {"t2", line_mode::conf, nullptr, 0, "ip-route", "rt2"},
};

// The lines of the components just before and just after this one in the key order.
const line_s kBefore = {"", line_mode::conf, nullptr, 0, "hostname", "other-before"};
// Same key as kBefore apart from the component number it is written under. If a walk crossed into
// a neighbour's lines, the call list would show "hostname other-before" or "hostname other-after".
const line_s kAfter = {"", line_mode::conf, nullptr, 0, "hostname", "other-after"};

// The tests share the component that rc() returns, so what one leaves behind could reach the next.
// SetUp therefore fills the store again through reset(), and tests with several cases mostly call
// reset() between them too, since the call list, the traces, the tag and the options belong to one
// case at a time.
class Replay : public ::testing::Test {
 protected:
  // Ethernet1/1 is registered as ready and Ethernet1/2 as not ready. Ethernet1/3 is left out on
  // purpose: kLines holds a line for it, and the tests need an interface the manager has never
  // heard of.
  static void SetUpTestSuite() {
    im_register_if("Ethernet1/1", 1);
    im_register_if("Ethernet1/2", 0);
  }

  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
    // component that did not come up.
    ASSERT_TRUE(rc().ok());
    reset(kLines);
    // Seen populated once, so that a test may close the store without the replay waiting for it for ever.
    ASSERT_EQ(cli_sdb_wait_populated(), 0);
  }

  // Some tests close the store and end that way. It must be open again before the next SetUp,
  // which writes its lines there.
  void TearDown() override {
    // A test that closed the store opens it again.
    if (!sdb_is_open(rc().uri().c_str())) sdb_open(rc().uri().c_str(), SDB_OPEN_READ | SDB_OPEN_WRITE, 261, 0, 0);
    rc().reset({});
  }

  static replay_component& rc() { return replay_component::get(); }

  // The store holds `lines` (written last first) and the neighbours' lines.
  void reset(const std::vector<line_s>& lines, const char* tag = "", unsigned options = 0) {
    // The reversed iterators hand the lines over last first. Lines given as c0, c2, c4 are written
    // c4, c2, c0, so a replay that followed the order of writing would give the reverse of what
    // the tests expect.
    rc().reset(std::vector<line_s>(lines.rbegin(), lines.rend()), tag, options);
    // The neighbours sit at the component numbers just below and just above this one, so a walk
    // that starts too early or ends too late meets a real record. The assertions here leave this
    // function but not the test that called it.
    ASSERT_EQ(cli_test::write_line(rc().uri(), rc().comp() - 1, kBefore), 0);
    ASSERT_EQ(cli_test::write_line(rc().uri(), rc().comp() + 1, kAfter), 0);
  }

  // Compares whole trace lines, not parts of them, so the text passed in must match to the last
  // bracket and space.
  static bool traced(const std::string& text) {
    texts t = rc().traces();
    return std::find(t.begin(), t.end(), text) != t.end();
  }

  // The ids in kLines are unique, so the first match is the one meant. An unknown id gives an
  // empty string, and a trace text built from it would then fail to match.
  static std::string fq_of(const char* id) {
    for (const line_s& l : kLines) {
      if (std::string(l.id) == id) return cli_test::line_fq(l);
    }
    return "";
  }

  // The next request at the server SAP, as "label=value" items; empty when none came within `timeout_ms`.
  static texts next_request(int timeout_ms = 5000) {
    // The wait is bounded both ways: a test that expects a request gives it seconds, one that
    // expects silence passes a short time and compares with an empty list. That second use costs
    // the full wait on every run.
    msg_c msg;
    if (!rc().server().next_request(msg, nullptr, timeout_ms)) return {};
    return cli_test::items_of(msg.incoming());
  }

  // The component under test lives in this process, so the process id in its requests is the
  // test's own.
  static std::string pid() { return std::to_string(getpid()); }
};

// ---- which lines each request runs ----

struct request_case {
  // Shown through SCOPED_TRACE when a case fails; it has no part in the test itself.
  const char* what;
  const char* request;
  // Filters and arguments sent along with the request, such as an interface or a command name;
  // empty when the request stands alone.
  fields items;
  const char* tag;  // the component's tag
  // Bits, as the cases here use them: 1 runs an interface's lines of the component's own tag
  // first, 2 brackets the steps of the walk, 4 runs interface lines without waiting for the
  // interface to be ready.
  unsigned options;
  // The expected callbacks as "command id", in order, with the completion command last. Where the
  // completion carries an item, it follows as "label=value".
  texts calls;
};

// kLines has 15 lines. An unfiltered request on an untagged component runs 12 of them: n1 has no
// callback, e12 is not ready and e13 is unknown. With tag t1 the line rt2 drops out as well,
// leaving 11. With option 4 both e12 and e13 come back, giving 14. The completion command follows
// in each case, even when no line ran.
TEST_F(Replay, EachRequestRunsItsLinesInKeyOrderThenItsCompletionCommand) {
  // The completion of an interface request names the interface, so the expected text is this
  // prefix followed by, for example, Ethernet1/1.
  const std::string if_done = std::string(CLI_IF_DONE_COMMAND) + " _CLI_INTERFACE_FIELD=";
  const request_case cases[] = {
      {"every line", CLI_SEND_MY_COMMAND, {}, "", 0,
       {"hostname h1", "ip-route r1", "ip-route vr1", "ip-route vb1", "mtu e11", "description d11", "vlan-cmd vl10",
        "site-cmd sv30", "bd-cmd bd20", "ip-route rt1", "mtu e11t1", "ip-route rt2", CLI_DONE_COMMAND}},
      {"a tagged component: its own tag's lines and the untagged ones", CLI_SEND_MY_COMMAND, {}, "t1", 0,
       {"hostname h1", "ip-route r1", "ip-route vr1", "ip-route vb1", "mtu e11", "description d11", "vlan-cmd vl10",
        "site-cmd sv30", "bd-cmd bd20", "ip-route rt1", "mtu e11t1", CLI_DONE_COMMAND}},
      {"interfaces not waited for", CLI_SEND_MY_COMMAND, {}, "", 4,
       {"hostname h1", "ip-route r1", "ip-route vr1", "ip-route vb1", "mtu e11", "description d11", "mtu e12",
        "mtu e13", "vlan-cmd vl10", "site-cmd sv30", "bd-cmd bd20", "ip-route rt1", "mtu e11t1", "ip-route rt2",
        CLI_DONE_COMMAND}},
      {"every line of one command", CLI_SEND_MY_COMMAND, {{CLI_COMMAND_NAME_FIELD, "ip-route"}}, "", 0,
       {"ip-route r1", "ip-route vr1", "ip-route vb1", "ip-route rt1", "ip-route rt2", CLI_DONE_COMMAND}},
      {"untagged, in a tagged component: no tagged line, its own neither", CLI_SEND_MY_UNTAGGED_COMMAND, {}, "t1", 0,
       {"hostname h1", "ip-route r1", "ip-route vr1", "ip-route vb1", "mtu e11", "description d11", "vlan-cmd vl10",
        "site-cmd sv30", "bd-cmd bd20", CLI_DONE_COMMAND}},
      {"untagged, in a component without a tag: every line", CLI_SEND_MY_UNTAGGED_COMMAND, {}, "", 0,
       {"hostname h1", "ip-route r1", "ip-route vr1", "ip-route vb1", "mtu e11", "description d11", "vlan-cmd vl10",
        "site-cmd sv30", "bd-cmd bd20", "ip-route rt1", "mtu e11t1", "ip-route rt2", CLI_DONE_COMMAND}},
      {"outside interfaces", CLI_SEND_MY_NON_IF_COMMAND, {}, "", 0,
       {"hostname h1", "ip-route r1", "ip-route vr1", "ip-route vb1", "vlan-cmd vl10", "site-cmd sv30",
        "bd-cmd bd20", "ip-route rt1", "ip-route rt2", CLI_NON_IF_DONE_COMMAND}},
      {"outside interfaces, a tagged component: only its tag's lines", CLI_SEND_MY_NON_IF_COMMAND, {}, "t2", 0,
       {"ip-route rt2", CLI_NON_IF_DONE_COMMAND}},
      {"one VRF", CLI_SEND_MY_NON_IF_COMMAND, {{CLI_VRF_NAME_FIELD, "red"}}, "", 0,
       {"ip-route vr1", std::string(CLI_NON_IF_DONE_COMMAND) + " <vrf-name>=red"}},
      {"one VLAN configuration", CLI_SEND_MY_NON_IF_COMMAND, {{CLI_VLAN_NAME_FIELD, "10"}}, "", 0,
       {"vlan-cmd vl10", CLI_NON_IF_DONE_COMMAND}},
      {"one bridge domain", CLI_SEND_MY_NON_IF_COMMAND, {{CLI_BDOMAIN_NAME_FIELD, "20"}}, "", 0,
       {"bd-cmd bd20", CLI_NON_IF_DONE_COMMAND}},
      {"a VLAN named after a VRF wins the walk, the VRF stays in the completion",
       CLI_SEND_MY_NON_IF_COMMAND, {{CLI_VRF_NAME_FIELD, "red"}, {CLI_VLAN_NAME_FIELD, "10"}}, "", 0,
       {"vlan-cmd vl10", std::string(CLI_NON_IF_DONE_COMMAND) + " <vrf-name>=red"}},
      {"one command outside interfaces", CLI_SEND_MY_NON_IF_COMMAND, {{CLI_COMMAND_NAME_FIELD, "ip-route"}}, "", 0,
       {"ip-route r1", "ip-route vr1", "ip-route vb1", "ip-route rt1", "ip-route rt2", CLI_NON_IF_DONE_COMMAND}},
      {"one interface", CLI_SEND_MY_IF_COMMAND, {{CLI_INTERFACE_FIELD, "Ethernet1/1"}}, "", 0,
       {"mtu e11", "description d11", if_done + "Ethernet1/1"}},
      {"one interface, its own tag's lines first (option 1)", CLI_SEND_MY_IF_COMMAND,
       {{CLI_INTERFACE_FIELD, "Ethernet1/1"}}, "t1", 1, {"mtu e11t1", "mtu e11", "description d11", if_done + "Ethernet1/1"}},
      {"option 1 without a tag walks the interface once", CLI_SEND_MY_IF_COMMAND,
       {{CLI_INTERFACE_FIELD, "Ethernet1/1"}}, "", 1, {"mtu e11", "description d11", if_done + "Ethernet1/1"}},
      {"one command of one interface", CLI_SEND_MY_IF_COMMAND,
       {{CLI_INTERFACE_FIELD, "Ethernet1/1"}, {CLI_COMMAND_NAME_FIELD, "mtu"}}, "", 0, {"mtu e11", if_done + "Ethernet1/1"}},
      {"an empty command name is no filter", CLI_SEND_MY_IF_COMMAND,
       {{CLI_INTERFACE_FIELD, "Ethernet1/1"}, {CLI_COMMAND_NAME_FIELD, ""}}, "", 0,
       {"mtu e11", "description d11", if_done + "Ethernet1/1"}},
      {"an interface that is not ready", CLI_SEND_MY_IF_COMMAND, {{CLI_INTERFACE_FIELD, "Ethernet1/2"}}, "", 0,
       {if_done + "Ethernet1/2"}},
      {"an interface that is not ready, not waited for", CLI_SEND_MY_IF_COMMAND, {{CLI_INTERFACE_FIELD, "Ethernet1/2"}},
       "", 4, {"mtu e12", if_done + "Ethernet1/2"}},
      {"an interface the interface manager does not know", CLI_SEND_MY_IF_COMMAND,
       {{CLI_INTERFACE_FIELD, "Ethernet1/3"}}, "", 0, {if_done + "Ethernet1/3"}},
      {"completion only", CLI_SEND_MY_CLI_DONE_COMMAND, {}, "", 0, {CLI_DONE_COMMAND}},
  };
  for (const request_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sets the case's tag and options and starts a new call list; without it the calls of the case
    // before would still be in the comparison.
    reset(kLines, c.tag, c.options);
    EXPECT_EQ(rc().run_request(c.request, c.items), 0);
    EXPECT_EQ(rc().calls(), c.calls);
    // The delivering mark has to be off again when the request is through, whichever way it went,
    // including the cases where no line ran.
    EXPECT_EQ(cli_component_g.delivering(), 0u);
  }
}

// Option 1 makes two passes over the interface: first the lines of the component's own tag, then
// the untagged ones. The second pass can meet an own-tag line again, and it must not run twice.
TEST_F(Replay, WithOption1AnInterfaceLineOfTheOwnTagRunsOnceWhereverItLies) {
  const line_s untagged = {"", line_mode::interface, "Ethernet1/1", 0, "mtu", "e11"};
  const line_s own = {"t1", line_mode::interface, "Ethernet1/1", 0, "mtu", "e11t1"};
  // Its key lies between the other two: untagged interface, then t1 configuration, then t1
  // interface. It parts the two mtu lines in the second case, and being no interface line it never
  // shows up in the calls.
  const line_s own_conf = {"t1", line_mode::conf, nullptr, 0, "hostname", "ht1"};
  const struct {
    const char* what;
    std::vector<line_s> lines;
  } cases[] = {
      // Nothing between the untagged lines of the interface and the own tag's: the walk of the untagged ones,
      // whose pattern matches any tag, reaches them too.
      {"next to the untagged lines in the key order", {untagged, own}},
      {"apart from them", {untagged, own_conf, own}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset(c.lines, "t1", 1);
    EXPECT_EQ(rc().run_request(CLI_SEND_MY_IF_COMMAND, {{CLI_INTERFACE_FIELD, "Ethernet1/1"}}), 0);
    // The own tag's line comes first although its key sorts last, and it appears a single time in
    // both layouts.
    EXPECT_EQ(rc().calls(),
              (texts{"mtu e11t1", "mtu e11", std::string(CLI_IF_DONE_COMMAND) + " _CLI_INTERFACE_FIELD=Ethernet1/1"}));
  }
}

TEST_F(Replay, ACallbackGetsTheStoredArgumentListWhole) {
  EXPECT_EQ(rc().run_request(CLI_SEND_MY_COMMAND), 0);
  // One untagged configuration line, one interface line and one line of another tag. The component
  // has no tag here, so the line of t2 runs as well.
  for (const char* id : {"r1", "e11", "rt2"}) {
    for (const line_s& l : kLines) {
      if (std::string(l.id) != id) continue;
      tlv_ptrs_c stored;
      cli_test::line_args(l, stored);
      // Rebuilds the list from the line's description and compares it item by item with what the
      // callback received, so an item dropped, added or moved on the way through the store shows.
      EXPECT_EQ(rc().args_of(id), cli_test::items_of(stored)) << id;
    }
  }
}

// A skipped line leaves no call behind, so the traces are the only sign of why it did not run:
// interface not ready, no callback, or not this component's record. The last of these is the line
// of the component after this one, where the walk ends.
TEST_F(Replay, TheWalkSaysWhyItPassedOverALineAndWhereItStopped) {
  rc().run_request(CLI_SEND_MY_COMMAND);
  EXPECT_TRUE(traced("Skipping because if not ready <" + fq_of("e12") + ">"));
  EXPECT_TRUE(traced("Skipping because if not ready <" + fq_of("e13") + ">"));
  EXPECT_TRUE(traced("Unable to find callback for nocb"));
  EXPECT_TRUE(traced("Found something that doesn't belong us.(" + cli_test::line_fq(kAfter) + ")"));
  reset(kLines);
  rc().run_request(CLI_SEND_MY_NON_IF_COMMAND);
  // Ethernet1/1 is ready, so the reason given for e11 must be the request, which leaves interfaces
  // out, and not the state of the interface.
  EXPECT_TRUE(traced("Skipping because only non-if cmd <" + fq_of("e11") + ">"));
}

// The callback of c4 changes the store under the walk. "behind" gets index 2, already passed, so
// it does not run. "ahead" gets index 7, still to come, so it runs between c7 and c8. c4 removes
// its own record, and the walk still has to find c5 from a key that is no longer stored.
TEST_F(Replay, LinesWrittenOrRemovedByACallbackAreNeitherRepeatedNorPassedOver) {
  std::vector<line_s> lines;
  static const char* const ids[] = {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"};
  for (short i = 0; i < 10; ++i) lines.push_back({"", line_mode::conf, nullptr, i, "hostname", ids[i]});
  reset(lines);
  const std::string uri = rc().uri();
  const line_s behind = {"", line_mode::conf, nullptr, 2, "hostname", "behind"};
  const line_s ahead = {"", line_mode::conf, nullptr, 7, "hostname", "ahead"};  // after c7: its fq is longer
  const line_s self = lines[4];
  rc().set_action([&](const std::string&, const std::string& id) {
    if (id == "c4") {
      EXPECT_EQ(cli_test::write_line(uri, rc().comp(), behind), 0);
      EXPECT_EQ(cli_test::write_line(uri, rc().comp(), ahead), 0);
      std::vector<unsigned char> key = cli_test::key_bytes(cli_test::line_key(rc().comp(), self));
      // The datum only points into the key vector, which therefore has to live until the delete
      // has returned.
      ruv_datum_ k = {key.data(), (int32_t)key.size()};
      EXPECT_EQ(sdb_delete(uri.c_str(), &k), 0);
    }
    return 0;
  });
  EXPECT_EQ(rc().run_request(CLI_SEND_MY_COMMAND), 0);
  // Eleven lines and the completion: c0 to c9 once each, "ahead" in its place, and no "behind".
  EXPECT_EQ(rc().calls(), (texts{"hostname c0", "hostname c1", "hostname c2", "hostname c3", "hostname c4",
                                 "hostname c5", "hostname c6", "hostname c7", "hostname ahead", "hostname c8",
                                 "hostname c9", CLI_DONE_COMMAND}));
}

TEST_F(Replay, OddKeysAreReadOnceAndTheWalkGoesOnAfterThem) {
  const line_s c0 = {"", line_mode::conf, nullptr, 0, "hostname", "c0"};
  const line_s odd = {"", line_mode::conf, nullptr, 1, "hostname", "odd"};
  const line_s c2 = {"", line_mode::conf, nullptr, 2, "hostname", "c2"};
  const line_s cut = {"", line_mode::conf, nullptr, 3, "hostname", "cut"};
  const line_s c4 = {"", line_mode::conf, nullptr, 4, "hostname", "c4"};
  // Leaves out indexes 1 and 3, where the two odd records are then written by hand. Each of them
  // has a sound line after it that shows the walk went on.
  reset({c0, c2, c4});
  tlv_ptrs_c args;
  // Read as a whole key (the bytes left over are only traced), but written back without them it would be a key
  // that sorts before this record, and a walk started there would read the record again and again.
  std::vector<unsigned char> longer = cli_test::key_bytes(cli_test::line_key(rc().comp(), odd));
  // Four bytes past the end of a complete key. The key still reads as the line "odd", but it is
  // not the same bytes as the key built from that line.
  longer.insert(longer.end(), {0, 0, 0, 7});
  cli_test::line_args(odd, args);
  ASSERT_EQ(cli_test::write_record(rc().uri(), longer, cli_test::record_data(args, 0)), 0);
  // A key cut inside its fq command cannot be read: nobody's line, passed over.
  std::vector<unsigned char> shorter = cli_test::key_bytes(cli_test::line_key(rc().comp(), cut));
  // The key ends with the fq command and its closing zero byte, so five bytes less takes the zero
  // and the last four characters, while the length stored in front still announces them.
  shorter.resize(shorter.size() - 5);
  cli_test::line_args(cut, args);
  ASSERT_EQ(cli_test::write_record(rc().uri(), shorter, cli_test::record_data(args, 0)), 0);

  EXPECT_EQ(rc().run_request(CLI_SEND_MY_COMMAND), 0);
  EXPECT_EQ(rc().calls(), (texts{"hostname c0", "hostname odd", "hostname c2", "hostname c4", CLI_DONE_COMMAND}));
  EXPECT_TRUE(traced("Skipping a record whose key cannot be read"));
  reset({c0, c2, c4});
  ASSERT_EQ(cli_test::write_record(rc().uri(), shorter, cli_test::record_data(args, 0)), 0);
  // The walk for one command is another path over the same records, and it has to get past the cut
  // key as well. It sends no completion command, so the expected list ends with c4.
  EXPECT_EQ(cli_send_specific_command("hostname"), 0);
  EXPECT_EQ(rc().calls(), (texts{"hostname c0", "hostname c2", "hostname c4"}));
}

// Two damaged records with opposite outcomes. At index 1 the arguments lack the command name, so
// that line is passed over and c2 still runs. At index 3 there are no arguments at all, which ends
// the walk, so c4 does not run. The completion command comes nevertheless.
TEST_F(Replay, ALineWithoutCommandNameIsNotRunAndOneWithoutArgumentsEndsTheWalk) {
  const line_s c0 = {"", line_mode::conf, nullptr, 0, "hostname", "c0"};
  const line_s nameless = {"", line_mode::conf, nullptr, 1, "hostname", "nameless"};
  const line_s c2 = {"", line_mode::conf, nullptr, 2, "hostname", "c2"};
  const line_s bare = {"", line_mode::conf, nullptr, 3, "hostname", "bare"};
  const line_s c4 = {"", line_mode::conf, nullptr, 4, "hostname", "c4"};
  reset({c0, c2, c4});
  tlv_ptrs_c args;
  cli_test::line_args(nameless, args);
  args.del_label(CLI_COMMAND_NAME_FIELD);
  ASSERT_EQ(cli_test::write_record(rc().uri(), cli_test::key_bytes(cli_test::line_key(rc().comp(), nameless)),
                                   cli_test::record_data(args, 0)),
            0);
  tlv_ptrs_c none;
  // The length is given because the value is four zero bytes, which would count as empty if it
  // were read as a C string.
  none.add(TLV_TYPE_INTEGER, CLI_CID_FIELD, "\0\0\0\0", 4);
  std::vector<char> data(256);
  // serialize() returns the bytes used, and the buffer is cut to that so no padding gets into the
  // record.
  data.resize(none.serialize(data.data(), (unsigned)data.size()));
  ASSERT_EQ(cli_test::write_record(rc().uri(), cli_test::key_bytes(cli_test::line_key(rc().comp(), bare)), data), 0);

  EXPECT_EQ(rc().run_request(CLI_SEND_MY_COMMAND), 0);
  EXPECT_EQ(rc().calls(), (texts{"hostname c0", "hostname c2", CLI_DONE_COMMAND}));
  EXPECT_TRUE(traced("Missing command name field for command: "));
  EXPECT_TRUE(traced("Nothing to do, fq_command is null.(null)"));

  // The walk of one command's lines goes by the key's command name: a line of it without arguments has nothing
  // to run its callback with, and is passed over.
  reset({c0, c2, c4});
  // reset() has cleared the record away, so it is written once more, this time without the
  // nameless line.
  ASSERT_EQ(cli_test::write_record(rc().uri(), cli_test::key_bytes(cli_test::line_key(rc().comp(), bare)), data), 0);
  EXPECT_EQ(cli_send_specific_command("hostname"), 0);
  EXPECT_EQ(rc().calls(), (texts{"hostname c0", "hostname c2", "hostname c4"}));
  EXPECT_TRUE(traced("Nothing to do, fq_command is null.(hostname)"));
}

TEST_F(Replay, AStoredKeyLongerThanAPatternsBufferLeadsTheWalkOn) {
  // The key of a line is read back whole, and the walk starts again at its own bytes, however long the fq
  // command in it (the store holds keys up to SDB_KEY_MAX bytes).
  const line_s c0 = {"", line_mode::conf, nullptr, 0, "hostname", "c0"};
  // Index 1 puts it between c0 and c2: c0 shows the walk reaches the long key, c2 that it gets
  // beyond it.
  const line_s longer = {"", line_mode::conf, nullptr, 1, "hostname", "long"};
  const line_s c2 = {"", line_mode::conf, nullptr, 2, "hostname", "c2"};
  reset({c0, c2});
  std::vector<unsigned char> key = cli_test::key_bytes(cli_test::line_key(rc().comp(), longer));
  // The padding follows the usual fq command, so the key keeps its place after c0 and before c2.
  const std::string fq = cli_test::line_fq(longer) + std::string(3000, 'x');
  key.resize(key.size() - 4 - (cli_test::line_fq(longer).size() + 1));  // the fq item, as the key keeps it
  // The stored length counts the closing zero byte. If line_fq() gave 20 characters, fq would have
  // 3020 and n would be 3021, written below with the high byte first as 00 00 0B CD.
  const uint32_t n = (uint32_t)fq.size() + 1;
  key.insert(key.end(), {(unsigned char)(n >> 24), (unsigned char)(n >> 16), (unsigned char)(n >> 8), (unsigned char)n});
  key.insert(key.end(), fq.begin(), fq.end());
  key.push_back(0);
  // Makes sure the key really exceeds the buffer; with a larger kBufferSize the test would
  // otherwise pass without touching the case it is for.
  ASSERT_GT(key.size(), (size_t)cli_sdb_key_c::kBufferSize);
  tlv_ptrs_c args;
  cli_test::line_args(longer, args);
  ASSERT_EQ(cli_test::write_record(rc().uri(), key, cli_test::record_data(args, 0)), 0);
  EXPECT_EQ(rc().run_request(CLI_SEND_MY_COMMAND), 0);
  EXPECT_EQ(rc().calls(), (texts{"hostname c0", "hostname long", "hostname c2", CLI_DONE_COMMAND}));
}

// Each faulty call has to fail before it picks a route, so every case runs with the SDB flag on
// and off. Nothing may reach the server or the callbacks either way.
TEST_F(Replay, ARequestWithoutItsInterfaceOrItsNameSendsAndRunsNothing) {
  uint32_t unknown = 0;
  // Gives Ethernet9/9 an index although it was never registered, which yields an interface number
  // that is well formed but has no name to put in a request.
  ASSERT_EQ(if_index_from_name("Ethernet9/9", &unknown), 0);
  struct {
    const char* what;
    std::function<int()> call;
    int result;
  } cases[] = {
      {"an interface request without interface",
       [] { return rc().run_request(CLI_SEND_MY_IF_COMMAND, {{CLI_COMMAND_NAME_FIELD, "mtu"}}); }, CLI_ERR_INVALID_ARG},
      {"an interface that has no name", [&] { return cli_send_my_named_if_commands(unknown, "mtu"); },
       CLI_ERR_INVALID_INTERFACE},
      {"no request to the server", [] { return cli_send_specific_commands(nullptr, "mtu", nullptr, 0, 0); },
       CLI_ERR_GENERAL},
      {"no request to post", [] { return cli_send_my_commands_sdb(nullptr, nullptr, nullptr, nullptr, 0); },
       CLI_ERR_GENERAL},
      {"no command to walk", [] { return cli_send_specific_command(nullptr); }, CLI_ERR_GENERAL},
  };
  for (bool sdb : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (sdb ? ", SDB open" : ", SDB closed"));
      reset(kLines);
      cli_component_g.set_sdb_open(sdb ? 1 : 0);
      EXPECT_EQ(c.call(), c.result);
      // An empty list means that 200 ms went by without a message at the server.
      EXPECT_EQ(next_request(200), texts{});
      cli_test::sleep_ms(50);  // anything posted to the component would have run by now
      EXPECT_EQ(rc().calls(), texts{});
      EXPECT_EQ(cli_component_g.delivering(), 0u);
    }
  }
}

TEST_F(Replay, TheWalkYieldsEveryElevenRecordsAndEveryFifthFailure) {
  std::vector<line_s> lines;
  // Static, because the lines keep pointers to these texts and do not copy them when they are
  // built.
  static char ids[30][8];
  for (short i = 0; i < 30; ++i) {
    snprintf(ids[i], sizeof ids[i], "l%02d", i);
    // Indexes 0, 3, 6 up to 27 get the failing command, ten lines in all. The fifth failure is l12
    // and the tenth l27.
    lines.push_back({"", line_mode::conf, nullptr, i, i % 3 == 0 ? "fail" : "hostname", ids[i]});
  }
  for (unsigned options : {0u, 2u}) {
    SCOPED_TRACE(options);
    reset(lines, "", options);
    tsp_counts_s before, after;
    // The counters are read after reset(), so that whatever filling the store adds to them stays
    // out of the difference.
    tsp_counts(&before);
    EXPECT_EQ(rc().run_request(CLI_SEND_MY_COMMAND), 0);
    tsp_counts(&after);
    // The 30 lines and the completion: a callback that fails does not stop the walk.
    EXPECT_EQ(rc().calls().size(), 31u);
    // 30 records: yields after the 11th and the 22nd; 10 failing callbacks: after the 5th and the 10th.
    EXPECT_EQ(after.yields - before.yields, 4u);
    texts t = rc().traces();
    // This trace belongs to the yields by record count. The two that come from failures are seen
    // only in the total above.
    EXPECT_EQ(std::count(t.begin(), t.end(), "yielded (cnt: 11)"), 2);
    // Option 2 brackets each of the 30 steps to the next record, and closes every bracket it opens.
    EXPECT_EQ(after.opened - before.opened, options == 2 ? 30u : 0u);
    EXPECT_EQ(after.closed - before.closed, after.opened - before.opened);
  }
}

// ---- inline replays ----

TEST_F(Replay, InlineReplaysRunAModesLinesOnTheCallingThreadWithoutCompletion) {
  // The inline calls run the callbacks before they return, so the call list can be read straight
  // away, with no wait. No completion command ends these lists.
  const uint32_t e11 = im_get_if_by_name("Ethernet1/1");
  EXPECT_EQ(cli_send_my_if_commands_inline(e11, nullptr), 0);
  EXPECT_EQ(rc().calls(), (texts{"mtu e11", "description d11"}));
  reset(kLines);
  EXPECT_EQ(cli_send_my_if_commands_inline(e11, "description"), 0);
  EXPECT_EQ(rc().calls(), (texts{"description d11"}));
  reset(kLines);
  EXPECT_EQ(cli_send_my_global_vrf_commands_inline("blue", nullptr), 0);
  EXPECT_EQ(rc().calls(), (texts{"ip-route vb1"}));
  reset(kLines);
  EXPECT_EQ(cli_send_my_site_vlan_commands_inline(30), 0);
  EXPECT_EQ(rc().calls(), (texts{"site-cmd sv30"}));

  reset(kLines);
  uint32_t unknown = 0;
  ASSERT_EQ(if_index_from_name("Ethernet9/9", &unknown), 0);
  // The interface number has no name, so there is nothing to build a pattern from. The call
  // reports it and runs no line.
  EXPECT_EQ(cli_send_my_if_commands_inline(unknown, nullptr), CLI_ERR_GENERAL);
  EXPECT_TRUE(traced("Couldnt find the interface for iod " + std::to_string((int)unknown) +
                     " while reading inline if commands"));
  // A store that cannot be walked is reported, not taken for an empty one.
  ASSERT_EQ(sdb_close(rc().uri().c_str()), 0);
  // Fails because the store is closed, although kLines has a line for the VRF red. TearDown opens
  // the store again.
  EXPECT_EQ(cli_send_my_global_vrf_commands_inline("red", nullptr), CLI_ERR_GENERAL);
  EXPECT_TRUE(rc().calls().empty());
}

// ---- the two routes, as the server sees them ----

struct route_case {
  const char* what;
  // A plain function pointer, so the lambdas in the table may not capture anything.
  int (*call)();
  int result;
  texts request;  // empty: nothing reaches the server
};

// Each entry function is called with the SDB flag off, and the message at the server is compared
// item by item, order included. The untagged request travels as the ordinary one with an extra
// item, and the interface request has no transient item. Three cases send nothing: two fail for
// want of a server route, and interface 0 succeeds with nothing to ask.
TEST_F(Replay, WithoutTheSharedDatabaseEachRequestGoesToTheServerWithItsFieldsInOrder) {
  const std::string owner = "_CLI_COMPONENT_FIELD=replayer";
  const std::string epid = "_CLI_EPID_FIELD=" + pid();
  const texts head = {"_CLI_IS_TRANSIENT_FIELD=1"};
  // Builds the items these requests share, in the order they are sent, and appends those of the
  // case. The interface request does not fit this pattern and is written out in its own case.
  auto server = [&](const char* request, texts more, const char* tag = "") {
    texts t = {"_CLI_IS_TRANSIENT_FIELD=1", std::string("_CLI_COMMAND_FIELD=") + request, owner,
               std::string("_CLI_TAG_FIELD=") + tag, epid};
    t.insert(t.end(), more.begin(), more.end());
    return t;
  };
  const route_case cases[] = {
      {"every line", [] { return cli_send_my_commands(); }, 0, server(CLI_SEND_MY_COMMAND, {})},
      {"untagged", [] { return cli_send_my_untagged_commands(); }, 0,
       server(CLI_SEND_MY_COMMAND, {"_CLI_UNTAGGED_FIELD=1"})},
      {"outside interfaces", [] { return cli_send_my_non_if_commands(); }, 0, server(CLI_SEND_MY_NON_IF_COMMAND, {})},
      {"a command of a VRF", [] { return cli_send_my_global_vrf_commands("ip-route", "red"); }, 0,
       server(CLI_SEND_MY_NON_IF_COMMAND, {"_CLI_COMMAND_NAME_FIELD=ip-route", "_CLI_VRF_NAME_FIELD=red"})},
      {"every VLAN", [] { return cli_send_all_my_vlan_commands(); }, 0,
       server(CLI_SEND_MY_NON_IF_COMMAND, {"_CLI_VLAN_NAME_FIELD=_all_vlans", "_CLI_BDOMAIN_NAME_FIELD=_all_vlans"})},
      {"a router command", [] { return cli_send_my_named_router_commands("router-id"); }, 0,
       server(CLI_SEND_MY_NON_IF_COMMAND, {"_CLI_COMMAND_NAME_FIELD=router-id"})},
      {"debug lines", [] { return cli_send_my_debug_commands(); }, 0, server(CLI_SEND_MY_DEBUG_COMMAND, {})},
      {"debug-filter lines", [] { return cli_send_my_debug_filter_commands(); }, 0,
       server(CLI_SEND_MY_DEBUG_FILTER_COMMAND, {})},
      {"an interface", [] { return cli_send_my_named_if_commands(im_get_if_by_name("Ethernet1/1"), "mtu"); }, 0,
       {"_CLI_COMMAND_FIELD=_cli_send_my_if_command", owner, "_CLI_TAG_FIELD=", epid,
        "_CLI_INTERFACE_FIELD=Ethernet1/1", "_CLI_COMMAND_NAME_FIELD=mtu"}},
      {"a VLAN: no server route", [] { return cli_send_my_vlan_commands(10, 0); }, CLI_ERR_GENERAL, {}},
      {"a command: no server route", [] { return cli_send_my_named_commands("mtu"); }, CLI_ERR_GENERAL, {}},
      {"interface 0: nothing to ask", [] { return cli_send_my_if_commands(0); }, 0, {}},
  };
  for (const route_case& c : cases) {
    SCOPED_TRACE(c.what);
    reset(kLines);
    // Turning the flag off is enough to choose the server route. The store itself is still open
    // and full, so a call that walked it all the same would show no request here.
    cli_component_g.set_sdb_open(0);
    EXPECT_EQ(c.call(), c.result);
    // The request and nothing else: no processed notice after a request the server takes over.
    EXPECT_EQ(next_request(c.request.empty() ? 200 : 5000), c.request);
    // Waits for a second message, which would be the notice that the shared database route sends.
    EXPECT_EQ(next_request(200), texts{});
  }
  // A tag travels in the request.
  reset(kLines, "t1");
  cli_component_g.set_sdb_open(0);
  EXPECT_EQ(cli_send_my_commands(), 0);
  EXPECT_EQ(next_request(), server(CLI_SEND_MY_COMMAND, {}, "t1"));
  EXPECT_TRUE(traced("cli_send_my_commands falling back to non-sdb"));
}

// Here the flag still says the database is there, but the store is closed, so the failure comes up
// in the middle of handling the request. The request is then passed to the server and counts as
// handled, with result 0. The server gets the plain form: the first case asks for mtu and the
// second for VRF red, and neither filter is in what is sent.
TEST_F(Replay, AReplayThatCannotWalkTheStoreFallsBackToTheServerWithoutItsFilters) {
  const std::string owner = "_CLI_COMPONENT_FIELD=replayer";
  const std::string epid = "_CLI_EPID_FIELD=" + pid();
  ASSERT_EQ(sdb_close(rc().uri().c_str()), 0);
  struct fallback {
    const char* request;
    fields items;
    // What the server should receive, item by item, for comparison with the filters in `items`.
    texts sent;
  } cases[] = {
      {CLI_SEND_MY_COMMAND, {{CLI_COMMAND_NAME_FIELD, "mtu"}},
       {"_CLI_IS_TRANSIENT_FIELD=1", "_CLI_COMMAND_FIELD=_cli_send_my_command", owner, "_CLI_TAG_FIELD=", epid}},
      {CLI_SEND_MY_NON_IF_COMMAND, {{CLI_VRF_NAME_FIELD, "red"}, {CLI_COMMAND_NAME_FIELD, "ip-route"}},
       {"_CLI_IS_TRANSIENT_FIELD=1", "_CLI_COMMAND_FIELD=_cli_send_my_non_if_command", owner, "_CLI_TAG_FIELD=",
        epid}},
      {CLI_SEND_MY_UNTAGGED_COMMAND, {},
       {"_CLI_IS_TRANSIENT_FIELD=1", "_CLI_COMMAND_FIELD=_cli_send_my_command", owner, "_CLI_TAG_FIELD=", epid,
        "_CLI_UNTAGGED_FIELD=1"}},
      // The interface request keeps its command name: the interface is a filter of its own anyway.
      {CLI_SEND_MY_IF_COMMAND, {{CLI_INTERFACE_FIELD, "Ethernet1/1"}, {CLI_COMMAND_NAME_FIELD, "mtu"}},
       {"_CLI_COMMAND_FIELD=_cli_send_my_if_command", owner, "_CLI_TAG_FIELD=", epid,
        "_CLI_INTERFACE_FIELD=Ethernet1/1", "_CLI_COMMAND_NAME_FIELD=mtu"}},
  };
  for (const fallback& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(rc().run_request(c.request, c.items), 0);
    EXPECT_EQ(next_request(), c.sent);
    // The delivering mark must also be cleared on the way out through the fallback.
    EXPECT_EQ(cli_component_g.delivering(), 0u);
  }
  EXPECT_TRUE(rc().calls().empty());  // no line and no completion
}

struct posted_case {
  const char* what;
  int (*call)();
  texts calls;
};

// These calls return once the request is posted, and the lines run later on another thread. The
// result 0 therefore says nothing about the lines, and the test has to wait before it looks at
// them.
TEST_F(Replay, WithTheSharedDatabaseEachRequestIsPostedAndTheCliThreadReplaysIt) {
  const posted_case cases[] = {
      {"a VLAN", [] { return cli_send_my_vlan_commands(10, 0); }, {"vlan-cmd vl10", CLI_NON_IF_DONE_COMMAND}},
      {"a bridge domain", [] { return cli_send_my_vlan_commands(20, 1); }, {"bd-cmd bd20", CLI_NON_IF_DONE_COMMAND}},
      {"one command", [] { return cli_send_my_named_commands("ip-route"); },
       {"ip-route r1", "ip-route vr1", "ip-route vb1", "ip-route rt1", "ip-route rt2", CLI_DONE_COMMAND}},
      {"a VRF", [] { return cli_send_my_global_vrf_commands(nullptr, "red"); },
       {"ip-route vr1", std::string(CLI_NON_IF_DONE_COMMAND) + " <vrf-name>=red"}},
      {"an interface", [] { return cli_send_my_if_commands(im_get_if_by_name("Ethernet1/1")); },
       {"mtu e11", "description d11", std::string(CLI_IF_DONE_COMMAND) + " _CLI_INTERFACE_FIELD=Ethernet1/1"}},
      {"outside interfaces", [] { return cli_send_my_non_if_commands(); },
       {"hostname h1", "ip-route r1", "ip-route vr1", "ip-route vb1", "vlan-cmd vl10", "site-cmd sv30",
        "bd-cmd bd20", "ip-route rt1", "ip-route rt2", CLI_NON_IF_DONE_COMMAND}},
      {"completion only", [] { return cli_send_my_cli_done(); }, {CLI_DONE_COMMAND}},
  };
  for (const posted_case& c : cases) {
    SCOPED_TRACE(c.what);
    reset(kLines);
    EXPECT_EQ(c.call(), 0);
    // The completion command is the last entry in each case, so once it has been seen the list is
    // complete and can be compared.
    ASSERT_TRUE(rc().wait_for(c.calls.back()));
    EXPECT_EQ(rc().calls(), c.calls);
    EXPECT_EQ(next_request(300), texts{});  // no processed notice for these
  }
}

// The callback holds each line back until the test has seen the notice, for up to 500 waits of 10
// ms, about 5 seconds. If the notice left only after the lines, the first one would run out of
// waiting and be counted in `early`.
TEST_F(Replay, TheProcessedNoticeLeavesAsSoonAsTheReplayIsPostedBeforeAnyLineRuns) {
  // Shared between the test's thread and the one that runs the callbacks, hence atomic, like
  // `early`.
  std::atomic<bool> notice_seen{false};
  std::atomic<int> early{0};
  rc().set_action([&](const std::string&, const std::string&) {
    for (int i = 0; i < 500 && !notice_seen; ++i) cli_test::sleep_ms(10);
    if (!notice_seen) ++early;
    return 0;
  });
  EXPECT_EQ(cli_send_my_commands(), 0);
  EXPECT_EQ(next_request(), (texts{"_CLI_COMPONENT_FIELD=replayer", "_CLI_TAG_FIELD=",
                                   "_CLI_COMMAND_FIELD=_cli_component_processed_cmd", "_CLI_REASON_FIELD=2"}));
  notice_seen = true;
  ASSERT_TRUE(rc().wait_for(CLI_DONE_COMMAND));
  EXPECT_EQ(early.load(), 0);
  // The 12 lines an untagged component runs and the completion.
  EXPECT_EQ(rc().calls().size(), 13u);
  // The action refers to locals of this test, so it is taken off once the replay is over; the
  // second replay runs without holding anything back.
  rc().set_action(nullptr);

  reset(kLines, "t1");
  EXPECT_EQ(cli_send_my_untagged_commands(), 0);
  EXPECT_EQ(next_request(), (texts{"_CLI_COMPONENT_FIELD=replayer", "_CLI_TAG_FIELD=t1",
                                   "_CLI_COMMAND_FIELD=_cli_component_processed_cmd", "_CLI_REASON_FIELD=2"}));
  ASSERT_TRUE(rc().wait_for(CLI_DONE_COMMAND));
  // In a component tagged t1 the untagged request leaves out the three tagged lines that ran
  // above: nine lines and the completion.
  EXPECT_EQ(rc().calls().size(), 10u);
}

// ---- a component killed in the middle of a replay ----

// The store of the helper component `name`.
std::string store_of(const char* name) {
  // The store is found through the uuid of the name, so the test and the helper process reach the
  // same one by agreeing on the name alone.
  return sysmgr_uri_complete(sysmgr_running_cfg_uri_get(welo_get_uuid_from_name(name)), 0, "clis-nvdb");
}

// A file that does not exist yet gives an empty list, which lets the caller poll a log before the
// helper has created it.
std::vector<std::string> lines_in(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A replay only reads the store, so killing the component may lose progress but no lines. The
// first start is killed part of the way through; the second must begin again from the first line
// and not from where the other stopped.
TEST_F(Replay, AComponentKilledMidReplayReplaysEverythingWhenStartedAgainAndTheStoreIsUnchanged) {
  const char kPeer[] = "replay-peer";
  const std::string uri = store_of(kPeer);
  ASSERT_EQ(sdb_open(uri.c_str(), SDB_OPEN_READ | SDB_OPEN_WRITE, 261, 0, 0), 0);
  const int comp = (int)welo_get_uuid_from_name(kPeer);
  ASSERT_EQ(cli_test::clear_store(uri), 0);
  ASSERT_EQ(cli_test::write_ready(uri), 0);
  std::vector<line_s> lines;
  std::vector<std::string> ids;
  // The ids are all in place before the next loop takes pointers to them. Adding to the vector
  // while doing so could move the strings and leave earlier pointers dangling.
  for (int i = 0; i < 200; ++i) ids.push_back("p" + std::to_string(1000 + i));
  for (int i = 0; i < 200; ++i) {
    // Even numbers become configuration lines and odd ones lines of the VRF red, so the order of
    // writing differs from the key order.
    lines.push_back({"", i % 2 ? line_mode::vrf : line_mode::conf, "red", (short)i, "hostname", ids[i].c_str()});
  }
  ASSERT_EQ(cli_test::write_lines(uri, comp, lines), 0);
  // Taken before the helper starts, to be compared with the store after the kill.
  const cli_test::store_dump before = cli_test::dump_store(uri);
  // Key order: the configuration lines, then the VRF's.
  std::vector<std::string> in_order;
  // Gives p1000, p1002 up to p1198, then p1001, p1003 up to p1199.
  for (int i = 0; i < 200; i += 2) in_order.push_back(ids[i]);
  for (int i = 1; i < 200; i += 2) in_order.push_back(ids[i]);

  cli_test::temp_dir dir;
  const std::string log = dir.path() + "/replayed";
  pid_t pid = cli_test::spawn_helper("replay_peer", {kPeer, log, "5"});
  ASSERT_GT(pid, 0);
  // Ends the polling after a minute if the helper never gets to 40 lines; the check on the size of
  // the log then fails the test.
  const int64_t deadline = cli_test::now_ms() + 60000;
  while (lines_in(log).size() < 40 && cli_test::now_ms() < deadline) cli_test::sleep_ms(5);
  kill(pid, SIGKILL);
  // A helper ended by a signal is reported as 128 plus the signal number, 137 for SIGKILL. Any
  // other value means it ended before the kill or in another way.
  EXPECT_EQ(cli_test::wait_helper(pid, 20000), 128 + SIGKILL);
  std::vector<std::string> first = lines_in(log);
  ASSERT_GE(first.size(), 40u);
  // Also keeps the comparison below in bounds: std::equal reads as many entries of in_order as the
  // log has lines, and in_order holds 200 here.
  ASSERT_LT(first.size(), 200u);  // killed in the middle
  // The log has to be an unbroken beginning of the key order, with no line missing, repeated or
  // out of turn.
  EXPECT_TRUE(std::equal(first.begin(), first.end(), in_order.begin()));
  EXPECT_EQ(cli_test::dump_store(uri), before);

  // The store still takes writes, and the next start replays every line once, the new one too.
  const line_s late = {"", line_mode::vrf, "red", 500, "hostname", "late"};
  ASSERT_EQ(cli_test::write_line(uri, comp, late), 0);
  in_order.push_back("late");
  in_order.push_back("done");
  // Without the old log, what is read afterwards comes from the second run alone.
  ASSERT_EQ(unlink(log.c_str()), 0);
  EXPECT_EQ(cli_test::run_helper("replay_peer", {kPeer, log, "0"}, 60000), 0);
  // 202 entries: the 200 lines from before, "late" and "done".
  EXPECT_EQ(lines_in(log), in_order);
  sdb_close(uri.c_str());
}

}  // namespace
