// Interface indexes: the encoding between 32-bit indexes and interface names (see if_index.h).
#include "platform/im/if_index.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

// One row drives both directions: if_index_make takes the number limits from it, and the parser
// and the printers take the name.
struct kind_info {
  unsigned kind;
  const char* name;
  unsigned low;   // smallest interface number (port for Ethernet)
  unsigned high;  // largest
};

// No name here is a prefix of another, so if_index_from_name can give up as soon as one matches.
// Each upper limit must fit the 16-bit number field and the five digits that read_number accepts.
const kind_info kKinds[] = {
    {IF_INDEX_KIND_ETH, "Ethernet", 1, 4095},
    {IF_INDEX_KIND_PO, "port-channel", 1, 4096},
    {IF_INDEX_KIND_VLAN, "Vlan", 1, 4094},
    {IF_INDEX_KIND_MGMT, "mgmt", 0, 15},
    {IF_INDEX_KIND_LOOP, "loopback", 0, 1023},
};

const unsigned kSlotLow = 1, kSlotHigh = 255;

const kind_info* find_kind(unsigned kind) {
  for (const kind_info& k : kKinds) {
    if (k.kind == kind) return &k;
  }
  return nullptr;
}

// Reads a decimal number without sign or leading zeros ("0" itself is fine) and at most 5 digits; advances
// `p`. False when there is no digit.
bool read_number(const char*& p, unsigned* out) {
  if (*p < '0' || *p > '9') return false;
  // Refusing "01" leaves each number a single spelling.
  if (p[0] == '0' && p[1] >= '0' && p[1] <= '9') return false;
  unsigned n = 0;
  int digits = 0;
  while (*p >= '0' && *p <= '9') {
    // The cap keeps `n` at 99999 or less, so it cannot overflow; the range check comes later, in
    // if_index_make.
    if (++digits > 5) return false;
    n = n * 10 + (unsigned)(*p - '0');
    ++p;
  }
  *out = n;
  return true;
}

int invalid(char* buf, size_t size) {
  if (buf != nullptr && size > 0) buf[0] = '\0';
  errno = EINVAL;
  return -1;
}

}  // namespace

extern "C" {

uint32_t if_index_make(unsigned kind, unsigned slot, unsigned number) {
  const kind_info* k = find_kind(kind);
  if (k == nullptr || number < k->low || number > k->high) return 0;
  if (kind == IF_INDEX_KIND_ETH) {
    if (slot < kSlotLow || slot > kSlotHigh) return 0;
  } else {
    // Dropping the slot here is also what makes if_index_is_valid reject slot bits on these kinds.
    slot = 0;
  }
  // Ethernet1/4 becomes 1 << 24 | 1 << 16 | 4 = 0x01010004.
  return (uint32_t)(kind << 24 | slot << 16 | number);
}

int if_index_is_valid(uint32_t if_index) {
  unsigned kind = if_index >> 24;
  unsigned slot = (if_index >> 16) & 0xFF;
  unsigned number = if_index & 0xFFFF;
  // Validity is a round trip: 0x02010005 rebuilds as 0x02000005, differs and is refused. Zero
  // needs its own test, because if_index_make answers 0 for kind 0 and the two would compare
  // equal.
  return if_index != 0 && if_index_make(kind, slot, number) == if_index;
}

unsigned if_index_kind(uint32_t if_index) { return if_index_is_valid(if_index) ? if_index >> 24 : IF_INDEX_KIND_NONE; }

unsigned if_index_slot(uint32_t if_index) {
  return if_index_kind(if_index) == IF_INDEX_KIND_ETH ? (if_index >> 16) & 0xFF : 0;
}

// mgmt0 and loopback0 also give 0, so the result alone does not tell an invalid index.
unsigned if_index_number(uint32_t if_index) { return if_index_is_valid(if_index) ? if_index & 0xFFFF : 0; }

int if_index_from_name(const char* name, uint32_t* if_index) {
  if (name == nullptr || if_index == nullptr) {
    errno = EINVAL;
    return -1;
  }
  for (const kind_info& k : kKinds) {
    size_t n = strlen(k.name);
    if (strncasecmp(name, k.name, n) != 0) continue;
    const char* p = name + n;
    unsigned slot = 0, number = 0;
    if (k.kind == IF_INDEX_KIND_ETH) {
      // After the kind name has matched, any failure breaks out to the EINVAL exit, before
      // `*if_index` is written.
      if (!read_number(p, &slot) || *p++ != '/') break;
    }
    if (!read_number(p, &number) || *p != '\0') break;
    uint32_t index = if_index_make(k.kind, slot, number);
    if (index == 0) break;
    *if_index = index;
    return 0;
  }
  errno = EINVAL;
  return -1;
}

int snprintf_if_index(char* buf, size_t size, uint32_t if_index) {
  if (!if_index_is_valid(if_index)) return invalid(buf, size);
  // Never null, since a valid index has a kind from the table.
  const kind_info* k = find_kind(if_index >> 24);
  if (k->kind == IF_INDEX_KIND_ETH) {
    return snprintf(buf, size, "%s%u/%u", k->name, if_index_slot(if_index), if_index_number(if_index));
  }
  return snprintf(buf, size, "%s%u", k->name, if_index_number(if_index));
}

int snprintf_if_index_range(char* buf, size_t size, uint32_t first, uint32_t last) {
  if (!if_index_is_valid(first) || !if_index_is_valid(last)) return invalid(buf, size);
  // Indexes of one kind and slot differ only in the number field.
  if ((first & 0xFFFF0000u) != (last & 0xFFFF0000u) || first > last) return invalid(buf, size);
  if (first == last) return snprintf_if_index(buf, size, first);
  char name[IF_INDEX_NAME_MAX];
  snprintf_if_index(name, sizeof name, first);
  // Only the last number follows the dash: Ethernet1/1 to Ethernet1/4 gives "Ethernet1/1-4".
  return snprintf(buf, size, "%s-%u", name, if_index_number(last));
}

int if_index_is_valid_vlan_id(uint32_t vlan) { return vlan >= 1 && vlan <= 4094 ? 1 : 0; }

int if_index_get_next_if_index_in_range(uint32_t first, uint32_t last, uint32_t current, uint32_t* next) {
  if (next == nullptr || !if_index_is_valid(first) || !if_index_is_valid(last) ||
      (first & 0xFFFF0000u) != (last & 0xFFFF0000u) || first > last) {
    errno = EINVAL;
    return -1;
  }
  // `current` equal to `last` ends the walk; below it, adding one cannot leave the range or carry
  // into the slot bits.
  if (current < first || current >= last) {
    errno = ERANGE;
    return -1;
  }
  // Members of one kind and slot are consecutive indexes.
  *next = current + 1;
  return 0;
}

}  // extern "C"
