// Commands to other components: the one road by which every request of the library leaves the process.
//
// cli_write_to_sap sends a message whose CLI_COMMAND_FIELD names a command the receiver registered to the
// receiver's service access point (SAP), optionally waits for the reply on a reply queue, hands the reply back
// in the same message and turns it into a return code. A command addressed to this component's own command SAP
// is run in place, on the calling thread, without the transport. The CLI server ("clis") has the fixed SAP 297;
// every other component's SAP is asked of the server by name.
//
// What every request carries, after the fields its builder set (in this order, so a receiver sees the builder's
// fields first):
//
//     _CLI_COMMAND_FIELD     text     the command (request) name
//     _CLI_REASON_FIELD      integer  the caller's reason code (2 for every request of the library)
//     _CLI_SENDER_SAP_FIELD  integer  only when a reply is awaited: the SAP of the queue that waits for it
//     _CLI_FILTER_NAME_FIELD text     only when a filter was given and standard output is a terminal
//
// A receiver answers a request that carries _CLI_SENDER_SAP_FIELD with one message (opcode 7038) to that SAP
// holding _CLI_RETURN_FIELD (integer) and whatever answer fields the request defines; the command runtime of
// the library does exactly that for a registered command. The answer of a return code -34 may carry the failed
// members of a range: a TLV_TYPE_INTF_RANGE item "<interface>" and/or a TLV_TYPE_INT_MULTI_RANGE item
// "<vlan-id-create-delete>", which are handed to the interactive shell.
//
// The two requests of this file (fields in order, then the fields above; both wait):
//
//     "_cli_get_comp_sap_command"  _CLI_COMPONENT_FIELD text (the name before its first '-'),
//                                  _CLI_TAG_FIELD text (what follows that '-'; "" without one)
//                                  answer: _CLI_COMPONENT_SAP_FIELD integer, absent when the name is unknown
//     "_cli_check_overlap_cmd"     _CLI_COMMAND_NAME_FIELD text, _CLI_COMMAND_KEY_FIELD text,
//                                  _CLI_OVERLAP_PREFIX_FIELD TLV_TYPE_IPPREFIX (8 bytes: the address word as
//                                  given, the prefix length in byte 4, bytes 5..7 zero),
//                                  _CLI_PROCESS_COMMAND_FIELD text, _CLI_VRF_NAME_FIELD text
//                                  answer: _CLI_OVERLAP_EXISTS_FIELD unsigned, 0 when nothing overlaps
//
// Range expansion. A range command ("interface Ethernet1/1-4", "vlan 10-12", or a command typed in the
// sub-mode such a command opened) is sent as one message per member: its range argument becomes the argument
// of that member alone, its CLI_FQ_COMMAND_FIELD and CLI_FQ_PARENT_FIELD are rewritten as if the member had been
// typed alone, and in configuration mode its CLI_COMMAND_LINE_FIELD becomes "interface <name>" or "vlan <id>"
// (with "no " in front for the "no" form).
//
// Threads: no lock is taken. cli_send_clis_command and cli_send_command (and so every request builder of the
// library) wait on the component's shared reply queue on the CLI thread and on a reply queue of the calling
// thread on any other, so that threads never take each other's replies. cli_write_to_sap itself uses the shared
// queue for every call that passes neither a reply queue nor own_queue: a thread other than the CLI thread that
// calls it and waits passes own_queue or a queue of its own. A command delivered locally runs on the calling
// thread, beside the CLI thread.
#ifndef CLI_COMMON_CLI_SEND_H
#define CLI_COMMON_CLI_SEND_H

#include <stdint.h>

#include "cli_common/cli_filter.h"
#include "cli_common/cli_fixed_tlv.h"
#include "cli_common/cli_msg.h"
#include "cli_common/cli_msg_que.h"
#include "cli_common/cli_string.h"
#include "cli_common/cli_tlv.h"
#include "platform/im/orle_range.h"
#include "platform/quix/quix.h"

// The CLI server's fixed SAP.
#define CLI_SERVER_SAP 297
// The reason code of the library's own requests.
#define CLI_REQUEST_REASON 2

// Argument labels of a range command: typed in configuration mode itself, and seen from the sub-mode that the
// range command opened.
#define CLI_RANGE_INTERFACE_LABEL "<interface>"
#define CLI_RANGE_VLAN_LABEL "<vlan-id-create-delete>"
#define CLI_RANGE_SUBMODE_INTERFACE_LABEL "/exec/configure:<interface>"
#define CLI_RANGE_SUBMODE_VLAN_LABEL "/exec/configure:<vlan-id-create-delete>"
// The mode path of configuration mode.
#define CLI_CONF_MODE_PATH "/exec/configure"

// Size of the interface-name value (TLV_TYPE_IFNAME) the expansion builds: the name in the first 128 bytes, the
// 32-bit interface index at byte 128. And of the one-range VLAN value (TLV_TYPE_INT_MULTI_RANGE) it builds.
#define CLI_RANGE_IFNAME_VALUE_SIZE 144
#define CLI_RANGE_IFNAME_TEXT_SIZE 128
#define CLI_RANGE_VLAN_VALUE_SIZE 2040

// Answer of get_next_vlan_index_in_range at the end of a walk.
#define CLI_VLAN_WALK_END 14

// Sends `msg` as the command `cmd` with reason `reason` to `sap`, and on return `msg` holds the reply.
//
// The fields above are written into `msg` (set, replacing earlier ones). Then:
//   - `sap` equal to this component's command SAP: the command runs at once on the calling thread in a fresh
//     command context, as if it had been received, and what it printed goes to standard output. With `wait`,
//     the reply fields the command set become `msg`'s incoming list, the outgoing list is emptied and the
//     result is the command's return code; without, the result is 0 and the incoming list is empty.
//   - any other SAP: with `wait`, the reply queue is opened when it is not (`reply_que`; else, with
//     `own_queue`, a private queue made and destroyed by this call; else the component's shared reply queue),
//     its SAP goes into the request, `filter` prepares the request, and stale messages are drained from the
//     queue. The request leaves through `send_que` (left open) or the calling thread's sending queue (bound
//     at the thread's first request and kept until the thread ends; a forked child binds its own), then the
//     reply is received (through `filter` when given; `keep` is the receive's keep flag: the caller then
//     drops the reply with the reply queue's drop_msg).
// Results:
//   0      sent without waiting; or the reply's return code 0; or -34 after the failed range members were
//          handed to the shell; or a receive that timed out (-26) for a message that is not batched
//   2      (CLI_RESULT_BATCH_ACK) the reply was a batch acknowledgement: with `keep`, `msg` holds it undecoded
//          (the caller reads its payload and drops it through the reply queue); without, it is dropped
//   -8     the reply carries no _CLI_RETURN_FIELD
//   -9     `sap` is 0 or negative (nothing is sent)
//   -10    the sending queue, or the reply queue that was to wait, cannot be opened (nothing is sent)
//   -13    a field cannot be written into `msg` (nothing is sent)
//   the queue's send code (-1, -22, -26, -32, -500, 10), or its receive code (-9, -26 for a batched message,
//   -27, -500); else the return code the receiver put into the reply.
// After any failure to receive, `msg`'s incoming list is empty: no field of the request reads as an answer.
int cli_write_to_sap(quix_sap_t sap, const char* cmd, int reason, msg_c& msg, unsigned wait, unsigned own_queue,
                     filter_c* filter, msg_que_c* reply_que, unsigned keep, msg_que_c* send_que);
// The same call under its other name.
int cli_send_command_sap(quix_sap_t sap, const char* cmd, int reason, msg_c& msg, unsigned wait,
                         unsigned own_queue, filter_c* filter, msg_que_c* reply_que, unsigned keep,
                         msg_que_c* send_que);
// To the CLI server (SAP 297), with keep 0 and the thread's sending queue; the reply is waited for on the
// component's shared reply queue on the CLI thread, on the calling thread's own reply queue (bound at its first
// waited request, released when it ends) on any other.
int cli_send_clis_command(const char* cmd, int reason, msg_c& msg, unsigned wait, filter_c* filter);
// To the component `component`: "clis" is SAP 297 without asking; any other name is asked of the server
// (cli_get_comp_sap), and a name it does not know gives -500 (CLI_ERR_GENERAL) without sending. Then as
// cli_send_clis_command. A null name gives -500 as well.
int cli_send_command(const char* component, const char* cmd, int reason, msg_c& msg, unsigned wait,
                     filter_c* filter);

extern "C" {
// The SAP of the component `name` ("name" or "name-tag"), asked of the CLI server; -1 when the server does not
// answer with one (or `name` is null).
quix_sap_t cli_get_comp_sap(const char* name);
// Asks the CLI server whether the IPv4 prefix `*addr`/`length` overlaps a configured one: the server's answer
// (0 = no overlap), or 1 when the request fails, the reply has no answer, or `addr` is null.
int cli_check_ipprefix_overlap(const char* cmd_name, const char* key, const unsigned* addr, int length,
                               const char* process_cmd, const char* vrf);
// The step of a VLAN walk from `first` to `last`: 0 with `*next` = current + 1, or CLI_VLAN_WALK_END when
// `first` is not below `last`, `last` is not above `current`, `first` is above `current`, or the platform
// rejects `current` as a VLAN id (compared unsigned). So a walk sends first..last and stops after the first id
// the platform rejects; a range of one id sends once.
int get_next_vlan_index_in_range(unsigned first, unsigned last, unsigned current, unsigned* next);
}

// The interface range argument of a range command run in `mode` (a mode path): in configuration mode itself
// ("/exec/configure") the TLV_TYPE_INTF_RANGE item "<interface>", with `*in_conf` = 1; in any other mode below
// configuration mode the item "/exec/configure:<interface>", with `*in_conf` = 0. Null (and `*in_conf` = 0)
// for a mode outside configuration mode, when there is no such item, or when its value does not hold every range
// its count promises.
orle_intf_range_t_* cli_get_interface_mrange_for_conf_or_if_submode(const char* mode, fixed_tlv_ptrs_c& items,
                                                                    unsigned* in_conf);
// The same for the TLV_TYPE_INT_MULTI_RANGE item "<vlan-id-create-delete>".
orle_int_multi_range_* cli_get_vlan_mrange_for_conf_or_vlan_submode(const char* mode, fixed_tlv_ptrs_c& items,
                                                                   unsigned* in_conf);

// Rewrites the fq command `fq` of a range command for the member interface `if_name`. In configuration mode
// (`in_conf`): `out_parent` = the parent of `fq`, `out_fq` = that parent with "interface <name>" ("no interface
// <name>" with `no_form`) appended. In the sub-mode: the last two elements of `fq` (the command and the range's
// mode command) are dropped, "interface <name>" is appended, which gives `out_parent`, and `out_fq` is that
// with `cmd` appended. The first parameter is not used. An `fq` that does not split leaves both outputs empty.
void cli_massage_fq_command_for_if_submode(fixed_string_c& unused, unsigned in_conf, unsigned no_form,
                                           fixed_string_c& fq, fixed_string_c& cmd, const char* if_name,
                                           fixed_string_c& out_fq, fixed_string_c& out_parent);
// The same for the member VLAN `vlan`, whose mode command is "vlan <id>-<id>" ("no vlan <id>-<id>").
void cli_massage_fq_command_for_vlan_submode(fixed_string_c& unused, unsigned in_conf, unsigned no_form,
                                             fixed_string_c& fq, fixed_string_c& cmd, unsigned vlan,
                                             fixed_string_c& out_fq, fixed_string_c& out_parent);

// Sends `msg` once per interface of `range` (first to last, stepping with the platform until it answers that
// the range ends), each time as `cmd_name` to `sap` through cli_write_to_sap (`wait`, `own_queue`, `filter`
// passed on): a copy of `msg`'s outgoing items in order, where every TLV_TYPE_INTF_RANGE item becomes a
// TLV_TYPE_IFNAME item of the member ("<interface>" in configuration mode, "/exec/configure:<interface>" in the
// sub-mode; 144 bytes: name, then the index at byte 128), the old fq fields are left out, and the rewritten
// CLI_FQ_COMMAND_FIELD and CLI_FQ_PARENT_FIELD (and in configuration mode CLI_COMMAND_LINE_FIELD "interface
// <name>", or "no interface <name>" when `msg` holds the keyword "no") are set. The second parameter is not
// used. Returns 0; each member's result is only traced (a null range or message copy sends nothing).
int cli_send_massaged_tlv_for_if_range(orle_intf_mono_range_* range, fixed_string_c& unused, unsigned in_conf,
                                       fixed_string_c& fq, fixed_string_c& cmd, quix_sap_t sap,
                                       const char* cmd_name, int reason, msg_c& msg, unsigned wait,
                                       unsigned own_queue, filter_c* filter);
// The same for a VLAN range: every TLV_TYPE_INT_MULTI_RANGE item becomes a one-range item of the member
// ("<vlan-id-create-delete>" or "/exec/configure:<vlan-id-create-delete>"; 2040 bytes: count 1 in word 1, the
// id as both bounds in words 2 and 3, the rest zero), the command line is "vlan <id>" ("no vlan <id>"), and the
// walk steps with get_next_vlan_index_in_range.
int cli_send_massaged_tlv_for_vlan_range(orle_int_mono_range_* range, fixed_string_c& unused, unsigned in_conf,
                                         fixed_string_c& fq, fixed_string_c& cmd, quix_sap_t sap,
                                         const char* cmd_name, int reason, msg_c& msg, unsigned wait,
                                         unsigned own_queue, filter_c* filter);

// The interface name of a command's "<interface>" argument: the text of a TLV_TYPE_IFNAME item, else the name
// of the first interface of a TLV_TYPE_INTF_RANGE item (the index 16 bytes into its value). 1 with `name` set;
// 0 when there is neither (or the value is too short, or its index names no interface), `name` untouched.
int cli_get_if_name_from_payload(tlv_ptrs_c& items, fixed_string_c& name);

#endif
