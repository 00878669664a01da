// links: cli_shell
// test-label: e2e
// The CLI server's configuration database end to end: the server, the shell and a component that keeps
// configuration (tests/helpers/config_component) as processes in a private namespace and state directory.
// Lines applied are recorded, shown in the running configuration and replayed exactly once into a component
// that starts again, from its shared database or from the server; the configuration outlives the server; a
// configuration file is applied in batches with a report per line, and what was reported survives a server
// killed meanwhile; locks, sessions, parse conditions, mode exits and the requests of components.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_common/cli_fq.h"
#include "cli_common/cli_msg_fields.h"
#include "platform/im/if_index.h"
#include "tests/unit/support/config_grammar.h"
#include "tests/unit/support/process.h"
#include "tests/unit/support/shell_run.h"
#include "tools/common/cli_shell_link.h"

namespace {

using cli_test::run_clic;
using cli_test::run_s;

const char kConfig[] =
    "configure\n"
    "hostname sw1\n"
    "interface Ethernet1/1-2\n"
    "description uplink to core\n"
    "vlan 10-11\n"
    "name office\n"
    "end\n";

const char kRunning[] =
    "hostname sw1\n"
    "interface Ethernet1/1\n"
    "  description uplink to core\n"
    "interface Ethernet1/2\n"
    "  description uplink to core\n"
    "vlan 10\n"
    "  name office\n"
    "vlan 11\n"
    "  name office\n";

// What "show cfg" says of the component that kept kConfig, each line applied once since it started, and the
// completion command of `done` replays.
std::string held(int done) {
  return "hostname sw1 [1]\n"
         "interface Ethernet1/1 description uplink to core [1]\n"
         "interface Ethernet1/2 description uplink to core [1]\n"
         "vlan 10 [1]\n"
         "vlan 10 name office [1]\n"
         "vlan 11 [1]\n"
         "vlan 11 name office [1]\n"
         "done " + std::to_string(done) + "\n";
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CLI_QUIX_NAMESPACE", cli_test::unique_name("srv").c_str(), 1);
    setenv("CLI_STATE_DIR", state_.path().c_str(), 1);
    setenv("CLI_GRAMMAR_DIR", grammar_.path().c_str(), 1);
    std::ofstream(grammar_.path() + "/cfg.grammar") << cli_test::config_grammar();
    ASSERT_TRUE(server_.start());
    ASSERT_TRUE(start("cfgmgr"));
    ASSERT_EQ(replayed(), "done 1\n");
  }
  void TearDown() override {
    for (auto& c : components_) stop(c.first);
    EXPECT_EQ(server_.stop(), 0);
    unsetenv("CLI_GRAMMAR_DIR");
    unsetenv("CLI_STATE_DIR");
  }

  // Starts the component `name` (with the state directory `state`, when given) and waits until the server
  // lists this process of it as ready.
  bool start(const std::string& name, const std::string& state = "") {
    if (!state.empty()) setenv("CLI_STATE_DIR", state.c_str(), 1);
    pid_t pid = cli_test::spawn_helper("config_component", {name});
    setenv("CLI_STATE_DIR", state_.path().c_str(), 1);
    if (pid <= 0) return false;
    components_[name] = pid;
    for (int64_t end = cli_test::now_ms() + 30000; cli_test::now_ms() < end; cli_test::sleep_ms(50)) {
      std::istringstream rows(run_clic({"-c", "show cli components"}).out);
      std::string row;
      while (std::getline(rows, row)) {
        std::istringstream words(row);
        std::string n, commands, lines, sap, p, state_word;
        words >> n >> commands >> lines >> sap >> p >> state_word;
        if (n == name && p == std::to_string(pid) && state_word == "ready") return true;
      }
    }
    return false;
  }
  int stop(const std::string& name, int sig = SIGTERM) {
    auto it = components_.find(name);
    if (it == components_.end() || it->second <= 0) return -1;
    kill(it->second, sig);
    int status = cli_test::wait_helper(it->second, 20000);
    it->second = -1;
    return status;
  }
  // The output of one line that must succeed.
  std::string show(const std::string& line) {
    run_s r = run_clic({"-c", line});
    EXPECT_EQ(r.status, 0) << line << ": " << r.err;
    return r.out;
  }
  // "show cfg" once the component's replay has come to its completion command. A component without its
  // shared database replays through the server, whose lines may arrive after the component said it is ready.
  std::string replayed() {
    std::string s;
    for (int64_t end = cli_test::now_ms() + 20000; cli_test::now_ms() < end; cli_test::sleep_ms(50)) {
      s = show("show cfg");
      if (s.find("done 1\n") != std::string::npos) break;
    }
    return s;
  }
  std::string file(const std::string& name, const std::string& text) {
    std::string path = files_.path() + "/" + name;
    std::ofstream(path) << text;
    return path;
  }

  cli_test::temp_dir state_, grammar_, files_;
  cli_test::clis_process server_;
  std::map<std::string, pid_t> components_;
};

TEST_F(ServerTest, LinesAreRecordedShownAndReplayedExactlyOnce) {
  run_s r = run_clic({}, kConfig);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(show("show running-config"), kRunning);
  // Each member of a per-member range was its own command and its own line.
  EXPECT_EQ(show("show cfg"), held(1) + "left Ethernet1/1 [1]\nleft Ethernet1/2 [1]\n");
  // Killed as a crash would, twice: a replay that recorded its lines again would show the second time.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("restart " + std::to_string(round));
    EXPECT_EQ(stop("cfgmgr", SIGKILL), 128 + SIGKILL);
    ASSERT_TRUE(start("cfgmgr"));
    EXPECT_EQ(replayed(), held(1));
    EXPECT_EQ(show("show running-config"), kRunning);
  }
  // A removed mode takes its lines along, in the component and in the database.
  r = run_clic({}, "configure\nno vlan 10\nno interface Ethernet1/2\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(show("show running-config"),
            "hostname sw1\ninterface Ethernet1/1\n  description uplink to core\nvlan 11\n  name office\n");
}

TEST_F(ServerTest, ConfigurationOutlivesTheServerStoppedOrKilled) {
  if (!CLI_HAVE_SQLITE) GTEST_SKIP() << "a build without SQLite keeps the configuration in memory only";
  ASSERT_EQ(run_clic({}, kConfig).status, 0);
  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig == SIGTERM ? "stopped" : "killed");
    EXPECT_EQ(server_.stop(sig), sig == SIGTERM ? 0 : 128 + SIGKILL);
    ASSERT_TRUE(server_.start());
    EXPECT_EQ(show("show running-config"), kRunning);
    // The component that kept running is still known, and still answers.
    EXPECT_EQ(show("show cfg"), held(1) + "left Ethernet1/1 [1]\nleft Ethernet1/2 [1]\n");
  }
  EXPECT_EQ(stop("cfgmgr", SIGKILL), 128 + SIGKILL);
  ASSERT_TRUE(start("cfgmgr"));
  EXPECT_EQ(replayed(), held(1));
}

TEST_F(ServerTest, AComponentWithoutItsSharedDatabaseGetsItsLinesFromTheServer) {
  ASSERT_EQ(run_clic({}, kConfig).status, 0);
  EXPECT_EQ(stop("cfgmgr"), 0);
  // A state directory that is a file: the component cannot open its shared database and asks the server.
  std::string no_state = file("not-a-directory", "");
  ASSERT_TRUE(start("cfgmgr", no_state));
  EXPECT_EQ(replayed(), held(1));
  EXPECT_EQ(show("show running-config"), kRunning);
}

TEST_F(ServerTest, AFileIsAppliedInBatchesWithAReportPerLine) {
  std::string path = file("lines.cfg",
                          "! a saved configuration\n"
                          "hostname sw2\n"
                          "interface Ethernet1/3\n"
                          "  description from a file\n"
                          "interface Ethernet1/9\n"
                          "  description lost\n"
                          "vlan 20-21\n"
                          "  name lab\n"
                          "fail\n"
                          "vlan 30\n");
  run_s r = run_clic({"-c", "copy " + path + " running-config"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "     2  ok      hostname sw2\n"
            "     3  ok      interface Ethernet1/3\n"
            "     4  ok      description from a file\n"
            "     5  failed  interface Ethernet1/9\n"
            "                % Interface Ethernet1/9 does not exist\n"
            "     6  skipped description lost\n"
            "                % Not applied: the mode it belongs to was not entered\n"
            "     7  ok      vlan 20-21\n"
            "     8  ok      name lab\n"
            "     9  failed  fail\n"
            "                % failing on purpose\n"
            "    10  ok      vlan 30\n"
            "6 of 9 lines applied, 2 failed, 1 not applied\n");
  EXPECT_EQ(r.err, "% '" + path + "' was not applied whole\n");
  EXPECT_EQ(show("show running-config"),
            "hostname sw2\ninterface Ethernet1/3\n  description from a file\nvlan 20\n  name lab\nvlan 21\n"
            "  name lab\nvlan 30\n");

  // A file with a line that does not parse changes nothing.
  path = file("bad.cfg", "hostname sw3\nhostname two words\nvlan 5000\n");
  r = run_clic({"-c", "copy " + path + " running-config"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, path + ":2: Syntax error while parsing 'hostname two words'\n" + path +
                       ":3: Syntax error while parsing 'vlan 5000'\n");
  EXPECT_NE(show("show running-config").find("hostname sw2\n"), std::string::npos);
  // Only a regular file is read: a missing one, a directory or a FIFO (which would hold the server) are refused.
  std::string fifo = files_.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& other : {files_.path() + "/none.cfg", files_.path(), fifo}) {
    SCOPED_TRACE(other);
    r = run_clic({"-c", "copy " + other + " running-config"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(ServerTest, AServerKilledWhileApplyingAFileKeepsEveryLineItReported) {
  if (!CLI_HAVE_SQLITE) GTEST_SKIP() << "a build without SQLite keeps the configuration in memory only";
  std::string text;
  for (int id = 1; id <= 1500; ++id) text += "vlan " + std::to_string(id) + "\n";
  std::string path = file("many.cfg", text);
  // clic's report, read as it comes; the server is killed once some lines were reported.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  std::vector<std::string> argv =
      cli_test::helper_command(cli_test::tool_path("clic"), {"-c", "copy " + path + " running-config"});
  pid_t shell = fork();
  if (shell == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(&s[0]);
    a.push_back(nullptr);
    execvp(a[0], a.data());
    _exit(127);
  }
  close(out[1]);
  std::string report;
  bool killed = false;
  for (int64_t end = cli_test::now_ms() + 60000; cli_test::now_ms() < end;) {
    struct pollfd p = {out[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[4096];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    report.append(buf, static_cast<size_t>(n));
    if (!killed && report.find("  ok      vlan 150\n") != std::string::npos) {
      server_.stop(SIGKILL);
      killed = true;
    }
  }
  close(out[0]);
  EXPECT_EQ(cli_test::wait_helper(shell, 20000), 3) << report;
  ASSERT_TRUE(killed) << report;
  std::set<std::string> reported;
  std::istringstream lines(report);
  for (std::string l; std::getline(lines, l);) {
    if (l.size() > 16 && l.compare(6, 10, "  ok      ") == 0) reported.insert(l.substr(16));
  }
  EXPECT_GE(reported.size(), 150u);
  ASSERT_TRUE(server_.start());
  // The running configuration, longer than one chunk of the server's output, comes whole and each line once.
  std::set<std::string> stored;
  std::istringstream running(show("show running-config"));
  size_t lines_shown = 0;
  for (std::string l; std::getline(running, l); ++lines_shown) stored.insert(l);
  EXPECT_EQ(stored.size(), lines_shown);
  EXPECT_NE(show("show cli components").find(" " + std::to_string(lines_shown) + " "), std::string::npos);
  for (const std::string& l : reported) EXPECT_TRUE(stored.count(l)) << l << " was reported, but is not stored";
}

TEST_F(ServerTest, LocksNameTheirHolderAndGoWithIt) {
  ASSERT_TRUE(start("cfgaux"));
  struct step_s {
    const char* line;
    const char* out;
  } steps[] = {
      {"request lock /cfg/a", "granted\n"},
      {"request lock /cfg/a", "granted\n"},  // the holder again
      {"aux request lock /cfg/a", "held by tester on "},
      {"aux request lock /cfg/b", "granted\n"},
      {"aux request unlock /cfg/a", "unlock 1\n"},  // refused by the server: the lock stays
      {"aux request lock /cfg/a", "held by tester on "},
      {"request unlock /cfg/a", "unlock 1\n"},
      {"aux request lock /cfg/a", "granted\n"},
      {"request lock /cfg/a", "held by tester on "},
  };
  for (const step_s& s : steps) {
    SCOPED_TRACE(s.line);
    EXPECT_EQ(show(s.line).find(s.out), 0u);
  }
  EXPECT_NE(show("show cli sessions").find("/cfg/b"), std::string::npos);
  // A holder that is gone holds nothing.
  EXPECT_EQ(stop("cfgaux", SIGKILL), 128 + SIGKILL);
  EXPECT_EQ(show("request lock /cfg/a"), "granted\n");
}

TEST_F(ServerTest, AComponentEndsTheSessionOnATerminal) {
  cli_test::terminal_c t;
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_for("# ")) << t.screen();
  ASSERT_NE(show("show cli sessions").find(t.tty()), std::string::npos);
  EXPECT_EQ(show("request terminate " + t.tty()), "terminate 1\n");
  EXPECT_EQ(show("request terminate /dev/pts/none"), "terminate 0\n");
  ASSERT_TRUE(t.type("show cfg\r"));
  ASSERT_TRUE(t.wait_for("% This session was ended at the request of a component")) << t.screen();
  EXPECT_EQ(t.finish(), 0);
  EXPECT_EQ(show("show cli sessions").find(t.tty()), std::string::npos);
}

TEST_F(ServerTest, ParseConditionsAndModeExitsReachTheComponent) {
  EXPECT_EQ(run_clic({}, "configure\nsecret\n").status, 2);
  EXPECT_EQ(show("request condition on"), "condition on\n");
  run_s r = run_clic({}, "configure\nsecret\n");
  EXPECT_EQ(r.status, 1);  // parsed, and refused by the component
  EXPECT_EQ(r.out, "% failing on purpose\n");
  EXPECT_EQ(r.err, "% Invalid arg\n");
  EXPECT_EQ(show("request condition off"), "condition off\n");
  EXPECT_EQ(run_clic({}, "configure\nsecret\n").status, 2);
  // Leaving the interface mode by exit, by end, and by a line of configuration mode.
  ASSERT_EQ(run_clic({}, "configure\ninterface Ethernet1/4\nexit\ninterface Ethernet1/5\nend\nconfigure\n"
                         "interface Ethernet1/4-5\nhostname h\n").status,
            0);
  std::string s = show("show cfg");
  EXPECT_NE(s.find("left Ethernet1/4 [2]\nleft Ethernet1/5 [2]\n"), std::string::npos) << s;
}

TEST_F(ServerTest, TheComponentReadsTheRunningConfigurationAndItsLines) {
  ASSERT_EQ(run_clic({}, kConfig).status, 0);
  EXPECT_EQ(show("request running"), kRunning);
  std::string fq = show("request running fq");
  EXPECT_NE(fq.find("|ex|conf|vlan 10|name office\n"), std::string::npos) << fq;
  // From its shared database when it has one, from the server otherwise: the same answer.
  EXPECT_EQ(show("request exists vlan 10/name office"), "exists 1\n");
  EXPECT_EQ(show("request exists vlan 10/name lab"), "exists 0\n");
  EXPECT_EQ(show("request restart"), "restart 0\n");  // sent: the server refuses it, traced
  EXPECT_EQ(show("request purge"), "purge sent\n");
  EXPECT_EQ(show("show running-config"), "");
}

// A request as a component sends it, with its fields in order.
struct request_s {
  const char* name;
  std::vector<std::pair<const char*, std::string>> texts;
  std::vector<std::pair<const char*, int>> integers;
};

int ask(const request_s& q, tlv_ptrs_c* reply) {
  tlv_ptrs_c m;
  for (const auto& t : q.texts) m.add_string(t.first, t.second.c_str());
  for (const auto& i : q.integers) m.add(TLV_TYPE_INTEGER, i.first, &i.second, 4);
  m.add_string(CLI_COMMAND_FIELD, q.name);
  if (!cli_test::ask_clis(m, reply)) return 999;
  return shell_int(*reply, CLI_RETURN_FIELD, 998);
}

std::string fq(const std::string& elements) {
  std::string out = CLI_FQ_CONF_PREFIX;
  std::istringstream parts(elements);
  for (std::string p; std::getline(parts, p, '/');) out += "\x19" + p;
  return out;
}

TEST_F(ServerTest, RequestsOfComponentsChangeAndAnswerFromTheDatabase) {
  ASSERT_EQ(run_clic({}, kConfig).status, 0);
  std::string empty_file = file("answer", ""), full_file = file("taken", "something\n");
  std::string link = files_.path() + "/link";
  ASSERT_EQ(symlink(empty_file.c_str(), link.c_str()), 0);
  uint32_t e3 = if_index_make(IF_INDEX_KIND_ETH, 1, 3), e4 = if_index_make(IF_INDEX_KIND_ETH, 1, 4);
  struct case_s {
    request_s q;
    int code;
    const char* answer;  // an integer answer field, or null
    int value;
  } cases[] = {
      // Into an empty file of this user only: never one that holds something, never through a link.
      {{CLI_WRITE_RUNNING_COMMAND, {{CLI_FILENAME_FIELD, full_file}}, {}}, -6, nullptr, 0},
      {{CLI_WRITE_RUNNING_COMMAND, {{CLI_FILENAME_FIELD, link}}, {}}, -24, nullptr, 0},
      {{CLI_WRITE_RUNNING_COMMAND, {{CLI_FILENAME_FIELD, empty_file}}, {}}, 0, nullptr, 0},
      {{CLI_DB_EXISTS_COMMAND_LINE, {{CLI_FQ_COMMAND_FIELD, fq("vlan 10/name office")}}, {}}, 0,
       CLI_COMMAND_EXISTS_FIELD, 1},
      {{CLI_DB_EXISTS_COMMAND_LINE, {{CLI_FQ_COMMAND_FIELD, "\x19 vlan 10\x19name office"}}, {}}, 0,
       CLI_COMMAND_EXISTS_FIELD, 1},
      {{CLI_DB_EXISTS_COMMAND, {{CLI_FQ_COMMAND_FIELD, "\x19" "description"}, {CLI_INTERFACE_FIELD, "Ethernet1/2"}},
        {}}, 0, CLI_COMMAND_EXISTS_FIELD, 1},
      {{CLI_DB_EXISTS_COMMAND, {{CLI_FQ_COMMAND_FIELD, "\x19" "description"}, {CLI_INTERFACE_FIELD, "Ethernet1/5"}},
        {}}, 0, CLI_COMMAND_EXISTS_FIELD, 0},
      {{CLI_DB_EXISTS_COMMAND, {{CLI_FQ_COMMAND_FIELD, "\x19hostname"}, {CLI_MODE_FIELD, "/exec/configure"}}, {}}, 0,
       CLI_COMMAND_EXISTS_FIELD, 1},
      // The line is rewritten, and then negated by handling its "no" form.
      {{CLI_DB_SET_COMMAND_LINE, {{CLI_FQ_COMMAND_FIELD, fq("hostname sw1")}, {CLI_COMMAND_LINE_FIELD, "hostname sw9"}},
        {}}, 0, nullptr, 0},
      {{CLI_DB_HANDLE_COMMAND, {{CLI_FQ_COMMAND_FIELD, fq("vlan 11/no name office")}, {CLI_COMMENT_FIELD, ""}},
        {{CLI_COMMAND_CRYPT_FIELD, 0}}}, 0, nullptr, 0},
      // By key: the VLAN mode's line whose VLAN reads 10.
      {{CLI_DB_DEL_MODE_NAME, {{CLI_MODE_FIELD, "configure"}, {CLI_KEY_FIELD, "<vlan-id>"},
                               {CLI_KEY_VALUE_FIELD, "10"}}, {}}, 0, nullptr, 0},
      {{CLI_DB_PURGE_INTERFACE_COMMAND, {{CLI_INTERFACE_FIELD, "Ethernet1/1"}}, {}}, 0, nullptr, 0},
      {{CLI_DB_DEL_COMMAND_NAME, {{CLI_FQ_PARENT_FIELD, "\x19interface Ethernet1/2"},
                                  {CLI_COMMAND_NAME_FIELD, "cfg_description"}}, {}}, 0, nullptr, 0},
      {{CLI_SET_INHERIT_ATTRIBUTE_CMD, {{CLI_FQ_PARENT_FIELD, "\x19interface Ethernet1/2"}},
        {{CLI_INHERIT_FIELD, 1}, {CLI_INHERIT_PROPAGATE_FIELD, 0}}}, 0, nullptr, 0},
      {{CLI_RESTART_ME_CMD, {{"cfgmgr", "cfgmgr"}}, {}}, -4, nullptr, 0},
      {{CLI_PURGE_MY_CMD, {{CLI_COMPONENT_FIELD, "cfgmgr"}, {CLI_TAG_FIELD, ""}}, {{CLI_EPID_FIELD, 1}}}, -6, nullptr,
       0},  // not from the component's process
      {{CLI_UPDATE_INTERFACE_COMMAND, {{CLI_INTERFACE_FIELD, "Ethernet1/7"}}, {{CLI_INTERFACE_STATE_FIELD, 2}}}, 0,
       nullptr, 0},
      {{CLI_PROXY_COMMAND_CMD, {}, {}}, -7, nullptr, 0},
  };
  for (const case_s& c : cases) {
    SCOPED_TRACE(c.q.name);
    tlv_ptrs_c reply;
    EXPECT_EQ(ask(c.q, &reply), c.code);
    if (c.answer) {
      EXPECT_EQ(shell_int(reply, c.answer, -1), c.value);
    }
  }
  EXPECT_EQ(show("show running-config"), "hostname sw9\nvlan 11\n");
  std::ifstream answer(empty_file);
  std::stringstream written;
  written << answer.rdbuf();
  EXPECT_EQ(written.str(), kRunning);
  std::ifstream untouched(full_file);
  std::stringstream kept;
  kept << untouched.rdbuf();
  EXPECT_EQ(kept.str(), "something\n");
  EXPECT_NE(show("show cli interfaces").find("Ethernet1/7              2\n"), std::string::npos);

  // Lines under many interfaces at once, by index.
  tlv_ptrs_c reply;
  tlv_ptrs_c m;
  m.add_string(CLI_COMMAND_LINE_FIELD, "description bulk");
  uint32_t indexes[] = {e3, e4};
  m.add(TLV_TYPE_IFINDEX_ARRAY, CLI_IFINDEX_ARRAY_FIELD, indexes, sizeof indexes);
  m.add_string(CLI_COMMAND_FIELD, CLI_ADD_COMMAND_LINE_IFINDEX);
  ASSERT_TRUE(cli_test::ask_clis(m, &reply));
  EXPECT_EQ(shell_int(reply, CLI_RETURN_FIELD, 99), 0);
  EXPECT_EQ(show("show running-config"),
            "hostname sw9\ninterface Ethernet1/3\n  description bulk\ninterface Ethernet1/4\n  description bulk\n"
            "vlan 11\n");
}

}  // namespace
