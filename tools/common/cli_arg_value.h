// Typed command arguments of the shell grammar: the kinds of value a grammar file may declare, the TLV type
// code each one travels as, and the reader that turns what a user typed into the value's bytes.
//
// Values are laid out as the component's getters read them, in host order (big-endian on the device):
//
//     kind        TLV type               bytes
//     word, line  TLV_TYPE_STRING (1)    the text and its NUL (quotes around a word removed)
//     integer     TLV_TYPE_INTEGER (2)   signed 32-bit
//     uinteger    TLV_TYPE_UINTEGER (9)  unsigned 32-bit
//     hex         TLV_TYPE_HEX (20)      unsigned 32-bit, typed as hex digits with or without "0x"
//     longlong    TLV_TYPE_LONGLONG (15) 64-bit
//     ipaddr      TLV_TYPE_IPADDR (3)    one 32-bit word, first octet in the most significant byte
//     ipprefix    TLV_TYPE_IPPREFIX (4)  address word, prefix length byte, three zero bytes
//     ipv6addr    TLV_TYPE_IPV6ADDR (18) 16 address bytes
//     ipv6prefix  TLV_TYPE_IPV6PREFIX (19) 16 address bytes, prefix length byte
//     mac         TLV_TYPE_ETHERNET (8)  6 bytes
//     ifname      TLV_TYPE_IFNAME (6)    the interface name as the device writes it, and its NUL
//     ifrange     TLV_TYPE_INTF_RANGE (33) orle_intf_range_t_ (platform/im/orle_range.h)
//     mrange      TLV_TYPE_INT_MULTI_RANGE (37) orle_int_multi_range_
//     token       TLV_TYPE_STRING (1)    one of the items of a dynamic token (the grammar checks membership)
//
// Numeric kinds and mrange take bounds (both ends included); a value outside them is out of range, which the
// parser reports apart from a value that is not of the kind at all.
#ifndef TOOLS_COMMON_CLI_ARG_VALUE_H
#define TOOLS_COMMON_CLI_ARG_VALUE_H

#include <stdint.h>

#include <string>

enum arg_type_t {
  ARG_WORD,        // one word, or a text in double quotes
  ARG_LINE,        // the rest of the line, as typed
  ARG_INTEGER,     // signed decimal
  ARG_UINTEGER,    // unsigned decimal
  ARG_HEX,         // hexadecimal
  ARG_LONGLONG,    // 64-bit decimal
  ARG_IPADDR,      // A.B.C.D
  ARG_IPPREFIX,    // A.B.C.D/LEN
  ARG_IPV6ADDR,    // X:X::X
  ARG_IPV6PREFIX,  // X:X::X/LEN
  ARG_MAC,         // E.E.E or EE:EE:EE:EE:EE:EE
  ARG_IFNAME,      // one interface name
  ARG_IFRANGE,     // interfaces and ranges of them, "Ethernet1/1-4,Ethernet2/1"
  ARG_MRANGE,      // numbers and ranges of them, "10-20,30"
  ARG_TOKEN,       // an item of a dynamic token
};

// What a kind is called in grammar files and how it travels.
struct arg_type_info_s {
  const char* name;         // the name in a grammar file ("integer")
  arg_type_t type;
  unsigned short tlv_type;  // TLV type code of the value
  int specificity;          // where several kinds accept the same text, the highest wins
  bool bounded;             // takes bounds (numeric kinds, mrange)
  int64_t min, max;         // the widest bounds of the kind
  const char* shape;        // what a user types, for help texts ("A.B.C.D")
};

// The description of `type`; never null.
const arg_type_info_s* arg_type_info(arg_type_t type);
// The kind named `name` in a grammar file; null when there is none.
const arg_type_info_s* arg_type_by_name(const std::string& name);

// Outcome of reading a value.
enum arg_value_status_t {
  ARG_VALUE_OK,            // a value of the kind within its bounds
  ARG_VALUE_NO_MATCH,      // not a value of the kind
  ARG_VALUE_OUT_OF_RANGE,  // a value of the kind, outside its bounds
};

// Largest number of ranges in one ifrange or mrange value.
#define ARG_RANGE_MAX_ITEMS 254

// Reads `text` as a value of `type` bounded by [lo, hi] (bounded kinds only). On ARG_VALUE_OK `bytes` receives
// the value's bytes as laid out above and `canonical` the text in the form the device writes it (an interface
// name spelled as the device spells it, ranges joined without blanks); otherwise both are left alone. ARG_TOKEN
// and ARG_LINE accept any text that is not empty; a word in double quotes loses them (an unclosed quote is no
// word).
arg_value_status_t arg_value_parse(arg_type_t type, const std::string& text, int64_t lo, int64_t hi,
                                   std::string* bytes, std::string* canonical);

// Reads a decimal or "0x" hexadecimal number of a bound in a grammar file; false when `text` is none.
bool arg_parse_bound(const std::string& text, int64_t* out);

#endif
