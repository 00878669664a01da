// The world of an end-to-end test: the CLI server and the sample components as separate processes in a private
// transport namespace, with a fresh state directory, driven through the shell as a script or as a person in a
// terminal would drive it.
#ifndef TESTS_E2E_SUPPORT_E2E_WORLD_H
#define TESTS_E2E_SUPPORT_E2E_WORLD_H

#include <signal.h>
#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/unit/support/process.h"

namespace cli_e2e {

using cli_test::run_program;
using cli_test::run_s;

// A device: the processes of one test. The constructor gives the test process (and so every process it
// starts) a private namespace, state directory, shared-segment namespace and message log, and the samples'
// grammar directory; the destructor stops every process still running and removes the directory.
class world_c {
 public:
  world_c();
  ~world_c();
  world_c(const world_c&) = delete;
  world_c& operator=(const world_c&) = delete;

  // Starts `name` (clis, ifmgr, vlanmgr), its standard output and error appended to its log, and waits until
  // it serves: the server until it says so, a component until the server lists it ready. False (with the
  // logs of every process on standard error) when it does not within 20 s.
  bool start(const std::string& name);
  // Sends `sig` and waits for the end: the exit status (128 + signal), -1 when it was not running.
  int stop(const std::string& name, int sig = SIGTERM);
  bool running(const std::string& name) const { return pids_.count(name) != 0; }

  // One line through clic -c; lines on clic's standard input.
  run_s clic(const std::string& line) const;
  run_s clic_lines(const std::string& lines) const;

  // The log of `name`, and a wait until it holds `text` (false after `timeout_ms`).
  std::string log(const std::string& name) const;
  bool wait_log(const std::string& name, const std::string& text, int timeout_ms = 10000) const;

  // False, with the server's answer in `why`, when the server keeps no configuration database (its running
  // configuration is not available): what is configured is then neither stored nor replayed.
  bool keeps_configuration(std::string* why) const;

  const std::string& dir() const { return dir_.path(); }

 private:
  bool wait_ready(const std::string& name, pid_t pid) const;
  bool wait_log_from(const std::string& name, size_t from, const std::string& text, int timeout_ms) const;

  cli_test::temp_dir dir_;
  std::map<std::string, pid_t> pids_;
};

// The running configuration as blocks: each line in the first column, with the indented lines below it
// (trimmed). A line without indented lines has an empty block.
std::map<std::string, std::set<std::string>> config_blocks(const std::string& text);

// clic on an 80 x 24 terminal of its own (a private tmux server), for the tests that type as a person does.
class terminal_c {
 public:
  // Path of tmux; empty when the build found none.
  static const char* tmux_path();

  terminal_c();
  ~terminal_c();
  terminal_c(const terminal_c&) = delete;
  terminal_c& operator=(const terminal_c&) = delete;

  // Starts clic in the terminal (with the environment of the test process). False when tmux cannot.
  bool start();
  // Types `text` as it is; presses one key by its tmux name ("Enter", "Space", "Tab", "q").
  void type(const std::string& text) const;
  void press(const std::string& key) const;
  // The screen as it shows now, one line each, trailing blanks cut.
  std::string screen() const;
  // Waits until the screen's last line that is not empty ends with `text` (false after `timeout_ms`).
  bool wait_last_line(const std::string& text, int timeout_ms = 10000) const;
  // Waits until the screen shows `text` anywhere (false after `timeout_ms`).
  bool wait_screen(const std::string& text, int timeout_ms = 10000) const;

 private:
  // The words of a call of this terminal's tmux server with `args`.
  std::vector<std::string> tmux(const std::vector<std::string>& args) const;

  std::string socket_;
  bool started_ = false;
};

}  // namespace cli_e2e

#endif
