// Range records of the interactive shell: what a command argument such as "Ethernet1/1-4, Ethernet2/1" or
// "10-20,30" becomes once the shell has parsed it. They travel inside command messages as the values of
// TLV_TYPE_INTF_RANGE (33) and TLV_TYPE_INT_MULTI_RANGE (37) items, in host order, and components read them in
// place, so the layouts below are fixed (every field 32 bits, no padding):
//
//     orle_intf_range_t_     0 kind | 4 count | 8 reserved | 12 reserved | 16 count (first, last) interface indexes
//     orle_int_multi_range_  0 kind | 4 count | 8 count (first, last) signed numbers
//
// A value received from another process is only as long as its item says; the checks below tell whether it
// holds every range its count promises before anyone walks it.
#ifndef PLATFORM_IM_ORLE_RANGE_H
#define PLATFORM_IM_ORLE_RANGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One range of interface indexes (platform/im/if_index.h), both ends included.
typedef struct orle_intf_mono_range_ {
  uint32_t first;
  uint32_t last;
} orle_intf_mono_range_;

// One range of numbers (VLAN ids, integers), both ends included.
typedef struct orle_int_mono_range_ {
  int32_t first;
  int32_t last;
} orle_int_mono_range_;

// A list of interface ranges.
typedef struct orle_intf_range_t_ {
  uint32_t kind;         // 0: the shell's attribute word of the argument (not read by the library)
  uint32_t count;        // 4: ranges that follow
  uint32_t reserved[2];  // 8
  orle_intf_mono_range_ ranges[];  // 16
} orle_intf_range_t_;

// A list of number ranges.
typedef struct orle_int_multi_range_ {
  uint32_t kind;   // 0: the shell's attribute word of the argument (not read by the library)
  uint32_t count;  // 4: ranges that follow
  orle_int_mono_range_ ranges[];  // 8
} orle_int_multi_range_;

// Bytes before the first range of each record.
#define ORLE_INTF_RANGE_HEADER 16u
#define ORLE_INT_MULTI_RANGE_HEADER 8u

// 1 when the `length` bytes at `value` hold an interface range list: its count word, and every range the count
// promises (an empty list needs only the kind and count words); else 0 (also for a null value).
int orle_intf_range_fits(const void* value, size_t length);
// 1 when the `length` bytes at `value` hold a number range list with every range its count promises; else 0.
int orle_int_multi_range_fits(const void* value, size_t length);

#ifdef __cplusplus
}
#endif

#endif
