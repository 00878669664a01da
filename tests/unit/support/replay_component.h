// The process's own component for the replay's tests, set up once per test process and shared by its tests.
//
// It runs in a private transport namespace and state directory, beside a stand-in server that listens at SAP 297
// (and takes the component's tag data, and whatever requests the tests look for). The component "replayer" is
// started with cli_init (so its CLI thread runs and its shared database is open, for reading), the test opens
// the same store for writing, and the component's callbacks log what they ran:
//   the line commands (kLineCommands)  "<command> <id>", the id being the line's "<id>" argument
//   the completion commands            "<command>" and then " label=value" for each argument
// A test may give the line commands an action of its own (its result is the callback's), and the component's
// traces go to the history kTraceUuid.
#ifndef TESTS_UNIT_SUPPORT_REPLAY_COMPONENT_H
#define TESTS_UNIT_SUPPORT_REPLAY_COMPONENT_H

#include <functional>
#include <string>
#include <vector>

#include "tests/unit/support/server_side.h"
#include "tests/unit/support/stored_config.h"

namespace cli_test {

class replay_component {
 public:
  // The component's name, and the event history its traces go to.
  static const char kName[];
  static const unsigned kTraceUuid = 0x7e91;
  // Commands with a logging callback. "fail" logs and returns -1 (unless an action says otherwise).
  static const std::vector<std::string> kLineCommands;

  // The one instance, started on first use.
  static replay_component& get();

  // True when the start worked (namespace, server, cli_init, store).
  bool ok() const { return ok_; }
  server_side& server();
  // The component's identifier (the owner of its records) and its store.
  int comp() const;
  const std::string& uri() const { return uri_; }

  // Prepares a test: the store holds the readiness record and `lines` of the component (others' lines are
  // the test's to add); the log, the action, the traces and the server's queue of requests are emptied; the
  // component's tag and ctags options become the ones given, and its SDB-open flag is set.
  void reset(const std::vector<line_s>& lines, const char* tag = "", unsigned options = 0);

  // What the callbacks logged, in order.
  std::vector<std::string> calls() const;
  // Waits until `entry` is logged; false after `timeout_ms`.
  bool wait_for(const std::string& entry, int timeout_ms = 10000) const;
  // Every argument ("label=value") the line `id` was called with last.
  std::vector<std::string> args_of(const std::string& id) const;
  // From now on the line commands run `action` (with the command and the id) and return its result.
  void set_action(std::function<int(const std::string& command, const std::string& id)> action);

  // The component's traces, oldest first.
  std::vector<std::string> traces() const;
  // Drains the requests waiting at the server SAP.
  void drain_requests();

  // Runs the replay request `request` (built-in callback) on the calling thread, as the CLI thread would run
  // it when posted, with the items of `extra` after "_CLI_COMMAND_FIELD". Its result.
  int run_request(const char* request, const std::vector<std::pair<std::string, std::string>>& extra = {});

 private:
  replay_component();
  bool ok_;
  std::string uri_;
};

// The items of `list` as "label=value" (strings and integers; other types as "label:<type>").
std::vector<std::string> items_of(const tlv_ptrs_c& list);

}  // namespace cli_test

#endif
