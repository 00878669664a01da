// A component process for tests: tests/helpers/component_peer started in the test's transport namespace, with a
// server_side that stands in for the CLI server (it takes the component's tag data at SAP 297, which names the
// component's SAP, and sends it commands). The process is quit (or killed) when the object goes away.
#ifndef TESTS_UNIT_SUPPORT_COMPONENT_PROCESS_H
#define TESTS_UNIT_SUPPORT_COMPONENT_PROCESS_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/unit/support/process.h"
#include "tests/unit/support/server_side.h"

namespace cli_test {

class component_process {
 public:
  // `server` must listen as the server (listen_as_server) before the start.
  // `helper` is the program to start: component_peer, or another helper that serves components the same way
  // (cli_init with the name it is given as its first argument, "t_quit" to end).
  explicit component_process(server_side& server, const std::string& helper = "component_peer")
      : server_(server), helper_(helper), pid_(-1), sap_(-1) {}
  ~component_process() { stop(); }
  component_process(const component_process&) = delete;
  component_process& operator=(const component_process&) = delete;

  // Starts the helper NAME FLAGS... and waits for its tag data. true when it announced itself within
  // `timeout_ms`.
  bool start(const std::string& name, const std::vector<std::string>& flags = {}, int timeout_ms = 20000);
  quix_sap_t sap() const { return sap_; }
  pid_t pid() const { return pid_; }

  // A command message for the component: "_CLI_COMMAND_FIELD" = `command`, a short timeout.
  static void command(msg_c& msg, const char* command);
  // Runs `command` (with the items already in `msg`) and collects what comes back.
  bool run(msg_c& msg, server_side::outcome& out, const server_side::pager& p = server_side::pager(),
           int timeout_ms = 10000);

  // Sends "t_quit" and waits for the process to end; its exit status, or -1.
  int quit(int timeout_ms = 20000);
  // Waits for the process to end by itself; its exit status, or -1 (it is then killed).
  int wait(int timeout_ms = 20000);
  // Kills a process that still runs.
  void stop();

 private:
  server_side& server_;
  std::string helper_;
  pid_t pid_;
  quix_sap_t sap_;
};

// The private surroundings of a test that runs components: its own transport namespace and state directory
// (CLI_QUIX_NAMESPACE and CLI_STATE_DIR, which the processes it starts inherit), and a server side bound in that
// namespace that listens at the server's SAP. Both settings are removed again at the end.
class private_run {
 public:
  private_run();
  ~private_run();
  private_run(const private_run&) = delete;
  private_run& operator=(const private_run&) = delete;

  // ok() and listening() of the server side tell whether it could be bound.
  server_side& server() { return *server_; }
  const std::string& state_dir() const { return dir_.path(); }

 private:
  temp_dir dir_;
  std::unique_ptr<server_side> server_;
};

}  // namespace cli_test

#endif
