// The shell's helpers: interface names to indexes, and the failed lists of range commands (see orle_shell.h).
#include "platform/im/orle_shell.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/cmd/cmd_attr.h"
#include "platform/im/if_index.h"
#include "platform/im/orle_range.h"

namespace {

// One attribute's last report, owning its copies of the label and the raw list bytes. `kept` is
// false until a report arrives and again after a reset, which orle_get_failed_list answers with
// ENOENT.
struct failed_list {
  bool kept = false;
  std::string label;
  std::vector<unsigned char> value;
};

struct failed_lists {
  std::mutex lock;
  failed_list interfaces;
  failed_list vlans;
};

// Never destroyed: a thread may report while the process exits.
failed_lists& lists() {
  static failed_lists* l = new failed_lists;
  return *l;
}

// Only picks an address, so it needs no lock; reading or changing the list behind it requires
// `l.lock`.
failed_list* list_of(failed_lists& l, int attr) {
  if (attr == ORLE_ATTR_INTF_RANGE) return &l.interfaces;
  if (attr == ORLE_ATTR_VLAN_RANGE) return &l.vlans;
  return nullptr;
}

// Bytes of a range list of `attr` that holds its count's ranges.
size_t size_of(int attr, const void* value, uint32_t* count) {
  memcpy(count, static_cast<const char*>(value) + 4, sizeof *count);
  size_t header = attr == ORLE_ATTR_INTF_RANGE ? ORLE_INTF_RANGE_HEADER : ORLE_INT_MULTI_RANGE_HEADER;
  // Both range types are 8 bytes, so one sizeof serves: two VLAN ranges take 8 + 2 * 8 = 24 bytes,
  // two interface ranges 16 + 2 * 8 = 32.
  return header + (size_t)*count * sizeof(orle_intf_mono_range_);
}

}  // namespace

extern "C" {

uint32_t orle_interface_name_to_ifindex(const char* name) {
  uint32_t index;
  // `index` is read only on success, as it starts uninitialised.
  return if_index_from_name(name, &index) == 0 ? index : 0;
}

int orle_set_failed_list2(int attr, const char* label, const void* value) {
  failed_lists& l = lists();
  failed_list* list = list_of(l, attr);
  if (list == nullptr || value == nullptr) {
    errno = EINVAL;
    return -1;
  }
  uint32_t count;
  size_t size = size_of(attr, value, &count);
  // The count is capped before `size` is used to copy anything.
  if (count > ORLE_FAILED_RANGES_MAX) {
    errno = EINVAL;
    return -1;
  }
  try {
    // Everything that allocates happens before the lock and the swap, so running out of memory
    // leaves the previous list intact.
    failed_list fresh;
    fresh.kept = true;
    fresh.label = label != nullptr ? label : "";
    const unsigned char* bytes = static_cast<const unsigned char*>(value);
    fresh.value.assign(bytes, bytes + size);
    std::lock_guard<std::mutex> hold(l.lock);
    // `fresh` now holds the old contents, freed after `hold` has released the lock.
    std::swap(*list, fresh);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  }
  return 0;
}

void orle_reset_failed_ranges(void) {
  failed_lists& l = lists();
  std::lock_guard<std::mutex> hold(l.lock);
  l.interfaces = failed_list();
  l.vlans = failed_list();
}

int orle_get_failed_list(int attr, char* buf, size_t size, char* label, size_t label_size) {
  failed_lists& l = lists();
  failed_list* list = list_of(l, attr);
  if (list == nullptr) {
    errno = EINVAL;
    return -1;
  }
  std::lock_guard<std::mutex> hold(l.lock);
  if (!list->kept) {
    errno = ENOENT;
    return -1;
  }
  if (label != nullptr && label_size > 0) snprintf(label, label_size, "%s", list->label.c_str());
  // The attribute goes into the top byte (14 becomes 0x0E000000). The lock stays held because the
  // list's bytes are read in place.
  return snprintf(buf, size, "%s", cmd_attr_2str((uint32_t)attr << 24, list->value.data()));
}

}  // extern "C"
