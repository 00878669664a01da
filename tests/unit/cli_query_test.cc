// test-label: threads
// Mode, session and component queries: command facts with their defaults, per-mode session data, arguments of
// the enclosing modes, NSAP records, the mode's interface index with its retry, the user's terminal (only a
// terminal opens, with the signals blocked on the calling thread alone), the component tables, VLAN ranges,
// port locations, temporary names, byte writers and the build information.
#include "cli_common/cli_query.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "cli_common/cli_command_context.h"
#include "cli_common/cli_component.h"
#include "cli_common/cli_init.h"
#include "cli_common/cli_msg_fields.h"
#include "platform/im/im.h"
#include "platform/sdb/fsrv_sdb.h"
#include "platform/threads/tarmin.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/process.h"
#include "tests/unit/support/server_side.h"
#include "tests/unit/support/tlv_value.h"

namespace {

using cli_test::val;

// A command message built item by item.
class command {
 public:
  // A refused item fails the test through EXPECT_TRUE but does not stop it, and returning the
  // object lets the items be chained in message order. That order matters where the first of
  // several items decides, as in the VRF lookups of the enclosing modes.
  command& add(int type, const char* label, const val& v) {
    EXPECT_TRUE(ctx_.msg().add(type, label, v.data(), v.size()));
    return *this;
  }
  // The value carries its terminating NUL. A test that needs text without one has to call add with
  // val().s(s, false) instead.
  command& text(const char* label, const char* s) { return add(TLV_TYPE_STRING, label, val().s(s)); }
  command& integer(const char* label, int32_t n) { return add(TLV_TYPE_INTEGER, label, val().w((uint32_t)n)); }
  command& keyword(const char* label) { return add(TLV_TYPE_KEYWORD, label, val().w(1)); }
  // The pointer leads into ctx_, so the command has to outlive every use of its cdata; the tests
  // keep both in the same scope.
  _cli_data_t* cdata() { return cli_cdata_of(&ctx_); }
  command_context_c& context() { return ctx_; }

 private:
  command_context_c ctx_;
};

TEST(Query, CommandFactsAndTheirDefaults) {
  command full;
  // The rollback, new-command and get-next integers are 0 on purpose: the facts below still come
  // out as 1, which shows that the presence of the item counts and not its number.
  full.text(CLI_MODE_FIELD, "/exec/configure/if")
      .text(CLI_COMMAND_LINE_FIELD, "shutdown")
      .text(CLI_SESSION_USERNAME_FIELD, "admin")
      .text(CLI_SESSION_SESSION_ID_FIELD, "vty3")
      .text(CLI_TTY_NAME_FIELD, "/dev/pts/3")
      .integer(CLI_IS_ROLLBACK, 0)
      .integer(CLI_COMMAND_NEW_FIELD, 0)
      .integer(CLI_GETNEXT_FIELD, 0)
      .integer(CLI_ROUTE_CONTEXT_FIELD, 5)
      .keyword("no");
  command none;
  // The command name is the single item here, so each query on this message has to fall back to
  // its default. The name also reappears at the end of the trace about the missing command line.
  none.text(CLI_COMMAND_FIELD, "cmd");
  _cli_data_t* f = full.cdata();
  _cli_data_t* n = none.cdata();

  EXPECT_STREQ(cli_get_mode_name(f, 1), "/exec/configure/if");
  // With 0 as the second argument only the last part of the path comes back: "/exec/configure/if"
  // gives "if". With 1 the whole path is returned.
  EXPECT_STREQ(cli_get_mode_name(f, 0), "if");
  EXPECT_EQ(cli_get_mode_name(n, 0), nullptr);
  EXPECT_STREQ(cli_get_command_line(f), "shutdown");
  // Emptying the traces first ties the trace checked below to the call on the message without a
  // command line.
  cli_test::clear_traces();
  EXPECT_EQ(cli_get_command_line(n), nullptr);
  EXPECT_TRUE(cli_test::traced("dxc: Couldn't get command line field cmd"));
  EXPECT_STREQ(cli_get_user_name(f), "admin");
  EXPECT_STREQ(cli_get_user_name(n), "");
  EXPECT_STREQ(cli_get_session_id(f), "vty3");
  // A missing session id reads as the word "Session" and a missing user name as "", while the mode
  // name and the command line give null, so callers cannot treat all these defaults alike.
  EXPECT_STREQ(cli_get_session_id(n), "Session");
  const char* tty = nullptr;
  EXPECT_EQ(cli_get_ttyname(f, &tty), 1);
  EXPECT_STREQ(tty, "/dev/pts/3");
  EXPECT_EQ(cli_get_ttyname(n, &tty), 0);
  // The yes-or-no facts: set in the full command, absent from the other.
  const struct {
    const char* what;
    int (*call)(_cli_data_t*);
  } facts[] = {
      {"interactive", cli_is_interactive}, {"rollback", cli_is_rollback}, {"new", cli_is_new_command},
      {"get-next", cli_is_getnext},        {"noed", cli_noed},
  };
  for (const auto& fact : facts) {
    // Each fact is asked three times: with its item, without it, and with a null cdata, which has
    // to answer 0 rather than be dereferenced.
    EXPECT_EQ(fact.call(f), 1) << fact.what;
    EXPECT_EQ(fact.call(n), 0) << fact.what;
    EXPECT_EQ(fact.call(nullptr), 0) << fact.what;
  }
  // A rollback marker of another type is no marker.
  command text_marker;
  // Both labels are right and both types are wrong: text under the rollback label and an integer
  // under the terminal label. The lookup goes by type and label together, so neither item counts.
  text_marker.text(CLI_IS_ROLLBACK, "yes").integer(CLI_TTY_NAME_FIELD, 1);
  EXPECT_EQ(cli_is_rollback(text_marker.cdata()), 0);
  EXPECT_EQ(cli_is_interactive(text_marker.cdata()), 0);

  EXPECT_EQ(cli_get_route_context(f), 5);
  // Without the route context item the answer is context 1, not 0.
  EXPECT_EQ(cli_get_route_context(n), 1);
  EXPECT_EQ(cli_is_mode_interface("/exec/configure/if"), 1);
  EXPECT_EQ(cli_is_mode_interface("/exec/configure/if-range"), 1);
  EXPECT_EQ(cli_is_mode_interface("/exec/configure"), 0);
  EXPECT_EQ(cli_is_mode_interface(nullptr), 0);
}

TEST(Query, MarkersArePresentWhateverTheirValueHolds) {
  // The server marks a rollback, a new command, a get-next request and a terminal by the item alone.
  const struct {
    // The value column varies in length from nothing to 8 bytes while the result stays 1; the last
    // three rows keep the label and change the type, and that alone turns the result to 0.
    const char* what;
    int (*call)(_cli_data_t*);
    int type;
    const char* label;
    val value;
    int present;
  } cases[] = {
      {"rollback without a value", cli_is_rollback, TLV_TYPE_INTEGER, CLI_IS_ROLLBACK, val(), 1},
      {"rollback of 2 bytes", cli_is_rollback, TLV_TYPE_INTEGER, CLI_IS_ROLLBACK, val().by({1, 0}), 1},
      {"new command of 1 byte", cli_is_new_command, TLV_TYPE_INTEGER, CLI_COMMAND_NEW_FIELD, val().by({1}), 1},
      {"get-next without a value", cli_is_getnext, TLV_TYPE_INTEGER, CLI_GETNEXT_FIELD, val(), 1},
      {"get-next of 8 bytes", cli_is_getnext, TLV_TYPE_INTEGER, CLI_GETNEXT_FIELD, val().w(0).w(0), 1},
      {"terminal name without its NUL", cli_is_interactive, TLV_TYPE_STRING, CLI_TTY_NAME_FIELD,
       val().s("/dev/pts/1", false), 1},
      {"rollback as an unsigned", cli_is_rollback, TLV_TYPE_UINTEGER, CLI_IS_ROLLBACK, val().w(1), 0},
      {"new command as a keyword", cli_is_new_command, TLV_TYPE_KEYWORD, CLI_COMMAND_NEW_FIELD, val().w(1), 0},
      {"terminal name as an interface", cli_is_interactive, TLV_TYPE_IFNAME, CLI_TTY_NAME_FIELD,
       val().s("/dev/pts/1"), 0},
  };
  for (const auto& c : cases) {
    command cmd;
    // The command name goes in first so that the message is not made up of the marker alone.
    cmd.text(CLI_COMMAND_FIELD, "cmd").add(c.type, c.label, c.value);
    EXPECT_EQ(c.call(cmd.cdata()), c.present) << c.what;
  }
  // A name that is no text is still not handed out.
  command cut;
  // The same item makes cli_is_interactive answer 1 in the table above. Here the text itself is
  // wanted, and without a NUL it cannot be handed out as a C string, so the call returns 0 and
  // leaves the caller's pointer as it was.
  cut.add(TLV_TYPE_STRING, CLI_TTY_NAME_FIELD, val().s("/dev/pts/1", false));
  const char* name = "untouched";
  EXPECT_EQ(cli_get_ttyname(cut.cdata(), &name), 0);
  EXPECT_STREQ(name, "untouched");
}

TEST(Query, RouteContextsAndVrfNames) {
  command mgmt;
  // Inside a deeper mode the keyword has to carry the path of the mode it was given in.
  // "/exec/configure:management" therefore selects context 2.
  mgmt.text(CLI_MODE_FIELD, "/exec/configure/vrf").keyword("/exec/configure:management");
  EXPECT_EQ(cli_get_mode_route_context(mgmt.cdata()), 2);
  command plain;
  // The bare keyword in the same mode does not say that the mode was entered with management, so
  // the default context 1 stands. Directly in /exec/configure, the next case, the bare keyword is
  // enough for context 2.
  plain.text(CLI_MODE_FIELD, "/exec/configure/vrf").keyword("management");
  EXPECT_EQ(cli_get_mode_route_context(plain.cdata()), 1);
  command in_configure;
  in_configure.text(CLI_MODE_FIELD, "/exec/configure").keyword("management");
  EXPECT_EQ(cli_get_mode_route_context(in_configure.cdata()), 2);

  // The first label in the order of the list wins, whatever the order of the items.
  const struct {
    // The items are added in the order written, and the first two rows put the losing label first,
    // so a lookup that followed message order would return "c" and fail. The row with
    // "/exec:<vrf-name>" shows that a label with a mode path is not matched by this query.
    std::vector<std::pair<const char*, const char*>> items;
    const char* vrf;
  } cases[] = {
      {{{"<vrf-cfg-name>", "c"}, {"<vrf-name>", "a"}}, "a"},
      {{{"<vrf-cfg-name>", "c"}, {"<vrf-known-name>", "b"}}, "b"},
      {{{CLI_ROUTE_CONTEXT_FIELD, "ctx"}, {"management", "mgmt"}}, "ctx"},
      {{{"management", "mgmt"}}, "mgmt"},
      {{{"/exec:<vrf-name>", "x"}}, nullptr},
      {{}, nullptr},
  };
  for (const auto& c : cases) {
    command cmd;
    // Even "management" is added as text here, so the result is the item's value "mgmt" and not
    // the keyword's label.
    for (const auto& item : c.items) cmd.text(item.first, item.second);
    const char* vrf = cli_get_vrf_name(cmd.cdata());
    if (c.vrf == nullptr) {
      EXPECT_EQ(vrf, nullptr);
    } else {
      EXPECT_STREQ(vrf, c.vrf);
    }
  }
}

TEST(Query, SessionDataIsOneWordAndTheReplyCarriesIt) {
  const struct {
    // The return code and the stored value are checked apart because they can disagree: 8 bytes
    // return 0 and still store the first word, 7, while 2 bytes return 0 and leave 99. A result of
    // 0 therefore does not promise an untouched value.
    const char* what;
    val data;
    int rc;
    unsigned value;
  } cases[] = {
      {"4 bytes", val().w(0xabcd), 1, 0xabcd},
      {"8 bytes deliver the first word", val().w(7).w(8), 0, 7},
      {"2 bytes deliver nothing", val().by({1, 2}), 0, 99},
  };
  for (const auto& c : cases) {
    command cmd;
    cmd.add(TLV_TYPE_DATA, CLI_MODE_SESSION_DATA_FIELD, c.data);
    // 99 is a marker that no row delivers, so finding it afterwards means that nothing was stored.
    unsigned value = 99;
    EXPECT_EQ(cli_get_mode_session_data(cmd.cdata(), &value), c.rc) << c.what;
    EXPECT_EQ(value, c.value) << c.what;
  }
  command cmd;
  unsigned value = 99;
  // A message without the item returns 0. After the set call the same query succeeds on the same
  // context, so a handler can read back what it has just stored.
  EXPECT_EQ(cli_get_mode_session_data(cmd.cdata(), &value), 0);
  EXPECT_EQ(cli_set_mode_session_data(cmd.cdata(), 0x1234), 1);
  EXPECT_EQ(cli_get_mode_session_data(cmd.cdata(), &value), 1);
  EXPECT_EQ(value, 0x1234u);
  // The value must also be in the outgoing message, as one 4-byte word, because that is how it
  // travels back with the reply.
  const tlv_c* reply = cmd.context().msg().outgoing().find(TLV_TYPE_DATA, CLI_MODE_SESSION_DATA_FIELD);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->length(), 4u);
  EXPECT_EQ(cli_set_mode_session_data(cmd.cdata(), 5), 1);  // replaced, not added
  EXPECT_EQ(cmd.context().msg().outgoing().count(CLI_MODE_SESSION_DATA_FIELD), 1u);
}

TEST(Query, EnclosingModeArgumentsAreFoundOnlyWithTheirModePath) {
  // The message mixes bare labels with labels that carry a mode path. The bare <vrf-name> "bare"
  // and <vni_id> 99 are decoys: a lookup that ignored the path would return them in place of "red"
  // and 5001.
  command cmd;
  cmd.text(CLI_MODE_FIELD, "/exec/configure/vrf/af")
      .text("<vrf-name>", "bare")
      .text("/exec/configure:<vrf-name>", "red")
      .integer("<vni_id>", 99)
      .add(TLV_TYPE_UINTEGER, "/exec/configure/evpn:<vni_id>", val().w(5001))
      .integer("/exec/configure:<tpg-cfg-id>", 12)
      .add(TLV_TYPE_MRANGE_COMMA, "/exec/configure:<id>", val().w(0).w(1).w(100).w(200))
      .add(TLV_TYPE_INT_MULTI_RANGE, "/exec/configure:<vlan-id-create-delete>", val().w(0).w(9))
      .add(TLV_TYPE_NUMBER, "<my-number>", val().w(77))
      .add(TLV_TYPE_IFNAME, "/exec/configure:<interface>", val().s("Ethernet1/5"));
  _cli_data_t* c = cmd.cdata();
  EXPECT_STREQ(cli_get_mode_vrf(c), "red");
  EXPECT_EQ(cli_vrf_is_context_management(c), 0);
  EXPECT_EQ(cli_get_mode_evpn_vni(c), 5001u);
  EXPECT_EQ(cli_get_mode_l2_tpg_id(c), 12u);
  // The value is the words 0, 1, 100, 200: the second is the number of ranges and a first and last
  // id follow for each, so ranges[0] runs from 100 to 200. The VLAN item announces 9 ranges and
  // ends there, so it has to be refused before anyone walks the array.
  orle_int_multi_range_* bd = cli_get_mode_bd_mrange(c);
  ASSERT_NE(bd, nullptr);
  EXPECT_EQ(bd->ranges[0].last, 200);
  EXPECT_EQ(cli_get_mode_vlan_mrange(c), nullptr);  // its count promises 9 ranges it does not hold
  void* number = cli_get_userdef(c, "<my-number>");
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(*static_cast<int32_t*>(number), 77);
  // The label is compared whole, angle brackets and prefix included; "number" alone does not find
  // "<my-number>".
  EXPECT_EQ(cli_get_userdef(c, "number"), nullptr);
  EXPECT_STREQ(cli_get_mode_if_name(c), "Ethernet1/5");

  // The management keyword counts as the VRF, when it comes first.
  command mgmt;
  // The keyword's value is a number, so the returned name "management" cannot come from the value.
  // It precedes the known name "blue" in the message and therefore wins.
  mgmt.keyword("/exec/configure:management").text("/exec/configure:<vrf-known-name>", "blue");
  EXPECT_STREQ(cli_get_mode_vrf(mgmt.cdata()), "management");
  EXPECT_EQ(cli_vrf_is_context_management(mgmt.cdata()), 1);
  command bare;
  // Both items are bare, which makes them arguments of the command itself. The mode queries must
  // not pick them up: the VRF is null and the group id falls to 0.
  bare.text("<vrf-name>", "bare").integer("<tpg-id>", 3);
  EXPECT_EQ(cli_get_mode_vrf(bare.cdata()), nullptr);
  EXPECT_EQ(cli_get_mode_l2_tpg_id(bare.cdata()), 0u);
  EXPECT_EQ(cli_get_mode_if_name(bare.cdata()), nullptr);

  // The new name goes under CLI_INTERFACE_FIELD and is read back from the message there, apart
  // from the "/exec/configure:<interface>" argument that the query above used.
  EXPECT_EQ(cli_set_mode_if_name(c, "Ethernet1/6"), 1);
  const char* name = nullptr;
  EXPECT_EQ(cmd.context().msg().get(CLI_INTERFACE_FIELD, &name), 1);
  EXPECT_STREQ(name, "Ethernet1/6");
}

// An NSAP record of 72 bytes: 4 bytes not read, the name, the address from byte 45, its length at 68.
val nsap(const char* name, std::vector<int> address, uint32_t length) {
  // The parts add up to the record size: 4 + 41 = 45 for the start of the address, 45 + 23 = 68
  // for the length word, and 68 + 4 = 72. The address may have at most 23 bytes, or the unsigned
  // subtraction for the padding wraps around.
  val v;
  v.zero(4).field(name, 41);
  for (int b : address) v.by({b});
  v.zero(23 - address.size()).w(length);
  return v;
}

TEST(Query, NsapRecordsGiveTheirNameAndAddress) {
  command cmd;
  // The last three items are each wrong in one way: a length of 24 for a 23-byte address, a record
  // of 71 bytes instead of 72, and a record of the right size (4 + 41 + 27) whose name fills its
  // field without a NUL.
  cmd.add(TLV_TYPE_SID, "<sid>", nsap("core1", {1, 2, 3, 4, 5, 6, 7}, 7))
      .add(TLV_TYPE_NID, "<nid>", nsap("", {9, 8, 7, 6, 5, 4, 3}, 7))
      .add(TLV_TYPE_LID, "<lid>", nsap("edge", {0x49, 0, 1}, 3))
      .add(TLV_TYPE_NET, "<net>", nsap("", {0x49, 0, 2, 0xaa}, 4))
      .add(TLV_TYPE_NET, "<long>", nsap("", {1}, 24))
      .add(TLV_TYPE_SID, "<short>", val().zero(71))
      .add(TLV_TYPE_SID, "<unterminated>", val().zero(4).field(std::string(41, 'n').c_str(), 41).zero(27));
  _cli_data_t* c = cmd.cdata();
  const char* name = "old";
  // Zeroed so that bytes the calls do not write can be told from those they do.
  unsigned char id[8] = {0};
  EXPECT_EQ(cli_get_sid(c, "<sid>", &name, id), 1);
  EXPECT_STREQ(name, "core1");
  // A system id takes 6 bytes although the record says 7: the seventh source byte is 7, and id[6]
  // is still the 0 it started with.
  EXPECT_EQ(std::vector<unsigned char>(id, id + 7), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 0}));
  EXPECT_EQ(cli_get_nid(c, "<nid>", &name, id), 1);
  EXPECT_EQ(name, nullptr);  // an empty name
  // The node id takes 7 bytes and overwrites id[6] with 3; id[7] was written by neither call.
  EXPECT_EQ(std::vector<unsigned char>(id, id + 8), (std::vector<unsigned char>{9, 8, 7, 6, 5, 4, 3, 0}));
  unsigned char addr[23] = {0};
  unsigned length = 0;
  EXPECT_EQ(cli_get_lid(c, "<lid>", &name, addr, &length), 1);
  EXPECT_STREQ(name, "edge");
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(addr[0], 0x49);
  EXPECT_EQ(cli_get_net(c, "<net>", addr, &length), 1);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(addr[3], 0xaa);
  // Reset to a value no record holds, so the refused call can be shown to leave the length alone.
  length = 99;
  EXPECT_EQ(cli_get_net(c, "<long>", addr, &length), 0);  // more than the 23 bytes the record holds
  EXPECT_EQ(length, 99u);
  cli_test::clear_traces();
  // The two address queries differ on a null length: this one returns 0 without a trace, while
  // cli_get_lid below reports it.
  EXPECT_EQ(cli_get_net(c, "<net>", addr, nullptr), 0);  // nowhere to put the length
  EXPECT_TRUE(cli_test::traces().empty());

  cli_test::clear_traces();
  EXPECT_EQ(cli_get_lid(c, "<lid>", &name, addr, nullptr), 0);
  EXPECT_TRUE(cli_test::traced("api: Null length in cli_get_lid() call <lid>"));
  EXPECT_EQ(cli_get_sid(c, "<short>", &name, id), 0);
  EXPECT_TRUE(cli_test::traced("dxc: Error in nsap size <short>"));
  EXPECT_EQ(cli_get_sid(c, "<unterminated>", &name, id), 0);
  // The label exists and its record is well formed, but as a TLV_TYPE_NID item it is not found by
  // a query for a system id.
  EXPECT_EQ(cli_get_sid(c, "<nid>", &name, id), 0);  // another type
}

// The component's trace goes to a history of its own for these tests.
const unsigned kTraceUuid = 0x7e57;

// Gives each test one interface that is ready, Ethernet1/1, and one that is known but not ready,
// Ethernet1/2. A test chooses what the retry meets by registering make_ready, fail or no
// subscriber at all, then compares the returned index and the trace texts.
class ModeIod : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trace buffer has to be set before the lookups, since traces() reads only the history
    // with this id. Clearing it afterwards drops what an earlier test left.
    cli_component_g.set_trace_buffer(kTraceUuid, 1, 3);
    cli_test::clear_traces();
    ASSERT_EQ(im_register_if("Ethernet1/1", 1), 0);
    ASSERT_EQ(im_register_if("Ethernet1/2", 0), 0);
    eth11_ = im_get_if_by_name("Ethernet1/1");
    eth12_ = im_get_if_by_name("Ethernet1/2");
  }
  void TearDown() override {
    // Both are unregistered whichever one the test used. A subscriber left behind would take part
    // in the retry of the next test and change its result.
    fsrv_sdb_subscriber_unregister(make_ready, this);
    fsrv_sdb_subscriber_unregister(fail, this);
    im_clear_registered();
  }

  // Subscribers of the retry: one brings Ethernet1/2 up, one fails.
  static int make_ready(void*) { return im_register_if("Ethernet1/2", 1); }
  // The errno set here is carried into the error code that the failed retry traces.
  static int fail(void*) {
    errno = ENOTCONN;
    return -1;
  }

  std::vector<std::string> traces() { return cli_test::history_texts(kTraceUuid); }

  uint32_t eth11_ = 0, eth12_ = 0;
};

TEST_F(ModeIod, AReadyInterfaceOfTheModeIsReturnedAtOnce) {
  command by_iod;
  by_iod.add(TLV_TYPE_UINTEGER, CLI_MODE_IOD_FIELD, val().w(eth11_));
  // The index in the message is used as it stands and the interface is ready, so no trace is
  // written. The comparison below is with the whole history and finds only the line of the lookup
  // by name.
  EXPECT_EQ(cli_get_mode_iod(by_iod.cdata()), eth11_);
  command by_name;
  by_name.add(TLV_TYPE_IFNAME, "/exec/configure:<interface>", val().s("Ethernet1/1"));
  EXPECT_EQ(cli_get_mode_iod(by_name.cdata()), eth11_);
  EXPECT_EQ(traces(), (std::vector<std::string>{"Looking up iod for Ethernet1/1 returned " +
                                               std::to_string((int)eth11_)}));
}

TEST_F(ModeIod, AnInterfaceThatIsNotReadyGetsOneRetry) {
  command by_iod;
  by_iod.add(TLV_TYPE_UINTEGER, CLI_MODE_IOD_FIELD, val().w(eth12_));
  // No subscriber is registered, so nothing changes between the first check and the retry, and an
  // interface that is still not ready gives 0 instead of its index.
  EXPECT_EQ(cli_get_mode_iod(by_iod.cdata()), 0u);
  const std::string iod = std::to_string((int)eth12_);
  EXPECT_EQ(traces(), (std::vector<std::string>{"2nd Try.. IM ready check for iod " + iod + " failed again"}));

  // The subscriber runs during the retry and marks the interface ready, so the second check inside
  // the same call passes and the index is returned.
  fsrv_sdb_subscriber_register(make_ready, this);
  EXPECT_EQ(cli_get_mode_iod(by_iod.cdata()), eth12_);
  EXPECT_EQ(traces().back(), "2nd Try.. IM check for iod " + iod + " passed");

  // Takes the interface back to not ready for the lookup by name. Registering the same name again
  // keeps its index, since eth12_ is still expected below.
  im_register_if("Ethernet1/2", 0);
  command by_name;
  by_name.add(TLV_TYPE_IFNAME, "/exec/configure:<interface>", val().s("Ethernet1/2"));
  EXPECT_EQ(cli_get_mode_iod(by_name.cdata()), eth12_);
  std::vector<std::string> t = traces();
  // Asserted because the next step reaches back three entries from the end. Only those three are
  // compared, as the two lookups by index have already left lines in the same history.
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(t.end() - 3, t.end()),
            (std::vector<std::string>{"Looking up iod for Ethernet1/2 returned " + iod,
                                      "2nd IOD lookup for Ethernet1/2 returned " + iod,
                                      "2nd Try.. IM ready check for intf Ethernet1/2 passed"}));
}

TEST_F(ModeIod, AFailedRetryAndAMissingInterfaceAreTraced) {
  fsrv_sdb_subscriber_register(fail, this);
  command by_iod;
  by_iod.add(TLV_TYPE_UINTEGER, CLI_MODE_IOD_FIELD, val().w(eth12_));
  EXPECT_EQ(cli_get_mode_iod(by_iod.cdata()), 0u);
  ASSERT_EQ(traces().size(), 1u);
  // rfind with position 0 tests for a prefix, so the text after the bracket stays free. The code
  // ends in 6b, which is 107, the Linux value of the ENOTCONN that the subscriber sets.
  EXPECT_EQ(traces()[0].rfind("For iod=" + std::to_string((int)eth12_) +
                                  " Initializing shared database client failed with rc=0x8172006b [",
                              0),
            0u)
      << traces()[0];
  EXPECT_NE(traces()[0].find("init_arg->status 0x2 "), std::string::npos) << traces()[0];

  command by_name;
  by_name.add(TLV_TYPE_IFNAME, "/exec/configure:<interface>", val().s("Ethernet1/2"));
  EXPECT_EQ(cli_get_mode_iod(by_name.cdata()), 0u);
  EXPECT_EQ(traces().back().rfind("For intf=Ethernet1/2 Initializing shared database client failed", 0), 0u);

  command none;
  // With neither an index nor an interface name in the message there is nothing to look up, so the
  // call gives 0 and traces the missing label rather than a failed retry.
  EXPECT_EQ(cli_get_mode_iod(none.cdata()), 0u);
  EXPECT_EQ(traces().back(), "Failed to get mode label");
}

// ---- the user's terminal ----

bool blocked(int sig) {
  sigset_t now;
  // With a null set pthread_sigmask changes nothing and only reports the calling thread's mask;
  // the first argument is then ignored.
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, sig) == 1;
}

TEST(Tty, OnlyATerminalOpensAndItsSignalsAreBlockedOnTheCallingThreadAlone) {
  int master = -1, slave = -1;
  char pts[128];
  ASSERT_EQ(openpty(&master, &slave, pts, nullptr, nullptr), 0);
  // The master stays open, which keeps the path in pts usable; the worker reaches the slave side
  // again by that name.
  close(slave);

  command cmd;
  cmd.text(CLI_TTY_NAME_FIELD, pts);
  // The worker opens the terminal, then waits while this thread looks at its own mask.
  std::promise<void> opened, looked;
  // The worker writes these plain variables and this thread reads them after join, which orders
  // the accesses, so they need no lock.
  bool worker_blocked = false, worker_restored = false;
  int closed = 0;
  std::thread worker([&] {
    sigset_t old;
    FILE* tty = cli_open_tty(cmd.cdata(), &old);
    worker_blocked = blocked(SIGINT) && blocked(SIGTSTP);
    // Signalled even when the open failed, since the main thread would otherwise wait forever. The
    // null check comes only after the second wait, and the early return leaves closed at 0 so that
    // the checks fail.
    opened.set_value();
    looked.get_future().wait();
    if (tty == nullptr) return;
    fprintf(tty, "progress 50%%\n");
    // The mask saved by cli_open_tty has to come back here, on the thread that opened the
    // terminal, because the signal mask belongs to a thread and is restored from it.
    closed = cli_close_tty(cmd.cdata(), tty, &old);
    worker_restored = !blocked(SIGINT) && !blocked(SIGTSTP);
  });
  opened.get_future().wait();
  // An EXPECT and not an ASSERT: returning from here would destroy a thread that is still
  // joinable, which ends the process. The worker must first be released and joined.
  EXPECT_FALSE(blocked(SIGINT)) << "the mask of the other threads stays";
  looked.set_value();
  worker.join();
  EXPECT_TRUE(worker_blocked) << pts;
  EXPECT_TRUE(worker_restored);
  EXPECT_EQ(closed, 1);
  char got[64] = {0};
  // What was written to the slave side is read from the master; one byte is held back so that the
  // zeroed buffer stays terminated.
  ssize_t n = read(master, got, sizeof got - 1);
  ASSERT_GT(n, 0);
  // Only the start is compared, because a terminal may turn the newline into a carriage return and
  // a newline.
  EXPECT_EQ(std::string(got, (size_t)n).find("progress 50%"), 0u);
  close(master);
}

TEST(Tty, FilesLinksAndMissingPathsAreNeverOpenedOrCreated) {
  cli_test::temp_dir dir;
  const std::string file = dir.path() + "/config", link = dir.path() + "/link", missing = dir.path() + "/new";
  FILE* f = fopen(file.c_str(), "w");
  fputs("keep me\n", f);
  fclose(f);
  int master = -1, slave = -1;
  char pts[128];
  ASSERT_EQ(openpty(&master, &slave, pts, nullptr, nullptr), 0);
  // The link points to a real terminal, so it is refused for being a link and not for what it
  // leads to. /dev/null in the list below is a character device that is no terminal.
  ASSERT_EQ(symlink(pts, link.c_str()), 0);
  for (const std::string& path : {file, link, missing, std::string("/dev/null")}) {
    command cmd;
    cmd.text(CLI_TTY_NAME_FIELD, path.c_str());
    sigset_t old;
    EXPECT_EQ(cli_open_tty(cmd.cdata(), &old), nullptr) << path;
    // A refused open must leave the signals as they were, since the caller has no stream to close
    // and so no point at which to restore them.
    EXPECT_FALSE(blocked(SIGINT)) << path;
  }
  struct stat st;
  EXPECT_EQ(stat(file.c_str(), &st), 0);
  // "keep me" and its newline are 8 bytes; a size of 0 would mean that the path was opened for
  // writing before it was checked.
  EXPECT_EQ(st.st_size, 8);  // not truncated
  EXPECT_NE(stat(missing.c_str(), &st), 0);  // not created
  command no_tty;
  sigset_t old;
  EXPECT_EQ(cli_open_tty(no_tty.cdata(), &old), nullptr);
  command cmd;
  cmd.text(CLI_TTY_NAME_FIELD, pts);
  // This path is a real terminal, so the missing place for the old mask is the one reason left to
  // refuse it.
  EXPECT_EQ(cli_open_tty(cmd.cdata(), nullptr), nullptr);
  EXPECT_EQ(cli_close_tty(cmd.cdata(), nullptr, &old), 0);
  close(master);
  close(slave);
}

// ---- components and tools ----

TEST(Query, RoutingComponentsAndFeatureIds) {
  // Upper and mixed case are accepted, as "OSPF" and "Pim" show, but the whole name has to match:
  // "ospfv" in the next list is refused although it lies between "ospf" and "ospfv3".
  for (const char* name : {"ospf", "OSPF", "isis", "isis_lumet", "l2mp-isis", "isis_yarv", "yarv-isis", "rip",
                           "bgp", "Pim", "igmp", "mcastfwd", "ospfv3", "pim6", "eigrp"}) {
    EXPECT_EQ(cli_is_router_component(name), 1) << name;
  }
  for (const char* name : {"vlan_mgr", "ospfv", "", "urib"}) EXPECT_EQ(cli_is_router_component(name), 0) << name;
  EXPECT_EQ(cli_is_router_component(nullptr), 0);

  // Two features may share a component id, as 267 and 545 both give 125. Numbers without an entry,
  // negative ones included, give 0.
  const struct {
    int feature, cid;
  } ids[] = {{260, 141}, {264, 120}, {267, 125}, {281, 119}, {283, 118}, {287, 134}, {545, 125},
             {757, 138}, {1203, 154}, {1209, 152}, {1369, 157}, {288, 0}, {0, 0}, {-1, 0}};
  for (const auto& c : ids) EXPECT_EQ(cli_map_feature_to_cid(c.feature), c.cid) << c.feature;
}

TEST(Query, TheKeywordsOfACommandNameItsComponent) {
  const struct {
    // The rows pin down the combinations: "ip" or "routing" alone names nothing, together they
    // give urib, and "ipv6" with "routing" gives u6rib. "l2mp-isis" is translated to isis_lumet.
    std::vector<const char*> keywords;
    const char* component;
  } cases[] = {
      {{"show", "clis"}, "clis"},
      {{"ip", "ospf"}, "ospf"},
      {{"l2mp-isis"}, "isis_lumet"},
      {{"ip", "nd"}, "icmpv6"},
      {{"mld"}, "icmpv6"},
      {{"ipv6", "icmp"}, "icmpv6"},
      {{"ip", "icmp"}, "netstack"},
      {{"ip", "packet"}, "netstack"},
      {{"ipv6", "mpacket"}, "netstack"},
      {{"ip", "mrouting"}, "mrib"},
      {{"ipv6", "mrouting"}, "m6rib"},
      {{"ip", "routing"}, "urib"},
      {{"ipv6", "routing"}, "u6rib"},
      {{"ip", "pim"}, "pim"},
      {{"ipv6", "pim"}, "pim6"},
      {{"pim6"}, "pim6"},
      {{"ip", "bgp", "ospf"}, "ospf"},  // the earlier rule wins
      {{"ip"}, nullptr},
      {{"routing"}, nullptr},
      {{}, nullptr},
  };
  for (const auto& c : cases) {
    command cmd;
    std::string line;
    for (const char* k : c.keywords) {
      cmd.keyword(k);
      line += std::string(k) + " ";
    }
    // The preset text shows that a command without a component returns 0 and leaves the caller's
    // string as it was.
    string_c name("untouched");
    EXPECT_EQ(cli_get_component_name(cmd.cdata(), &name), c.component != nullptr) << line;
    EXPECT_STREQ(name.c_str(), c.component != nullptr ? c.component : "untouched") << line;
  }
}

// A VLAN bit map with the ids `ids` set.
std::vector<unsigned> vlan_map(std::initializer_list<int> ids) {
  // The first word is not part of the bits; the other 128 hold 128 * 32 = 4096 ids, highest bit
  // first. Id 33 sets bit 30 of map[2], since 33 / 32 = 1 and 31 - 33 % 32 = 30. An id of 4096 or
  // more would write past the vector.
  std::vector<unsigned> map(129, 0);
  for (int id : ids) map[1 + id / 32] |= 1u << (31 - id % 32);
  return map;
}

TEST(Query, VlanBitMapsAreAppendedAsRanges) {
  const struct {
    std::vector<unsigned> map;
    // The limit is exclusive: 4095 appears with limit 4096 and not with 4095, and the run 10 to 13
    // under limit 12 ends as "10-11". Runs go across word borders, as 31-33 does. With id 0 set
    // the result is empty even though 5 and 6 are set too.
    int limit;
    const char* before;
    const char* text;
  } cases[] = {
      {vlan_map({1, 2, 3, 5, 10, 11}), 4096, "", "1-3,5,10-11"},
      {vlan_map({1, 2, 3, 5, 10, 11}), 4096, "vlans ", "vlans 1-3,5,10-11"},
      {vlan_map({4095}), 4096, "", "4095"},
      {vlan_map({4095}), 4095, "", ""},
      {vlan_map({31, 32, 33, 63, 64}), 4096, "", "31-33,63-64"},
      {vlan_map({10, 11, 12, 13}), 12, "", "10-11"},
      {vlan_map({10, 20, 30}), 25, "", "10,20"},
      {vlan_map({0, 5, 6}), 4096, "", ""},
      {vlan_map({}), 4096, "x", "x"},
  };
  for (const auto& c : cases) {
    char text[CLI_VLAN_RANGE_TEXT_SIZE];
    // The text is filled beforehand because the call appends. "vlans " shows that no comma is put
    // between the old text and the first range.
    snprintf(text, sizeof text, "%s", c.before);
    cli_vlan_range_to_string(c.map.data(), text, c.limit);
    EXPECT_STREQ(text, c.text);
  }
  // Every id set: one run; and a text that would pass its room stops at it.
  std::vector<unsigned> all(129, 0xffffffffu);
  all[1] &= ~(1u << 31);  // id 0
  char text[CLI_VLAN_RANGE_TEXT_SIZE] = "";
  cli_vlan_range_to_string(all.data(), text, 4096);
  EXPECT_STREQ(text, "1-4095");
  // In 0x55555555 the highest bit of each word is clear, so id 0 is absent and the odd ids are
  // set. No two are neighbours, so none merge, and the full list would take 7637 digits and 2047
  // commas.
  std::vector<unsigned> every_other(129, 0x55555555u);
  text[0] = '\0';
  cli_vlan_range_to_string(every_other.data(), text, 4096);
  EXPECT_LT(strlen(text), sizeof text);
  EXPECT_EQ(std::string(text).rfind("1,3,5,7,", 0), 0u);
  // A null map or a null text has to be tolerated; the test is that both calls return.
  cli_vlan_range_to_string(nullptr, text, 4096);
  cli_vlan_range_to_string(all.data(), nullptr, 4096);
}

TEST(Query, PortLocationsAreThreeByteNumbers) {
  const struct {
    // Empty parts are skipped, so "/1/2/3" and "1//2/3" read as "1/2/3". Exactly three numbers
    // from 0 to 255 have to remain: two, four, 256 or a letter fail the whole text.
    const char* text;
    int rc;
    int a, b, c;
  } cases[] = {
      {"1/2/3", 1, 1, 2, 3},     {"/1/2/3", 1, 1, 2, 3},     {"1//2/3", 1, 1, 2, 3},  {"255/0/17", 1, 255, 0, 17},
      {"1/2", 0, 255, 255, 255}, {"1/2/", 0, 255, 255, 255}, {"1/2/3/4", 0, 255, 255, 255},
      {"1/2/256", 0, 255, 255, 255}, {"a/2/3", 0, 255, 255, 255}, {"", 0, 255, 255, 255},
  };
  for (const auto& c : cases) {
    // Starting from 7 shows that a failure writes all three outputs: "1/2" leaves 255 everywhere,
    // not the 1 and 2 it had already read.
    unsigned char a = 7, b = 7, d = 7;
    EXPECT_EQ(cli_parse_port_location(c.text, &a, &b, &d), c.rc) << c.text;
    EXPECT_EQ(a, c.a) << c.text;
    EXPECT_EQ(b, c.b) << c.text;
    EXPECT_EQ(d, c.c) << c.text;
  }
  unsigned char a = 7;
  // Outputs the caller does not want may be null, and the parse still succeeds.
  EXPECT_EQ(cli_parse_port_location("4/5/6", &a, nullptr, nullptr), 1);
  EXPECT_EQ(a, 4);
}

TEST(Query, TemporaryNamesAreNewFiles) {
  char buf[CLI_TMPNAM_SIZE];
  char* name = cli_tmpnam(buf);
  ASSERT_EQ(name, buf);
  EXPECT_EQ(std::string(buf).rfind("/tmp/cli_", 0), 0u);
  // "/tmp/cli_" has 9 characters and the generated part 6, which makes 15 before the NUL.
  EXPECT_EQ(strlen(buf), 15u);
  struct stat st;
  // The file already exists when the name is returned, so no one else can be given the same name;
  // the caller has to remove it.
  EXPECT_EQ(stat(buf, &st), 0);
  char* other = cli_tmpnam(nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_STRNE(other, buf);
  // Without a buffer of its own, each thread gets a name buffer of its own.
  const std::string mine = other;
  std::string theirs;
  // The name is copied into a string inside the thread, as its own buffer must not be read once
  // the thread has ended. The join comes before theirs is looked at.
  std::thread([&] {
    char* name = cli_tmpnam(nullptr);
    if (name != nullptr) theirs = name;
  }).join();
  ASSERT_EQ(theirs.rfind("/tmp/cli_", 0), 0u);
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(std::string(other), mine) << "another thread's name does not overwrite this one's";
  // All three calls created a file, so each one is removed, the other thread's included.
  unlink(buf);
  unlink(other);
  unlink(theirs.c_str());
}

TEST(Query, ByteWritersMoveTheCursorAndTheRoom) {
  char block[12];
  char* cursor = block;
  int room = sizeof block;
  // The number takes 4 bytes and the data 5, so the cursor ends at 9 and 12 - 9 = 3 bytes of room
  // remain.
  cli_write_int(&cursor, &room, 0x01020304);
  cli_write_data(&cursor, &room, "abcde", 5);
  EXPECT_EQ(cursor, block + 9);
  EXPECT_EQ(room, 3);
  cursor = block;
  // A number needs 4 bytes. With 3 the read fails and moves neither the cursor nor the room, so a
  // caller can stop without losing its place.
  room = 3;
  int value = 0;
  EXPECT_EQ(cli_read_int(&cursor, &room, &value), 0);
  EXPECT_EQ(cursor, block);
  EXPECT_EQ(room, 3);
  // The 9 bytes written above: reading the number leaves 5, which are the data bytes at the
  // cursor.
  room = 9;
  EXPECT_EQ(cli_read_int(&cursor, &room, &value), 1);
  EXPECT_EQ(value, 0x01020304);
  EXPECT_EQ(room, 5);
  EXPECT_EQ(memcmp(cursor, "abcde", 5), 0);
}

TEST(Query, FlagsAreStored) {
  cli_set_alias_expanded(1);
  EXPECT_EQ(cli_is_alias_expanded(), 1u);
  EXPECT_EQ(cli_alias_expanded_g, 1u);
  cli_set_alias_expanded(0);
  EXPECT_EQ(cli_is_alias_expanded(), 0u);
  cli_set_cmdline_substituted(1);
  EXPECT_EQ(cli_cmdline_substituted_g, 1u);
  // The flags are globals and outlive the test, so both are put back to 0 for whatever runs next
  // in this process.
  cli_set_cmdline_substituted(0);
}

// ---- build information ----

TEST(BuildInfo, TheComponentPrintsItsVersionWhenAskedForByName) {
  const struct {
    const char* what;
    std::vector<std::pair<const char*, const char*>> texts;
    bool other;
    std::string printed;
  } cases[] = {
      {"without a name", {}, false, "ospf           5.2.1               Dec 24 2026\n"},
      {"by its name", {{"<comp-string>", "ospf"}}, false, "ospf           5.2.1               Dec 24 2026\nextra text\n"},
      {"by another name", {{"<comp-string>", "bgp"}}, true, ""},
  };
  for (const auto& c : cases) {
    command cmd;
    for (const auto& t : c.texts) cmd.text(t.first, t.second);
    // The arguments are the same for each row; only <comp-string> differs. Without it the line is
    // printed but the extra text is not, with the component's own name both are, and with another
    // name nothing is printed.
    int rc = cli_print_build_info(cmd.cdata(), "ospf", "5.2.1", "Dec 24 2026", "extra text");
    EXPECT_EQ(std::string(cmd.context().output().c_str()), c.printed) << c.what;
    if (c.other) {
      EXPECT_NE(rc, 0) << c.what;
    } else {
      // A printing call returns one more than the number of characters it wrote, so the result
      // cannot be used directly as the length of the text.
      EXPECT_EQ(rc, (int)c.printed.size() + 1) << c.what;
    }
  }
}

TEST(BuildInfo, TheThreadListNamesEveryThreadWithItsFigures) {
  // A thread of the library that waits until the list is printed.
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  // Taken before the thread is created, so the thread stops at its first statement and is still
  // alive, with a barely used stack, when the list is printed.
  pthread_mutex_lock(&lock);
  pthread_t id;
  ASSERT_EQ(tarmin_pthread_create(
                &id, nullptr,
                [](void* l) -> void* {
                  pthread_mutex_lock(static_cast<pthread_mutex_t*>(l));
                  pthread_mutex_unlock(static_cast<pthread_mutex_t*>(l));
                  return nullptr;
                },
                &lock, "build-info-test"),
            0);
  // Two waits of up to 200 * 5 ms, one second each: first for a live library thread, then for this
  // thread's name in the list, since it may be counted before it can be found.
  for (int i = 0; i < 200 && tarmin_pthread_live() == 0; ++i) cli_test::sleep_ms(5);
  for (int i = 0; i < 200; ++i) {
    bool listed = false;
    tarmin_pthread_iterate(
        [](tarmin_thread_info_t* t, void* found) {
          if (strcmp(t->name, "build-info-test") == 0) *static_cast<bool*>(found) = true;
          return 1;
        },
        &listed);
    if (listed) break;
    cli_test::sleep_ms(5);
  }

  command with_name;
  with_name.text("<comp-string>", "ospf").keyword("threads");
  command without;
  without.keyword("threads");
  // The list has to appear both when the component is named and when no name is given; the keyword
  // asks for it in both.
  for (command* cmd : {&with_name, &without}) {
    int rc = cli_print_build_info(cmd->cdata(), "ospf", "5.2.1", "today", "");
    EXPECT_GE(rc, 1);
    std::string text = cmd->context().output().c_str();
    size_t at = text.find("build-info-test ");
    ASSERT_NE(at, std::string::npos) << text;
    std::string line = text.substr(at, text.find('\n', at) - at);
    // name (30 wide), thread id, stack low and high, stack size, unused share, context switches.
    char name[32];
    unsigned long tid, low, high;
    unsigned size, pct, switches;
    // Seven fields must be read; the %% matches the percent sign itself. The size is printed in
    // hexadecimal like the two addresses, so it can be compared with high - low below.
    ASSERT_EQ(sscanf(line.c_str(), "%31s %lu %lx %lx %x %u%% %u", name, &tid, &low, &high, &size, &pct, &switches), 7)
        << line;
    // The name has 15 characters, so the first space is at index 15; the padding runs to 30
    // columns and index 30 is the space before the thread id.
    EXPECT_EQ(line.find(' '), 15u);
    EXPECT_EQ(line[30], ' ') << line;
    EXPECT_GT(tid, 0u);
    EXPECT_LT(low, high);
    EXPECT_EQ(size, (unsigned)(high - low));
    EXPECT_LE(pct, 100u);
    EXPECT_GT(pct, 50u) << "a thread that only waits has used little of its stack";
  }
  // Lets the waiting thread run to its end; joining before the unlock would never return.
  pthread_mutex_unlock(&lock);
  pthread_join(id, nullptr);
}

}  // namespace

TEST(BuildInfo, TheXmlFormTagsEachValue) {
  if (!CLI_HAVE_LIBXML2) GTEST_SKIP() << "this build has no XML writer (no libxml2)";
  // Set before the server and cli_init start, so that both sides of this test use the same unique
  // namespace.
  setenv("CLI_QUIX_NAMESPACE", cli_test::unique_name("bldinfo").c_str(), 1);
  cli_test::server_side server;
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(server.listen_as_server());
  cli_init("ospf", "", nullptr);
  ASSERT_EQ(cli_register_cmd(
                "t_version",
                [](_cli_data_t* cdata, void*) {
                  // The angle brackets in the extra text are deliberate: they must come out as
                  // &lt; and &gt;, or they would be read as markup in the document.
                  cli_print_build_info(cdata, "ospf", "5.2.1", "Dec 24 2026", "extra <text>");
                  return 0;
                },
                nullptr),
            0);
  // The command can be sent only once the server knows the component, so the test waits up to 10
  // seconds for its address and stops without one.
  const quix_sap_t sap = server.wait_for_component("ospf", 10000);
  ASSERT_GT(sap, 0);

  const struct {
    const char* what;
    bool named;
    std::vector<std::string> values;
  } cases[] = {
      {"without a name", false,
       {"<value tag=\"name\">ospf</value>", "<value tag=\"version\">5.2.1</value>",
        "<value tag=\"built\">Dec 24 2026</value>"}},
      {"by its name", true,
       {"<value tag=\"name\">ospf</value>", "<value tag=\"version\">5.2.1</value>",
        "<value tag=\"built\">Dec 24 2026</value>", "<value tag=\"extra\">extra &lt;text&gt;</value>"}},
  };
  for (const auto& c : cases) {
    msg_c msg;
    msg.set(CLI_COMMAND_FIELD, "t_version");
    msg.set(CLI_OUTPUT_FORMAT_FIELD, 2);
    msg.set(CLI_FILTER_NAME_FIELD, "xml");
    // Only the second row adds the component's name, and only there is the extra value expected.
    if (c.named) msg.set("<comp-string>", "ospf");
    msg.set_timeout(10);
    cli_test::server_side::outcome out;
    ASSERT_TRUE(server.run(sap, msg, out)) << c.what;
    EXPECT_EQ(cli_test::int_field(*out.reply, CLI_RETURN_FIELD), 0) << c.what;
    // One document per command; asserted because the next line reads the first element.
    ASSERT_EQ(out.xml.size(), 1u) << c.what;
    std::string doc = out.xml[0];
    size_t at = 0;
    for (const std::string& value : c.values) {
      // The search starts where the previous value ended, so the values have to appear in the
      // order listed. A value that is missing leaves the position alone, and the later ones are
      // still looked for.
      size_t found = doc.find(value, at);
      EXPECT_NE(found, std::string::npos) << c.what << ": " << value << " in " << doc;
      if (found != std::string::npos) at = found + value.size();
    }
    // From the end of the last expected value no other may follow. In the row without a name this
    // catches an extra value that should not have been written.
    EXPECT_EQ(doc.find("<value", at), std::string::npos) << c.what << ": no more values in " << doc;
  }
  cli_exit_thread();
}
