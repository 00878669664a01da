// Helpers of the interactive shell that the library calls: an interface name to its index, and the lists of
// range members that a component reported as failed, which the shell keeps to show the user after the
// command ("failed for Ethernet1/3-4").
//
// The failed lists are kept per attribute (one list of interfaces, one of VLANs) for the process, replaced by
// each new report and forgotten together by orle_reset_failed_ranges. The calls may be made from any thread.
#ifndef PLATFORM_IM_ORLE_SHELL_H
#define PLATFORM_IM_ORLE_SHELL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Attributes of the shell's range arguments (the top byte of an attribute word, see platform/cmd/cmd_attr.h).
#define ORLE_ATTR_INTF_RANGE 14  // an interface range list, orle_intf_range_t_
#define ORLE_ATTR_VLAN_RANGE 19  // a VLAN range list, orle_int_multi_range_

// Most ranges a failed list may hold.
#define ORLE_FAILED_RANGES_MAX 4096u

// The index of the interface `name` as the device writes it (if_index_from_name); 0 when it names none. The
// interface table is not consulted.
uint32_t orle_interface_name_to_ifindex(const char* name);

// Keeps a copy of `value` as the failed list of `attr`, with the argument `label` it came in (null counts as
// ""). `value` is an orle_intf_range_t_ for ORLE_ATTR_INTF_RANGE and an orle_int_multi_range_ for
// ORLE_ATTR_VLAN_RANGE, and holds every range its count promises: the caller checks a received value with
// orle_intf_range_fits / orle_int_multi_range_fits first. Returns 0; -1 with errno EINVAL for another
// attribute, a null value or a count above ORLE_FAILED_RANGES_MAX (the failed lists are then unchanged),
// ENOMEM.
int orle_set_failed_list2(int attr, const char* label, const void* value);

// Forgets both failed lists.
void orle_reset_failed_ranges(void);

// The failed list of `attr` as cmd_attr_2str writes it, into `buf` (snprintf conventions), and its label into
// `label` (`label_size` bytes) when that is not null. Returns the length of the text; -1 with errno ENOENT
// when no list of that attribute is kept, EINVAL for another attribute.
int orle_get_failed_list(int attr, char* buf, size_t size, char* label, size_t label_size);

#ifdef __cplusplus
}
#endif

#endif
