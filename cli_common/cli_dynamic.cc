// Dynamic items, ranges, parse conditions, component tags, purge, mode deletion and exit commands: each call
// one request to the CLI server, its fields in the order of its table in cli_dynamic.h.
#include "cli_common/cli_dynamic.h"

#include <unistd.h>

#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_tlv.h"
#include "cli_common/cli_trace.h"
#include "cli_common/internal/cli_request.h"

namespace {

// Asked for at each request instead of being kept, so a request built in a forked child carries
// the child's own id.
unsigned process_id() { return (unsigned)getpid(); }

// Sends a request that no answer is awaited for and whose failure is not reported.
void post(cli_request_c& req) { req.send_clis(cli_request_c::kNoWait); }

// A dynamic range of bounds of type T, sent under the TLV type `type` when lower <= upper.
template <typename T>
void set_range(const char* name, int type, const T* lower, const T* upper) {
  // The null tests stand first because the last test reads through both bounds. Equal bounds pass,
  // so 5 to 5 goes out as a range of one value, while 6 to 5 sends nothing.
  if (name == nullptr || lower == nullptr || upper == nullptr || *lower > *upper) return;
  cli_request_c req(CLI_SET_DYNAMIC_RANGE_API);
  // `type` serves twice: as the value of the type field and as the TLV type under which both
  // bounds are stored. The bound size follows T (4 bytes for int, 8 for long long), so a caller
  // must pair T with the type that stands for that width.
  req.set(CLI_RANGE_NAME_FIELD, name)
      .set(CLI_RANGE_TYPE_FIELD, type)
      .set(type, CLI_RANGE_LOWER_FIELD, lower, sizeof *lower)
      .set(type, CLI_RANGE_UPPER_FIELD, upper, sizeof *upper);
  post(req);
}

// The request that adds or withdraws the component as one to be told when `mode` is left.
int send_mode_notifiee(const char* request, const char* mode) {
  // Registration and withdrawal differ only in the command name. Both build the same three fields
  // here, so a withdrawal names what the registration named as long as the process and the
  // component's full name are unchanged. Unlike post, the send result goes back to the caller.
  fixed_string_c fullname;
  cli_component_g.get_fullname(fullname);
  cli_request_c req(request);
  req.add(CLI_MODE_FIELD, mode).add(CLI_COMPONENT_FIELD, fullname.c_str()).set(CLI_EPID_FIELD, process_id());
  return req.send_clis(cli_request_c::kNoWait);
}

}  // namespace

// ---- dynamic items ----

extern "C" void cli_add_dynamic_item_with_pid(const char* token, const char* item, unsigned int pid,
                                              const char* help) {
  // The other functions that add an item end here. With pid 0 and no help only the token and item
  // fields travel; with pid 7 and a help text all four do.
  if (token == nullptr || item == nullptr) return;
  cli_request_c req(CLI_ADD_DYNAMIC_ITEM_API);
  req.set(CLI_TOKEN_NAME_FIELD, token)
      .set(CLI_TOKEN_ITEM_FIELD, item)
      .set_if(pid != 0, CLI_PID_FIELD, pid)
      .set_if(help != nullptr, CLI_TOKEN_HELP_FIELD, help);
  post(req);
}

// Zero and null are the values that the shared function takes as "not given", so neither optional
// field is sent.
extern "C" void cli_add_dynamic_item(const char* token, const char* item) {
  cli_add_dynamic_item_with_pid(token, item, 0, nullptr);
}

extern "C" void cli_add_dynamic_item_with_help(const char* token, const char* item, const char* help) {
  cli_add_dynamic_item_with_pid(token, item, 0, help);
}

// The VRF number takes the place of the process id, and the request does not say which of the two
// it holds. VRF 0 is left out like pid 0, which makes the request the same as that of
// cli_add_dynamic_item_with_help.
extern "C" void cli_add_dynamic_item_for_vrf(const char* token, unsigned int vrf, const char* item,
                                             const char* help) {
  cli_add_dynamic_item_with_pid(token, item, vrf, help);
}

// The number is left out under the same test as when adding, so a deletion with the arguments of
// the addition carries the same token, item and number fields.
extern "C" void cli_del_dynamic_item_with_pid(const char* token, const char* item, unsigned int pid) {
  if (token == nullptr || item == nullptr) return;
  cli_request_c req(CLI_DEL_DYNAMIC_ITEM_API);
  req.set(CLI_TOKEN_NAME_FIELD, token).set(CLI_TOKEN_ITEM_FIELD, item).set_if(pid != 0, CLI_PID_FIELD, pid);
  post(req);
}

extern "C" void cli_del_dynamic_item(const char* token, const char* item) {
  cli_del_dynamic_item_with_pid(token, item, 0);
}

// Must be given the VRF number used in cli_add_dynamic_item_for_vrf for the request to carry the
// same number; for VRF 0 it equals cli_del_dynamic_item.
extern "C" void cli_del_dynamic_item_for_vrf(const char* token, unsigned int vrf, const char* item) {
  cli_del_dynamic_item_with_pid(token, item, vrf);
}

// No item travels, so one request is sent however many items the token holds.
extern "C" void cli_del_dynamic_token(const char* token) {
  if (token == nullptr) return;
  cli_request_c req(CLI_DEL_DYNAMIC_TOKEN_API);
  req.set(CLI_TOKEN_NAME_FIELD, token);
  post(req);
}

// ---- dynamic ranges ----

extern "C" void cli_set_dynamic_integer_range(const char* name, const int* lower, const int* upper) {
  // T is deduced as int, so the bounds are compared as signed numbers: -5 to 3 is in order and is
  // sent.
  set_range(name, TLV_TYPE_INTEGER, lower, upper);
}

extern "C" void cli_set_dynamic_uinteger_range(const char* name, const unsigned int* lower,
                                               const unsigned int* upper) {
  // Compared as unsigned numbers: a bound stored from -1 reads as 4294967295 and is in order only
  // as the upper one, or against itself.
  set_range(name, TLV_TYPE_UINTEGER, lower, upper);
}

extern "C" void cli_set_dynamic_hex_range(const char* name, const unsigned int* lower, const unsigned int* upper) {
  // Same width and comparison as the unsigned range; only the TLV type tells the two apart.
  set_range(name, TLV_TYPE_HEX, lower, upper);
}

extern "C" void cli_set_dynamic_longlong_range(const char* name, const long long* lower, const long long* upper) {
  // The one range with 8-byte bounds, so values beyond 32 bits are compared and sent whole.
  set_range(name, TLV_TYPE_LONGLONG, lower, upper);
}

// ---- parse conditions, tags, purge ----

extern "C" void cli_set_parse_condition(const char* component) {
  // There is no null test as in the item calls: a request goes out for whatever `component` is.
  cli_request_c req(CLI_SET_PARSE_CONDITION);
  req.set(CLI_COMPONENT_FIELD, component);
  post(req);
}

extern "C" void cli_unset_parse_condition(const char* component) {
  cli_request_c req(CLI_UNSET_PARSE_CONDITION);
  req.set(CLI_COMPONENT_FIELD, component);
  post(req);
}

extern "C" void cli_add_comp_tag_data(const char* component, const char* tag, int tag_data, unsigned int options) {
  // Process id and command SAP are those of the calling process, whatever name is passed in
  // `component`, so this has to run in the process that the tag data belongs to.
  cli_request_c req(CLI_ADD_COMP_TAG_DATA_COMMAND);
  req.set(CLI_COMPONENT_FIELD, component)
      .set(CLI_TAG_FIELD, tag)
      .set(CLI_TAG_DATA_FIELD, tag_data)
      .set(CLI_EPID_FIELD, process_id())
      .set(CLI_COMPONENT_SAP_FIELD, cli_component_g.command_sap())
      .set(CLI_CTAGS_OPTIONS_FIELD, options);
  post(req);
}

extern "C" void cli_del_comp_tag_data(const char* component, const char* tag, int tag_data) {
  // Neither SAP nor options are needed to withdraw: the component, tag, tag data and process id
  // are sent again as they were announced.
  cli_request_c req(CLI_DEL_COMP_TAG_DATA_COMMAND);
  req.set(CLI_COMPONENT_FIELD, component)
      .set(CLI_TAG_FIELD, tag)
      .set(CLI_TAG_DATA_FIELD, tag_data)
      .set(CLI_EPID_FIELD, process_id());
  post(req);
}

extern "C" void cli_purge_my_cmd(const char* component, const char* tag) {
  // Carries no tag data; the process id and SAP are again the caller's own.
  cli_request_c req(CLI_PURGE_MY_CMD);
  req.set(CLI_COMPONENT_FIELD, component)
      .set(CLI_TAG_FIELD, tag)
      .set(CLI_EPID_FIELD, process_id())
      .set(CLI_COMPONENT_SAP_FIELD, cli_component_g.command_sap());
  post(req);
}

// ---- modes ----

extern "C" int cli_db_del_mode(const char* mode, const char* key, const char* key_value) {
  // Key and value travel as a pair or not at all. A key "k" with a null value therefore sends the
  // mode alone, the same request as one made without any key.
  const bool keyed = key != nullptr && key_value != nullptr;
  cli_request_c req(CLI_DB_DEL_MODE_NAME);
  req.add(CLI_MODE_FIELD, mode).add_if(keyed, CLI_KEY_FIELD, key).add_if(keyed, CLI_KEY_VALUE_FIELD, key_value);
  // The result is turned round here: send_clis gives CLI_OK, which is 0, on success, but this
  // function returns 1 for sent and 0 for failed. The result covers only the sending, as no answer
  // is awaited.
  if (req.send_clis(cli_request_c::kNoWait) != CLI_OK) {
    cli_trace("ser: Failed to delete mode by name: %s", mode != nullptr ? mode : "");
    return 0;
  }
  return 1;
}

extern "C" int cli_register_exit_cmd(const char* mode, cli_callback_t callback, void* ctx) {
  if (mode == nullptr) return CLI_ERR_GENERAL;
  // The server is asked before the callback is recorded, so a failed send leaves no exit command
  // behind for a mode whose exit would not be announced. Every send failure comes back as
  // CLI_ERR_GENERAL, whatever code send_clis gave.
  if (send_mode_notifiee(CLI_ADD_CHANGE_MODE_NOTIFIEE_CMD, mode) != CLI_OK) return CLI_ERR_GENERAL;
  return cli_component_g.add_exit_command(mode, callback, ctx);
}

extern "C" int cli_deregister_exit_cmd(const char* mode) {
  // As in registration, the code of send_clis is folded into CLI_ERR_GENERAL.
  if (send_mode_notifiee(CLI_DEL_CHANGE_MODE_NOTIFIEE_CMD, mode) != CLI_OK) {
    cli_trace("ser: Failed to send del_change_mode_notifiee %s", mode != nullptr ? mode : "");
    return CLI_ERR_GENERAL;
  }
  return CLI_OK;
}
