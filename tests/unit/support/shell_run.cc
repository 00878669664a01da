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

namespace {

char** argv_of(const std::vector<std::string>& words, std::vector<char*>* keep) {
  keep->clear();
  for (const std::string& s : words) keep->push_back(const_cast<char*>(s.c_str()));
  keep->push_back(nullptr);
  return keep->data();
}

}  // namespace

run_s run_program(const std::vector<std::string>& argv_s, const std::string& input) {
  run_s r;
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return r;
  std::vector<char*> argv;
  argv_of(argv_s, &argv);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The input is written while the output is read, so that neither side waits on a full pipe.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  struct pollfd p[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
  int open_fds = 2;
  int64_t deadline = now_ms() + 60000;
  while (open_fds > 0 && now_ms() < deadline) {
    if (poll(p, 3, 1000) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      } else {
        p[i].fd = -1;
        --open_fds;
      }
    }
    if (p[2].fd >= 0 && (p[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN) written = input.size();
      if (written == input.size()) {
        close(in[1]);
        in[1] = -1;
        p[2].fd = -1;
      }
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  r.status = wait_helper(pid, 10000);
  return r;
}

run_s run_clic(const std::vector<std::string>& args, const std::string& input) {
  return run_program(helper_command(tool_path("clic"), args), input);
}

bool ask_clis(tlv_ptrs_c& request, tlv_ptrs_c* reply) {
  int h = quix_bind(QUIX_BIND_KIND_QUEUE, QUIX_SAP_ANY, nullptr, "test requester");
  if (h < 0) return false;
  int32_t me = quix_sap_get(h);
  request.add(TLV_TYPE_INTEGER, CLI_SENDER_SAP_FIELD, &me, 4);
  std::vector<char> buf(64 * 1024);
  int n = request.serialize(buf.data(), static_cast<unsigned>(buf.size()));
  quix_addr_s to = {QUIX_NODE_LOCAL, 297};
  bool ok = n > 0 && quix_send(h, &to, QUIX_OPC_CLI_COMMAND, buf.data(), n, nullptr, nullptr, nullptr) == 0;
  quix_msg_ref_s ref;
  quix_recv_options_s opts = quix_recv_options_make(30, 0);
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
  if (master_ >= 0) close(master_);
  if (pid_ > 0) wait_helper(pid_, 5000);
}

bool terminal_c::start() {
  std::vector<std::string> argv_s = helper_command(tool_path("clic"), {});
  std::vector<char*> argv;
  argv_of(argv_s, &argv);
  struct winsize ws = {};
  ws.ws_row = 24;
  ws.ws_col = 100;
  char name[256] = "";
  pid_ = forkpty(&master_, name, nullptr, &ws);
  if (pid_ == 0) {
    setenv("TERM", "dumb", 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  tty_ = name;
  return pid_ > 0;
}

bool terminal_c::type(const std::string& keys) {
  return write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

bool terminal_c::wait_for(const std::string& text) {
  for (int64_t end = now_ms() + 30000; now_ms() < end;) {
    size_t at = screen_.find(text, seen_);
    if (at != std::string::npos) {
      seen_ = at + text.size();
      return true;
    }
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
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
