// The configuration-database requests of components: lines recorded, removed (by line, by name, by mode and
// key, under interfaces), rewritten, handled, tested; the purges; the negations the server dispatches; the
// overlap check of IPv4 prefixes. Each changes the database through clis_config_c, which stores the change
// before the handler returns: a request answered 0 (or a later request of the same sender) finds it done.
#include <string.h>

#include <string>
#include <vector>

#include "cli_common/cli_args.h"
#include "cli_common/cli_fq.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_trace.h"
#include "platform/im/if_index.h"
#include "tools/clis/clis_requests.h"
#include "tools/common/cli_shell_link.h"

namespace {

clis_config_c* config_of(void* data) { return clis_state_of(data)->config; }

// The line key of the mode of a request's fq text ("" for configuration mode).
std::string mode_key(const std::string& fq) { return clis_line_key(clis_fq_elements(fq.c_str())); }

int traced(int rc, const char* request, const std::string& what) {
  if (rc != 0) cli_trace("dxc: %s '%s' failed: %d", request, what.c_str(), rc);
  return rc;
}

int db_add(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string fq = clis_text(m, CLI_FQ_COMMAND_FIELD);
  bool comment = clis_has_text(m, CLI_COMMENT_FIELD);
  std::string text = clis_text(m, CLI_COMMENT_FIELD);
  return traced(config_of(data)->add(fq.c_str(), comment ? text.c_str() : nullptr, nullptr), CLI_DB_ADD_COMMAND, fq);
}

int db_del_line(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string fq = clis_text(m, CLI_FQ_COMMAND_FIELD);
  return traced(config_of(data)->remove(fq.c_str()), CLI_DB_DEL_COMMAND_LINE, fq);
}

int db_set_line(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string fq = clis_text(m, CLI_FQ_COMMAND_FIELD), line = clis_text(m, CLI_COMMAND_LINE_FIELD);
  return traced(config_of(data)->rewrite(fq.c_str(), line.c_str()), CLI_DB_SET_COMMAND_LINE, fq);
}

// "_cli_db_handle_command": the line as a configuration command acts on the database. A "no" form removes
// the line it negates (and what lies below it); any other line is recorded with its comment and crypt marker.
int db_handle(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string fq = clis_text(m, CLI_FQ_COMMAND_FIELD), comment = clis_text(m, CLI_COMMENT_FIELD);
  int crypt = clis_int(m, CLI_COMMAND_CRYPT_FIELD);
  std::vector<std::string> elements = clis_fq_elements(fq.c_str());
  if (elements.empty()) return CLI_ERR_INVALID_ARG;
  if (elements.back().compare(0, 3, "no ") == 0) {
    elements.back() = elements.back().substr(3);
    std::string positive = clis_full_fq(clis_line_key(elements));
    return traced(config_of(data)->remove(positive.c_str()), CLI_DB_HANDLE_COMMAND, fq);
  }
  return traced(config_of(data)->add(fq.c_str(), comment.c_str(), &crypt), CLI_DB_HANDLE_COMMAND, fq);
}

int db_del_name(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string parent = clis_text(m, CLI_FQ_PARENT_FIELD), name = clis_text(m, CLI_COMMAND_NAME_FIELD);
  if (name.empty()) return CLI_ERR_INVALID_ARG;
  bool keyed = clis_has_text(m, CLI_KEY_FIELD);
  std::string key = clis_text(m, CLI_KEY_FIELD), value = clis_text(m, CLI_KEY_VALUE_FIELD);
  int rc = config_of(data)->remove_named(mode_key(parent), name, keyed ? key.c_str() : nullptr, value.c_str());
  return traced(rc, CLI_DB_DEL_COMMAND_NAME, name);
}

int db_del_mode(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string mode = clis_text(m, CLI_MODE_FIELD);
  if (mode.empty()) return CLI_ERR_INVALID_ARG;
  bool keyed = clis_has_text(m, CLI_KEY_FIELD);
  std::string key = clis_text(m, CLI_KEY_FIELD), value = clis_text(m, CLI_KEY_VALUE_FIELD);
  return traced(config_of(data)->remove_in_mode(mode, keyed ? key.c_str() : nullptr, value.c_str()),
                CLI_DB_DEL_MODE_NAME, mode);
}

int db_exists_line(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string fq = clis_text(m, CLI_FQ_COMMAND_FIELD);
  m->set(CLI_COMMAND_EXISTS_FIELD, config_of(data)->exists_line(fq.c_str()) ? 1 : 0);
  return 0;
}

// "_cli_db_exists_command": a command (its first words) in configuration mode, in the mode of an interface
// or in a VRF's mode.
int db_exists_command(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string fq = clis_text(m, CLI_FQ_COMMAND_FIELD), mode = clis_text(m, CLI_MODE_FIELD);
  std::string interface = clis_text(m, CLI_INTERFACE_FIELD), vrf = clis_text(m, CLI_VRF_NAME_FIELD);
  std::string base;
  if (!interface.empty()) {
    base = "interface " + interface;
  } else if (!vrf.empty() && vrf != "default") {
    base = "vrf context " + vrf;
  }
  m->set(CLI_COMMAND_EXISTS_FIELD, config_of(data)->exists_command(fq.c_str(), base, mode) ? 1 : 0);
  return 0;
}

int db_purge_interface(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string interface = clis_text(m, CLI_INTERFACE_FIELD);
  if (interface.empty()) return CLI_ERR_INVALID_ARG;
  std::string fq = clis_full_fq("interface " + interface);
  return traced(config_of(data)->remove(fq.c_str()), CLI_DB_PURGE_INTERFACE_COMMAND, interface);
}

// "_cli_purge_my_cmd" and "_cli_purge_my_named_cmd": only the component itself purges its lines.
int purge_mine(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string request = clis_text(m, CLI_COMMAND_FIELD);
  std::string name = clis_text(m, CLI_COMPONENT_FIELD), tag = clis_text(m, CLI_TAG_FIELD);
  if (!clis_request_is_from(clis_state_of(data), name, tag, clis_uint(m, CLI_EPID_FIELD),
                            clis_int(m, CLI_COMPONENT_SAP_FIELD), request.c_str())) {
    return CLI_ERR_INVALID_ARG;
  }
  std::string command = request == CLI_PURGE_MY_NAMED_CMD ? clis_text(m, CLI_COMMAND_NAME_FIELD) : "";
  if (request == CLI_PURGE_MY_NAMED_CMD && command.empty()) return CLI_ERR_INVALID_ARG;
  return traced(config_of(data)->remove_owned(name, command), request.c_str(), name);
}

// "_cli_add_command_line_ifindex" / "_cli_del_command_line_ifindex": the line under each interface.
int db_lines_of_interfaces(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  bool add = clis_text(m, CLI_COMMAND_FIELD) == CLI_ADD_COMMAND_LINE_IFINDEX;
  std::string line = clis_text(m, CLI_COMMAND_LINE_FIELD);
  const void* value = nullptr;
  int length = 0;
  if (line.empty() || m->get(TLV_TYPE_IFINDEX_ARRAY, CLI_IFINDEX_ARRAY_FIELD, &value, &length) != 1 ||
      length % 4 != 0) {
    return CLI_ERR_INVALID_ARG;
  }
  int result = 0;
  for (int at = 0; at < length; at += 4) {
    uint32_t index;
    memcpy(&index, static_cast<const char*>(value) + at, 4);
    char name[IF_INDEX_NAME_MAX];
    if (!if_index_is_valid(index) || snprintf_if_index(name, sizeof name, index) <= 0) {
      cli_trace("dxc: interface index %#x names no interface: '%s' not changed there", index, line.c_str());
      if (result == 0) result = CLI_ERR_INVALID_INTERFACE;
      continue;
    }
    std::string fq = clis_full_fq(std::string("interface ") + name + FQ_ELEMENT_MARKER + line);
    int rc = add ? config_of(data)->add(fq.c_str(), nullptr, nullptr) : config_of(data)->remove(fq.c_str());
    if (rc != 0 && result == 0) result = rc;
  }
  return result;
}

// "_cli_db_dispatch_negate_commands": the "no" form of the line `fq` (with negate-all, of every line from
// `fq` down, deepest first; with a mode, only of the lines typed in it) is sent to the line's component as a
// command, which removes the line as the component sees fit. Lines whose command has no "no" form are left.
int db_dispatch_negate(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  clis_state_s* state = clis_state_of(data);
  std::string fq = clis_text(m, CLI_FQ_COMMAND_FIELD), mode = clis_text(m, CLI_MODE_FIELD);
  std::string key = mode_key(fq);
  if (key.empty()) return CLI_ERR_INVALID_ARG;
  std::vector<clis_line_view_s> lines = state->config->lines_within(key, clis_int(m, CLI_NEGATE_ALL_FIELD) != 0);
  shell_link_c link;
  if (!lines.empty() && !link.bind(QUIX_SAP_ANY, "clis negations")) return CLI_ERR_QUEUE_OPEN;
  parser_c parser(*state->grammar);
  int sent = 0;
  for (const clis_line_view_s& line : lines) {
    if (line.owner.empty()) continue;
    if (!mode.empty() && line.mode != mode) continue;
    std::vector<std::string> elements = clis_key_elements(line.key);
    elements.back() = "no " + elements.back();
    clis_line_info_s negation;
    {
      std::lock_guard<std::mutex> g(*state->grammar_lock);
      clis_read_line(*state->grammar, parser, clis_line_key(elements), &negation);
    }
    clis_component_s c;
    if (!negation.parsed || !negation.negated || !state->registry->find(negation.owner, &c)) {
      cli_trace("dxc: no negation of '%s' sent: %s", line.key.c_str(),
                negation.parsed ? "its component is not running" : negation.why.c_str());
      continue;
    }
    if (link.send_bytes(c.sap, QUIX_OPC_CLI_COMMAND, negation.args.data(), static_cast<int>(negation.args.size()))) {
      ++sent;
    } else {
      cli_trace("dxc: negation of '%s' not sent to %s: %s", line.key.c_str(), c.name.c_str(), strerror(errno));
    }
  }
  CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_INFO, "nvdb", "%d negations dispatched for '%s'", sent, key.c_str());
  return 0;
}

// An IPv4 prefix as the grammar's ipprefix value holds it: the address word, the length in byte 4.
bool read_prefix(const void* value, int length, uint32_t* address, int* bits) {
  if (length < 5) return false;
  memcpy(address, value, 4);
  *bits = static_cast<const unsigned char*>(value)[4];
  return *bits <= 32;
}

bool overlap(uint32_t a, int abits, uint32_t b, int bbits) {
  int bits = abits < bbits ? abits : bbits;
  if (bits == 0) return true;
  uint32_t mask = bits == 32 ? 0xffffffffu : ~(0xffffffffu >> bits);
  return (a & mask) == (b & mask);
}

// "_cli_check_overlap_cmd": whether the prefix overlaps one that a line of the command holds in its argument
// `key` - among the lines of the process command's mode (when one is named) and of the VRF (the lines outside
// any VRF for none or "default").
int check_overlap(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string command = clis_text(m, CLI_COMMAND_NAME_FIELD), key = clis_text(m, CLI_COMMAND_KEY_FIELD);
  std::string process = clis_text(m, CLI_PROCESS_COMMAND_FIELD), vrf = clis_text(m, CLI_VRF_NAME_FIELD);
  const void* value = nullptr;
  int length = 0;
  uint32_t address;
  int bits;
  if (command.empty() || key.empty() || m->get(TLV_TYPE_IPPREFIX, CLI_OVERLAP_PREFIX_FIELD, &value, &length) != 1 ||
      !read_prefix(value, length, &address, &bits)) {
    return CLI_ERR_INVALID_ARG;
  }
  std::string vrf_mode = vrf.empty() || vrf == "default" ? "" : "vrf context " + vrf;
  unsigned found = 0;
  for (const clis_line_view_s& line : config_of(data)->lines_of_command(command)) {
    std::vector<std::string> elements = clis_key_elements(line.key);
    elements.pop_back();
    bool in_process = process.empty(), in_vrf = vrf_mode.empty();
    for (const std::string& e : elements) {
      if (e == process) in_process = true;
      if (e.compare(0, 12, "vrf context ") == 0) in_vrf = e == vrf_mode;
    }
    if (!in_process || !in_vrf) continue;
    tlv_ptrs_c args;
    const void* v = nullptr;
    int n = 0;
    uint32_t a;
    int b;
    if (args.deserialize(line.args.data(), static_cast<int>(line.args.size())) >= 0 &&
        args.get(TLV_TYPE_IPPREFIX, key.c_str(), &v, &n) == 1 && read_prefix(v, n, &a, &b) &&
        overlap(address, bits, a, b)) {
      found = 1;
      break;
    }
  }
  m->set(CLI_OVERLAP_EXISTS_FIELD, found);
  return 0;
}

const clis_handler_s kHandlers[] = {
    {CLI_DB_ADD_COMMAND, db_add},
    {CLI_DB_DEL_COMMAND_LINE, db_del_line},
    {CLI_DB_SET_COMMAND_LINE, db_set_line},
    {CLI_DB_HANDLE_COMMAND, db_handle},
    {CLI_DB_DEL_COMMAND_NAME, db_del_name},
    {CLI_DB_DEL_MODE_NAME, db_del_mode},
    {CLI_DB_EXISTS_COMMAND_LINE, db_exists_line},
    {CLI_DB_EXISTS_COMMAND, db_exists_command},
    {CLI_DB_PURGE_INTERFACE_COMMAND, db_purge_interface},
    {CLI_PURGE_MY_CMD, purge_mine},
    {CLI_PURGE_MY_NAMED_CMD, purge_mine},
    {CLI_ADD_COMMAND_LINE_IFINDEX, db_lines_of_interfaces},
    {CLI_DEL_COMMAND_LINE_IFINDEX, db_lines_of_interfaces},
    {CLI_DB_DISPATCH_NEGATE_COMMANDS, db_dispatch_negate},
    {CLI_CHECK_OVERLAP_CMD, check_overlap},
};

}  // namespace

int clis_register_db_requests(clis_state_s* state) {
  return clis_register_handlers(kHandlers, sizeof kHandlers / sizeof kHandlers[0], state);
}
