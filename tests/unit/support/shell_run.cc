// The CLI server and the shell as processes of a test.
#include "tests/unit/support/shell_run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "cli_common/cli_msg_fields.h"
#include "platform/quix/quix.h"
#include "tests/unit/support/process.h"

namespace cli_test {

// Runs the shell and its server as child processes and reaches them by a one-shot run, a queued
// request or a typed session. The server's start uses the one-shot run as its probe, so the server
// counts as up once a shell exits with 0. Both stop and finish set the pid to -1 after waiting, so
// the destructors do not signal or wait for that child again.
run_s run_clic(const std::vector<std::string>& args, const std::string& input) {
  return run_program(helper_command(tool_path("clic"), args), input);
}

bool ask_clis(tlv_ptrs_c& request, tlv_ptrs_c* reply) {
  int h = quix_bind(QUIX_BIND_KIND_QUEUE, QUIX_SAP_ANY, nullptr, "test requester");
  if (h < 0) return false;
  int32_t me = quix_sap_get(h);
  // The SAP is known only after the bind, and the field must be in the list before it is
  // serialized; the caller's request keeps it.
  request.add(TLV_TYPE_INTEGER, CLI_SENDER_SAP_FIELD, &me, 4);
  std::vector<char> buf(64 * 1024);
  int n = request.serialize(buf.data(), static_cast<unsigned>(buf.size()));
  quix_addr_s to = {QUIX_NODE_LOCAL, 297};
  bool ok = n > 0 && quix_send(h, &to, QUIX_OPC_CLI_COMMAND, buf.data(), n, nullptr, nullptr, nullptr) == 0;
  quix_msg_ref_s ref;
  quix_recv_options_s opts = quix_recv_options_make(30, 0);
  // A failed serialize or send skips the 30 s wait, and each path still reaches the unbind.
  ok = ok && quix_recv(h, &ref, &opts) == 0;
  if (ok) {
    reply->reset();
    ok = reply->deserialize(static_cast<const char*>(quix_payload_get(&ref)), quix_payload_size(&ref)) >= 0;
    quix_drop(h, &ref);
  }
  quix_unbind(h, 0);
  return ok;
}

bool clis_process::start() {
  stop();
  pid_ = spawn_helper(tool_path("clis"), {});
  if (pid_ <= 0) return false;
  // On a timeout pid_ stays set, so stop or the destructor still ends the server.
  for (int64_t end = now_ms() + 30000; now_ms() < end; sleep_ms(50)) {
    if (run_clic({"-c", ""}).status == 0) return true;
  }
  return false;
}

int clis_process::stop(int sig) {
  if (pid_ <= 0) return -1;
  kill(pid_, sig);
  int status = wait_helper(pid_, 20000);
  pid_ = -1;
  return status;
}

terminal_c::~terminal_c() {
  // Closing the master hangs up the terminal, which normally ends a clic still waiting for input
  // before the 5 s run out.
  if (master_ >= 0) close(master_);
  if (pid_ > 0) wait_helper(pid_, 5000);
}

bool terminal_c::start() {
  std::vector<std::string> argv_s = helper_command(tool_path("clic"), {});
  std::vector<char*> argv = exec_vector(argv_s);
  struct winsize ws = {};
  ws.ws_row = 24;
  ws.ws_col = 100;
  char name[256] = "";
  pid_ = forkpty(&master_, name, nullptr, &ws);
  if (pid_ == 0) {
    setenv("TERM", "dumb", 1);
    exec_or_exit(argv.data());
  }
  tty_ = name;
  return pid_ > 0;
}

bool terminal_c::type(const std::string& keys) {
  return write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

bool terminal_c::wait_for(const std::string& text) {
  for (int64_t end = now_ms() + 30000; now_ms() < end;) {
    // With "ab> ab> " on the screen, a first wait for "> " matches at 2 and sets seen_ to 4; a
    // second one matches at 6.
    size_t at = screen_.find(text, seen_);
    if (at != std::string::npos) {
      seen_ = at + text.size();
      return true;
    }
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    // Linux fails this read once the other side is closed, so an ended clic gives false at once
    // instead of after 30 s.
    if (n <= 0) return false;
    screen_.append(buf, static_cast<size_t>(n));
  }
  return false;
}

int terminal_c::finish() {
  int status = wait_helper(pid_, 20000);
  pid_ = -1;
  return status;
}

}  // namespace cli_test
