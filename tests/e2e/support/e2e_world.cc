// The world of an end-to-end test (e2e_world.h).
#include "tests/e2e/support/e2e_world.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace cli_e2e {

namespace {

// Runs the server and components as forked children, and reaches them through short clic runs or a
// clic inside tmux. The world_c constructor sets environment variables that later children
// inherit, so it must run before any of them starts. start records each pid in pids_, and stop
// signals, waits and erases it. Readiness and output are found by polling logs, the server's table
// or the screen every 50 ms until a deadline.
const int kStartMs = 20000;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// ---- world_c ----

world_c::world_c() {
  std::string name = cli_test::unique_name("e2e");
  setenv("CLI_QUIX_NAMESPACE", name.c_str(), 1);
  setenv("CLI_SM_NAMESPACE", name.c_str(), 1);
  setenv("CLI_STATE_DIR", (dir() + "/state").c_str(), 1);
  setenv("CLI_SYSLOG_FILE", (dir() + "/syslog").c_str(), 1);
  setenv("CLI_GRAMMAR_DIR", CLI_E2E_GRAMMAR_DIR, 1);
  // A debug setting from the caller's environment survives only when CLI_E2E_DEBUG is set as well.
  if (!getenv("CLI_E2E_DEBUG")) unsetenv("CLI_DEBUG_PRINT");
  unsetenv("CLI_IM_TABLE");
  unsetenv("CLI_CLIC_HISTORY");
}

world_c::~world_c() {
  // The components first, so that the server sees them go.
  std::vector<std::string> names;
  // Names are copied first because stop erases from pids_, which would invalidate the iterator of
  // a loop over the map.
  for (const auto& p : pids_) {
    if (p.first != "clis") names.push_back(p.first);
  }
  for (const std::string& n : names) stop(n);
  stop("clis");
}

bool world_c::start(const std::string& name) {
  if (running(name)) return true;
  std::string path = dir() + "/" + name + ".log";
  // The log is appended to across restarts, so its present size marks where this run's output
  // begins. Without it, the ready line of an earlier run would end the wait at once.
  size_t from = log(name).size();
  std::vector<std::string> words = cli_test::helper_command(cli_test::tool_path(name), {});
  std::vector<char*> argv = cli_test::exec_vector(words);
  pid_t pid = fork();
  if (pid == 0) {
    int log_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int null_fd = open("/dev/null", O_RDONLY);
    // _exit ends the child without running the exit handlers it inherited from the test process.
    if (log_fd < 0 || null_fd < 0) _exit(127);
    dup2(null_fd, 0);
    dup2(log_fd, 1);
    dup2(log_fd, 2);
    cli_test::exec_or_exit(argv.data());
  }
  if (pid < 0) return false;
  // Recorded before the wait, so that a process that never becomes ready is still stopped by the
  // destructor and has its log printed below.
  pids_[name] = pid;
  bool up = name == "clis" ? wait_log_from(name, from, "clis: ready", kStartMs) : wait_ready(name, pid);
  if (!up) {
    fprintf(stderr, "%s did not come up. The logs:\n", name.c_str());
    for (const auto& p : pids_) fprintf(stderr, "---- %s\n%s\n", p.first.c_str(), log(p.first).c_str());
  }
  return up;
}

int world_c::stop(const std::string& name, int sig) {
  auto it = pids_.find(name);
  if (it == pids_.end()) return -1;
  kill(it->second, sig);
  int status = cli_test::wait_helper(it->second, 20000);
  pids_.erase(it);
  return status;
}

run_s world_c::clic(const std::string& line) const {
  return run_program(cli_test::helper_command(cli_test::tool_path("clic"), {"-c", line}));
}

run_s world_c::clic_lines(const std::string& lines) const {
  return run_program(cli_test::helper_command(cli_test::tool_path("clic"), {}), lines);
}

std::string world_c::log(const std::string& name) const { return read_file(dir() + "/" + name + ".log"); }

bool world_c::wait_log(const std::string& name, const std::string& text, int timeout_ms) const {
  return wait_log_from(name, 0, text, timeout_ms);
}

bool world_c::wait_log_from(const std::string& name, size_t from, const std::string& text, int timeout_ms) const {
  for (int64_t end = cli_test::now_ms() + timeout_ms;; cli_test::sleep_ms(50)) {
    std::string l = log(name);
    if (l.size() > from && l.find(text, from) != std::string::npos) return true;
    if (cli_test::now_ms() >= end) return false;
  }
}

bool world_c::wait_ready(const std::string& name, pid_t pid) const {
  // The server's table names the process: a component started again is ready once its new process is.
  char row[64];
  // For pid 321 this is " 321      ready" and a newline. The leading space keeps pid 4321 from
  // matching, and the newline requires the state to end the row.
  snprintf(row, sizeof row, " %-8d ready\n", static_cast<int>(pid));
  for (int64_t end = cli_test::now_ms() + kStartMs;; cli_test::sleep_ms(50)) {
    std::string table = clic("show cli components").out;
    // The newline and the space around the name match it whole and only at the start of a line.
    size_t at = table.find("\n" + name + " ");
    if (at != std::string::npos) {
      size_t eol = table.find('\n', at + 1);
      // The row keeps its closing newline, which the pattern in row needs.
      std::string line = table.substr(at, eol == std::string::npos ? std::string::npos : eol - at + 1);
      if (line.find(row) != std::string::npos) return true;
    }
    if (cli_test::now_ms() >= end) return false;
  }
}

bool world_c::keeps_configuration(std::string* why) const {
  run_s r = clic("show running-config");
  if (r.status == 0) return true;
  *why = r.out + r.err;
  return false;
}

// "vlan 10" followed by an indented "name office" gives {"vlan 10": {"name office"}}. Repeated
// lines within a block collapse, as it is a set.
std::map<std::string, std::set<std::string>> config_blocks(const std::string& text) {
  std::map<std::string, std::set<std::string>> blocks;
  std::istringstream in(text);
  std::string line, head;
  while (std::getline(in, line)) {
    size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line[first] == '!') continue;
    size_t last = line.find_last_not_of(' ');
    std::string trimmed = line.substr(first, last - first + 1);
    if (first == 0) {
      head = trimmed;
      // Creates an empty block for a heading with nothing below it; a repeated heading keeps what
      // it already holds.
      blocks[head];
    } else {
      blocks[head].insert(trimmed);
    }
  }
  return blocks;
}

// ---- terminal_c ----

const char* terminal_c::tmux_path() { return CLI_E2E_TMUX; }

terminal_c::terminal_c() : socket_(cli_test::unique_name("clic")) {}

terminal_c::~terminal_c() {
  if (started_) run_program(tmux({"kill-server"}), "", 10000);
}

std::vector<std::string> terminal_c::tmux(const std::vector<std::string>& args) const {
  // A socket name of its own separates this server from others of the same user, and /dev/null as
  // configuration keeps personal settings out.
  std::vector<std::string> argv = {tmux_path(), "-L", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

bool terminal_c::start() {
  if (tmux_path()[0] == '\0') return false;
  // The tmux server starts with the environment of this process: the world's namespace.
  std::string clic = "exec '" + cli_test::tool_path("clic") + "'";
  started_ = run_program(tmux({"new-session", "-d", "-s", "t", "-x", "80", "-y", "24", clic}), "", 10000).status == 0;
  return started_;
}

// With -l the text is sent literally, so typing "Enter" gives five letters and not the key.
void terminal_c::type(const std::string& text) const { run_program(tmux({"send-keys", "-t", "t", "-l", text}), "", 10000); }

void terminal_c::press(const std::string& key) const { run_program(tmux({"send-keys", "-t", "t", key}), "", 10000); }

std::string terminal_c::screen() const { return run_program(tmux({"capture-pane", "-p", "-t", "t"}), "", 10000).out; }

bool terminal_c::wait_last_line(const std::string& text, int timeout_ms) const {
  for (int64_t end = cli_test::now_ms() + timeout_ms;; cli_test::sleep_ms(50)) {
    std::string s = screen();
    // Skips the empty lines below the last text. For "ab\nsw#\n\n" last is 5 and start is 2, so
    // line becomes "sw#".
    size_t last = s.find_last_not_of('\n');
    if (last != std::string::npos) {
      size_t start = s.rfind('\n', last);
      std::string line = s.substr(start == std::string::npos ? 0 : start + 1, last + 1 - (start == std::string::npos ? 0 : start + 1));
      // The size test comes first because the subtraction would wrap around for a line shorter
      // than the text.
      if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) return true;
    }
    if (cli_test::now_ms() >= end) return false;
  }
}

bool terminal_c::wait_screen(const std::string& text, int timeout_ms) const {
  for (int64_t end = cli_test::now_ms() + timeout_ms;; cli_test::sleep_ms(50)) {
    if (screen().find(text) != std::string::npos) return true;
    // The deadline is tested after the look at the screen, so even a timeout of 0 checks once.
    if (cli_test::now_ms() >= end) return false;
  }
}

}  // namespace cli_e2e
