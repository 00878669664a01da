// links: cli_shell
// The command parser and a session's modes: lines typed in a mode and the command message items they give
// (types, labels, enclosing-mode labels, fq strings), the errors with the byte for the caret, '?' help and TAB
// completion.
#include "tools/common/cli_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_tlv_string.h"
#include "tools/common/cli_builtin_grammar.h"
#include "tools/common/cli_mode_stack.h"

namespace {

// Two components that sit on top of the built-in grammar. They use the modes exec and configure
// without declaring them, so this text can't stand alone. The bounds @vlan-mtu and the token set
// vlan-names are only referred to here and are filled in from code. Help strings, modes and syntax
// lines are quoted in the expected results below, so a change here needs the same change there.
const char kComponents[] = R"(component ifmgr
mode if parent configure prompt config-if
help interface "Interface commands"
help <interface> "Interface name"

command ifmgr_interface
    modes configure
    syntax interface <interface:ifrange>
    enters if

command ifmgr_no_interface
    modes configure
    syntax no interface <interface:ifrange>

command ifmgr_description
    modes if
    syntax { description <text:line> | no description }
    help description "Describe the interface"
    help <text> "Up to 80 characters"

command ifmgr_shutdown
    modes if
    syntax [no] shutdown
    help shutdown "Stop the interface"

command ifmgr_show_interface
    modes *
    syntax show interface [ <interface:ifname> | brief ]
    help brief "One line per interface"

command ifmgr_address
    modes if
    syntax ip address <prefix:ipprefix>
    help ip "IP settings"
    help address "The interface address"
    help <prefix> "Address and prefix length"

component vlanmgr
mode vlan parent configure prompt config-vlan

command vlan_enter
    modes configure
    syntax [no] vlan <vlan-id-create-delete:mrange:1-4094>
    enters vlan
    help vlan "VLAN commands"
    help <vlan-id-create-delete> "VLAN ids"

command vlan_mtu
    modes vlan
    syntax mtu <bytes:integer:@vlan-mtu>
    help mtu "Largest frame"
    help <bytes> "Bytes"

command vlan_show_name
    modes exec
    syntax show vlan name <name:token:vlan-names>
    help vlan "VLAN information"
    help name "By name"
    help <name> "VLAN name"
)";

// googletest builds a new fixture for each test, so grammar changes made in one test, such as the
// bounds for vlan-mtu, do not reach another.
class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The assertions stop at the first text that fails to load and print the loader's message,
    // because no later check would mean anything with half a grammar.
    std::string error;
    ASSERT_TRUE(g_.load_text(CLI_BUILTIN_GRAMMAR_NAME, cli_builtin_grammar(), true, &error)) << error;
    ASSERT_TRUE(g_.load_text("components.grammar", kComponents, false, &error)) << error;
    // The name vlan-names must match the one in vlan_show_name's syntax line. red goes in before
    // blue, yet help is expected to list blue first, so the order shown is not the order of
    // adding.
    g_.add_token_item("vlan-names", "red", "");
    g_.add_token_item("vlan-names", "blue", "The blue VLAN");
  }

  // Types `lines` into a fresh session; each must succeed and changes the modes. The last one's items are
  // returned as "label=type:value" strings (keywords as "label" alone), in order.
  std::vector<std::string> items_of(const std::vector<std::string>& lines, std::string* mode = nullptr) {
    mode_stack_c stack(g_);
    parser_c parser(g_);
    parse_result_s r;
    for (size_t i = 0; i < lines.size(); ++i) {
      size_t frame;
      // parse reports in `frame` which level of the mode stack the line belongs to. Both apply and
      // pop_to need that value, since a line typed in a sub-mode may belong to an enclosing mode.
      r = stack.parse(parser, lines[i], &frame);
      EXPECT_EQ(r.code, 0) << lines[i];
      if (i + 1 < lines.size()) {
        EXPECT_TRUE(stack.apply(r, frame));
      } else {
        // The last line is not applied, only the stack is cut back to the level where it matched.
        // For "vlan 7" typed in mode if, this leaves configure on the stack; apply would go on to
        // enter vlan and hide the mode that is to be checked.
        stack.pop_to(frame);
      }
    }
    if (mode) *mode = stack.current().mode->name;
    tlv_ptrs_c items;
    // These three values come back as the last three entries that fields() expects, so both places
    // must change together.
    session_info_s session{"/dev/pts/3", "admin", "s1"};
    // The line goes in as typed, modifier included. For "sh int ethernet1/7 | x" the command line
    // item is still expected to be "sh int ethernet1/7", with the modifier showing up as output
    // format 2.
    EXPECT_EQ(stack.build_items(r, lines.back(), session, &items), 1);
    std::vector<std::string> out;
    for (unsigned i = 0; i < items.count(); ++i) {
      const tlv_c* t = items[i];
      if (t->type() == TLV_TYPE_KEYWORD) {
        out.push_back(t->label());
        continue;
      }
      fixed_string_c shown;
      cli_tlv_to_string(shown, static_cast<unsigned short>(t->type()), t->label(), t->get(), t->length(), nullptr);
      std::string value = shown.c_str();
      for (char& c : value) {
        // The separator byte 0x19 of the fq strings is shown as a bar, so that expected values can
        // be written readably, as in "|ex|conf".
        if (c == '\x19') c = '|';
      }
      // An interface name, for example, becomes "<interface>=6:Ethernet1/7": label, numeric type,
      // then the value as text.
      out.push_back(std::string(t->label()) + "=" + std::to_string(t->type()) + ":" + value);
    }
    return out;
  }

  grammar_c g_;
};

// The routing and session fields every command carries, for a line typed in a mode whose fq form is `parent`.
std::vector<std::string> fields(const std::string& name, const std::string& line, const std::string& mode_path,
                                const std::string& parent, const std::string& cmd, int format = 1) {
  // The order counts, because the whole vector is compared with the items as built. The fq command
  // is the parent, a bar and the command in full words: "|ex" and "show interface brief" give
  // "|ex|show interface brief".
  return {std::string(CLI_COMMAND_FIELD) + "=1:" + name,
          std::string(CLI_COMMAND_LINE_FIELD) + "=1:" + line,
          std::string(CLI_MODE_FIELD) + "=1:" + mode_path,
          std::string(CLI_FQ_COMMAND_FIELD) + "=1:" + parent + "|" + cmd,
          std::string(CLI_FQ_PARENT_FIELD) + "=1:" + parent,
          std::string(CLI_OUTPUT_FORMAT_FIELD) + "=2:" + std::to_string(format),
          std::string(CLI_TTY_NAME_FIELD) + "=1:/dev/pts/3",
          std::string(CLI_SESSION_USERNAME_FIELD) + "=1:admin",
          std::string(CLI_SESSION_SESSION_ID_FIELD) + "=1:s1"};
}

// `a` is taken by value, so the caller's vector stays as it was and the extended copy is returned.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct line_case {
  const char* what;
  std::vector<std::string> lines;  // typed in order from exec; the last one is checked
  std::vector<std::string> items;
  const char* mode;                // mode in which the last line ran
};

TEST_F(ParserTest, LinesGiveTheCommandItems) {
  // The fq form of configuration mode uses the short segments ex and conf, while the mode path for
  // the same mode reads "/exec/configure".
  const std::string conf = "|ex|conf";
  const std::vector<line_case> cases = {
      {"keywords in full",
       {"show interface brief"},
       plus(fields("ifmgr_show_interface", "show interface brief", "/exec", "|ex", "show interface brief"),
            {"show", "interface", "brief"}),
       "exec"},
      {"abbreviations, an interface name spelled as the device writes it, and xml output",
       {"sh int ethernet1/7 | x"},
       plus(fields("ifmgr_show_interface", "sh int ethernet1/7", "/exec", "|ex", "show interface Ethernet1/7", 2),
            {"show", "interface", "<interface>=6:Ethernet1/7"}),
       "exec"},
      {"an interface list continued after a comma and a blank, in configuration mode",
       {"conf t", "interface Ethernet1/1-4, ethernet2/1"},
       plus(fields("ifmgr_interface", "interface Ethernet1/1-4, ethernet2/1", "/exec/configure", conf,
                   "interface Ethernet1/1-4,Ethernet2/1"),
            {"interface", "<interface>=33:Ethernet1/1-4, Ethernet2/1"}),
       "configure"},
      {"a sub-mode command carries the entering command's items under the enclosing mode's path",
       {"configure", "interface Ethernet1/1", "description uplink to  core "},
       plus(fields("ifmgr_description", "description uplink to  core", "/exec/configure/if",
                   conf + "|interface Ethernet1/1", "description uplink to  core"),
            {"/exec/configure:interface", "/exec/configure:<interface>=33:Ethernet1/1", "description",
             "<text>=1:uplink to  core"}),
       "if"},
      {"a no form",
       {"configure", "interface Ethernet1/1", "no shut"},
       plus(fields("ifmgr_shutdown", "no shut", "/exec/configure/if", conf + "|interface Ethernet1/1",
                   "no shutdown"),
            {"/exec/configure:interface", "/exec/configure:<interface>=33:Ethernet1/1", "no", "shutdown"}),
       "if"},
      {"a number list within its bounds",
       {"configure", "vlan 10-20,30"},
       plus(fields("vlan_enter", "vlan 10-20,30", "/exec/configure", conf, "vlan 10-20,30"),
            {"vlan", "<vlan-id-create-delete>=37:10-20, 30"}),
       "configure"},
      {"an address with its prefix",
       {"configure", "interface Ethernet1/2", "ip address 10.1.2.3/24"},
       plus(fields("ifmgr_address", "ip address 10.1.2.3/24", "/exec/configure/if", conf + "|interface Ethernet1/2",
                   "ip address 10.1.2.3/24"),
            {"/exec/configure:interface", "/exec/configure:<interface>=33:Ethernet1/2", "ip", "address",
             "<prefix>=4:10.1.2.3/24"}),
       "if"},
      {"a configuration command typed in a sub-mode runs in configuration mode",
       {"configure", "interface Ethernet1/1", "vlan 7"},
       plus(fields("vlan_enter", "vlan 7", "/exec/configure", conf, "vlan 7"), {"vlan", "<vlan-id-create-delete>=37:7"}),
       "configure"},
      {"a dynamic token item, abbreviated",
       {"show vlan name bl"},
       plus(fields("vlan_show_name", "show vlan name bl", "/exec", "|ex", "show vlan name blue"),
            {"show", "vlan", "name", "<name>=1:blue"}),
       "exec"},
  };
  // Each case runs in its own session, as items_of builds a new mode stack, so the cases do not
  // depend on their order.
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string mode;
    EXPECT_EQ(items_of(c.lines, &mode), c.items);
    EXPECT_EQ(mode, c.mode);
  }
}

// `pos` is a byte offset counted from 0 and points at the start of the offending word, not at the
// character inside it that is wrong: "mtu 1x" gives 4, where "1x" begins.
struct error_case {
  const char* mode;
  const char* line;
  int code;
  size_t pos;  // npos: the line ended too early
  const char* text;
};

TEST_F(ParserTest, ErrorsGiveTheirCodeAndTheByteForTheCaret) {
  const size_t end = std::string::npos;
  // "sh" is ambiguous in mode if because show is valid in all modes and shutdown in this one. In
  // "show interface brief | json" the bar is byte 21, and the error is at the modifier's name,
  // byte 23.
  const std::vector<error_case> cases = {
      {"if", "sh", CLI_PARSE_AMBIGUOUS, 0, "% Ambiguous command"},
      {"if", "no ip", CLI_PARSE_INVALID, 3, ""},
      {"configure", "vlan 5000", CLI_PARSE_OUT_OF_RANGE, 5, "% Value out of range (1-4094)"},
      {"configure", "vlan 10-5", CLI_PARSE_INVALID, 5, ""},
      {"configure", "interface", CLI_PARSE_INCOMPLETE, end, ""},
      {"exec", "show interface bogus", CLI_PARSE_INVALID, 15, ""},
      {"exec", "show interface brief extra", CLI_PARSE_INVALID, 21, ""},
      {"exec", "show interface brief | json", CLI_PARSE_INVALID, 23, "% Invalid output modifier (xml)"},
      {"exec", "show interface brief |", CLI_PARSE_INCOMPLETE, end, ""},
      {"exec", "show vlan name green", CLI_PARSE_INVALID, 15, ""},
      {"if", "description \"open", CLI_PARSE_INVALID, 12, "% Unclosed quote"},
      {"exec", "interface Ethernet1/1", CLI_PARSE_INVALID, 0, ""},  // not an exec command
      {"vlan", "mtu 1x", CLI_PARSE_INVALID, 4, ""},
  };
  parser_c parser(g_);
  for (const error_case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + ": " + c.line);
    parse_result_s r = parser.parse(c.mode, c.line);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.error_pos, c.pos);
    EXPECT_EQ(r.error_text, c.text);
    // A failed parse must not leave a command behind, whichever error code it gives.
    EXPECT_EQ(r.command, nullptr);
  }
}

// Code 0 alone does not mean there is something to run: a caller must also check `command` for
// null.
TEST_F(ParserTest, BlankLineIsNoCommand) {
  parser_c parser(g_);
  parse_result_s r = parser.parse("exec", "   ");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.command, nullptr);
}

TEST_F(ParserTest, DynamicRangeBoundsTakeEffectAtOnce) {
  parser_c parser(g_);
  EXPECT_EQ(parser.parse("vlan", "mtu 100000").code, 0);
  // No bounds were set for vlan-mtu until now, so 100000 passed above. The same parser object must
  // refuse it afterwards, which shows that it reads the bounds at parse time and keeps no earlier
  // copy.
  ASSERT_TRUE(g_.set_range("vlan-mtu", TLV_TYPE_INTEGER, 64, 9216));
  parse_result_s r = parser.parse("vlan", "mtu 100000");
  EXPECT_EQ(r.code, CLI_PARSE_OUT_OF_RANGE);
  EXPECT_EQ(r.error_text, "% Value out of range (64-9216)");
  EXPECT_EQ(parser.parse("vlan", "mtu 1500").code, 0);
}

TEST_F(ParserTest, ModesEnterExitAndEnd) {
  mode_stack_c stack(g_);
  parser_c parser(g_);
  // Parses and applies one line as a session would. The result is false when the line ends the
  // session.
  auto type = [&](const std::string& line) {
    size_t frame;
    parse_result_s r = stack.parse(parser, line, &frame);
    EXPECT_EQ(r.code, 0) << line;
    return stack.apply(r, frame);
  };
  EXPECT_EQ(stack.prompt("sw1"), "sw1# ");
  EXPECT_TRUE(type("configure terminal"));
  EXPECT_EQ(stack.prompt("sw1"), "sw1(config)# ");
  EXPECT_TRUE(type("interface Ethernet1/1"));
  EXPECT_EQ(stack.prompt("sw1"), "sw1(config-if)# ");
  // The literal is split after each \x19 because a hex escape takes in all hex digits that follow:
  // the e of "ex" and the c of "conf" would otherwise become part of it.
  EXPECT_EQ(stack.current().fq, "\x19" "ex\x19" "conf\x19" "interface Ethernet1/1");
  // A configuration command typed in a sub-mode leaves the sub-mode; a no form enters nothing.
  EXPECT_TRUE(type("no interface Ethernet1/1"));
  EXPECT_EQ(stack.prompt("sw1"), "sw1(config)# ");
  // vlan_enter covers both forms with [no] and has an enters line, so here the typed "no" is what
  // keeps the mode from changing. The "no interface" above is a command of its own without an
  // enters line.
  EXPECT_TRUE(type("no vlan 5"));
  EXPECT_EQ(stack.prompt("sw1"), "sw1(config)# ");
  EXPECT_TRUE(type("vlan 5"));
  EXPECT_EQ(stack.prompt("sw1"), "sw1(config-vlan)# ");
  EXPECT_TRUE(type("exit"));
  EXPECT_EQ(stack.prompt("sw1"), "sw1(config)# ");
  EXPECT_TRUE(type("interface Ethernet1/1"));
  // Unlike exit, which went up one level above, end leaves config-if and config together.
  EXPECT_TRUE(type("end"));
  EXPECT_EQ(stack.prompt("sw1"), "sw1# ");
  EXPECT_FALSE(type("exit"));  // exit in exec ends the session
}

// Gives "word = help", or the bare word where an entry has no help, as with "<cr>".
std::vector<std::string> words_of(const std::vector<help_entry_s>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.word + (e.help.empty() ? "" : " = " + e.help));
  return out;
}

TEST_F(ParserTest, HelpListsWhatMayComeNext) {
  parser_c parser(g_);
  std::vector<help_entry_s> e;
  // The trailing blank matters: "show " asks for the next word, while "sh" further down asks how
  // the word at the cursor may go on.
  EXPECT_EQ(parser.help("exec", "show ", &e).code, 0);
  // The same word can carry different help in different commands: vlan after show reads "VLAN
  // information" from vlan_show_name, not the "VLAN commands" of vlan_enter.
  EXPECT_EQ(words_of(e), (std::vector<std::string>{"cli = The command line", "interface = Interface commands",
                                                   "running-config = The configuration as it runs",
                                                   "vlan = VLAN information"}));
  parser.help("if", "sh", &e);
  EXPECT_EQ(words_of(e), (std::vector<std::string>{"show = Show running system information",
                                                   "shutdown = Stop the interface"}));
  parser.help("configure", "vlan ", &e);
  // The argument's bounds are appended to its help text.
  EXPECT_EQ(words_of(e), (std::vector<std::string>{"<vlan-id-create-delete> = VLAN ids (1-4094)"}));
  parser.help("exec", "show interface ", &e);
  // Keywords come before arguments, although the syntax line names <interface> first. "<cr>" is
  // offered because the bracketed part is optional and the line is already complete.
  EXPECT_EQ(words_of(e), (std::vector<std::string>{"brief = One line per interface", "<interface> = Interface name",
                                                   "<cr>"}));
  parser.help("exec", "show vlan name ", &e);
  EXPECT_EQ(words_of(e), (std::vector<std::string>{"blue = The blue VLAN", "red = VLAN name", "<name> = VLAN name"}));
  parser.help("exec", "show interface brief | ", &e);
  EXPECT_EQ(words_of(e), (std::vector<std::string>{"xml = Show the output as XML"}));
  // `e` still holds the xml entry from the call before, so the check for an empty list also proves
  // that a failing call clears it.
  parse_result_s r = parser.help("exec", "shw ", &e);
  EXPECT_EQ(r.code, CLI_PARSE_INVALID);
  EXPECT_EQ(r.error_pos, 0u);
  EXPECT_TRUE(e.empty());
}

// `start` is the byte where the word being completed begins, so the text from there on is what a
// completion replaces: 5 for "show in".
TEST_F(ParserTest, CompletionOffersKeywordsAndItemsNotArguments) {
  parser_c parser(g_);
  size_t start;
  std::vector<std::string> w;
  parser.complete("exec", "sh", &start, &w);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(w, (std::vector<std::string>{"show"}));
  parser.complete("exec", "show in", &start, &w);
  EXPECT_EQ(start, 5u);
  EXPECT_EQ(w, (std::vector<std::string>{"interface"}));
  parser.complete("exec", "show interface ", &start, &w);
  // With no word begun yet, `start` equals the length of the line. <interface> could also follow
  // here, but it stands for a value to be typed and is not offered.
  EXPECT_EQ(start, 15u);
  EXPECT_EQ(w, (std::vector<std::string>{"brief"}));
  // Token items count as words that can be completed, unlike other arguments, so "r" finds red.
  parser.complete("exec", "show vlan name r", &start, &w);
  EXPECT_EQ(w, (std::vector<std::string>{"red"}));
  // `w` still holds red at this point, so a line that does not parse has to empty it.
  parser.complete("exec", "show bogus ", &start, &w);
  EXPECT_TRUE(w.empty());
}

}  // namespace
