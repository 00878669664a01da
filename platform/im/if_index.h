// Interface indexes of the interface manager: the 32-bit number that names one interface of the device, how it
// encodes the interface, and the text forms the device writes ("Ethernet1/1", "port-channel10", "mgmt0",
// "Vlan10", "loopback0").
//
// Encoding (host-order 32-bit word):
//
//     bits 31..24  kind (IF_INDEX_KIND_*); 0 is no interface
//     bits 23..16  slot, Ethernet only (1..255); 0 for the other kinds
//     bits 15..0   port (Ethernet, 1..4095) or interface number (the other kinds, ranges below)
//
//     kind                    name             number range   example index
//     1 IF_INDEX_KIND_ETH     Ethernet<s>/<p>  slot 1..255,   Ethernet1/1     = 0x01010001
//                                              port 1..4095
//     2 IF_INDEX_KIND_PO      port-channel<n>  1..4096        port-channel10  = 0x0200000a
//     3 IF_INDEX_KIND_VLAN    Vlan<n>          1..4094        Vlan10          = 0x0300000a
//     4 IF_INDEX_KIND_MGMT    mgmt<n>          0..15          mgmt0           = 0x04000000
//     5 IF_INDEX_KIND_LOOP    loopback<n>      0..1023        loopback0       = 0x05000000
//
// Every other word is not a valid index: an unknown kind, a number outside its range, a slot on a kind that
// has none, or bits set between the fields. Interfaces of one kind (and, for Ethernet, one slot) have
// consecutive indexes in the order of their numbers, so the index after one in a range is the index plus one,
// and a range of interfaces is the pair of its first and last index.
#ifndef PLATFORM_IM_IF_INDEX_H
#define PLATFORM_IM_IF_INDEX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IF_INDEX_KIND_NONE 0u
#define IF_INDEX_KIND_ETH 1u
#define IF_INDEX_KIND_PO 2u
#define IF_INDEX_KIND_VLAN 3u
#define IF_INDEX_KIND_MGMT 4u
#define IF_INDEX_KIND_LOOP 5u

// Longest interface name the encoding yields ("Ethernet255/4095" and "port-channel4096"), with its NUL.
#define IF_INDEX_NAME_MAX 17

// The index of interface `number` of `kind` (for Ethernet: `slot`/`number`; `slot` is ignored for the other
// kinds). 0 when the kind is unknown or a number is outside its range.
uint32_t if_index_make(unsigned kind, unsigned slot, unsigned number);

// 1 when `if_index` is a valid index as described above, else 0.
int if_index_is_valid(uint32_t if_index);
// The kind of a valid index; IF_INDEX_KIND_NONE for an invalid one.
unsigned if_index_kind(uint32_t if_index);
// The Ethernet slot of a valid index (0 for the other kinds and for invalid indexes).
unsigned if_index_slot(uint32_t if_index);
// The port (Ethernet) or interface number of a valid index; 0 for an invalid one.
unsigned if_index_number(uint32_t if_index);

// Parses an interface name as the device writes it; the kind name matches ignoring case ("ethernet1/1" is
// accepted), no blanks, no leading zeros in numbers. Returns 0 and stores the index, or -1 with errno EINVAL
// for a null or unknown name (the output is then untouched).
int if_index_from_name(const char* name, uint32_t* if_index);

// Writes the name of `if_index` into `buf` as snprintf does (at most `size` bytes, always NUL-terminated when
// `size` > 0) and returns the length of the whole name. For an invalid index returns -1 with errno EINVAL and
// leaves "" in `buf` (when `size` > 0).
int snprintf_if_index(char* buf, size_t size, uint32_t if_index);

// Writes the range of interfaces from `first` to `last` the way the device writes it: "Ethernet1/1" when both
// are the same, "Ethernet1/1-4", "port-channel10-12", "Vlan10-20" otherwise. Snprintf conventions as above.
// -1 with errno EINVAL and "" in `buf` when an index is invalid, the two differ in kind or Ethernet slot, or
// `first` comes after `last`.
int snprintf_if_index_range(char* buf, size_t size, uint32_t first, uint32_t last);

// 1 when `vlan` is a VLAN id the device can have (1 to 4094), else 0.
int if_index_is_valid_vlan_id(uint32_t vlan);

// The step of a walk over a range of interfaces: the member after `current` in the range `first`..`last`.
// Returns 0 and stores current + 1 in `*next` when `first` and `last` are valid indexes of one kind (and, for
// Ethernet, one slot), `first` <= `current` < `last`; otherwise -1 with errno ERANGE when `current` is the
// last member (or lies outside the range), EINVAL for a range that is no range of interfaces, `*next`
// untouched. A walk sends for `first`, then steps until the answer is not 0.
int if_index_get_next_if_index_in_range(uint32_t first, uint32_t last, uint32_t current, uint32_t* next);

#ifdef __cplusplus
}
#endif

#endif
