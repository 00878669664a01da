// Fully-qualified command strings: lexer tokens, form tests, conversions and field extraction, byte for byte.
//
// Test strings are written with three stand-ins for the marker bytes, so that a reader can follow them:
//   '{' opens a block (kOpen, 0x1e), '}' closes it (kClose, 0x1f), '|' introduces an element (kElement, 0x19).
#include "cli_common/cli_fq.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_common/cli_malloc.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/fq_pattern.h"

namespace {

using cli_test::fq;
using cli_test::kElement;
using cli_test::shown;

// Every token of `text` up to and including the first FQ_END or FQ_ERROR, as "PUSH CMD(ex) ... END".
std::string tokens(const std::string& text) {
  fq_lexer_c lexer;
  EXPECT_EQ(lexer.set_fq_cmd(text.c_str()), 1);
  std::string out;
  fixed_string_c cmd;
  for (int guard = 0; guard < 1000; ++guard) {
    int t = lexer.get_next(cmd);
    std::string name = std::string(cli_fq_tok_to_str(t)).substr(3);
    if (!out.empty()) out += " ";
    out += t == FQ_CMD ? "CMD(" + shown(cmd.c_str()) + ")" : name;
    if (t != FQ_CMD) {
      EXPECT_STREQ(cmd.c_str(), "");
    }
    if (t == FQ_END || t == FQ_ERROR) break;
  }
  return out;
}

const std::string kConf = "|ex|conf";

// ---- Lexer ----

TEST(FqLexer, TokenSequences) {
  struct {
    const char* pattern;
    const char* tokens;
  } cases[] = {
      {"{ex{conf{X{Y\nZ}}}}",
       "PUSH CMD(ex) PUSH CMD(conf) PUSH CMD(X) PUSH CMD(Y) CMD(Z) POP POP POP POP END"},
      {"|ex|conf|X", "PUSH CMD(ex) PUSH CMD(conf) PUSH CMD(X) END"},
      {" \t{  ip address 1.1.1.1/24 \t\r }", "PUSH CMD(ip address 1.1.1.1/24) POP END"},
      {"{a \\\n b}", "PUSH CMD(a \\\n b) POP END"},      // backslash-newline stays in the text
      {"{a\\\n}", "PUSH CMD(a\\) POP END"},               // and is trimmed like any white space at the end
      {"{a\r\n\n  b\n}", "PUSH CMD(a) CMD(b) POP END"},  // CR LF and empty lines separate siblings
      {"{a|b}", "PUSH CMD(a) PUSH CMD(b) POP END"},      // an element marker inside a block
      {"{}{}", "PUSH POP PUSH POP END"},
      {"", "END"},
      {" \n\t\v\f\r ", "END"},
      {"plain text", "CMD(plain text) END"},
      {"{caf\xc3\xa9 \xff}", "PUSH CMD(caf\xc3\xa9 \xff) POP END"},  // bytes above 0x7f are text
      {"{a", "PUSH CMD(a) ERROR"},                                  // open at the end
      {"}a", "ERROR"},                                             // closer without opener: at once
      {"{a}}b", "PUSH CMD(a) POP ERROR"},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens(fq(c.pattern)), c.tokens) << c.pattern;
}

TEST(FqLexer, EndAndErrorRepeatWithoutAdvancing) {
  fq_lexer_c lexer;
  fixed_string_c text;
  EXPECT_EQ(lexer.get_next(text), FQ_END);  // a fresh lexer holds the empty string

  cli_test::clear_traces();
  lexer.set_fq_cmd(fq("{a").c_str());
  EXPECT_EQ(lexer.get_next(text), FQ_PUSH);
  EXPECT_EQ(lexer.get_next(text), FQ_CMD);
  EXPECT_EQ(lexer.get_next(text), FQ_ERROR);
  EXPECT_EQ(lexer.get_next(text), FQ_ERROR);
  EXPECT_EQ(lexer.depth(), 1);
  EXPECT_TRUE(cli_test::traced("lex: Mismatched braces "));

  // A closer without an opener is never stepped over: every call lowers the depth again.
  lexer.set_fq_cmd(fq("}{x}").c_str());
  EXPECT_EQ(lexer.get_next(text), FQ_ERROR);
  EXPECT_EQ(lexer.depth(), -1);
  EXPECT_EQ(lexer.get_next(text), FQ_ERROR);
  EXPECT_EQ(lexer.depth(), -2);

  // set_fq_cmd restarts on a new string with depth 0.
  lexer.set_fq_cmd(fq("|x").c_str());
  EXPECT_EQ(lexer.depth(), 0);
  EXPECT_EQ(lexer.get_next(text), FQ_PUSH);
  EXPECT_EQ(lexer.get_next(text), FQ_CMD);
  EXPECT_STREQ(text.c_str(), "x");
  EXPECT_EQ(lexer.get_next(text), FQ_END);
  EXPECT_EQ(lexer.get_next(text), FQ_END);
}

TEST(FqLexer, KeepsItsOwnCopy) {
  std::string s = fq("{interface Ethernet1/1}");
  fq_lexer_c lexer;
  lexer.set_fq_cmd(s.c_str());
  s.assign(s.size(), 'x');
  fixed_string_c text;
  EXPECT_EQ(lexer.get_next(text), FQ_PUSH);
  EXPECT_EQ(lexer.get_next(text), FQ_CMD);
  EXPECT_STREQ(text.c_str(), "interface Ethernet1/1");
}

TEST(FqLexer, LongCommandTextsLeaveTheInlineBuffer) {
  std::string cmd = "description " + std::string(5000, 'd');
  EXPECT_EQ(tokens(fq("|" + cmd)), "PUSH CMD(" + cmd + ") END");
}

TEST(FqLexer, RefusesToLexWhenTheCopyCannotBeMade) {
  std::string s = fq("{" + std::string(300, 'a') + "}");  // longer than the inline buffer
  fq_lexer_c lexer;
  cli_alloc_fault_arm(1, true);
  int set = lexer.set_fq_cmd(s.c_str());
  cli_alloc_fault_disarm();
  EXPECT_EQ(set, 0);
  fixed_string_c text;
  EXPECT_EQ(lexer.get_next(text), FQ_ERROR);
  EXPECT_EQ(lexer.set_fq_cmd(s.c_str()), 1);
  EXPECT_EQ(lexer.get_next(text), FQ_PUSH);
}

TEST(FqLexer, TokenNames) {
  struct {
    int token;
    const char* name;
  } cases[] = {{-1, "FQ_ERROR"}, {0, "FQ_END"}, {1, "FQ_PUSH"}, {2, "FQ_POP"},
               {3, "FQ_CMD"},    {7, "UNK"},    {-2, "UNK"},    {4, "UNK"}};
  for (const auto& c : cases) EXPECT_STREQ(cli_fq_tok_to_str(c.token), c.name) << c.token;
}

// ---- Form tests and conversions ----

TEST(FqForms, MultiAndSingleTests) {
  struct {
    const char* pattern;
    int multi, single;
  } cases[] = {
      {"|ex|conf|interface e1", 1, 1},
      {"|a", 1, 1},
      {"  \n{a{b}}", 1, 0},  // leading white space, newlines too, is skipped
      {"{a}", 1, 0},
      {"{}", 1, 0},
      {"|a\n|b", 1, 0},  // a newline is not single
      {"|a{", 0, 0},
      {"{a", 0, 0},
      {"{a}}", 0, 0},
      {"{a}}{", 0, 0},  // the count went below zero on the way
      {"}{", 0, 0},
      {"a|b", 0, 1},  // must start with a marker to be multi
      {"a{b}", 0, 0},
      {"abc", 0, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli_fq_is_multi(fq(c.pattern).c_str()), c.multi) << c.pattern;
    EXPECT_EQ(cli_fq_is_single(fq(c.pattern).c_str()), c.single) << c.pattern;
  }
  EXPECT_EQ(cli_fq_is_multi(nullptr), 0);
  EXPECT_EQ(cli_fq_is_single(nullptr), 0);
}

TEST(FqForms, MultToSingleFollowsTheFirstChain) {
  struct {
    const char* pattern;
    int result;
    const char* single;
  } cases[] = {
      {"{ex{conf{X{Y\nZ}}}}", 1, "|ex|conf|X|Y"},  // the sibling Z is not part of it
      {"|ex|conf|X", 1, "|ex|conf|X"},
      {"| ex |  conf\t|X ", 1, "|ex|conf|X"},      // elements come back trimmed
      {"{a{b}c{d}}", 1, "|a|b"},                   // stops at the first closing marker
      {"{a\nb{c}}", 1, "|a"},                      // or at the first sibling
      {"{}", 1, "|"},
      {"", 1, ""},
      {"plain", 1, ""},
      {"{a{b", 0, "|a|b"},                         // what was built before the error
      {"}", 0, ""},
  };
  for (const auto& c : cases) {
    fixed_string_c out;
    out = "stale";
    EXPECT_EQ(cli_fq_mult_to_single(fq(c.pattern).c_str(), out), c.result) << c.pattern;
    EXPECT_EQ(shown(out.c_str()), c.single) << c.pattern;
  }
  fixed_string_c out;
  out = "stale";
  EXPECT_EQ(cli_fq_mult_to_single(nullptr, out), 0);
  EXPECT_STREQ(out.c_str(), "");
}

TEST(FqForms, SplitAndGetCommand) {
  struct {
    const char* pattern;
    int result;
    const char* parent;
    const char* cmd;
  } cases[] = {
      {"|ex|conf|interface e1", 1, "|ex|conf", "interface e1"},
      {"|X", 1, "", "X"},
      {"{ex{conf}{x}}", 1, "|ex", "conf"},
      {"|a|", 1, "|a", ""},
      {"", 0, "", "untouched"},
      {"plain", 0, "", "untouched"},
      {"{a{b", 0, "|a|b", "untouched"},  // the conversion failed
  };
  for (const auto& c : cases) {
    fixed_string_c parent, cmd, command;
    cmd = "untouched";
    command = "untouched";
    EXPECT_EQ(cli_fq_split(fq(c.pattern).c_str(), parent, cmd), c.result) << c.pattern;
    EXPECT_EQ(shown(parent.c_str()), c.parent) << c.pattern;
    EXPECT_STREQ(cmd.c_str(), c.cmd) << c.pattern;
    const char* got = cli_fq_get_command(fq(c.pattern).c_str(), command);
    if (c.result) {
      EXPECT_EQ(got, command.c_str());
      EXPECT_STREQ(command.c_str(), c.cmd);
    } else {
      EXPECT_EQ(got, nullptr);
      EXPECT_STREQ(command.c_str(), "untouched");
    }
  }
}

TEST(FqForms, AppendCmdOnlyToASingleFormParent) {
  fixed_string_c out;
  out = "untouched";
  EXPECT_STREQ(cli_fq_append_cmd(fq(kConf).c_str(), "interface e1", out), fq(kConf + "|interface e1").c_str());

  const char* refused[] = {"", "{ex{conf}}", "ex conf", "|a\n|b"};
  for (const char* p : refused) {
    out = "untouched";
    EXPECT_EQ(cli_fq_append_cmd(fq(p).c_str(), "x", out), nullptr) << p;
    EXPECT_STREQ(out.c_str(), "untouched") << p;
  }
  EXPECT_EQ(cli_fq_append_cmd(fq("|a").c_str(), nullptr, out), nullptr);

  cli_test::clear_traces();
  EXPECT_EQ(cli_fq_append_cmd(nullptr, "x", out), nullptr);
  EXPECT_TRUE(cli_test::traced("api: Invalid fq_parent "));
  EXPECT_STREQ(out.c_str(), "untouched");

  // The parent may be the output's own text.
  out = fq("|ex").c_str();
  EXPECT_STREQ(cli_fq_append_cmd(out.c_str(), "conf", out), fq("|ex|conf").c_str());
}

TEST(FqForms, SplitKeywordAfterTheElementHoldingIt) {
  struct {
    const char* pattern;
    const char* keyword;
    int result;
    const char* before;
    const char* after;
  } cases[] = {
      {"|ex|conf|interface e1|ip address 1.1.1.1/24", "interface", 1, "|ex|conf|interface e1",
       "ip address 1.1.1.1/24"},
      {"|ex|conf|router bgp 1|vrf red|neighbor x", "bgp", 1, "|ex|conf|router bgp 1", "vrf red|neighbor x"},
      {"|ex|conf|interface e1", "interface", 0, "untouched", "untouched"},  // found in the last element only
      {"|ex|conf|interface e1", "vlan", 0, "untouched", "untouched"},
      {"|ex|conf|Interface e1|x", "interface", 0, "untouched", "untouched"},  // the search is exact
      // A multi-form string is converted into `before` first, whatever the outcome.
      {"{ex{conf{interface e1{shutdown}}}}", "interface", 1, "|ex|conf|interface e1", "shutdown"},
      {"{ex{conf{interface e1}}}", "vlan", 0, "|ex|conf|interface e1", "untouched"},
  };
  for (const auto& c : cases) {
    fixed_string_c before, after;
    before = "untouched";
    after = "untouched";
    std::string s = fq(c.pattern);
    EXPECT_EQ(cli_fq_split_keyword(s.c_str(), before, after, c.keyword), c.result) << c.pattern;
    EXPECT_EQ(shown(before.c_str()), c.before) << c.pattern;
    EXPECT_EQ(shown(after.c_str()), c.after) << c.pattern;
    EXPECT_EQ(s, fq(c.pattern));  // the caller's string is not changed
  }
  fixed_string_c before, after;
  EXPECT_EQ(cli_fq_split_keyword(nullptr, before, after, "x"), 0);
  EXPECT_EQ(cli_fq_split_keyword(fq("|a|b").c_str(), before, after, nullptr), 0);
}

TEST(FqForms, ConfigurationTail) {
  struct {
    const char* pattern;
    int offset;  // of the result in the argument; -1: the constant empty path
  } cases[] = {
      {"|ex|conf", -1},
      {"|ex|conf|interface e1", 8},
      {"|ex|conf  \t|x", 11},  // white space after the prefix is skipped
      {"|ex|conf  ", -1},
      {"|ex|configure session name s1|interface e1", 29},
      {"|ex|configure session name s1", -1},
      {"|ex|configure terminal|x", 8},  // only a session name is skipped
      {"|ex|show running", 0},
      {"|ex|con", 0},
      {"|EX|CONF|x", 0},  // the prefix is exact
      {"", 0},
  };
  for (const auto& c : cases) {
    std::string s = fq(c.pattern);
    const char* got = cli_fq_get_conf(s.c_str());
    if (c.offset < 0) {
      EXPECT_EQ(std::string(got), std::string(1, kElement)) << c.pattern;
    } else {
      EXPECT_EQ(got, s.c_str() + c.offset) << c.pattern;
    }
  }
  EXPECT_EQ(cli_fq_get_conf(nullptr), nullptr);
}

TEST(FqForms, ConversionsFailCleanlyAtEveryAllocation) {
  // A string long enough that the lexer's copy, the command texts and the results all need heap blocks.
  const std::string tail(120, 't');
  const std::string s = fq("{ex{conf{interface " + tail + "{ip address " + tail + "}}}}");
  const std::string want = fq("|ex|conf|interface " + tail + "|ip address " + tail);
  for (unsigned n = 1; n < 200; ++n) {
    fixed_string_c out, parent, cmd;
    cli_alloc_fault_arm(n, false);
    int ok = cli_fq_mult_to_single(s.c_str(), out);
    int split = cli_fq_split(s.c_str(), parent, cmd);
    bool hit = cli_alloc_fault_seen() >= n;
    cli_alloc_fault_disarm();
    if (ok) {
      EXPECT_EQ(std::string(out.c_str()), want) << n;
    }
    if (split) {
      EXPECT_EQ(std::string(cmd.c_str()), "ip address " + tail) << n;
    }
    if (!hit) {
      EXPECT_TRUE(ok && split);
      break;
    }
  }
}

// ---- Field extraction ----

// Each extraction call with one signature: the result, and the output as text ("unchanged" while the call
// left it alone).
struct extractor {
  const char* name;
  int (*run)(const char* fq, std::string& out);
};

template <int (*F)(const char*, fixed_string_c&)>
int text_call(const char* s, std::string& out) {
  fixed_string_c o;
  o = "unchanged";
  int r = F(s, o);
  out = o.c_str();
  return r;
}

template <int (*F)(const char*, int&)>
int number_call(const char* s, std::string& out) {
  int id = -7;
  int r = F(s, id);
  out = id == -7 ? "unchanged" : std::to_string(id);
  return r;
}

int vni_call(const char* s, std::string& out) {
  fixed_string_c o;
  o = "unchanged";
  int r = cli_fq_get_num_value_from_fq_command(s, "vni", o);
  out = o.c_str();
  return r;
}

const extractor kExtractors[] = {
    {"mirlo_id", number_call<cli_fq_get_mirlo_id>},
    {"vlan_id", number_call<cli_fq_get_vlan_id>},
    {"vlan", text_call<cli_fq_get_vlan>},
    {"vlan_from_vlan_config", text_call<cli_fq_get_vlan_from_vlan_config>},
    {"vlan_from_bridge_domain", text_call<cli_fq_get_vlan_from_bridge_domain>},
    {"l2_topo", text_call<cli_fq_get_l2_topo>},
    {"num_value(vni)", vni_call},
    {"interface", text_call<cli_fq_get_interface>},
    {"vrf", text_call<cli_fq_get_vrf>},
    {"lisp_dynamic_eid_name", text_call<cli_fq_get_lisp_dynamic_eid_name>},
    {"lisp_elp_name", text_call<cli_fq_get_lisp_elp_name>},
    {"lisp_site_name", text_call<cli_fq_get_lisp_site_name>},
    {"template", text_call<cli_fq_get_template>},
    {"cmd_profile_type", text_call<cli_cmd_get_profile_type>},
    {"profile_type", text_call<cli_fq_get_profile_type>},
    {"kavu_config_domain_name", text_call<cli_fq_get_kavu_config_domain_name>},
    {"l2mp_isis", text_call<cli_fq_get_l2mp_isis>},
    {"yarv_isis", text_call<cli_fq_get_yarv_isis>},
    {"ipp", text_call<cli_fq_get_ipp>},
    {"ipp_fabric", text_call<cli_fq_get_ipp_fabric>},
    {"router_fullname", text_call<cli_fq_get_router_fullname>},
};

struct found {
  const char* call;
  std::string value;
};

struct extraction_case {
  std::string pattern;
  std::vector<found> hits;  // every other call gives 0 and leaves its output alone
};

const std::string kSession = "|ex|configure session name s1";
const std::string k99(99, '9');
const std::string k100(100, '9');
const std::string kSeven99 = std::string(98, '0') + "7";

std::vector<extraction_case> extraction_cases() {
  return {
      // VLAN configuration: both prefixes, both forms, case, blanks, the number rule.
      {kConf + "|vlan configuration 10|member evpn",
       {{"vlan_id", "10"}, {"vlan", "10"}, {"vlan_from_vlan_config", "10"}}},
      {kConf + "|VLAN Configuration 10", {{"vlan_id", "10"}, {"vlan", "10"}, {"vlan_from_vlan_config", "10"}}},
      {kSession + "|vlan configuration 20", {{"vlan_id", "20"}, {"vlan", "20"}, {"vlan_from_vlan_config", "20"}}},
      {"{ex{conf{vlan configuration 30{member evpn}}}}",
       {{"vlan_id", "30"}, {"vlan", "30"}, {"vlan_from_vlan_config", "30"}}},
      {kConf + "|vlan configuration   0042x", {{"vlan_id", "42"}, {"vlan", "42"}, {"vlan_from_vlan_config", "0042"}}},
      {kConf + "|vlan  configuration 5", {{"vlan_id", "5"}, {"vlan", "5"}, {"vlan_from_vlan_config", "5"}}},
      {"|vlan configuration 6", {{"vlan_id", "6"}, {"vlan", "6"}, {"vlan_from_vlan_config", "6"}}},
      {kConf + "|vlan 10", {}},
      {kConf + "|vlanconfiguration 10", {}},
      {kConf + "|vlan configuration10", {}},
      {kConf + "|vlan configuration x10", {}},
      {kConf + "|vlan configuration " + kSeven99, {{"vlan_id", "7"}, {"vlan", "7"}, {"vlan_from_vlan_config", kSeven99}}},
      {kConf + "|vlan configuration " + k99, {{"vlan_from_vlan_config", k99}}},  // too large for an int
      {kConf + "|vlan configuration " + k100, {}},
      {kConf + "|vlan configuration 2147483647", {{"vlan_id", "2147483647"}, {"vlan", "2147483647"},
                                                  {"vlan_from_vlan_config", "2147483647"}}},
      {kConf + "|vlan configuration 2147483648", {{"vlan_from_vlan_config", "2147483648"}}},
      // Other number keywords.
      {kConf + "|mirlo domain 5", {{"mirlo_id", "5"}}},
      {kConf + "|MIRLO DOMAIN 5", {{"mirlo_id", "5"}}},
      {kConf + "|mirlo  domain 5", {}},  // a keyword of two words keeps its one blank
      {kConf + "|mirlo domain " + kSeven99, {{"mirlo_id", "7"}}},
      {kConf + "|mirlo domain " + std::string(99, '0') + "7", {}},
      {kConf + "|bridge-domain 100|member vni 5", {{"vlan_from_bridge_domain", "100"}}},
      {kConf + "|bridge-domain " + k99, {{"vlan_from_bridge_domain", k99}}},
      {kConf + "|bridge-domain " + k100, {}},
      {kConf + "|bridge-domain", {}},
      {kConf + "|L2-Topology 3", {{"l2_topo", "3"}}},
      {kConf + "|vni 5000", {{"num_value(vni)", "5000"}}},
      // Interface names.
      {kConf + "|interface Ethernet 1/1|ip address 1.1.1.1/24", {{"interface", "Ethernet1/1"}}},
      {"{ex{conf{interface port-channel 10{shutdown}}}}", {{"interface", "port-channel10"}}},
      {kConf + "|interface mgmt0", {{"interface", "mgmt0"}}},
      {kConf + "|INTERFACE ethernet1/1", {{"interface", "ethernet1/1"}}},
      {kConf + "|interface   Vlan10", {{"interface", "Vlan10"}}},
      {kConf + "|interface Ethernet  1/1", {{"interface", "Ethernet"}}},  // not exactly one blank
      {kConf + "|interface Ethernet1 2", {{"interface", "Ethernet1"}}},   // the first word has a digit
      {kConf + "|interface loopback " + k99, {{"interface", "loopback" + k99}}},
      {kConf + "|interface loopback " + k100, {{"interface", "loopback"}}},
      {kConf + "|interface ", {{"interface", ""}}},  // keyword and blank are enough
      {kConf + "|interface", {}},
      {kConf + "|interface\tmgmt0", {}},
      {kConf + "|interfaces e1", {}},
      {kConf + "|vrf context management", {{"vrf", "management"}}},
      {kConf + "|vrf management", {}},
      {kConf + "|lisp dynamic-eid eid 7", {{"lisp_dynamic_eid_name", "eid7"}}},
      {kConf + "|lisp explicit-locator-path elp1", {{"lisp_elp_name", "elp1"}}},
      // Keywords searched anywhere in the path; the router element has no tag.
      {kConf + "|router lisp|lisp site s1|eid-prefix 10.0.0.0/8", {{"lisp_site_name", "s1"}}},
      {kConf + "|router lisp|LISP SITE S1", {{"lisp_site_name", "S1"}}},
      {kConf + "|router lisp|lisp sites", {}},
      {kConf + "|router bgp 100|template peer-session ps1|x", {{"router_fullname", "bgp-100"}, {"template", "ps1"}}},
      {kConf + "|router bgp 100|template peer p2", {{"router_fullname", "bgp-100"}, {"template", "p2"}}},
      {kConf + "|router bgp 100|template peer-policy|x y", {{"router_fullname", "bgp-100"}}},
      {kConf + "|Router BGP  65000", {{"router_fullname", "BGP-65000"}}},
      {kConf + "|router ospf|area 0", {}},
      {kConf + "|router ospf ", {}},
      // Words.
      {"|port-profile type ethernet p1", {{"cmd_profile_type", "ethernet"}, {"profile_type", "ethernet"}}},
      {kConf + "|port-profile type vethernet p2", {{"profile_type", "vethernet"}}},
      {kConf + "|kavu applications dom1|x", {{"kavu_config_domain_name", "dom1"}}},
      // Rest of the element, blanks included.
      {kConf + "|lumet domain  a b c |x", {{"l2mp_isis", "a b c "}}},
      {kConf + "|lumet domain " + std::string(99, 'z'), {{"l2mp_isis", std::string(99, 'z')}}},
      {kConf + "|lumet domain " + std::string(100, 'z'), {}},
      {kConf + "|yarv-isis 1 vrf red", {{"yarv_isis", "1 vrf red"}}},
      {kConf + "|fabric 7 forwarding", {{"ipp", "7 forwarding"}, {"ipp_fabric", "7 forwarding"}}},
      {kConf + "|fabric ", {}},
      // Nothing to find.
      {kConf, {}},
      {kConf + "|show running-config", {}},
      {kConf + "|hostname interface e1", {}},  // keywords must start the path
      {"interface Ethernet1/1", {}},            // not an fq string
      {"{ex{conf{interface e1", {}},            // the lexer rejects it
      {"", {}},
  };
}

TEST(FqExtraction, EveryCallOverOneListOfFqStrings) {
  for (const extraction_case& c : extraction_cases()) {
    const std::string s = fq(c.pattern);
    for (const extractor& x : kExtractors) {
      std::string out;
      int result = x.run(s.c_str(), out);
      const found* hit = nullptr;
      for (const found& h : c.hits) {
        if (std::string(h.call) == x.name) hit = &h;
      }
      const std::string where = std::string(x.name) + " on " + shown(s);
      if (hit != nullptr) {
        EXPECT_EQ(result, 1) << where;
        EXPECT_EQ(out, hit->value) << where;
      } else {
        EXPECT_EQ(result, 0) << where;
        // cli_fq_get_vlan is the one call that clears its output when it finds nothing.
        EXPECT_EQ(out, std::string(x.name) == "vlan" ? "" : "unchanged") << where;
      }
    }
  }
}

TEST(FqExtraction, NullArguments) {
  for (const extractor& x : kExtractors) {
    std::string out;
    EXPECT_EQ(x.run(nullptr, out), 0) << x.name;
  }
  fixed_string_c out, prefix;
  EXPECT_EQ(cli_fq_get_num_value_from_fq_command(fq(kConf + "|vni 5").c_str(), nullptr, out), 0);
  EXPECT_EQ(cli_fq_get_substring_intf(fq(kConf + "|a interface e1").c_str(), out, prefix, nullptr), 0);
}

TEST(FqExtraction, InterfaceBehindASubstringInItsElementOrALaterOne) {
  struct {
    std::string pattern;
    const char* sub;
    int result;
    const char* name;
    const char* prefix;
  } cases[] = {
      {kConf + "|ip pim vrf red interface Ethernet 1/1", "ip pim", 1, "Ethernet1/1", "ip pim vrf red "},
      {kConf + "|router ospf 1|area 0 Interface mgmt0|x", "AREA", 1, "mgmt0", "area 0 "},
      {"{ex{conf{router ospf 1{area 0 interface e2}}}}", "area", 1, "e2", "area 0 "},
      {kConf + "|ip pim interface-list x", "ip pim", 0, "unchanged", "ip pim "},  // no blank after it
      // "interface" in a later element: the prefix runs up to it across the elements between.
      {kConf + "|monitor session 1|source interface Ethernet 1/1", "session", 1, "Ethernet1/1",
       "monitor session 1|source "},
      {kConf + "|ip pim vrf red|interface e1", "ip pim", 1, "e1", "ip pim vrf red|"},
      {"{ex{conf{monitor session 2{destination interface port-channel 10}}}}", "session", 1, "port-channel10",
       "monitor session 2|destination "},
      {kConf + "|monitor session 1|source interfaces e1", "session", 0, "unchanged", "monitor session 1|source "},
      {kConf + "|monitor session 1|source vlan 10", "session", 0, "unchanged", "unchanged"},
      {kConf + "|ip pimx interface e1", "ip pim", 0, "unchanged", "unchanged"},
      {kConf + "|ip igmp interface e1", "ip pim", 0, "unchanged", "unchanged"},
  };
  for (const auto& c : cases) {
    fixed_string_c name, prefix;
    name = "unchanged";
    prefix = "unchanged";
    EXPECT_EQ(cli_fq_get_substring_intf(fq(c.pattern).c_str(), name, prefix, c.sub), c.result) << c.pattern;
    EXPECT_STREQ(name.c_str(), c.name) << c.pattern;
    EXPECT_EQ(std::string(prefix.c_str()), c.prefix == std::string("unchanged") ? c.prefix : fq(c.prefix))
        << c.pattern;
  }
}

}  // namespace
