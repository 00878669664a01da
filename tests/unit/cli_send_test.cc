// test-label: threads
// The send road in this process: a request to the component's own SAP runs on the calling thread; what the road
// gives without a peer (an invalid SAP, a SAP nobody holds, a component the server does not know); the range
// expansion into one message per member, captured by a command of the test's own component delivered
// locally; the range lookups and the VLAN walk's step. The test process is the component (its queues bound, no
// CLI thread), in a transport namespace of its own.
#include "cli_common/cli_send.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "cli_common/cli_command_context.h"
#include "cli_common/cli_component.h"
#include "cli_common/cli_fq.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_output.h"
#include "cli_common/cli_trace.h"
#include "platform/im/if_index.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/process.h"

namespace {

const std::string kConf = CLI_FQ_CONF_PREFIX;
const char kElement[] = "\x19";

// The component of this process, with its queues bound, for the whole test program.
class OwnComponent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("CLI_QUIX_NAMESPACE", cli_test::unique_name("send").c_str(), 1);
    cli_component_g.set_name("sender", "", nullptr);
    cli_component_g.command_queue().set_source_sap(QUIX_SAP_ANY);
    ASSERT_TRUE(cli_component_g.init());
  }
  void SetUp() override {
    cli_test::clear_traces();
    calls_.clear();
  }

  // What a locally delivered command saw: its thread and the items of its message.
  struct call {
    pthread_t thread;
    std::vector<std::string> labels;
    msg_c* msg;  // a copy of the message, kept for the checks
  };
  static std::vector<call> calls_;

  // The test's command: records its call, prints, sets a reply field, returns 7.
  static int recorder(_cli_data_t* cdata, void*) {
    const msg_c& msg = cli_context_of(cdata)->msg();
    call c{pthread_self(), {}, new (CLI_MALLOC_HEAP, CLI_MTRACK_MSG) msg_c};
    for (unsigned i = 0; i < msg.incoming().count(); ++i) c.labels.push_back(msg.incoming().data()[i]->label());
    c.msg->copy_msg(msg);
    calls_.push_back(c);
    const char* in = "";
    msg.get("<in>", &in);
    cli_cmd_printf(cdata, "printed %s", in);
    cli_context_of(cdata)->msg().set("<out>", "answer");
    return 7;
  }
  static void register_recorder() {
    if (cli_component_g.find_command("t_record") == nullptr) cli_component_g.add_command("t_record", recorder, nullptr);
  }
  static void forget_calls() {
    for (call& c : calls_) delete c.msg;
    calls_.clear();
  }
  void TearDown() override { forget_calls(); }
};
std::vector<OwnComponent::call> OwnComponent::calls_;

std::string text_of(const msg_c& msg, const char* label) {
  const char* text = nullptr;
  return msg.get(label, &text) ? text : "<absent>";
}

// ---- the road ----

TEST_F(OwnComponent, RequestToTheOwnSapRunsOnTheCallingThreadWithTheReplyReadable) {
  register_recorder();
  msg_c msg;
  msg.add("<in>", "question");
  int rc = 0;
  std::string printed = cli_test::stdout_of([&] {
    rc = cli_write_to_sap(cli_component_g.command_sap(), "t_record", 3, msg, 1, 0, nullptr, nullptr, 0, nullptr);
  });
  EXPECT_EQ(rc, 7);
  EXPECT_EQ(printed, "printed question");
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_TRUE(pthread_equal(calls_[0].thread, pthread_self()));
  // The command saw the request as sent: its fields, then command and reason, and no sender to reply to.
  EXPECT_EQ(calls_[0].labels, (std::vector<std::string>{"<in>", CLI_COMMAND_FIELD, CLI_REASON_FIELD}));
  int reason = 0;
  EXPECT_TRUE(calls_[0].msg->get(CLI_REASON_FIELD, &reason));
  EXPECT_EQ(reason, 3);
  // The reply fields the command set are what the message holds now.
  EXPECT_EQ(text_of(msg, "<out>"), "answer");
  int ret = 0;
  EXPECT_TRUE(msg.get(CLI_RETURN_FIELD, &ret));
  EXPECT_EQ(ret, 7);
  EXPECT_EQ(text_of(msg, CLI_ORIGINAL_COMMAND_FIELD), "");
  EXPECT_EQ(text_of(msg, "<in>"), "<absent>");
  EXPECT_EQ(msg.outgoing().count(), 0u);

  // Without waiting the command runs all the same, and nothing reads as an answer.
  msg_c again;
  again.add("<in>", "twice");
  printed = cli_test::stdout_of([&] {
    rc = cli_write_to_sap(cli_component_g.command_sap(), "t_record", 2, again, 0, 0, nullptr, nullptr, 0, nullptr);
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(printed, "printed twice");
  EXPECT_EQ(calls_.size(), 2u);
  EXPECT_EQ(again.incoming().count(), 0u);
}

TEST_F(OwnComponent, WhatTheRoadGivesWithoutAPeer) {
  const uint32_t saved = cli_debug_g;
  cli_debug_g = CLI_DEBUG_REQUEST;
  struct {
    const char* name;
    quix_sap_t sap;
    unsigned wait;
    int result;
  } cases[] = {
      {"SAP 0", 0, 1, CLI_ERR_QUEUE},
      {"a negative SAP", -1, 0, CLI_ERR_QUEUE},
      {"a SAP nobody holds, waiting", 4000, 1, CLI_RESULT_PEER_UNBOUND},
      {"a SAP nobody holds, not waiting", 4000, 0, CLI_RESULT_PEER_UNBOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    msg_c msg;
    msg.add("<mine>", "request field");
    EXPECT_EQ(cli_write_to_sap(c.sap, "t_nobody", 2, msg, c.wait, 0, nullptr, nullptr, 0, nullptr), c.result);
    // None of the request's own fields reads as an answer.
    EXPECT_EQ(msg.incoming().count(), 0u);
  }
  bool invalid_traced = false;
  for (const cli_test::flow_record& r : cli_test::flow_traces()) {
    invalid_traced |= r.text.find("cli: SAP provided is invalid.") != std::string::npos;
  }
  EXPECT_TRUE(invalid_traced);
  cli_debug_g = saved;

  // No server in this namespace: a component by name cannot be found; "clis" is never looked up.
  msg_c msg;
  EXPECT_EQ(cli_send_command("ospfd", "t_nobody", 2, msg, 1, nullptr), CLI_ERR_GENERAL);
  EXPECT_EQ(cli_send_command(nullptr, "t_nobody", 2, msg, 1, nullptr), CLI_ERR_GENERAL);
  EXPECT_EQ(cli_send_command("clis", "t_nobody", 2, msg, 0, nullptr), CLI_RESULT_PEER_UNBOUND);
  EXPECT_EQ(cli_get_comp_sap("ospfd"), -1);
  unsigned addr = 0x0a000000;
  EXPECT_EQ(cli_check_ipprefix_overlap("ip route", "prefix", &addr, 8, "router", "red"), 1);
  EXPECT_EQ(cli_check_ipprefix_overlap("ip route", "prefix", nullptr, 8, "router", "red"), 1);
}

// A thread's requests leave through one queue of its own, kept while the thread lives and released when it
// ends: threads that come and go, as transient command threads do, leave no transport handle behind.
TEST_F(OwnComponent, EachThreadSendsThroughOneQueueReleasedWhenTheThreadEnds) {
  const quix_sap_t peer_sap = 4100;
  int peer = quix_bind(QUIX_BIND_KIND_QUEUE, peer_sap, nullptr, "peer");
  ASSERT_GE(peer, 0);
  const quix_recv_options_s wait = quix_recv_options_make(5, 0);
  // The SAP each of two requests came from.
  auto sender_of_next = [&]() -> quix_sap_t {
    quix_msg_ref_s ref;
    if (quix_recv(peer, &ref, &wait) != 0) return -1;
    quix_sap_t from = quix_sender_sap_get(&ref);
    quix_drop(peer, &ref);
    return from;
  };
  auto send_one = [peer_sap] {
    msg_c msg;
    return cli_write_to_sap(peer_sap, "t_request", 2, msg, 0, 0, nullptr, nullptr, 0, nullptr);
  };
  quix_sap_t first = 0, second = 0, other = 0;
  std::thread t([&] {
    EXPECT_EQ(send_one(), 0);
    first = sender_of_next();
    EXPECT_EQ(send_one(), 0);
    second = sender_of_next();
  });
  t.join();
  EXPECT_GT(first, 0);
  EXPECT_EQ(second, first);  // one queue for the thread's requests
  EXPECT_EQ(send_one(), 0);  // this thread's own queue is another
  other = sender_of_next();
  EXPECT_GT(other, 0);
  EXPECT_NE(other, first);
  // The ended thread's queue is unbound: nothing takes messages at its SAP any more.
  quix_addr_s to = {QUIX_NODE_LOCAL, first};
  quix_msg_ref_s sent;
  errno = 0;
  EXPECT_NE(quix_send(peer, &to, QUIX_OPC_CLI_COMMAND, "x", 1, &sent, nullptr, nullptr), 0);
  EXPECT_EQ(errno, EPIPE);
  quix_unbind(peer, 0);
}

// ---- range expansion ----

// The member item of a VLAN range as sent: count 1 and (id, id).
void expect_vlan_member(const msg_c& msg, const char* label, int id) {
  const tlv_c* item = msg.find(TLV_TYPE_INT_MULTI_RANGE, label);
  ASSERT_NE(item, nullptr) << label;
  ASSERT_EQ(item->length(), (unsigned)CLI_RANGE_VLAN_VALUE_SIZE);
  const orle_int_multi_range_* r = static_cast<const orle_int_multi_range_*>(item->get());
  EXPECT_EQ(r->count, 1u);
  EXPECT_EQ(r->ranges[0].first, id);
  EXPECT_EQ(r->ranges[0].last, id);
}

// The member item of an interface range as sent: the name, then the index at byte 128.
void expect_interface_member(const msg_c& msg, const char* label, uint32_t index) {
  const tlv_c* item = msg.find(TLV_TYPE_IFNAME, label);
  ASSERT_NE(item, nullptr) << label;
  ASSERT_EQ(item->length(), (unsigned)CLI_RANGE_IFNAME_VALUE_SIZE);
  char name[32];
  snprintf_if_index(name, sizeof name, index);
  EXPECT_STREQ(static_cast<const char*>(item->get()), name);
  uint32_t stored;
  memcpy(&stored, static_cast<const char*>(item->get()) + CLI_RANGE_IFNAME_TEXT_SIZE, 4);
  EXPECT_EQ(stored, index);
}

// A member's message: the items of the range command in their order (the old fq fields left out, the range
// argument replaced where it stood), then the rewritten fq fields and, in configuration mode, the member's
// command line; then command and reason.
void expect_member_message(const std::vector<std::string>& got, const msg_c& sent, const char* label, bool in_conf,
                           bool no_form, const std::string& fq, const std::string& parent, const std::string& line) {
  std::vector<std::string> labels = {"<desc>", label};
  if (no_form) labels.push_back("no");
  labels.insert(labels.end(), {"<tail>", CLI_FQ_COMMAND_FIELD, CLI_FQ_PARENT_FIELD});
  if (in_conf) labels.push_back(CLI_COMMAND_LINE_FIELD);
  labels.insert(labels.end(), {CLI_COMMAND_FIELD, CLI_REASON_FIELD});
  EXPECT_EQ(got, labels);
  EXPECT_EQ(text_of(sent, CLI_FQ_COMMAND_FIELD), fq);
  EXPECT_EQ(text_of(sent, CLI_FQ_PARENT_FIELD), parent);
  EXPECT_EQ(text_of(sent, CLI_COMMAND_LINE_FIELD), line);
}

// A range command as a component hands it over: a field of its own, the range argument, the "no" keyword of
// the negated form, the fq fields of the range command, another field of its own.
void range_command(msg_c& msg, int range_type, const char* label, bool no_form, const std::string& fq,
                   const std::string& parent) {
  msg.add("<desc>", "x");
  unsigned char range[ORLE_INTF_RANGE_HEADER + 8] = {};
  msg.add(range_type, label, range, sizeof range);
  if (no_form) {
    int one = 1;
    msg.add(TLV_TYPE_KEYWORD, "no", &one, sizeof one);
  }
  msg.add(CLI_FQ_COMMAND_FIELD, fq.c_str());
  msg.add(CLI_FQ_PARENT_FIELD, parent.c_str());
  msg.add("<tail>", 5);
}

TEST_F(OwnComponent, VlanRangeSendsOneMessagePerIdUntilThePlatformRejectsOne) {
  register_recorder();
  struct member {
    int id;
    std::string fq, parent, line;  // line: "<absent>" when not set
  };
  const std::string conf = kConf;
  struct {
    const char* name;
    bool in_conf, no_form;
    int first, last;
    std::string fq, cmd;
    std::vector<member> members;
  } cases[] = {
      {"10-12 in configuration mode", true, false, 10, 12, conf + kElement + "vlan 10-12", "vlan 10-12",
       {{10, conf + kElement + "vlan 10-10", conf, "vlan 10"},
        {11, conf + kElement + "vlan 11-11", conf, "vlan 11"},
        {12, conf + kElement + "vlan 12-12", conf, "vlan 12"}}},
      {"10-10 sends once", true, false, 10, 10, conf + kElement + "vlan 10", "vlan 10",
       {{10, conf + kElement + "vlan 10-10", conf, "vlan 10"}}},
      {"4093-4096: 4095 is rejected after it was sent", true, false, 4093, 4096, conf + kElement + "vlan 4093-4096",
       "vlan 4093-4096",
       {{4093, conf + kElement + "vlan 4093-4093", conf, "vlan 4093"},
        {4094, conf + kElement + "vlan 4094-4094", conf, "vlan 4094"},
        {4095, conf + kElement + "vlan 4095-4095", conf, "vlan 4095"}}},
      {"the no form in configuration mode", true, true, 20, 21, conf + kElement + "no vlan 20-21", "no vlan 20-21",
       {{20, conf + kElement + "no vlan 20-20", conf, "no vlan 20"},
        {21, conf + kElement + "no vlan 21-21", conf, "no vlan 21"}}},
      {"a command of the sub-mode", false, false, 10, 11, conf + kElement + "vlan 10-11" + kElement + "name blue",
       "name blue",
       {{10, conf + kElement + "vlan 10-10" + kElement + "name blue", conf + kElement + "vlan 10-10", "<absent>"},
        {11, conf + kElement + "vlan 11-11" + kElement + "name blue", conf + kElement + "vlan 11-11", "<absent>"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forget_calls();
    const char* label = c.in_conf ? CLI_RANGE_VLAN_LABEL : CLI_RANGE_SUBMODE_VLAN_LABEL;
    msg_c msg;
    range_command(msg, TLV_TYPE_INT_MULTI_RANGE, label, c.no_form, c.fq, conf);
    orle_int_mono_range_ range = {c.first, c.last};
    fixed_string_c unused, fq(c.fq.c_str()), cmd(c.cmd.c_str());
    cli_test::stdout_of([&] {
      EXPECT_EQ(cli_send_massaged_tlv_for_vlan_range(&range, unused, c.in_conf, fq, cmd,
                                                     cli_component_g.command_sap(), "t_record", 2, msg, 1, 0, nullptr),
                0);
    });
    ASSERT_EQ(calls_.size(), c.members.size());
    for (size_t i = 0; i < c.members.size(); ++i) {
      const member& m = c.members[i];
      SCOPED_TRACE(m.id);
      const msg_c& sent = *calls_[i].msg;
      expect_member_message(calls_[i].labels, sent, label, c.in_conf, c.no_form, m.fq, m.parent, m.line);
      expect_vlan_member(sent, label, m.id);
    }
    // The caller's message is left as it was.
    EXPECT_EQ(text_of(msg, CLI_FQ_COMMAND_FIELD), c.fq);
  }
}

TEST_F(OwnComponent, InterfaceRangeSendsOneMessagePerInterfaceWithItsRewrittenFqCommand) {
  register_recorder();
  const uint32_t e1 = if_index_make(IF_INDEX_KIND_ETH, 1, 1);
  const std::string conf = kConf;
  const std::string if1 = conf + kElement + "interface Ethernet1/1", if2 = conf + kElement + "interface Ethernet1/2",
                    if3 = conf + kElement + "interface Ethernet1/3";
  struct member {
    uint32_t index;
    std::string fq, parent, line;
  };
  struct {
    const char* name;
    bool in_conf, no_form;
    uint32_t first, last;
    std::string fq, cmd;
    std::vector<member> members;
  } cases[] = {
      {"Ethernet1/1-3 in configuration mode", true, false, e1, e1 + 2, conf + kElement + "interface Ethernet1/1-3",
       "interface Ethernet1/1-3",
       {{e1, if1, conf, "interface Ethernet1/1"},
        {e1 + 1, if2, conf, "interface Ethernet1/2"},
        {e1 + 2, if3, conf, "interface Ethernet1/3"}}},
      {"the no form", true, true, e1, e1 + 1, conf + kElement + "no interface Ethernet1/1-2",
       "no interface Ethernet1/1-2",
       {{e1, conf + kElement + "no interface Ethernet1/1", conf, "no interface Ethernet1/1"},
        {e1 + 1, conf + kElement + "no interface Ethernet1/2", conf, "no interface Ethernet1/2"}}},
      {"a command of the sub-mode", false, false, e1, e1 + 1,
       conf + kElement + "interface Ethernet1/1-2" + kElement + "shutdown", "shutdown",
       {{e1, if1 + kElement + "shutdown", if1, "<absent>"}, {e1 + 1, if2 + kElement + "shutdown", if2, "<absent>"}}},
      {"a single interface", true, false, e1 + 2, e1 + 2, if3, "interface Ethernet1/3",
       {{e1 + 2, if3, conf, "interface Ethernet1/3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forget_calls();
    const char* label = c.in_conf ? CLI_RANGE_INTERFACE_LABEL : CLI_RANGE_SUBMODE_INTERFACE_LABEL;
    msg_c msg;
    range_command(msg, TLV_TYPE_INTF_RANGE, label, c.no_form, c.fq, conf);
    orle_intf_mono_range_ range = {c.first, c.last};
    fixed_string_c unused, fq(c.fq.c_str()), cmd(c.cmd.c_str());
    cli_test::stdout_of([&] {
      EXPECT_EQ(cli_send_massaged_tlv_for_if_range(&range, unused, c.in_conf, fq, cmd, cli_component_g.command_sap(),
                                                   "t_record", 2, msg, 0, 0, nullptr),
                0);
    });
    ASSERT_EQ(calls_.size(), c.members.size());
    for (size_t i = 0; i < c.members.size(); ++i) {
      const member& m = c.members[i];
      const msg_c& sent = *calls_[i].msg;
      expect_member_message(calls_[i].labels, sent, label, c.in_conf, c.no_form, m.fq, m.parent, m.line);
      expect_interface_member(sent, label, m.index);
    }
  }
}

TEST(RangeLookup, TheRangeArgumentOfConfigurationModeOrOfItsSubMode) {
  unsigned char one_range[ORLE_INTF_RANGE_HEADER + 8] = {};
  reinterpret_cast<orle_intf_range_t_*>(one_range)->count = 1;
  unsigned char short_value[ORLE_INTF_RANGE_HEADER + 4] = {};
  reinterpret_cast<orle_intf_range_t_*>(short_value)->count = 1;  // promises a range it does not hold
  struct {
    const char* name;
    const char* mode;
    const char* label;
    const unsigned char* value;
    unsigned length;
    bool found;
    unsigned in_conf;
  } cases[] = {
      {"configuration mode", "/exec/configure", "<interface>", one_range, sizeof one_range, true, 1},
      {"a sub-mode", "/exec/configure/if", "/exec/configure:<interface>", one_range, sizeof one_range, true, 0},
      {"a sub-mode has no plain argument", "/exec/configure/if", "<interface>", one_range, sizeof one_range, false, 0},
      {"outside configuration mode", "/exec", "<interface>", one_range, sizeof one_range, false, 0},
      {"no mode", nullptr, "<interface>", one_range, sizeof one_range, false, 0},
      {"a value shorter than its count", "/exec/configure", "<interface>", short_value, sizeof short_value, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixed_tlv_ptrs_c items;
    ASSERT_TRUE(items.add(TLV_TYPE_INTF_RANGE, c.label, c.value, c.length));
    unsigned in_conf = 7;
    orle_intf_range_t_* found = cli_get_interface_mrange_for_conf_or_if_submode(c.mode, items, &in_conf);
    EXPECT_EQ(found != nullptr, c.found);
    EXPECT_EQ(in_conf, c.in_conf);
  }

  fixed_tlv_ptrs_c vlans;
  unsigned char vlan_range[ORLE_INT_MULTI_RANGE_HEADER + 8] = {};
  reinterpret_cast<orle_int_multi_range_*>(vlan_range)->count = 1;
  ASSERT_TRUE(vlans.add(TLV_TYPE_INT_MULTI_RANGE, "/exec/configure:<vlan-id-create-delete>", vlan_range,
                        sizeof vlan_range));
  unsigned in_conf = 7;
  EXPECT_NE(cli_get_vlan_mrange_for_conf_or_vlan_submode("/exec/configure/vlan", vlans, &in_conf), nullptr);
  EXPECT_EQ(in_conf, 0u);
  EXPECT_EQ(cli_get_vlan_mrange_for_conf_or_vlan_submode("/exec/configure", vlans, &in_conf), nullptr);
  EXPECT_EQ(in_conf, 1u);
}

TEST(RangeLookup, VlanWalkStep) {
  struct {
    unsigned first, last, current;
    int result;
    unsigned next;
  } cases[] = {
      {10, 12, 10, 0, 11},     {10, 12, 11, 0, 12},
      {10, 12, 12, CLI_VLAN_WALK_END, 0},  // the last id
      {10, 10, 10, CLI_VLAN_WALK_END, 0},  // a range of one id
      {12, 10, 11, CLI_VLAN_WALK_END, 0},  // first above last
      {10, 12, 9, CLI_VLAN_WALK_END, 0},   // current below first
      {4094, 4096, 4095, CLI_VLAN_WALK_END, 0},  // the platform rejects 4095
      {0, 5, 0, CLI_VLAN_WALK_END, 0},           // and 0
      {4093, 4096, 4094, 0, 4095},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last) + " at " + std::to_string(c.current));
    unsigned next = 0;
    EXPECT_EQ(get_next_vlan_index_in_range(c.first, c.last, c.current, &next), c.result);
    EXPECT_EQ(next, c.next);
  }
}

// The rewriting of a range command's fq for one member, called on its own: its outputs are those of this member
// alone, whatever they held before; an fq without the elements a rewrite needs leaves both empty.
TEST(RangeLookup, RewrittenFqOfOneMember) {
  const std::string conf = kConf;
  struct {
    const char* name;
    bool vlan;
    unsigned in_conf, no_form;
    std::string fq, cmd;
    std::string out_fq, out_parent;
  } cases[] = {
      {"interface, configuration mode", false, 1, 0, conf + kElement + "interface Ethernet1/1-3",
       "interface Ethernet1/1-3", conf + kElement + "interface Ethernet1/2", conf},
      {"interface, the no form", false, 1, 1, conf + kElement + "no interface Ethernet1/1-3",
       "no interface Ethernet1/1-3", conf + kElement + "no interface Ethernet1/2", conf},
      {"interface, sub-mode: no \"no\" in the mode command", false, 0, 1,
       conf + kElement + "interface Ethernet1/1-3" + kElement + "no shutdown", "no shutdown",
       conf + kElement + "interface Ethernet1/2" + kElement + "no shutdown", conf + kElement + "interface Ethernet1/2"},
      {"vlan, sub-mode", true, 0, 0, conf + kElement + "vlan 10-12" + kElement + "name blue", "name blue",
       conf + kElement + "vlan 11-11" + kElement + "name blue", conf + kElement + "vlan 11-11"},
      {"vlan, sub-mode without a mode above the range's", true, 0, 0,
       std::string(kElement) + "vlan 10-12" + kElement + "name blue", "name blue", "", ""},
      {"vlan, configuration mode without a parent", true, 1, 0, std::string(kElement) + "vlan 10-12", "vlan 10-12",
       "", ""},
      {"not an fq command", true, 1, 0, "vlan 10-12", "vlan 10-12", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixed_string_c unused, fq(c.fq.c_str()), cmd(c.cmd.c_str()), out_fq("stale fq"), out_parent("stale parent");
    if (c.vlan) {
      cli_massage_fq_command_for_vlan_submode(unused, c.in_conf, c.no_form, fq, cmd, 11, out_fq, out_parent);
    } else {
      cli_massage_fq_command_for_if_submode(unused, c.in_conf, c.no_form, fq, cmd, "Ethernet1/2", out_fq,
                                            out_parent);
    }
    EXPECT_EQ(std::string(out_fq.c_str()), c.out_fq);
    EXPECT_EQ(std::string(out_parent.c_str()), c.out_parent);
  }
}

TEST(RangeLookup, InterfaceNameOfACommand) {
  const uint32_t e12 = if_index_make(IF_INDEX_KIND_ETH, 1, 2);
  unsigned char range[ORLE_INTF_RANGE_HEADER + 8] = {};
  orle_intf_range_t_* r = reinterpret_cast<orle_intf_range_t_*>(range);
  r->count = 1;
  r->ranges[0].first = e12;
  r->ranges[0].last = e12 + 3;

  unsigned char no_interface[ORLE_INTF_RANGE_HEADER + 8] = {};
  reinterpret_cast<orle_intf_range_t_*>(no_interface)->count = 1;  // index 0 names no interface

  tlv_ptrs_c named, ranged, neither, cut, unnamed;
  tlv_c item;
  item.set_string(TLV_TYPE_IFNAME, "<interface>", "port-channel10");
  named.add(item);
  ranged.add_string("<other>", "x");
  ranged.set(TLV_TYPE_INTF_RANGE, "<interface>", range, sizeof range);
  neither.add_string("<interface>", "a text, not an interface");
  cut.set(TLV_TYPE_INTF_RANGE, "<interface>", range, ORLE_INTF_RANGE_HEADER);
  unnamed.set(TLV_TYPE_INTF_RANGE, "<interface>", no_interface, sizeof no_interface);

  fixed_string_c name("unchanged");
  EXPECT_EQ(cli_get_if_name_from_payload(named, name), 1);
  EXPECT_STREQ(name.c_str(), "port-channel10");
  EXPECT_EQ(cli_get_if_name_from_payload(ranged, name), 1);
  EXPECT_STREQ(name.c_str(), "Ethernet1/2");
  name = "unchanged";
  EXPECT_EQ(cli_get_if_name_from_payload(neither, name), 0);
  EXPECT_EQ(cli_get_if_name_from_payload(cut, name), 0);
  EXPECT_EQ(cli_get_if_name_from_payload(unnamed, name), 0);
  EXPECT_STREQ(name.c_str(), "unchanged");
}

}  // namespace
