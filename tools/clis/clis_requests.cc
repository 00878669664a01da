// The requests of components to the CLI server: what the families share, and the registry family (tag data,
// SAP lookup, ready and processed notices, dynamic items, ranges and parse conditions, mode notifiees,
// interface states). Handlers run on the server's CLI thread (or its serial thread) and share the registry and
// the grammar with the shell thread through their locks.
#include "tools/clis/clis_requests.h"

#include <string.h>

#include <string>

#include "cli_common/cli_args.h"
#include "cli_common/cli_init.h"
#include "cli_common/cli_msg.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_trace.h"
#include "tools/clis/clis_transport.h"

// ---- shared ----

std::string clis_text(msg_c* m, const char* label, const char* otherwise) {
  // The answer is a copy, so it outlives the message. A field that cannot be read gives
  // `otherwise`, which must not be null, because a std::string is built from it.
  const char* s = nullptr;
  return m->get(label, &s) == 1 && s ? std::string(s) : std::string(otherwise);
}

// Tells an absent field from one that is present but empty. clis_text cannot do this when its
// `otherwise` is the empty string.
bool clis_has_text(msg_c* m, const char* label) {
  const char* s = nullptr;
  return m->get(label, &s) == 1 && s;
}

// `v` stays uninitialised unless get returns 1, so the result decides before `v` is read.
// clis_uint keeps the same rule.
int clis_int(msg_c* m, const char* label, int otherwise) {
  int v;
  return m->get(label, &v) == 1 ? v : otherwise;
}

unsigned clis_uint(msg_c* m, const char* label, unsigned otherwise) {
  unsigned v;
  return m->get(label, &v) == 1 ? v : otherwise;
}

// `data` is the pointer that clis_register_handlers gave to cli_register_cmd. The cast holds only
// for callbacks registered with a clis_state_s.
clis_state_s* clis_state_of(void* data) { return static_cast<clis_state_s*>(data); }

uint32_t clis_sap_owner(quix_sap_t sap) {
  return static_cast<uint32_t>(clis_sap_holder(cli_component_g.command_queue().handle(), sap));
}

// Checks a sender against its registration. The pid must be the registered one, and a `sap` other
// than 0 must be the registered SAP and be held by that pid right now. For a component registered
// with pid 40 and SAP 300, pid 40 with SAP 0 passes and pid 40 with SAP 301 is refused. SAP 300 is
// refused as well once another process holds it. The holder is looked up last, only when the
// cheaper comparisons have passed.
bool clis_request_is_from(clis_state_s* state, const std::string& name, const std::string& tag, uint32_t pid,
                          quix_sap_t sap, const char* request) {
  clis_component_s c;
  std::string full = tag.empty() ? name : name + "-" + tag;
  if (!state->registry->find(full, &c)) {
    cli_trace("dxc: %s for %s refused: no such component is registered", request, full.c_str());
    return false;
  }
  if (c.pid != pid || (sap != 0 && (sap != c.sap || clis_sap_owner(sap) != pid))) {
    cli_trace("dxc: %s for %s refused: it does not come from the registered process %u", request, full.c_str(),
              c.pid);
    return false;
  }
  return true;
}

// Stops at the first failure and returns its code; handlers registered before it stay registered.
// `state` comes back to each callback as its `data`, so it must live as long as requests can
// arrive.
int clis_register_handlers(const clis_handler_s* handlers, size_t count, clis_state_s* state) {
  for (size_t i = 0; i < count; ++i) {
    int rc = cli_register_cmd(handlers[i].name, handlers[i].callback, state);
    if (rc != 0) return rc;
  }
  return 0;
}

namespace {

// The registration kept in the store, for a server that starts again while the component runs.
void keep(clis_state_s* state, const clis_component_s& c) {
  // The server's own entry is not stored, since it describes this process and not a component that
  // outlives it.
  if (c.name != "clis") state->config->remember(clis_stored(c));
}

// Registers a component in three steps: its shared database, the registry entry, then the stored
// copy. A refused request returns before the first step and so leaves nothing behind.
int add_tag_data(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  clis_component_s c;
  c.name = clis_text(m, CLI_COMPONENT_FIELD);
  c.tag = clis_text(m, CLI_TAG_FIELD);
  c.tag_data = clis_int(m, CLI_TAG_DATA_FIELD);
  c.pid = clis_uint(m, CLI_EPID_FIELD);
  c.sap = clis_int(m, CLI_COMPONENT_SAP_FIELD);
  c.options = clis_uint(m, CLI_CTAGS_OPTIONS_FIELD);
  // Other parts of the server send to the SAP found in the registry, so an entry without a usable
  // one is refused.
  if (c.name.empty() || c.sap <= 0) {
    cli_trace("dxc: tag data without a component name or SAP %s", c.name.c_str());
    return CLI_ERR_INVALID_ARG;
  }
  // Its shared database first: the component's replay may already wait for it.
  if (c.name != "clis") clis_state_of(data)->config->component_registered(c.name);
  clis_state_of(data)->registry->add(c);
  keep(clis_state_of(data), c);
  CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_INFO, "clis", "component %s%s%s on SAP %d, pid %u", c.name.c_str(),
                 c.tag.empty() ? "" : "-", c.tag.c_str(), c.sap, c.pid);
  return 0;
}

int del_tag_data(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string name = clis_text(m, CLI_COMPONENT_FIELD), tag = clis_text(m, CLI_TAG_FIELD);
  // The pid must match the registration. If a component restarts as pid 52 and a late removal from
  // pid 40 arrives, the new entry stays, and so does its stored copy, because forget runs only
  // after a successful remove. The sender gets 0 in both cases.
  if (!clis_state_of(data)->registry->remove(name, tag, clis_uint(m, CLI_EPID_FIELD))) {
    cli_trace("dxc: tag data of %s removed, but it was not registered by that process", name.c_str());
  } else {
    clis_state_of(data)->config->forget(name, tag);
  }
  return 0;
}

// Looks the component up by its full name, which is "name-tag" when a tag is given and the bare
// name otherwise.
int get_comp_sap(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string name = clis_text(m, CLI_COMPONENT_FIELD), tag = clis_text(m, CLI_TAG_FIELD);
  clis_component_s c;
  // The answer without a SAP field tells the asker that nobody of that name is registered.
  if (!clis_state_of(data)->registry->find(tag.empty() ? name : name + "-" + tag, &c)) return 0;
  m->set(CLI_COMPONENT_SAP_FIELD, static_cast<int>(c.sap));
  return 0;
}

int component_ready(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string name = clis_text(m, CLI_COMPONENT_FIELD), tag = clis_text(m, CLI_TAG_FIELD);
  clis_component_s c;
  // The entry is read back after set_ready, so the copy stored below is the record as it stands
  // after the notice. The component may also go between the two calls, and then the notice is
  // refused like one from an unknown component.
  if (!clis_state_of(data)->registry->set_ready(name, tag) ||
      !clis_state_of(data)->registry->find(tag.empty() ? name : name + "-" + tag, &c)) {
    cli_trace("dxc: ready notice of %s, which is not registered", name.c_str());
    return CLI_ERR_INVALID_ARG;
  }
  keep(clis_state_of(data), c);
  return 0;
}

// "_cli_component_processed_cmd", and the completion notices a component may send the server: its
// configuration has been processed.
int component_processed(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string name = clis_text(m, CLI_COMPONENT_FIELD), tag = clis_text(m, CLI_TAG_FIELD);
  // Three request names lead to this handler. The name received is used for the traces only and
  // does not change what is done.
  std::string request = clis_text(m, CLI_COMMAND_FIELD);
  if (!clis_state_of(data)->registry->set_processed(name, tag)) {
    cli_trace("dxc: %s of %s, which is not registered", request.c_str(), name.c_str());
    return CLI_ERR_INVALID_ARG;
  }
  CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_INFO, "clis", "%s: %s processed its configuration", request.c_str(),
                 name.c_str());
  return 0;
}

int add_dynamic_item(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string token = clis_text(m, CLI_TOKEN_NAME_FIELD), item = clis_text(m, CLI_TOKEN_ITEM_FIELD);
  // Both names are checked before the lock is taken, so a malformed request never holds up the
  // shell's parser. The help text may be absent.
  if (token.empty() || item.empty()) return CLI_ERR_INVALID_ARG;
  std::lock_guard<std::mutex> g(*clis_state_of(data)->grammar_lock);
  clis_state_of(data)->grammar->add_token_item(token, item, clis_text(m, CLI_TOKEN_HELP_FIELD));
  return 0;
}

int del_dynamic_item(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::lock_guard<std::mutex> g(*clis_state_of(data)->grammar_lock);
  // The result is 0 whether or not the item was there, so a component may repeat a removal.
  clis_state_of(data)->grammar->del_token_item(clis_text(m, CLI_TOKEN_NAME_FIELD), clis_text(m, CLI_TOKEN_ITEM_FIELD));
  return 0;
}

int del_dynamic_token(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::lock_guard<std::mutex> g(*clis_state_of(data)->grammar_lock);
  clis_state_of(data)->grammar->del_token(clis_text(m, CLI_TOKEN_NAME_FIELD));
  return 0;
}

// A bound of a dynamic range, read as its type says.
bool range_bound(msg_c* m, int type, const char* label, int64_t* out) {
  const void* v = nullptr;
  int length = 0;
  // The lookup asks for the label with this type, so a bound sent with a type other than the one
  // the request names counts as absent.
  if (m->get(type, label, &v, &length) != 1) return false;
  // Type 15 needs at least 8 bytes, the other types 4. A shorter value is refused before the copy,
  // which would otherwise read past its end. memcpy is used because the value may not be aligned
  // in the message.
  if (type == 15) {
    if (length < 8) return false;
    int64_t x;
    memcpy(&x, v, 8);
    *out = x;
  } else {
    if (length < 4) return false;
    // The sign matters when the value is widened to 64 bits: four bytes of 0xFF become -1 for type
    // 2 and 4294967295 for the other 4-byte types.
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
  std::string name = clis_text(m, CLI_RANGE_NAME_FIELD);
  int type = clis_int(m, CLI_RANGE_TYPE_FIELD);
  int64_t lo, hi;
  // `lo` and `hi` have values only when both calls succeed; any failure leaves the function before
  // they are read.
  if (name.empty() || !range_bound(m, type, CLI_RANGE_LOWER_FIELD, &lo) ||
      !range_bound(m, type, CLI_RANGE_UPPER_FIELD, &hi)) {
    cli_trace("dxc: dynamic range %s without its type or bounds", name.c_str());
    return CLI_ERR_INVALID_ARG;
  }
  std::lock_guard<std::mutex> g(*clis_state_of(data)->grammar_lock);
  // set_range has the last word on the type and the bounds, and its refusal reaches the component
  // as an invalid argument.
  return clis_state_of(data)->grammar->set_range(name, type, lo, hi) ? 0 : CLI_ERR_INVALID_ARG;
}

// "_cli_set_parse_condition" / "_cli_unset_parse_condition": the component's conditional commands are parsed
// (and offered by help and completion) while its condition is set.
int parse_condition(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string component = clis_text(m, CLI_COMPONENT_FIELD);
  if (component.empty()) return CLI_ERR_INVALID_ARG;
  // One handler serves both names: the set request turns the condition on, and the other name
  // registered for it turns it off.
  bool on = clis_text(m, CLI_COMMAND_FIELD) == CLI_SET_PARSE_CONDITION;
  std::lock_guard<std::mutex> g(*clis_state_of(data)->grammar_lock);
  clis_state_of(data)->grammar->set_condition(component, on);
  return 0;
}

// "_cli_add_change_mode_notifiee_cmd" / "_cli_del_change_mode_notifiee_cmd".
int mode_notifiee(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  clis_notifiee_s n;
  n.mode = clis_text(m, CLI_MODE_FIELD);
  n.component = clis_text(m, CLI_COMPONENT_FIELD);
  n.pid = clis_uint(m, CLI_EPID_FIELD);
  if (n.mode.empty() || n.component.empty()) return CLI_ERR_INVALID_ARG;
  // The same notifiee in the form the store takes. Registry and store must change together, or a
  // restarted server would bring back a different set of notifiees.
  clis_nvdb_notifiee_s k;
  k.mode = n.mode;
  k.component = n.component;
  k.pid = n.pid;
  if (clis_text(m, CLI_COMMAND_FIELD) == CLI_ADD_CHANGE_MODE_NOTIFIEE_CMD) {
    clis_state_of(data)->registry->add_notifiee(n);
    clis_state_of(data)->config->remember(k);
    return 0;
  }
  // An unknown notifiee is refused before the store is touched, so a failed removal changes
  // neither side.
  if (!clis_state_of(data)->registry->del_notifiee(n)) return CLI_ERR_INVALID_ARG;
  clis_state_of(data)->config->forget(k);
  return 0;
}

// "_cli_update_interface_command": kept for "show cli interfaces".
int update_interface(_cli_data_t* cdata, void* data) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string name = clis_text(m, CLI_INTERFACE_FIELD);
  if (name.empty()) return CLI_ERR_INVALID_ARG;
  clis_state_of(data)->registry->set_interface_state(name, clis_int(m, CLI_INTERFACE_STATE_FIELD));
  return 0;
}

// Answers the names in clis_unsupported_requests with an error, so the sender does not wait for
// work that will not happen.
int not_supported(_cli_data_t* cdata, void*) {
  msg_c* m = cli_cdata_to_msg(cdata);
  std::string name = clis_text(m, CLI_COMMAND_FIELD);
  cli_trace("dxc: request %s is not carried out by this server", name.c_str());
  CLI_FLOW_TRACE(CLI_FLOW_ALWAYS, CLI_FLOW_LEVEL_FAIL, "clis", "request %s is not carried out by this server",
                 name.c_str());
  return CLI_ERR_COMMAND_NOT_FOUND;
}

// Where several names share a callback, it either treats them alike or tells them apart by the
// command field. A new name on parse_condition or mode_notifiee would therefore fall into the
// branch that unsets or deletes.
const clis_handler_s kHandlers[] = {
    {CLI_ADD_COMP_TAG_DATA_COMMAND, add_tag_data},
    {CLI_DEL_COMP_TAG_DATA_COMMAND, del_tag_data},
    {CLI_GET_COMP_SAP_COMMAND, get_comp_sap},
    {CLI_COMPONENT_READY_CMD, component_ready},
    {CLI_COMPONENT_PROCESSED_CMD, component_processed},
    {CLI_IF_DONE_COMMAND, component_processed},
    {CLI_NON_IF_DONE_COMMAND, component_processed},
    {CLI_ADD_DYNAMIC_ITEM_API, add_dynamic_item},
    {CLI_DEL_DYNAMIC_ITEM_API, del_dynamic_item},
    {CLI_DEL_DYNAMIC_TOKEN_API, del_dynamic_token},
    {CLI_SET_DYNAMIC_RANGE_API, set_dynamic_range},
    {CLI_SET_PARSE_CONDITION, parse_condition},
    {CLI_UNSET_PARSE_CONDITION, parse_condition},
    {CLI_ADD_CHANGE_MODE_NOTIFIEE_CMD, mode_notifiee},
    {CLI_DEL_CHANGE_MODE_NOTIFIEE_CMD, mode_notifiee},
    {CLI_UPDATE_INTERFACE_COMMAND, update_interface},
};

}  // namespace

// The null ends the loop in clis_register_requests, so it must stay last.
const char* const clis_unsupported_requests[] = {
    CLI_PROXY_COMMAND_CMD,
    nullptr,
};

// Registers the families one after another and stops at the first failure. `rc` is tested in the
// loop's condition too, so the unsupported names are not registered after an earlier error and
// cannot hide its code.
int clis_register_requests(clis_state_s* state) {
  int rc = clis_register_handlers(kHandlers, sizeof kHandlers / sizeof kHandlers[0], state);
  if (rc == 0) rc = clis_register_db_requests(state);
  if (rc == 0) rc = clis_register_session_requests(state);
  if (rc == 0) rc = clis_register_replay_requests(state);
  for (const char* const* n = clis_unsupported_requests; rc == 0 && *n; ++n) {
    rc = cli_register_cmd(*n, not_supported, state);
  }
  return rc;
}
