// The message the message benchmarks carry: the 16 fields of a command from the CLI server (names, the command
// line and SAPs, strings and numbers, one keyword argument).
#ifndef CLI_BENCH_COMMAND_MESSAGE_H
#define CLI_BENCH_COMMAND_MESSAGE_H

#include "cli_common/cli_msg.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_tlv.h"

namespace command_message {

// One field: a label and either a text or a number.
struct field {
  const char* label;
  const char* text;  // null: the field is the number
  int number;
  int type;  // the TLV type of a number (TLV_TYPE_INTEGER, TLV_TYPE_UINTEGER or TLV_TYPE_KEYWORD)
};

constexpr unsigned kFieldCount = 16;

inline const field* fields() {
  static const field kFields[kFieldCount] = {
      {CLI_COMMAND_FIELD, "show_interface_brief_cmd", 0, 0},
      {CLI_COMMAND_LINE_FIELD, "show interface Ethernet1/1 brief", 0, 0},
      {CLI_SENDER_SAP_FIELD, nullptr, 32770, TLV_TYPE_INTEGER},
      {CLI_ORIG_SENDER_SAP_FIELD, nullptr, 32771, TLV_TYPE_INTEGER},
      {CLI_MODE_FIELD, "/exec", 0, 0},
      {CLI_OUTPUT_FORMAT_FIELD, nullptr, 1, TLV_TYPE_INTEGER},
      {CLI_COMPONENT_INDEX_FIELD, nullptr, 3, TLV_TYPE_INTEGER},
      {CLI_TTY_NAME_FIELD, "/dev/pts/0", 0, 0},
      {CLI_SESSION_USERNAME_FIELD, "admin", 0, 0},
      {CLI_SESSION_SESSION_ID_FIELD, "Session", 0, 0},
      {CLI_EPID_FIELD, nullptr, 4242, TLV_TYPE_UINTEGER},
      {CLI_ROUTE_CONTEXT_FIELD, nullptr, 1, TLV_TYPE_INTEGER},
      {CLI_MODE_IOD_FIELD, nullptr, 7, TLV_TYPE_UINTEGER},
      {"<interface>", "Ethernet1/1", 0, 0},
      {"brief", nullptr, 1, TLV_TYPE_KEYWORD},
      {CLI_COMPONENT_FIELD, "ethpm", 0, 0},
  };
  return kFields;
}

// Sets every field in `msg`, the way a sender builds a message: with set, so that each field is there once.
inline void build(msg_c& msg) {
  for (unsigned i = 0; i < kFieldCount; ++i) {
    const field& f = fields()[i];
    if (f.text != nullptr) {
      msg.set(f.label, f.text);
    } else if (f.type == TLV_TYPE_UINTEGER) {
      msg.set(f.label, (unsigned)f.number);
    } else if (f.type == TLV_TYPE_KEYWORD) {
      msg.set(TLV_TYPE_KEYWORD, f.label, &f.number, sizeof f.number);
    } else {
      msg.set(f.label, f.number);
    }
  }
}

// Adds every field to `list`.
inline void build(tlv_ptrs_c& list) {
  for (unsigned i = 0; i < kFieldCount; ++i) {
    const field& f = fields()[i];
    if (f.text != nullptr) {
      list.add_string(f.label, f.text);
    } else {
      list.add(f.type, f.label, &f.number, sizeof f.number);
    }
  }
}

}  // namespace command_message

#endif  // CLI_BENCH_COMMAND_MESSAGE_H
