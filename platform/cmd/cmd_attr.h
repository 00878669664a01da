// Attribute values as text: what the shell shows of an argument value that it parsed, given the argument's
// attribute word. The word's top byte is the attribute (platform/im/orle_shell.h); the other bits are not read.
//
//     attribute 14, an interface range list (orle_intf_range_t_):  "Ethernet1/1-4, Ethernet2/1, Vlan10"
//     attribute 19, a VLAN range list (orle_int_multi_range_):     "10-12,20"
//
// A range that is no range of interfaces (or VLANs) is written as "?"; an empty list as "".
#ifndef PLATFORM_CMD_CMD_ATTR_H
#define PLATFORM_CMD_CMD_ATTR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Attribute of an attribute word.
#define CMD_ATTR_OF(word) ((uint32_t)(word) >> 24)

// The text of `value` under the attribute of `attr_word`. `value` holds every range its count promises (check
// a received one with orle_intf_range_fits / orle_int_multi_range_fits). The text lies in a buffer of the
// calling thread, valid until its next call; "" for a null value, and "<attribute N>" for an attribute that
// has no text form here. Never null.
const char* cmd_attr_2str(uint32_t attr_word, const void* value);

#ifdef __cplusplus
}
#endif

#endif
