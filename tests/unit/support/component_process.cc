// A component process for tests, served by a server_side.
#include "tests/unit/support/component_process.h"

#include <signal.h>
#include <stdlib.h>

#include "cli_common/cli_msg_fields.h"

namespace cli_test {

// Starts a helper process, learns its SAP from the server side and sends it commands there. A
// start that times out returns false but keeps pid_, so that stop() can still kill the process.
// quit() and wait() go through wait_helper and set pid_ to -1, after which stop() does nothing.
bool component_process::start(const std::string& name, const std::vector<std::string>& flags, int timeout_ms) {
  std::vector<std::string> args = {name};
  args.insert(args.end(), flags.begin(), flags.end());
  pid_ = spawn_helper(helper_, args);
  if (pid_ <= 0) return false;
  sap_ = server_.wait_for_component(name, timeout_ms);
  return sap_ > 0;
}

void component_process::command(msg_c& msg, const char* command) {
  msg.set(CLI_COMMAND_FIELD, command);
  msg.set_timeout(10);
}

bool component_process::run(msg_c& msg, server_side::outcome& out, const server_side::pager& p, int timeout_ms) {
  return server_.run(sap_, msg, out, p, timeout_ms);
}

int component_process::quit(int timeout_ms) {
  if (pid_ <= 0) return -1;
  msg_c msg;
  command(msg, "t_quit");
  server_side::outcome out;
  // The outcome is not looked at: the exit status from wait() decides.
  server_.run(sap_, msg, out, server_side::pager(), timeout_ms);
  return wait(timeout_ms);
}

int component_process::wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  int status = wait_helper(pid_, timeout_ms);
  pid_ = -1;
  return status;
}

void component_process::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  wait_helper(pid_, 5000);
  pid_ = -1;
}

private_run::private_run() {
  // Both variables must be set before the server side is built, because it binds in that
  // namespace.
  setenv("CLI_QUIX_NAMESPACE", unique_name("rt").c_str(), 1);
  setenv("CLI_STATE_DIR", dir_.path().c_str(), 1);
  server_.reset(new server_side);
  if (server_->ok()) server_->listen_as_server();
}

private_run::~private_run() {
  // The server side goes first, while its settings are still in place.
  server_.reset();
  unsetenv("CLI_QUIX_NAMESPACE");
  unsetenv("CLI_STATE_DIR");
}

}  // namespace cli_test
