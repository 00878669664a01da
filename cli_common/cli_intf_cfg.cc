// Interface configuration operations: each one request to the CLI server, its fields in the order of its table
// in cli_intf_cfg.h.
#include "cli_common/cli_intf_cfg.h"

#include <stdint.h>

#include "cli_common/cli_component.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_tlv.h"
#include "cli_common/cli_trace.h"
#include "cli_common/internal/cli_request.h"
#include "platform/im/im.h"

namespace {

// Formatting a null pointer with %s is undefined, so the failure traces pass the caller's command
// lines and names through here.
const char* text_or_empty(const char* s) { return s != nullptr ? s : ""; }

// The add or delete request of `command_line` for a list of interface indexes; `op` names the operation in
// the traces, `verb` the failure trace's verb.
int send_for_all_if(const char* request, const char* op, const char* verb, const unsigned int* ifindexes,
                    unsigned int count, const char* command_line, bool trace_count) {
  component_c& c = cli_component_g;
  // Only a null array stops here; a zero count with a valid array goes on and gives the set below
  // a length of 0.
  if (ifindexes == nullptr) {
    c.add_trace("Interface list is null(%s)", op);
    return 0;
  }
  cli_request_c req(request);
  req.add(CLI_COMMAND_LINE_FIELD, command_line);
  // An array longer than a length can say could not be sent anyway.
  if (count <= UINT32_MAX / sizeof(uint32_t)) {
    // The length is in bytes and must fit 32 bits: 3 interfaces give 12, and the largest count let
    // through, 1073741823, gives 4294967292. One more would wrap to 0.
    req.set(TLV_TYPE_IFINDEX_ARRAY, CLI_IFINDEX_ARRAY_FIELD, ifindexes, count * (unsigned)sizeof(uint32_t));
  }
  // The count is tested again because an oversized list skipped the set above, and the request
  // must not go out without its index array.
  if (count > UINT32_MAX / sizeof(uint32_t) || !req.complete()) {
    if (trace_count) {
      c.add_trace("Cannot set ifindex list, number of ifs: %d", (int)count);
    } else {
      c.add_trace("Cannot set ifindex list");
    }
    return 0;
  }
  // Nothing waits for the server here, so the 1 returned below says nothing about whether the
  // command was applied.
  if (req.send_clis(cli_request_c::kNoWait) != CLI_OK) {
    c.add_trace("Failed to %s cmd(%s) from the list of ifs", verb, text_or_empty(command_line));
    return 0;
  }
  return 1;
}

}  // namespace

extern "C" int cli_exists_if_command_name(unsigned int iod, const char* fq_cmd) {
  cli_component_g.add_trace("%s called", __func__);
  const char* name = im_get_if_name(iod);
  cli_request_c req(CLI_DB_EXISTS_COMMAND);
  req.add(CLI_FQ_COMMAND_FIELD, fq_cmd);
  // An unknown interface skips this set, and the next test catches it together with an incomplete
  // request, so one trace serves both.
  if (name != nullptr) req.set(CLI_INTERFACE_FIELD, name);
  if (name == nullptr || !req.complete()) {
    cli_trace("ser: Failed to add interface name to cli_db_exists_command_line mssage %s", text_or_empty(fq_cmd));
    return 0;
  }
  if (req.send_clis(cli_request_c::kWait) != CLI_OK) {
    cli_trace("ser: Failed to send cli_db_exists_command_line %s", text_or_empty(fq_cmd));
    return 0;
  }
  return req.answer_int(CLI_COMMAND_EXISTS_FIELD, 0);
}

extern "C" int cli_purge_interface_config(const char* ifname) {
  cli_component_g.add_trace("%s called", __func__);
  cli_request_c req(CLI_DB_PURGE_INTERFACE_COMMAND);
  if (ifname != nullptr) req.set(CLI_INTERFACE_FIELD, ifname);
  if (ifname == nullptr || !req.complete()) {
    cli_trace("ser: Failed to add interface name to cli_db_purge_interface_command message %s",
              text_or_empty(ifname));
    return 0;
  }
  // The && short-circuits, so the answer is looked at only after a successful send.
  return req.send_clis(cli_request_c::kWait) == CLI_OK && req.answered() ? 1 : 0;
}

extern "C" int cli_add_commands_all_if(const unsigned int* ifindexes, unsigned int count, const char* command_line) {
  // __func__ is expanded here, not in the helper, so a null-list trace names the public call.
  return send_for_all_if(CLI_ADD_COMMAND_LINE_IFINDEX, __func__, "add", ifindexes, count, command_line, true);
}

extern "C" int cli_del_commands_all_if(const unsigned int* ifindexes, unsigned int count, const char* command_line) {
  return send_for_all_if(CLI_DEL_COMMAND_LINE_IFINDEX, __func__, "delete", ifindexes, count, command_line, false);
}

extern "C" void cli_update_interface(const char* ifname, int state) {
  if (ifname == nullptr) {
    cli_trace("api: Interface is NULL %s", __func__);
    return;
  }
  cli_request_c req(CLI_UPDATE_INTERFACE_COMMAND);
  // The state goes in before the name because the request's field order is fixed.
  req.add(CLI_INTERFACE_STATE_FIELD, state).add(CLI_INTERFACE_FIELD, ifname);
  req.send_clis(cli_request_c::kNoWait);
}
