// Range expansion of commands to other components: a command typed for a range of interfaces or VLANs (or in
// the sub-mode such a range command opened) is sent as one message per member, each rewritten as if that
// member had been typed alone (cli_send.h).
//
// The walks take their members from the platform: if_index_get_next_if_index_in_range for interfaces,
// get_next_vlan_index_in_range (over the platform's VLAN-id check) for VLANs. Every member gets a fresh copy of
// the caller's items; the caller's message is not changed.
#include <stdio.h>
#include <string.h>

#include "cli_common/cli_fq.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_result.h"
#include "cli_common/cli_send.h"
#include "cli_common/cli_trace.h"
#include "platform/im/if_index.h"

namespace {

// The part of range expansion that differs between interfaces and VLANs.
struct member_kind {
  // Type of the range argument and its labels in configuration mode and in the sub-mode.
  int range_type;
  const char* conf_label;
  const char* submode_label;
  // "interface %s"-like command line of a member.
  const char* line_format;
  const char* no_line_format;
};

const member_kind kInterfaceMember = {TLV_TYPE_INTF_RANGE, CLI_RANGE_INTERFACE_LABEL,
                                      CLI_RANGE_SUBMODE_INTERFACE_LABEL, "interface %s", "no interface %s"};
const member_kind kVlanMember = {TLV_TYPE_INT_MULTI_RANGE, CLI_RANGE_VLAN_LABEL, CLI_RANGE_SUBMODE_VLAN_LABEL,
                                 "vlan %s", "no vlan %s"};

// The range argument of `mode` under the type and labels of `kind`: its value and length, or null.
const void* find_range(const char* mode, fixed_tlv_ptrs_c& items, unsigned* in_conf, const member_kind& kind,
                       unsigned* length) {
  if (in_conf != nullptr) *in_conf = 0;
  if (mode == nullptr || strstr(mode, CLI_CONF_MODE_PATH) == nullptr) return nullptr;
  const bool conf = strcmp(mode, CLI_CONF_MODE_PATH) == 0;
  if (conf && in_conf != nullptr) *in_conf = 1;
  const fixed_tlv_c* item = items.find(kind.range_type, conf ? kind.conf_label : kind.submode_label);
  if (item == nullptr) return nullptr;
  *length = item->length();
  return item->get();
}

// Out-fq and parent of one member whose mode command is `mode_cmd` (Algorithm of cli_massage_*).
void massage(unsigned in_conf, fixed_string_c& fq, fixed_string_c& cmd, const char* mode_cmd,
             fixed_string_c& out_fq, fixed_string_c& out_parent) {
  // Both outputs are this member's alone: what a caller's strings held before never survives a rewrite that
  // cannot be made.
  out_fq = "";
  out_parent = "";
  fixed_string_c parent, last;
  if (!cli_fq_split(fq.c_str(), parent, last)) return;
  if (in_conf) {
    out_parent = parent.c_str();
    cli_fq_append_cmd(parent.c_str(), mode_cmd, out_fq);
    return;
  }
  // In the sub-mode the fq ends in the range's mode command and the command typed under it.
  fixed_string_c above, range_mode;
  if (!cli_fq_split(parent.c_str(), above, range_mode)) return;
  fixed_string_c member_mode;
  if (cli_fq_append_cmd(above.c_str(), mode_cmd, member_mode) == nullptr) return;
  out_parent = member_mode.c_str();
  cli_fq_append_cmd(member_mode.c_str(), cmd.c_str(), out_fq);
}

// Refills `copy` from `msg`'s outgoing items for one member: the fq fields are left out, each range argument
// becomes `member` under the label of the mode, the rewritten fq fields and (in configuration mode) the
// member's command line are set. 1, or 0 when an item cannot be had.
int build_member(msg_c& copy, const msg_c& msg, const member_kind& kind, unsigned in_conf, int member_type,
                 const void* member, unsigned member_length, const fixed_string_c& out_fq,
                 const fixed_string_c& out_parent, const char* line) {
  copy.outgoing().reset();
  copy.incoming().reset();
  const tlv_ptrs_c& items = msg.outgoing();
  for (unsigned i = 0; i < items.count(); ++i) {
    const tlv_c& item = *items.data()[i];
    if (item.type() == TLV_TYPE_STRING &&
        (strcmp(item.label(), CLI_FQ_COMMAND_FIELD) == 0 || strcmp(item.label(), CLI_FQ_PARENT_FIELD) == 0)) {
      continue;
    }
    int ok = item.type() == kind.range_type
                 ? copy.add(member_type, in_conf ? kind.conf_label : kind.submode_label, member, member_length)
                 : copy.add(item);
    if (!ok) return 0;
  }
  if (!copy.set(CLI_FQ_COMMAND_FIELD, out_fq.c_str()) || !copy.set(CLI_FQ_PARENT_FIELD, out_parent.c_str())) {
    return 0;
  }
  return !in_conf || copy.set(CLI_COMMAND_LINE_FIELD, line);
}

// Whether `msg` is the "no" form of its command.
bool is_no_form(const msg_c& msg) { return msg.outgoing().has_tlv(TLV_TYPE_KEYWORD, "no") != 0; }

// One member of a walk, as the walk's kind describes it.
struct member {
  int type;           // of its range argument
  const void* value;  // the argument's value, `length` bytes
  unsigned length;
  const char* name;   // in the member's command line and the traces
  fixed_string_c out_fq, out_parent;
};

// Where and how the members of one range command are sent.
struct range_send {
  const member_kind& kind;
  unsigned in_conf;
  quix_sap_t sap;
  const char* cmd_name;
  int reason;
  unsigned wait, own_queue;
  filter_c* filter;
};

// Sends `msg` once per member, from `first` on: `describe(current, no_form, member)` tells what the member is,
// `step(current, &next)` the member after it (non-zero: the walk ends).
template <typename Describe, typename Step>
void send_members(const range_send& send, const msg_c& msg, uint32_t first, Describe describe, Step step) {
  msg_c copy;
  if (!copy.copy_msg(msg)) {
    cli_trace("dxc: Couldn't copy the range command %s", send.cmd_name != nullptr ? send.cmd_name : "");
    return;
  }
  const bool no_form = is_no_form(msg);
  for (uint32_t current = first;;) {
    member m;
    describe(current, no_form, m);
    fixed_string_c line;
    line.format(no_form ? send.kind.no_line_format : send.kind.line_format, m.name);
    if (build_member(copy, msg, send.kind, send.in_conf, m.type, m.value, m.length, m.out_fq, m.out_parent,
                     line.c_str())) {
      int rc = cli_write_to_sap(send.sap, send.cmd_name, send.reason, copy, send.wait, send.own_queue, send.filter,
                                nullptr, 0, nullptr);
      CLI_FLOW_TRACE(CLI_DEBUG_REQUEST, CLI_FLOW_LEVEL_INFO, "cli", "range member %s of %s: %d\n", m.name,
                     send.cmd_name != nullptr ? send.cmd_name : "", rc);
    } else {
      cli_trace("dxc: Couldn't build the range command %s", m.name);
    }
    if (step(current, &current) != 0) break;
  }
}

}  // namespace

orle_intf_range_t_* cli_get_interface_mrange_for_conf_or_if_submode(const char* mode, fixed_tlv_ptrs_c& items,
                                                                    unsigned* in_conf) {
  unsigned length = 0;
  const void* value = find_range(mode, items, in_conf, kInterfaceMember, &length);
  if (value == nullptr || !orle_intf_range_fits(value, length)) return nullptr;
  return (orle_intf_range_t_*)value;
}

orle_int_multi_range_* cli_get_vlan_mrange_for_conf_or_vlan_submode(const char* mode, fixed_tlv_ptrs_c& items,
                                                                   unsigned* in_conf) {
  unsigned length = 0;
  const void* value = find_range(mode, items, in_conf, kVlanMember, &length);
  if (value == nullptr || !orle_int_multi_range_fits(value, length)) return nullptr;
  return (orle_int_multi_range_*)value;
}

void cli_massage_fq_command_for_if_submode(fixed_string_c&, unsigned in_conf, unsigned no_form, fixed_string_c& fq,
                                           fixed_string_c& cmd, const char* if_name, fixed_string_c& out_fq,
                                           fixed_string_c& out_parent) {
  fixed_string_c mode_cmd;
  mode_cmd.format(in_conf && no_form ? "no interface %s" : "interface %s", if_name != nullptr ? if_name : "");
  massage(in_conf, fq, cmd, mode_cmd.c_str(), out_fq, out_parent);
}

void cli_massage_fq_command_for_vlan_submode(fixed_string_c&, unsigned in_conf, unsigned no_form,
                                             fixed_string_c& fq, fixed_string_c& cmd, unsigned vlan,
                                             fixed_string_c& out_fq, fixed_string_c& out_parent) {
  fixed_string_c mode_cmd;
  mode_cmd.format(in_conf && no_form ? "no vlan %d-%d" : "vlan %d-%d", (int)vlan, (int)vlan);
  massage(in_conf, fq, cmd, mode_cmd.c_str(), out_fq, out_parent);
}

extern "C" int get_next_vlan_index_in_range(unsigned first, unsigned last, unsigned current, unsigned* next) {
  if (first >= last || last <= current || first > current) return CLI_VLAN_WALK_END;
  if (!if_index_is_valid_vlan_id(current)) return CLI_VLAN_WALK_END;
  if (next != nullptr) *next = current + 1;
  return 0;
}

int cli_send_massaged_tlv_for_if_range(orle_intf_mono_range_* range, fixed_string_c& unused, unsigned in_conf,
                                       fixed_string_c& fq, fixed_string_c& cmd, quix_sap_t sap,
                                       const char* cmd_name, int reason, msg_c& msg, unsigned wait,
                                       unsigned own_queue, filter_c* filter) {
  if (range == nullptr) return 0;
  unsigned char value[CLI_RANGE_IFNAME_VALUE_SIZE];
  const range_send send = {kInterfaceMember, in_conf, sap, cmd_name, reason, wait, own_queue, filter};
  send_members(send, msg, range->first,
               [&](uint32_t index, bool no_form, member& m) {
                 // The name, then the index at byte 128.
                 memset(value, 0, sizeof value);
                 snprintf_if_index((char*)value, CLI_RANGE_IFNAME_TEXT_SIZE, index);
                 memcpy(value + CLI_RANGE_IFNAME_TEXT_SIZE, &index, sizeof index);
                 m.type = TLV_TYPE_IFNAME;
                 m.value = value;
                 m.length = sizeof value;
                 m.name = (const char*)value;
                 cli_massage_fq_command_for_if_submode(unused, in_conf, no_form, fq, cmd, m.name, m.out_fq,
                                                       m.out_parent);
               },
               [&](uint32_t current, uint32_t* next) {
                 return if_index_get_next_if_index_in_range(range->first, range->last, current, next);
               });
  return 0;
}

int cli_send_massaged_tlv_for_vlan_range(orle_int_mono_range_* range, fixed_string_c& unused, unsigned in_conf,
                                         fixed_string_c& fq, fixed_string_c& cmd, quix_sap_t sap,
                                         const char* cmd_name, int reason, msg_c& msg, unsigned wait,
                                         unsigned own_queue, filter_c* filter) {
  if (range == nullptr) return 0;
  uint32_t value[CLI_RANGE_VLAN_VALUE_SIZE / sizeof(uint32_t)];
  char id[16];
  const range_send send = {kVlanMember, in_conf, sap, cmd_name, reason, wait, own_queue, filter};
  send_members(send, msg, (uint32_t)range->first,
               [&](uint32_t vlan, bool no_form, member& m) {
                 // One range (id, id): the kind word, the count 1, then the pair; the rest of the value zero.
                 memset(value, 0, sizeof value);
                 value[1] = 1;
                 value[2] = vlan;
                 value[3] = vlan;
                 snprintf(id, sizeof id, "%d", (int)vlan);
                 m.type = TLV_TYPE_INT_MULTI_RANGE;
                 m.value = value;
                 m.length = sizeof value;
                 m.name = id;
                 cli_massage_fq_command_for_vlan_submode(unused, in_conf, no_form, fq, cmd, vlan, m.out_fq,
                                                         m.out_parent);
               },
               [&](uint32_t current, uint32_t* next) {
                 unsigned following = 0;
                 int rc = get_next_vlan_index_in_range((unsigned)range->first, (unsigned)range->last, current,
                                                       &following);
                 *next = following;
                 return rc;
               });
  return 0;
}

int cli_get_if_name_from_payload(tlv_ptrs_c& items, fixed_string_c& name) {
  const char* text = nullptr;
  const tlv_c* item = items.find(TLV_TYPE_IFNAME, CLI_RANGE_INTERFACE_LABEL);
  if (item != nullptr && item->get_string(&text)) {
    name = text;
    return 1;
  }
  item = items.find(TLV_TYPE_INTF_RANGE, CLI_RANGE_INTERFACE_LABEL);
  if (item == nullptr || item->length() < ORLE_INTF_RANGE_HEADER + sizeof(uint32_t)) return 0;
  uint32_t index;
  memcpy(&index, (const char*)item->get() + ORLE_INTF_RANGE_HEADER, sizeof index);
  char buf[256];
  // An index that names no interface gives no name: never an empty one reported as found.
  if (snprintf_if_index(buf, sizeof buf, index) <= 0) return 0;
  name = buf;
  return 1;
}
