// The server route of replay: a component that cannot read its shared database asks the server for its
// lines ("_cli_send_my_command" and the others the component's replay sends to SAP 297); the server sends each
// stored line the request wants to the component's SAP as an ordinary command message (its stored argument
// list, which the component runs as a command typed in the line's mode), in the order of the component's
// records, then the request's completion command. Everything goes from one handle, so the component receives
// it in that order; nothing waits for a reply. Also the wait for the database ("_cli_wait_on_nvdb"), which
// the shell sends before it reports a configuration command done: it is answered once every request received
// before it has been carried out.
#include <errno.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "cli_common/cli_args.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_replay.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_trace.h"
#include "tools/clis/clis_requests.h"
#include "tools/common/cli_mode_stack.h"
#include "tools/common/cli_shell_link.h"

namespace {

// Sends the completion command `name` (with one text item when `label` is given) to `sap`.
bool send_completion(shell_link_c& link, quix_sap_t sap, const char* name, const char* label,
                     const std::string& value) {
  tlv_ptrs_c items;
  if (!items.add_string(CLI_COMMAND_FIELD, name)) return false;
  if (label && !items.add_string(label, value.c_str())) return false;
  return link.send(sap, items);
}

// Parses the saved debug line `line` in exec mode and returns its command message's bytes ("" when it does not
// parse any more).
std::string debug_message(clis_state_s* state, const std::string& line) {
  std::lock_guard<std::mutex> g(*state->grammar_lock);
  const grammar_mode_s* root = state->grammar->root();
  if (!root) return "";
  parser_c parser(*state->grammar);
  parse_result_s r = parser.parse(root->name, line, true);
  if (r.code != CLI_PARSE_OK || !r.command) return "";
  mode_stack_c stack(*state->grammar);
  tlv_ptrs_c items;
  std::string bytes(QUIX_PAYLOAD_MAX, '\0');
  int n = stack.build_items(r, line, session_info_s(), &items) ? items.serialize(&bytes[0], QUIX_PAYLOAD_MAX) : -1;
  return n < 0 ? std::string() : bytes.substr(0, static_cast<size_t>(n));
}

int send_my(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  clis_state_s* state = clis_state_of(data);
  std::string request = clis_text(m, CLI_COMMAND_FIELD);
  std::string name = clis_text(m, CLI_COMPONENT_FIELD), tag = clis_text(m, CLI_TAG_FIELD);
  std::string full = tag.empty() ? name : name + "-" + tag;
  clis_component_s c;
  if (name.empty() || !state->registry->find(full, &c)) {
    cli_trace("dxc: %s for %s, which is not registered", request.c_str(), full.c_str());
    return CLI_ERR_DEAD_COMPONENT;
  }

  clis_replay_filter_s filter;
  filter.command = clis_text(m, CLI_COMMAND_NAME_FIELD);
  const char* completion = CLI_DONE_COMMAND;
  const char* completion_label = nullptr;
  std::string completion_value;
  std::vector<std::string> messages;
  bool debug = request == CLI_SEND_MY_DEBUG_COMMAND || request == CLI_SEND_MY_DEBUG_FILTER_COMMAND;
  if (request == CLI_SEND_MY_NON_IF_COMMAND) {
    filter.outside_interfaces = true;
    filter.vrf = clis_text(m, CLI_VRF_NAME_FIELD);
    filter.vlan = clis_text(m, CLI_VLAN_NAME_FIELD);
    completion = CLI_NON_IF_DONE_COMMAND;
    if (!filter.vrf.empty()) {
      completion_label = CLI_DONE_VRF_LABEL;
      completion_value = filter.vrf;
    }
  } else if (request == CLI_SEND_MY_IF_COMMAND) {
    filter.interface = clis_text(m, CLI_INTERFACE_FIELD);
    if (filter.interface.empty()) return CLI_ERR_INVALID_ARG;
    completion = CLI_IF_DONE_COMMAND;
    completion_label = CLI_INTERFACE_FIELD;
    completion_value = filter.interface;
  } else if (debug) {
    completion = nullptr;
    for (const clis_debug_line_s& d :
         state->registry->debug_lines(name, request == CLI_SEND_MY_DEBUG_FILTER_COMMAND)) {
      std::string bytes = debug_message(state, d.line);
      if (bytes.empty()) {
        cli_trace("dxc: saved debug line '%s' no longer parses", d.line.c_str());
      } else {
        messages.push_back(bytes);
      }
    }
  }
  if (request != CLI_SEND_MY_CLI_DONE_COMMAND && !debug) {
    for (const clis_replay_line_s& line : state->config->replay_lines(name, filter)) messages.push_back(line.args);
  }

  shell_link_c link;
  if (!link.bind(QUIX_SAP_ANY, "clis replay")) {
    cli_trace("dxc: %s for %s: no handle to send from: %s", request.c_str(), full.c_str(), strerror(errno));
    return CLI_ERR_QUEUE_OPEN;
  }
  size_t sent = 0;
  for (const std::string& bytes : messages) {
    if (!link.send_bytes(c.sap, QUIX_OPC_CLI_COMMAND, bytes.data(), static_cast<int>(bytes.size()))) break;
    ++sent;
  }
  bool done = sent == messages.size() &&
              (completion == nullptr || send_completion(link, c.sap, completion, completion_label, completion_value));
  CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, done ? CLI_FLOW_LEVEL_INFO : CLI_FLOW_LEVEL_FAIL, "nvdb",
                 "%s for %s: %zu of %zu lines sent%s", request.c_str(), full.c_str(), sent, messages.size(),
                 done ? "" : ", the component went away");
  return done ? 0 : CLI_ERR_DEAD_COMPONENT;
}

// "_cli_send_alL_if_command": every interface's lines, each interface followed by its completion command.
int send_all_if(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  clis_state_s* state = clis_state_of(data);
  std::string name = clis_text(m, CLI_COMPONENT_FIELD), tag = clis_text(m, CLI_TAG_FIELD);
  clis_component_s c;
  if (name.empty() || !state->registry->find(tag.empty() ? name : name + "-" + tag, &c)) {
    return CLI_ERR_DEAD_COMPONENT;
  }
  shell_link_c link;
  if (!link.bind(QUIX_SAP_ANY, "clis replay")) return CLI_ERR_QUEUE_OPEN;
  std::vector<clis_replay_line_s> lines = state->config->replay_lines(name, clis_replay_filter_s());
  // Records of one interface follow each other.
  std::string current;
  bool ok = true;
  for (size_t i = 0; ok && i <= lines.size(); ++i) {
    std::string interface;
    if (i < lines.size()) {
      std::vector<std::string> elements = clis_key_elements(lines[i].key);
      if (elements[0].compare(0, 10, "interface ") != 0) continue;
      interface = elements[0].substr(10);
    }
    if (interface != current && !current.empty()) {
      ok = send_completion(link, c.sap, CLI_IF_DONE_COMMAND, CLI_INTERFACE_FIELD, current);
    }
    current = interface;
    if (ok && i < lines.size()) {
      ok = link.send_bytes(c.sap, QUIX_OPC_CLI_COMMAND, lines[i].args.data(), static_cast<int>(lines[i].args.size()));
    }
  }
  return ok ? 0 : CLI_ERR_DEAD_COMPONENT;
}

int wait_on_nvdb(_cli_data_t*, void*) { return 0; }

const clis_handler_s kHandlers[] = {
    {CLI_SEND_MY_COMMAND, send_my},
    {CLI_SEND_MY_NON_IF_COMMAND, send_my},
    {CLI_SEND_MY_IF_COMMAND, send_my},
    {CLI_SEND_MY_CLI_DONE_COMMAND, send_my},
    {CLI_SEND_MY_DEBUG_COMMAND, send_my},
    {CLI_SEND_MY_DEBUG_FILTER_COMMAND, send_my},
    {CLI_SEND_ALL_IF_COMMAND, send_all_if},
    {CLI_WAIT_ON_NVDB, wait_on_nvdb},
};

}  // namespace

int clis_register_replay_requests(clis_state_s* state) {
  return clis_register_handlers(kHandlers, sizeof kHandlers / sizeof kHandlers[0], state);
}
