// build-requires: sqlite
// The process's own component for the replay's tests.
#include "tests/unit/support/replay_component.h"

#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "cli_common/cli_command_context.h"
#include "cli_common/cli_component.h"
#include "cli_common/cli_init.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_replay.h"
#include "platform/sdb/sdb.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/component_process.h"

namespace cli_test {

// Starts one component inside the test process, registers callbacks that record what a replay
// runs, and lets tests read that record. The constructor sets up the private run and its server
// first, then the callbacks, cli_init and a store open for writing. A test calls reset to fill the
// store, triggers a replay, and reads the log through calls, args_of or wait_for. The log is
// shared between threads, so its lock guards each access, and an exit handler takes the set-up
// down.
const char replay_component::kName[] = "replayer";
// The characters of these strings are registered as callback data, so the vector must stay
// unchanged while callbacks can run.
const std::vector<std::string> replay_component::kLineCommands = {
    "hostname", "ip-route", "vec", "vec2", "mtu", "description", "vlan-cmd", "bd-cmd", "site-cmd", "fail"};

namespace {

const char* const kCompletions[] = {CLI_DONE_COMMAND, CLI_NON_IF_DONE_COMMAND, CLI_IF_DONE_COMMAND};

// What the callbacks saw; they may run on the CLI thread.
struct call_log {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> calls;
  std::map<std::string, std::vector<std::string>> args;
  std::function<int(const std::string&, const std::string&)> action;
};

// Allocated once and not freed, so a callback that runs during the process's exit still finds it.
call_log& log() {
  static call_log* l = new call_log;
  return *l;
}

private_run* g_run = nullptr;

// Logs the command with its line id, so "mtu" for line "7" becomes "mtu 7", and keeps the
// arguments under the id, where a later call for the same id replaces them. Without an action,
// "fail" returns -1 and the others 0.
int line_callback(_cli_data_t* cdata, void* data) {
  const std::string command = static_cast<const char*>(data);
  const tlv_ptrs_c& args = cli_context_of(cdata)->msg().incoming();
  const char* id = "";
  args.get_string(kLineIdLabel, &id);
  std::function<int(const std::string&, const std::string&)> action;
  {
    call_log& l = log();
    std::lock_guard<std::mutex> hold(l.lock);
    l.calls.push_back(command + " " + id);
    l.args[id] = items_of(args);
    // Copied here and run after the lock is released, so that an action can call calls or
    // set_action, which take the same lock, without a deadlock.
    action = l.action;
    l.changed.notify_all();
  }
  if (action) return action(command, id);
  return command == "fail" ? -1 : 0;
}

int completion_callback(_cli_data_t* cdata, void* data) {
  std::string entry = static_cast<const char*>(data);
  // Items are appended in list order: integers a and b of 1 and 2 give "<command> a=1 b=2".
  for (const std::string& item : items_of(cli_context_of(cdata)->msg().incoming())) entry += " " + item;
  call_log& l = log();
  std::lock_guard<std::mutex> hold(l.lock);
  l.calls.push_back(entry);
  l.changed.notify_all();
  return 0;
}

// The component's CLI thread ends, the store closes and the private surroundings go before the component
// itself is destroyed.
void stop_at_exit() {
  // The thread ends first, because its callbacks could otherwise run while the next steps remove
  // the store and the surroundings.
  cli_exit_thread();
  sdb_close(cli_component_g.config_uri());
  delete g_run;
  g_run = nullptr;
}

}  // namespace

std::vector<std::string> items_of(const tlv_ptrs_c& list) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < list.count(); ++i) {
    const tlv_c* item = list.data()[i];
    std::string text = item->label();
    const char* s = nullptr;
    int n = 0;
    unsigned u = 0;
    if (item->type() == TLV_TYPE_STRING && item->get_string(&s)) {
      text += "=" + std::string(s);
    } else if (item->type() == TLV_TYPE_INTEGER && item->copy_val(TLV_TYPE_INTEGER, &n, sizeof n)) {
      text += "=" + std::to_string(n);
    } else if (item->type() == TLV_TYPE_UINTEGER && item->copy_val(TLV_TYPE_UINTEGER, &u, sizeof u)) {
      text += "=" + std::to_string(u);
    } else {
      // A string or integer whose value cannot be read ends here too, so each item of the list
      // gives one entry.
      text += ":" + std::to_string(item->type());
    }
    out.push_back(text);
  }
  return out;
}

replay_component& replay_component::get() {
  static replay_component* instance = new replay_component;
  return *instance;
}

// Only the last step can set ok_, so an early return leaves an instance that reports the failed
// start.
replay_component::replay_component() : ok_(false) {
  g_run = new private_run;
  if (!g_run->server().listening()) return;
  for (const std::string& command : kLineCommands) cli_register_cmd(command.c_str(), line_callback, (void*)command.c_str());
  for (const char* completion : kCompletions) cli_register_cmd(completion, completion_callback, (void*)completion);
  cli_set_trace_buffer(kTraceUuid, 1, 3);
  // Exit handlers run in reverse order, mixed with the destructors of static objects, so this one
  // runs before kLineCommands is destroyed.
  atexit(stop_at_exit);
  if (cli_init(kName, "", nullptr) != 0) return;
  if (g_run->server().wait_for_component(kName, 20000) < 0) return;
  uri_ = cli_component_g.config_uri();
  ok_ = sdb_open(uri_.c_str(), SDB_OPEN_WRITE, 261, 0, 0) == 0;
}

server_side& replay_component::server() { return g_run->server(); }

int replay_component::comp() const { return (int)cli_component_g.uuid(); }

void replay_component::reset(const std::vector<line_s>& lines, const char* tag, unsigned options) {
  component_c& c = cli_component_g;
  c.set_name(kName, tag, nullptr);
  c.set_ctags_options(options);
  c.set_sdb_open(1);
  // Clearing comes before the two writes, which it would otherwise erase along with the old
  // records.
  clear_store(uri_);
  write_ready(uri_);
  write_lines(uri_, comp(), lines);
  {
    call_log& l = log();
    std::lock_guard<std::mutex> hold(l.lock);
    l.calls.clear();
    l.args.clear();
    l.action = nullptr;
  }
  clear_traces();
  drain_requests();
}

std::vector<std::string> replay_component::calls() const {
  call_log& l = log();
  std::lock_guard<std::mutex> hold(l.lock);
  return l.calls;
}

bool replay_component::wait_for(const std::string& entry, int timeout_ms) const {
  call_log& l = log();
  std::unique_lock<std::mutex> hold(l.lock);
  // The condition is tested before the first wait, so an entry logged earlier counts at once. It
  // must match as a whole, id or arguments included.
  return l.changed.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] {
    for (const std::string& c : l.calls) {
      if (c == entry) return true;
    }
    return false;
  });
}

std::vector<std::string> replay_component::args_of(const std::string& id) const {
  call_log& l = log();
  std::lock_guard<std::mutex> hold(l.lock);
  auto it = l.args.find(id);
  return it != l.args.end() ? it->second : std::vector<std::string>();
}

// An empty function brings back the default results.
void replay_component::set_action(std::function<int(const std::string&, const std::string&)> action) {
  call_log& l = log();
  std::lock_guard<std::mutex> hold(l.lock);
  l.action = action;
}

std::vector<std::string> replay_component::traces() const { return history_texts(kTraceUuid); }

void replay_component::drain_requests() {
  msg_c msg;
  // Ends at the first 20 ms without a message; one that arrives later stays in the queue.
  while (server().next_request(msg, nullptr, 20)) {
  }
}

int replay_component::run_request(const char* request, const std::vector<std::pair<std::string, std::string>>& extra) {
  tlv_ptrs_c args;
  args.add_string(CLI_COMMAND_FIELD, request);
  for (const auto& item : extra) args.add_string(item.first.c_str(), item.second.c_str());
  return cli_component_g.call_command(request, args);
}

}  // namespace cli_test
