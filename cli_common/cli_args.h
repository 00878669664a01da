// Argument access: how a command callback reads the arguments of the command line that ran it.
//
// Every parsed token of the line is one item of the command's message, labelled with its name in the command
// grammar: a keyword carries the keyword itself ("debug", "no"), a value the parameter name ("<vrf-name>")
// and a type code (cli_common/cli_tlv.h) that says how its value is stored. Items appear in command-line order.
// Arguments typed in the modes around the current one travel too, labelled with the path of the mode they were
// typed in, a ':' and the bare label ("/exec/configure:<interface>" when the command runs in
// "/exec/configure/if").
//
// Each value type has up to four getters:
//   cli_get_T(cdata, label, out)           the first item with the label and the type
//   cli_iget_T(cdata, label, out, index)   the first such item at or after position *index. During the search
//                                          *index receives each position examined: after a hit it holds the
//                                          item's position, after a miss the last position examined (it is
//                                          left alone when the start lies beyond the list). A null index starts
//                                          at 0. To visit every occurrence, add one to the index after a hit.
//   cli_mget_T(cdata, mode, label, out)    the label as seen from the mode path `mode`: the bare label when
//                                          the command runs in that very mode, else "mode:label"
//   cli_lget_T(cdata, level, label, out)   the item typed `level` modes above the current one (1: the command
//                                          that entered the current mode); its value must be exactly 4 bytes
// A getter returns 1 when it found and delivered a value and 0 otherwise, and then leaves its outputs as they
// were. A copying getter also gives 0 when the value is shorter than what it copies, and copies exactly that
// size (a longer value is cut). Pointers handed out point into the command's message and stay valid while the
// command runs. A null cdata gives 0 (null from cli_cdata_to_msg).
#ifndef CLI_COMMON_CLI_ARGS_H
#define CLI_COMMON_CLI_ARGS_H

#include <stdint.h>

#include "cli_common/cli_msg.h"
#include "platform/im/orle_range.h"

// The running command (cli_common/cli_command_context.h).
struct _cli_data_t;

// A password argument: 8 bytes without a defined value, the encryption type (0 clear text, 3 and 7 the
// device's reversible encodings, others as the server stored them), then the text and its NUL.
#define CLI_PASSWORD_TEXT_SIZE 260
typedef struct cli_password_s {
  unsigned char reserved[8];
  int32_t type;
  char text[CLI_PASSWORD_TEXT_SIZE];
} cli_password_t;

// A host name or IPv4 address argument: the kind word, then the address (kind CLI_NAMEORIP_IPV4; the address
// word as TLV_TYPE_IPADDR stores it) or the host name text.
#define CLI_NAMEORIP_IPV4 0x40000002u
#define CLI_NAMEORIP_NAME_SIZE 256
typedef struct cli_nameorip_s {
  uint32_t kind;
  union {
    uint32_t ipv4;
    char name[CLI_NAMEORIP_NAME_SIZE];
  } u;
} cli_nameorip_t;

extern "C" {

// The command's message, whose incoming list holds the arguments; null for a null cdata.
msg_c* cli_cdata_to_msg(_cli_data_t* cdata);

// ---- Keywords ----

// 1 when an item of any type has `label`; 0 when none (also for a null cdata).
int cli_is_set(_cli_data_t* cdata, const char* label);
// cli_is_set from position *index on, with the index rules above: 1, or 0 when no item there has `label`.
int cli_iis_set(_cli_data_t* cdata, const char* label, int* index);
// cli_is_set for `label` as seen from mode path `mode`: 1, or 0.
int cli_mis_set(_cli_data_t* cdata, const char* mode, const char* label);
// 1 when the keyword "debug" was given and "no" was given neither just before it nor anywhere after it; else 0.
// When "debug" is the very first item of the message (never so in a command from the server, whose fields come
// first), nothing lies before it and no "no" is looked for: 1.
int cli_is_debug(_cli_data_t* cdata);

// ---- Texts (TLV_TYPE_STRING) ----

// Points `*out` at the text; 0 when there is no such item or its value holds no NUL.
int cli_get_string(_cli_data_t* cdata, const char* label, const char** out);
// cli_get_string from position *index on (the index rules above): 1, or 0 as cli_get_string.
int cli_iget_string(_cli_data_t* cdata, const char* label, const char** out, int* index);
// cli_get_string for `label` as seen from mode path `mode`: 1, or 0 as cli_get_string.
int cli_mget_string(_cli_data_t* cdata, const char* mode, const char* label, const char** out);

// ---- Numbers ----

// Copies the 4 bytes of a TLV_TYPE_INTEGER value; 0 when there is none or it is shorter.
int cli_get_integer(_cli_data_t* cdata, const char* label, int* out);
// cli_get_integer from position *index on (the index rules above): 1, or 0 as cli_get_integer.
int cli_iget_integer(_cli_data_t* cdata, const char* label, int* out, int* index);
// cli_get_integer for `label` as seen from mode path `mode`: 1, or 0 as cli_get_integer.
int cli_mget_integer(_cli_data_t* cdata, const char* mode, const char* label, int* out);
// cli_get_integer of the item typed `level` modes up: 1, or 0 when there is none or its value is not 4 bytes.
int cli_lget_integer(_cli_data_t* cdata, int level, const char* label, int* out);

// Copies the 4 bytes of a TLV_TYPE_UINTEGER value; 0 when there is none or it is shorter.
int cli_get_uinteger(_cli_data_t* cdata, const char* label, unsigned int* out);
// cli_get_uinteger from position *index on (the index rules above): 1, or 0 as cli_get_uinteger.
int cli_iget_uinteger(_cli_data_t* cdata, const char* label, unsigned int* out, int* index);
// cli_get_uinteger for `label` as seen from mode path `mode`: 1, or 0 as cli_get_uinteger.
int cli_mget_uinteger(_cli_data_t* cdata, const char* mode, const char* label, unsigned int* out);
// cli_get_uinteger of the item typed `level` modes up: 1, or 0 when there is none or its value is not 4 bytes.
int cli_lget_uinteger(_cli_data_t* cdata, int level, const char* label, unsigned int* out);

// Copies the 8 bytes of a TLV_TYPE_LONGLONG value into `out`; 0 when there is none or it is shorter.
int cli_get_longlong(_cli_data_t* cdata, const char* label, void* out);
// cli_get_longlong from position *index on (the index rules above): 1, or 0 as cli_get_longlong.
int cli_iget_longlong(_cli_data_t* cdata, const char* label, void* out, int* index);

// Copies the 4 bytes of a TLV_TYPE_HEX value into `out`; 0 when there is none or it is shorter.
int cli_get_hex(_cli_data_t* cdata, const char* label, void* out);
// cli_get_hex from position *index on (the index rules above): 1, or 0 as cli_get_hex.
int cli_iget_hex(_cli_data_t* cdata, const char* label, void* out, int* index);

// Copies the 4-byte bridge-domain number of a TLV_TYPE_BD value into `out`; 0 when none or shorter.
int cli_get_bd(_cli_data_t* cdata, const char* label, void* out);
// cli_get_bd from position *index on (the index rules above): 1, or 0 as cli_get_bd.
int cli_iget_bd(_cli_data_t* cdata, const char* label, void* out, int* index);

// ---- Addresses ----

// Copies the 4 bytes of a TLV_TYPE_IPADDR value, as stored, into `out`; 0 when none or shorter.
int cli_get_ipaddr(_cli_data_t* cdata, const char* label, void* out);
// cli_get_ipaddr from position *index on (the index rules above): 1, or 0 as cli_get_ipaddr.
int cli_iget_ipaddr(_cli_data_t* cdata, const char* label, void* out, int* index);
// cli_get_ipaddr for `label` as seen from mode path `mode`: 1, or 0 as cli_get_ipaddr.
int cli_mget_ipaddr(_cli_data_t* cdata, const char* mode, const char* label, void* out);
// cli_get_ipaddr of the item typed `level` modes up: 1, or 0 when there is none or its value is not 4 bytes.
int cli_lget_ipaddr(_cli_data_t* cdata, int level, const char* label, void* out);

// A TLV_TYPE_IPPREFIX value: the address word into `addr` and the prefix length (the byte after it) into
// `length`; 0 when none or shorter than 8 bytes.
int cli_get_ipprefix(_cli_data_t* cdata, const char* label, unsigned int* addr, unsigned char* length);
// cli_get_ipprefix from position *index on (the index rules above): 1, or 0 as cli_get_ipprefix.
int cli_iget_ipprefix(_cli_data_t* cdata, const char* label, unsigned int* addr, unsigned char* length,
                      int* index);
// cli_get_ipprefix for `label` as seen from mode path `mode`: 1, or 0 as cli_get_ipprefix.
int cli_mget_ipprefix(_cli_data_t* cdata, const char* mode, const char* label, unsigned int* addr,
                      unsigned char* length);

// Copies the 6-byte MAC address of a TLV_TYPE_ETHERNET value; 0 when none or shorter.
int cli_get_ethernet(_cli_data_t* cdata, const char* label, unsigned char* out);
// cli_get_ethernet from position *index on (the index rules above): 1, or 0 as cli_get_ethernet.
int cli_iget_ethernet(_cli_data_t* cdata, const char* label, unsigned char* out, int* index);

// Copies the 16 bytes of a TLV_TYPE_IPV6ADDR value; 0 when none or shorter.
int cli_get_ipv6addr(_cli_data_t* cdata, const char* label, void* out);
// cli_get_ipv6addr from position *index on (the index rules above): 1, or 0 as cli_get_ipv6addr.
int cli_iget_ipv6addr(_cli_data_t* cdata, const char* label, void* out, int* index);
// cli_get_ipv6addr for `label` as seen from mode path `mode`: 1, or 0 as cli_get_ipv6addr.
int cli_mget_ipv6addr(_cli_data_t* cdata, const char* mode, const char* label, void* out);

// Copies the 17 bytes of a TLV_TYPE_IPV6PREFIX value (address, then prefix length); 0 when none or shorter.
int cli_get_ipv6prefix(_cli_data_t* cdata, const char* label, void* out);
// cli_get_ipv6prefix from position *index on (the index rules above): 1, or 0 as cli_get_ipv6prefix.
int cli_iget_ipv6prefix(_cli_data_t* cdata, const char* label, void* out, int* index);
// cli_get_ipv6prefix for `label` as seen from mode path `mode`: 1, or 0 as cli_get_ipv6prefix.
int cli_mget_ipv6prefix(_cli_data_t* cdata, const char* mode, const char* label, void* out);

// Copies a TLV_TYPE_COMMUNITY value, which must be exactly 16 bytes; 0 otherwise.
int cli_get_community(_cli_data_t* cdata, const char* label, void* out);
// cli_get_community from position *index on (the index rules above): 1, or 0 as cli_get_community.
int cli_iget_community(_cli_data_t* cdata, const char* label, void* out, int* index);

// Copies a TLV_TYPE_NAMEORIP value, which must be exactly sizeof(cli_nameorip_t) bytes; 0 otherwise.
int cli_get_nameorip(_cli_data_t* cdata, const char* label, cli_nameorip_t* out);
// cli_get_nameorip from position *index on (the index rules above): 1, or 0 as cli_get_nameorip.
int cli_iget_nameorip(_cli_data_t* cdata, const char* label, cli_nameorip_t* out, int* index);

// ---- Passwords (TLV_TYPE_PASSWORD, a value of exactly sizeof(cli_password_t) bytes) ----

// Delivers the encryption type and the text into `out`. A text encoded as type 3 or 7 is decoded
// (platform/threads/welo_crypt.h) and delivered as clear text with type 0. 0 when there is no such item, the
// value has another size, or the text cannot be decoded; `out` is then untouched. Wipe the record after use.
int cli_get_password(_cli_data_t* cdata, const char* label, cli_password_t* out);
// cli_get_password, then a text in double or single quotes is replaced by what lies between them (anything
// after the closing quote is dropped). 0 as well for an opening quote without its closing one, or nothing
// between the two.
int cli_get_password_stripped(_cli_data_t* cdata, const char* label, cli_password_t* out);

// ---- AS numbers (TLV_TYPE_ASN_LIST: an entry count, then (number, dotted-form flag) word pairs) ----

// The first entry: the number into `number` and, when `flag` is not null, its flag word. 0 when there is no
// such item or its value holds no entry.
int cli_get_asn(_cli_data_t* cdata, const char* label, unsigned int* number, unsigned int* flag);
// cli_get_asn from position *index on (the index rules above): 1, or 0 as cli_get_asn.
int cli_iget_asn(_cli_data_t* cdata, const char* label, unsigned int* number, unsigned int* flag, int* index);
// Entry *entry of the first such list; 0 when *entry is not below the list's count.
int cli_get_asnlist_index(_cli_data_t* cdata, const char* label, unsigned int* number, unsigned int* flag,
                          unsigned int* entry);

// ---- Ranges ----

// Points `*out` at a TLV_TYPE_INT_MULTI_RANGE value; 0 when none, or it is shorter than its count promises.
int cli_get_integer_mrange(_cli_data_t* cdata, const char* label, orle_int_multi_range_** out);
// cli_get_integer_mrange from position *index on (the index rules above): 1, or 0 as cli_get_integer_mrange.
int cli_iget_integer_mrange(_cli_data_t* cdata, const char* label, orle_int_multi_range_** out, int* index);
// cli_get_integer_mrange for `label` as seen from mode path `mode`: 1, or 0 as cli_get_integer_mrange.
int cli_mget_integer_mrange(_cli_data_t* cdata, const char* mode, const char* label, orle_int_multi_range_** out);
// cli_get_integer_mrange for a VLAN list: 1, or 0 as cli_get_integer_mrange.
int cli_get_vlan_mrange(_cli_data_t* cdata, const char* label, orle_int_multi_range_** out);

// Points `*out` at a TLV_TYPE_INTF_RANGE value; 0 when none, or it is shorter than its count promises.
int cli_get_vinterface_range(_cli_data_t* cdata, const char* label, orle_intf_range_t_** out);
// cli_get_vinterface_range from position *index on (the index rules above): 1, or 0 as cli_get_vinterface_range.
int cli_iget_vinterface_range(_cli_data_t* cdata, const char* label, orle_intf_range_t_** out, int* index);
// cli_get_vinterface_range for `label` as seen from mode path `mode`: 1, or 0 as cli_get_vinterface_range.
int cli_mget_vinterface_range(_cli_data_t* cdata, const char* mode, const char* label, orle_intf_range_t_** out);

// Copies the 36 bytes of a TLV_TYPE_IFRANGE value; 0 when none or shorter.
int cli_get_interface_range(_cli_data_t* cdata, const char* label, void* out);
// cli_get_interface_range from position *index on (the index rules above): 1, or 0 as cli_get_interface_range.
int cli_iget_interface_range(_cli_data_t* cdata, const char* label, void* out, int* index);

// ---- Interfaces ----

// Points `*name` at the interface name of a TLV_TYPE_IFNAME item. Without one, an item of any other type with
// the label is rendered as text, and `*name` points at its first 40 characters in a buffer of the calling
// thread (valid until its next such call). 0 when no item has the label (also for a null cdata).
int cli_get_interface(_cli_data_t* cdata, const char* label, const char** name);
// Points `*name` at the name of the TLV_TYPE_IFNAME item from position *index on, without the rendering of
// other types: 1, or 0 when there is none.
int cli_iget_interface(_cli_data_t* cdata, const char* label, const char** name, int* index);
// cli_get_interface for `label` as seen from mode path `mode`: 1, or 0 as cli_get_interface.
int cli_mget_interface(_cli_data_t* cdata, const char* mode, const char* label, const char** name);
// The interface manager's index of the interface cli_get_interface names: 1 when the interface is known and
// ready; otherwise 0 with `*iod` set to 0.
int cli_get_iod(_cli_data_t* cdata, const char* label, unsigned long* iod);
// The same from an index over cli_iget_interface; on failure `*iod` keeps what the interface manager gave
// (0 for a name it does not know; untouched when there is no such item).
int cli_iget_iod(_cli_data_t* cdata, const char* label, unsigned long* iod, int* index);

// ---- Generic data ----

// Points `*out` at a TLV_TYPE_GENERIC value; 0 when none.
int cli_get_generic_data(_cli_data_t* cdata, const char* label, void** out);
// Copies the 12 bytes of a bit expression (TLV_TYPE_GENERIC); 0 when none or shorter.
int cli_get_bit_exp(_cli_data_t* cdata, const char* label, void* out);
// Points `*out` at the value of the item of `type` (TLV_TYPE_ANY: any type) from an index, and returns the
// value's length; 0 when there is none.
int cli_iget_tlv(_cli_data_t* cdata, const char* label, int type, void** out, int* index);

}  // extern "C"

#endif
