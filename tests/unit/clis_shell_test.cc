// links: clis_shell
// test-label: e2e
// The CLI server and the shell as separate processes in a private namespace: a grammar directory with a bad
// file, lines from -c and from standard input with their exit statuses and texts, and an interactive session on
// a pseudo-terminal with TAB completion, '?' help and modes in the prompt.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli_common/cli_msg_fields.h"
#include "platform/quix/quix.h"
#include "tests/unit/support/process.h"
#include "tools/clis/clis_shell.h"
#include "tools/common/cli_shell_link.h"

namespace {

// The grammar of the helper component shell_component.
const char kVlanGrammar[] = R"(component vlanmgr
mode vlan parent configure prompt config-vlan
help vlan "VLAN commands"
command vlan_enter
    modes configure
    syntax [no] vlan <vlan-id-create-delete:mrange:1-4094>
    enters vlan
    help <vlan-id-create-delete> "VLAN ids"
command vlan_show
    modes *
    syntax show vlan [count <n:integer:1-100000>]
    help count "How many lines"
    help <n> "Lines"
command vlan_fail
    modes vlan
    syntax fail
    help fail "Fail on purpose"
command vlan_show_name
    modes exec
    syntax show vlan name <name:token:vlan-names>
    help name "By name"
    help <name> "A VLAN name"
)";

using cli_test::run_s;

// Runs `argv_s` (the build's prefix included) with `input` on its standard input, to its end.
run_s run(const std::vector<std::string>& argv_s, const std::string& input) { return cli_test::run_program(argv_s, input); }

// Every run of the shell without a terminal goes through here. With the default empty `input` the
// child finds its standard input at end of file at once, so a test passes either a line after -c
// or lines as `input`.
run_s clic(const std::vector<std::string>& args, const std::string& input = "") {
  return run(cli_test::helper_command(cli_test::tool_path("clic"), args), input);
}

// An interactive clic on a pseudo-terminal.
class terminal_c {
 public:
  // Forks a child whose standard streams are the new terminal. Only the parent returns from here;
  // the child either becomes clic or leaves through _exit.
  bool start() {
    std::vector<std::string> argv_s = cli_test::helper_command(cli_test::tool_path("clic"), {});
    struct winsize ws = {};
    // The paging test depends on this height: 24 rows less one for the --More-- line give pages of
    // 23 lines, so it waits for "VLAN 23" and then for "VLAN 46".
    ws.ws_row = 24;
    ws.ws_col = 100;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      // Set in the child only, so the test process keeps its own TERM. A dumb terminal has hardly
      // any control sequences, which keeps the screen text searchable as plain strings.
      setenv("TERM", "dumb", 1);
      std::vector<char*> argv;
      for (const std::string& s : argv_s) argv.push_back(const_cast<char*>(s.c_str()));
      // execvp needs the closing null pointer. The other pointers lead into argv_s, which must
      // therefore stay alive and unchanged until the exec.
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      // A child whose exec failed must not return into the test runner, or the remaining tests
      // would run twice.
      _exit(127);
    }
    return pid_ > 0;
  }
  // Closing the master side first hangs up the terminal, so a shell left behind by a failed test
  // loses its input before the wait of 5 s. After finish() only the close is left to do.
  ~terminal_c() {
    if (master_ >= 0) close(master_);
    if (pid_ > 0) cli_test::wait_helper(pid_, 5000);
  }
  // An ASSERT in a void function leaves only that function: a short write marks the test as
  // failed, but the caller goes on to its next step.
  void type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), (ssize_t)keys.size()); }
  // Reads the screen until `text` appears after what was read before; false after 30 s.
  bool wait_for(const std::string& text) {
    for (int64_t end = cli_test::now_ms() + 30000; cli_test::now_ms() < end;) {
      // Searching from seen_ keeps an old prompt from satisfying a new wait. The whole screen text
      // is kept, so a match split over two reads is still found once the second part is appended.
      size_t at = screen_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      struct pollfd p = {master_, POLLIN, 0};
      // The short timeout lets the loop look at its 30 s limit again even when the shell prints
      // nothing.
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      // The other side of the terminal is closed, which Linux reports as an error on the master,
      // so no more text can come and waiting out the limit would be pointless.
      if (n <= 0) return false;
      screen_.append(buf, static_cast<size_t>(n));
    }
    return false;
  }
  int finish() {
    int status = cli_test::wait_helper(pid_, 20000);
    // The child is already waited for; with -1 the destructor does not wait for the same process
    // again.
    pid_ = -1;
    return status;
  }
  const std::string& screen() const { return screen_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::string screen_;
  // Offset just past the last match. It moves only on success, so a failed wait_for leaves the
  // unread text in place for the next search.
  size_t seen_ = 0;
};

// Each test gets its own namespace, grammar directory and server process. The two environment
// variables are set before the server is spawned, because the server and each later clic inherit
// them from this process.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CLI_QUIX_NAMESPACE", cli_test::unique_name("shell").c_str(), 1);
    std::ofstream(grammar_.path() + "/vlan.grammar") << kVlanGrammar;
    std::ofstream(grammar_.path() + "/broken.grammar") << "component x\ncommand c\n    modes exec\n";
    setenv("CLI_GRAMMAR_DIR", grammar_.path().c_str(), 1);
    server_ = cli_test::spawn_helper(cli_test::tool_path("clis"), {});
    ASSERT_GT(server_, 0);
    // Up once an empty line is answered.
    for (int64_t end = cli_test::now_ms() + 30000; cli_test::now_ms() < end; cli_test::sleep_ms(50)) {
      if (clic({"-c", ""}).status == 0) return;
    }
    // A fatal failure in SetUp makes gtest skip the test body but still call TearDown, so the
    // server is stopped in this case too.
    FAIL() << "clis did not come up";
  }
  void TearDown() override {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      EXPECT_EQ(cli_test::wait_helper(server_, 20000), 0);
    }
    unsetenv("CLI_GRAMMAR_DIR");
  }

  // Removed only with the fixture object, after TearDown has ended the server that was given this
  // directory.
  cli_test::temp_dir grammar_;
  pid_t server_ = -1;
};

TEST_F(ShellTest, OneLineGivesItsOutputAndStatus) {
  run_s r = clic({"-c", "show cli components"});
  EXPECT_EQ(r.status, 0);
  char clis_row[128];
  // The expected row uses the column widths 20, 10, 8 and 8 and the PID of the spawned process.
  // The 4 in the vlanmgr row is the number of command blocks in kVlanGrammar; component x has no
  // row because its file was refused.
  snprintf(clis_row, sizeof clis_row, "%-20s %-10d %-8d %-8d %s\n", "clis", 5, 297, static_cast<int>(server_),
           "running");
  EXPECT_EQ(r.out, std::string("Component            Commands   SAP      PID      State\n") + clis_row +
                       "vlanmgr              4          -        -        not running\n");
  r = clic({"-c", "show cli bogus"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Syntax error while parsing 'show cli bogus'\n");
  // "show cli" is a correct beginning that stops too early, so its text differs from that of a
  // wrong word, while the exit status is 2 for both.
  r = clic({"-c", "show cli"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Incomplete command 'show cli'\n");
}

TEST_F(ShellTest, LinesOnStandardInputKeepTheirModesAndTheFirstFailureSetsTheStatus) {
  // "vlan 10" fails with 1 and "vlan 5000", outside 1-4094, is a syntax error, which alone would
  // give 2. The session goes on after both and reports the first, 1. The line after "exit" is
  // never run, which is why the output stays empty.
  run_s r = clic({}, "configure terminal\nvlan 10\nvlan 5000\nend\nexit\nshow cli components\n");
  // "vlan 10" belongs to a component that is not running; the session ends at exit in exec mode.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "% Component 'vlanmgr' is not running\nSyntax error while parsing 'vlan 5000'\n");
  EXPECT_EQ(r.out, "");
}

// The same with the component running.
class ComponentTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before a component is started without a server.
    if (HasFatalFailure()) return;
    component_ = cli_test::spawn_helper("shell_component", {});
    ASSERT_GT(component_, 0);
    // Up once the server lists it.
    for (int64_t end = cli_test::now_ms() + 30000; cli_test::now_ms() < end; cli_test::sleep_ms(50)) {
      // The vlanmgr row is in the table even without the component, as "not running", so the loop
      // must look for the state and not for the name.
      if (clic({"-c", "show cli components"}).out.find("starting") != std::string::npos) return;
    }
    FAIL() << "the component did not register";
  }
  void TearDown() override {
    // The component is stopped while its server is still up; the base class then stops the server.
    if (component_ > 0) {
      kill(component_, SIGTERM);
      EXPECT_EQ(cli_test::wait_helper(component_, 20000), 0);
    }
    ShellTest::TearDown();
  }
  pid_t component_ = -1;
};

TEST_F(ComponentTest, OutputModesAndReturnCodesComeBackFromTheComponent) {
  run_s r = clic({"-c", "show vlan count 25"});
  EXPECT_EQ(r.status, 0);
  std::string expected;
  // 25 lines are more than one page of the 24-row terminal, yet the exact comparison shows that no
  // --More-- gets into output that goes to no terminal.
  for (int i = 1; i <= 25; ++i) expected += "VLAN " + std::to_string(i) + "\n";
  EXPECT_EQ(r.out, expected);

  // The sub-mode's command reads the VLAN list of the command that entered it; its -6 is named.
  r = clic({}, "configure\nvlan 10-12,20\nfail\nno vlan 10\nfail\n");
  EXPECT_EQ(r.status, 1);
  // A single id travels as a range of its own: "10-12,20" comes back as 10-12,20-20. "no vlan 10"
  // is typed in the VLAN mode but runs as a command of its parent mode, /exec/configure, and the
  // session is back there afterwards.
  EXPECT_EQ(r.out,
            "creating /exec/configure 10-12,20-20\n"
            "cannot fail VLAN 10-12,20-20\n"
            "deleting /exec/configure 10-10\n");
  // "no vlan 10" entered no mode, so the last "fail" is no command of configuration mode.
  EXPECT_EQ(r.err, "% Invalid arg\nSyntax error while parsing 'fail'\n");
}

TEST_F(ComponentTest, XmlOutputArrivesAsTheComponentsDocument) {
  if (!CLI_HAVE_LIBXML2) GTEST_SKIP() << "this build has no XML writer";
  run_s r = clic({"-c", "show vlan count 2 | xml"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Position 0 matters: nothing may stand before the XML declaration.
  EXPECT_EQ(r.out.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), 0u) << r.out;
  EXPECT_NE(r.out.find("<value tag=\"id\">1</value>"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("<value tag=\"id\">2</value>"), std::string::npos) << r.out;
  // The document takes the place of the plain lines; it is not sent in addition to them.
  EXPECT_EQ(r.out.find("VLAN 1\n"), std::string::npos) << r.out;
}

TEST_F(ComponentTest, QAtMoreStopsTheComponentsOutput) {
  terminal_c t;
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_for("# ")) << t.screen();
  // The Enter key of a terminal sends a carriage return, so typed lines end in \r and not in \n.
  t.type("show vlan count 100000\r");
  ASSERT_TRUE(t.wait_for("VLAN 23")) << t.screen();
  ASSERT_TRUE(t.wait_for("--More--")) << t.screen();
  t.type(" ");
  ASSERT_TRUE(t.wait_for("VLAN 46")) << t.screen();
  ASSERT_TRUE(t.wait_for("--More--")) << t.screen();
  t.type("q");
  // The search starts after the second --More--, so this can only be a prompt printed after the
  // "q".
  ASSERT_TRUE(t.wait_for("# ")) << t.screen();
  EXPECT_EQ(t.screen().find("VLAN 48\r\n"), std::string::npos) << t.screen();
  // The component stopped early and takes the next command at once.
  t.type("show vlan count 3\r");
  // The search is case-sensitive, so the echo of the typed "show vlan count 3" does not match, and
  // the "VLAN 3" of the first listing lies before seen_.
  ASSERT_TRUE(t.wait_for("VLAN 3")) << t.screen();
  ASSERT_TRUE(t.wait_for("# ")) << t.screen();
  t.type("exit\r");
  EXPECT_EQ(t.finish(), 0) << t.screen();
}


TEST_F(ShellTest, NoServerIsSaidSo) {
  // Moves only later children to an empty namespace. The server from SetUp keeps running in the
  // old one, and TearDown still reaches it by its PID.
  setenv("CLI_QUIX_NAMESPACE", cli_test::unique_name("nobody").c_str(), 1);
  run_s r = clic({"-c", "show cli components"});
  // The missing server has a status of its own, apart from 1 for a failed command and 2 for a line
  // that does not parse.
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("clic: the CLI server is not running"), std::string::npos) << r.err;
}

// Sends a request to the server's SAP 297 as a component would, and returns the reply's items.
bool ask_server(tlv_ptrs_c& request, tlv_ptrs_c* reply) {
  int h = quix_bind(QUIX_BIND_KIND_QUEUE, QUIX_SAP_ANY, nullptr, "test requester");
  if (h < 0) return false;
  int32_t me = quix_sap_get(h);
  // The reply goes to this SAP. The field is added to the caller's own list, so a request must be
  // reset and filled again before it is sent a second time, as the lookup test does.
  request.add(TLV_TYPE_INTEGER, CLI_SENDER_SAP_FIELD, &me, 4);
  std::vector<char> buf(8192);
  int n = request.serialize(buf.data(), static_cast<unsigned>(buf.size()));
  quix_addr_s to = {QUIX_NODE_LOCAL, 297};
  bool ok = n > 0 && quix_send(h, &to, QUIX_OPC_CLI_COMMAND, buf.data(), n, nullptr, nullptr, nullptr) == 0;
  quix_msg_ref_s ref;
  quix_recv_options_s opts = quix_recv_options_make(30, 0);
  // The receive is skipped when the send failed, which saves a wait of 30 s for a reply that
  // cannot come.
  ok = ok && quix_recv(h, &ref, &opts) == 0;
  if (ok) {
    // The same reply list may serve several calls, so the items of an earlier reply are cleared
    // first. The payload is read before quix_drop gives the message back.
    reply->reset();
    ok = reply->deserialize(static_cast<const char*>(quix_payload_get(&ref)), quix_payload_size(&ref)) >= 0;
    quix_drop(h, &ref);
  }
  quix_unbind(h, 0);
  return ok;
}

TEST_F(ShellTest, ComponentRequestsChangeTheGrammarAndTheRestAreRefused) {
  // Status 2 before the item is added and 1 after it show the change: the line now parses, with
  // "re" accepted as short for "red", and fails only because the component is not running.
  EXPECT_EQ(clic({"-c", "show vlan name re"}).status, 2);
  tlv_ptrs_c add, reply;
  add.add_string(CLI_COMMAND_FIELD, CLI_ADD_DYNAMIC_ITEM_API);
  add.add_string(CLI_TOKEN_NAME_FIELD, "vlan-names");
  add.add_string(CLI_TOKEN_ITEM_FIELD, "red");
  add.add_string(CLI_TOKEN_HELP_FIELD, "The red VLAN");
  ASSERT_TRUE(ask_server(add, &reply));
  // The fallback 99 is no return code used here, so a reply without the field cannot pass for a 0.
  EXPECT_EQ(shell_int(reply, CLI_RETURN_FIELD, 99), 0);
  // The item is there for parsing (the component is not running) and for help.
  run_s r = clic({"-c", "show vlan name re"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "% Component 'vlanmgr' is not running\n");

  tlv_ptrs_c unsupported, refused;
  unsupported.add_string(CLI_COMMAND_FIELD, CLI_DB_ADD_COMMAND);
  ASSERT_TRUE(ask_server(unsupported, &refused));
  EXPECT_EQ(shell_int(refused, CLI_RETURN_FIELD, 99), -7);

  tlv_ptrs_c lookup, answer;
  lookup.add_string(CLI_COMMAND_FIELD, CLI_GET_COMP_SAP_COMMAND);
  lookup.add_string(CLI_COMPONENT_FIELD, "clis");
  lookup.add_string(CLI_TAG_FIELD, "");
  ASSERT_TRUE(ask_server(lookup, &answer));
  EXPECT_EQ(shell_int(answer, CLI_COMPONENT_SAP_FIELD, -1), 297);
  lookup.reset();
  lookup.add_string(CLI_COMMAND_FIELD, CLI_GET_COMP_SAP_COMMAND);
  lookup.add_string(CLI_COMPONENT_FIELD, "nobody");
  ASSERT_TRUE(ask_server(lookup, &answer));
  EXPECT_EQ(shell_int(answer, CLI_COMPONENT_SAP_FIELD, -1), -1);
}

TEST_F(ShellTest, RefusedGrammarFilesAreNamedByCheck) {
  run_s r = run(cli_test::helper_command(cli_test::tool_path("clis"), {"--check"}), "");
  // One refused file is enough for status 1, although vlan.grammar was loaded.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("clis: grammar refused: " + grammar_.path() + "/broken.grammar:2: command 'c' has no syntax"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("1 grammar file loaded"), std::string::npos) << r.err;
}

TEST_F(ShellTest, PersonTypesCompletesAsksForHelpAndChangesModes) {
  if (!CLI_HAVE_READLINE) GTEST_SKIP() << "this build's shell reads plain lines: no TAB or '?'";
  terminal_c t;
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_for("# ")) << t.screen();
  t.type("show cli comp\t");
  // The typed "show cli comp" does not contain the full word, so a match proves that TAB completed
  // it.
  ASSERT_TRUE(t.wait_for("components")) << t.screen();
  t.type("\r");
  ASSERT_TRUE(t.wait_for("vlanmgr              4          -        -        not running")) << t.screen();
  t.type("conf\t\r");
  ASSERT_TRUE(t.wait_for("(config)# ")) << t.screen();
  // No Enter follows: '?' answers at once and leaves "vlan " on the line, which is why Ctrl-U
  // (0x15) has to clear it before the next command.
  t.type("vlan ?");
  ASSERT_TRUE(t.wait_for("<vlan-id-create-delete>  VLAN ids (1-4094)")) << t.screen();
  t.type("\x15");  // erase the line
  t.type("vlan 9999\r");
  ASSERT_TRUE(t.wait_for("^")) << t.screen();
  ASSERT_TRUE(t.wait_for("% Value out of range (1-4094) at '^' marker.")) << t.screen();
  t.type("end\r");
  ASSERT_TRUE(t.wait_for("# ")) << t.screen();
  t.type("exit\r");
  EXPECT_EQ(t.finish(), 0) << t.screen();
}

TEST(ParseErrorText, CaretStandsUnderTheFailingByteAfterThePrompt) {
  // The prompt is 13 characters long and the bad value starts at byte 5 of the line, so 18 spaces
  // put the caret under the first 9.
  EXPECT_EQ(clis_parse_error_text("sw1(config)# ", "vlan 9999", 5, "% Value out of range (1-4094)"),
            std::string(13 + 5, ' ') + "^\n% Value out of range (1-4094) at '^' marker.");
  EXPECT_EQ(clis_parse_error_text("sw1# ", "shw", 0, ""), "     ^\n% Invalid command at '^' marker.");
  // Only the last line of the prompt counts for the column, 5 for "sw1# ", and the newline at the
  // end of the message is dropped before the marker text is joined on.
  EXPECT_EQ(clis_parse_error_text("banner\nsw1# ", "x", 0, "% E\n"), "     ^\n% E at '^' marker.");
  EXPECT_EQ(clis_parse_error_text("sw1# ", "show cli", std::string::npos, ""), "Incomplete command");
  // An empty prompt selects the form for lines that nobody typed at a terminal: no caret, the line
  // quoted, and a newline at the end. An offset of npos means that the line ended too early.
  EXPECT_EQ(clis_parse_error_text("", "show cli", std::string::npos, ""), "Incomplete command 'show cli'\n");
  EXPECT_EQ(clis_parse_error_text("", "shw", 0, ""), "Syntax error while parsing 'shw'\n");
}

}  // namespace
