// The requests of components to the CLI server. Handlers run on the server's CLI thread (or its serial thread)
// and share the registry and the grammar with the shell thread through their locks.
#include "tools/clis/clis_requests.h"

#include <string.h>

#include <string>

#include "cli_common/cli_args.h"
#include "cli_common/cli_init.h"
#include "cli_common/cli_msg.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_trace.h"
#include "platform/sdb/sdb.h"
#include "platform/sysmgr/sysmgr.h"
#include "platform/threads/welo.h"

namespace {

const int kNotFound = -7;      // "Command name not found"
const int kInvalidArg = -6;    // "Invalid arg"

std::string text(msg_c* m, const char* label) {
  const char* s = nullptr;
  return m->get(label, &s) == 1 && s ? std::string(s) : std::string();
}

int integer(msg_c* m, const char* label, int otherwise = 0) {
  int v;
  return m->get(label, &v) == 1 ? v : otherwise;
}

unsigned uinteger(msg_c* m, const char* label, unsigned otherwise = 0) {
  unsigned v;
  return m->get(label, &v) == 1 ? v : otherwise;
}

clis_state_s* state_of(void* data) { return static_cast<clis_state_s*>(data); }

// Marks the shared database of the component `name` populated: its first record (the empty key) holds
// "_CLI_SDB_READY_FIELD" = 0. A component's replay waits for that record before it reads its lines. This
// server stores no lines in the components' databases, so a component's database is complete as soon as the
// component registers; a record already there is left as it is.
void mark_sdb_populated(const std::string& name) {
  std::string uri = sysmgr_uri_complete(sysmgr_running_cfg_uri_get(welo_get_uuid_from_name(name.c_str())), 0,
                                        "clis-nvdb");
  int rc = sdb_open(uri.c_str(), SDB_OPEN_WRITE, 261, 0, 0);
  char key = 0;
  ruv_datum_ k = {&key, 0};
  if (rc == 0) {
    char have[64];
    uint32_t length = 0;
    rc = sdb_read(uri.c_str(), &k, have, sizeof have, &length);
    if (rc == SDB_ERR_TOO_SMALL) rc = 0;  // there, and longer than a readiness record
  }
  if (rc == SDB_ERR_NOT_FOUND) {
    tlv_ptrs_c record;
    int ready = 0;
    char buf[64];
    int n = record.add(TLV_TYPE_INTEGER, CLI_SDB_READY_FIELD, &ready, sizeof ready) ? record.serialize(buf, sizeof buf)
                                                                                     : -1;
    ruv_datum_ d = {buf, n};
    rc = n < 0 ? SDB_ERR_NO_MEMORY : sdb_write(uri.c_str(), &k, &d);
  }
  if (rc != 0) cli_trace("dxc: the shared database of %s cannot be marked populated: %s", name.c_str(), sdb_strerror(rc));
}

int add_tag_data(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  clis_component_s c;
  c.name = text(m, CLI_COMPONENT_FIELD);
  c.tag = text(m, CLI_TAG_FIELD);
  c.tag_data = integer(m, CLI_TAG_DATA_FIELD);
  c.pid = uinteger(m, CLI_EPID_FIELD);
  c.sap = integer(m, CLI_COMPONENT_SAP_FIELD);
  c.options = uinteger(m, CLI_CTAGS_OPTIONS_FIELD);
  if (c.name.empty() || c.sap <= 0) {
    cli_trace("dxc: tag data without a component name or SAP %s", c.name.c_str());
    return kInvalidArg;
  }
  mark_sdb_populated(c.name);
  state_of(data)->registry->add(c);
  CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_INFO, "clis", "component %s%s%s on SAP %d, pid %u", c.name.c_str(),
                 c.tag.empty() ? "" : "-", c.tag.c_str(), c.sap, c.pid);
  return 0;
}

int del_tag_data(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string name = text(m, CLI_COMPONENT_FIELD), tag = text(m, CLI_TAG_FIELD);
  if (!state_of(data)->registry->remove(name, tag, uinteger(m, CLI_EPID_FIELD))) {
    cli_trace("dxc: tag data of %s removed, but it was not registered by that process", name.c_str());
  }
  return 0;
}

int get_comp_sap(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string name = text(m, CLI_COMPONENT_FIELD), tag = text(m, CLI_TAG_FIELD);
  clis_component_s c;
  // The answer without a SAP field tells the asker that nobody of that name is registered.
  if (!state_of(data)->registry->find(tag.empty() ? name : name + "-" + tag, &c)) return 0;
  m->set(CLI_COMPONENT_SAP_FIELD, static_cast<int>(c.sap));
  return 0;
}

int component_ready(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string name = text(m, CLI_COMPONENT_FIELD), tag = text(m, CLI_TAG_FIELD);
  if (!state_of(data)->registry->set_ready(name, tag)) {
    cli_trace("dxc: ready notice of %s, which is not registered", name.c_str());
    return kInvalidArg;
  }
  return 0;
}

int add_dynamic_item(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string token = text(m, CLI_TOKEN_NAME_FIELD), item = text(m, CLI_TOKEN_ITEM_FIELD);
  if (token.empty() || item.empty()) return kInvalidArg;
  std::lock_guard<std::mutex> g(*state_of(data)->grammar_lock);
  state_of(data)->grammar->add_token_item(token, item, text(m, CLI_TOKEN_HELP_FIELD));
  return 0;
}

int del_dynamic_item(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::lock_guard<std::mutex> g(*state_of(data)->grammar_lock);
  state_of(data)->grammar->del_token_item(text(m, CLI_TOKEN_NAME_FIELD), text(m, CLI_TOKEN_ITEM_FIELD));
  return 0;
}

int del_dynamic_token(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::lock_guard<std::mutex> g(*state_of(data)->grammar_lock);
  state_of(data)->grammar->del_token(text(m, CLI_TOKEN_NAME_FIELD));
  return 0;
}

// A bound of a dynamic range, read as its type says.
bool range_bound(msg_c* m, int type, const char* label, int64_t* out) {
  const void* v = nullptr;
  int length = 0;
  if (m->get(type, label, &v, &length) != 1) return false;
  if (type == 15) {
    if (length < 8) return false;
    int64_t x;
    memcpy(&x, v, 8);
    *out = x;
  } else {
    if (length < 4) return false;
    if (type == 2) {
      int32_t x;
      memcpy(&x, v, 4);
      *out = x;
    } else {
      uint32_t x;
      memcpy(&x, v, 4);
      *out = x;
    }
  }
  return true;
}

int set_dynamic_range(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string name = text(m, CLI_RANGE_NAME_FIELD);
  int type = integer(m, CLI_RANGE_TYPE_FIELD);
  int64_t lo, hi;
  if (name.empty() || !range_bound(m, type, CLI_RANGE_LOWER_FIELD, &lo) ||
      !range_bound(m, type, CLI_RANGE_UPPER_FIELD, &hi)) {
    cli_trace("dxc: dynamic range %s without its type or bounds", name.c_str());
    return kInvalidArg;
  }
  std::lock_guard<std::mutex> g(*state_of(data)->grammar_lock);
  return state_of(data)->grammar->set_range(name, type, lo, hi) ? 0 : kInvalidArg;
}

int not_supported(_cli_data_t* cdata, void*) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string name = text(m, CLI_COMMAND_FIELD);
  cli_trace("dxc: request %s is not carried out by this server", name.c_str());
  CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "clis", "request %s is not carried out by this server",
                 name.c_str());
  return kNotFound;
}

struct handler_s {
  const char* name;
  cli_callback_t callback;
};

const handler_s kHandlers[] = {
    {CLI_ADD_COMP_TAG_DATA_COMMAND, add_tag_data},   {CLI_DEL_COMP_TAG_DATA_COMMAND, del_tag_data},
    {CLI_GET_COMP_SAP_COMMAND, get_comp_sap},         {CLI_COMPONENT_READY_CMD, component_ready},
    {CLI_ADD_DYNAMIC_ITEM_API, add_dynamic_item},     {CLI_DEL_DYNAMIC_ITEM_API, del_dynamic_item},
    {CLI_DEL_DYNAMIC_TOKEN_API, del_dynamic_token},   {CLI_SET_DYNAMIC_RANGE_API, set_dynamic_range},
};

}  // namespace

const char* const clis_unsupported_requests[] = {
    CLI_ADD_CHANGE_MODE_NOTIFIEE_CMD, CLI_ADD_COMMAND_LINE_IFINDEX, CLI_BATCHED_MESSAGE_CMD,
    CLI_CHECK_OVERLAP_CMD,            CLI_COMPONENT_PROCESSED_CMD,  CLI_DB_ADD_COMMAND,
    CLI_DB_DEL_COMMAND_LINE,          CLI_DB_DEL_COMMAND_NAME,      CLI_DB_DEL_MODE_NAME,
    CLI_DB_DISPATCH_NEGATE_COMMANDS,  CLI_DB_EXISTS_COMMAND,        CLI_DB_EXISTS_COMMAND_LINE,
    CLI_DB_HANDLE_COMMAND,            CLI_DB_PURGE_INTERFACE_COMMAND, CLI_DB_SET_COMMAND_LINE,
    CLI_DEL_CHANGE_MODE_NOTIFIEE_CMD, CLI_DEL_COMMAND_LINE_IFINDEX, CLI_IF_DONE_COMMAND,
    CLI_LOCK_CONFIG_FILE_CMD,         CLI_NON_IF_DONE_COMMAND,      CLI_PURGE_MY_CMD,
    CLI_PURGE_MY_NAMED_CMD,           CLI_RESTART_ME_CMD,           CLI_SAVE_DEBUG_COMMAND,
    CLI_SEND_MY_DEBUG_COMMAND,        CLI_SEND_MY_DEBUG_FILTER_COMMAND, CLI_SET_INHERIT_ATTRIBUTE_CMD,
    CLI_SET_PARSE_CONDITION,          CLI_TERMINATE_SESSION_CMD,    CLI_UNLOCK_CONFIG_FILE_CMD,
    CLI_UNSET_PARSE_CONDITION,        CLI_UPDATE_INTERFACE_COMMAND, CLI_WRITE_RUNNING_COMMAND,
    nullptr,
};

int clis_register_requests(clis_state_s* state) {
  for (const handler_s& h : kHandlers) {
    int rc = cli_register_cmd(h.name, h.callback, state);
    if (rc != 0) return rc;
  }
  for (const char* const* n = clis_unsupported_requests; *n; ++n) {
    int rc = cli_register_cmd(*n, not_supported, state);
    if (rc != 0) return rc;
  }
  return 0;
}
