// The CLI server and its shell for tests that run them as processes: a server started in the test's
// namespace and state directory, clic run to its end with its output and exit status, an interactive clic on a
// pseudo-terminal whose screen the test reads, and requests sent to the server as a component sends them.
#ifndef TESTS_UNIT_SUPPORT_SHELL_RUN_H
#define TESTS_UNIT_SUPPORT_SHELL_RUN_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "cli_common/cli_tlv.h"
#include "tests/unit/support/process.h"

namespace cli_test {

// clic of this build with `args`.
run_s run_clic(const std::vector<std::string>& args, const std::string& input = "");

// Sends `request` to the CLI server's SAP 297 as a component would, from a SAP of its own that it names as the
// sender, and receives the reply's items into `reply`. False when nothing came back within 30 s.
bool ask_clis(tlv_ptrs_c& request, tlv_ptrs_c* reply);

// clis of this build, in the environment of the test (CLI_QUIX_NAMESPACE, CLI_STATE_DIR, CLI_GRAMMAR_DIR).
// Stopped with SIGTERM when the object goes away.
class clis_process {
 public:
  clis_process() = default;
  ~clis_process() { stop(); }
  clis_process(const clis_process&) = delete;
  clis_process& operator=(const clis_process&) = delete;

  // Starts it and waits until it answers a shell (30 s at most). False when it did not come up.
  bool start();
  // Sends `sig` and waits for the end; the exit status (128 + signal for a killed one), -1 when none runs.
  int stop(int sig = 15);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// An interactive clic on a pseudo-terminal of 24 x 100.
class terminal_c {
 public:
  terminal_c() = default;
  ~terminal_c();
  terminal_c(const terminal_c&) = delete;
  terminal_c& operator=(const terminal_c&) = delete;

  bool start();
  // Types `keys`; false when they cannot be written.
  bool type(const std::string& keys);
  // Reads the screen until `text` appears after what was found before; false after 30 s.
  bool wait_for(const std::string& text);
  // Waits for clic to end: its exit status, or -1.
  int finish();
  const std::string& screen() const { return screen_; }
  // The device path of the terminal ("/dev/pts/3").
  const std::string& tty() const { return tty_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::string tty_;
  std::string screen_;
  size_t seen_ = 0;
};

}  // namespace cli_test

#endif
