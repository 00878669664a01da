// Range records of the interactive shell: the checks that a received value holds what its count promises.
#include "platform/im/orle_range.h"

#include <string.h>

namespace {

// The count word at offset 4, read byte-wise so that the value needs no alignment.
uint32_t count_of(const void* value) {
  uint32_t count;
  memcpy(&count, static_cast<const char*>(value) + 4, sizeof count);
  return count;
}

int fits(const void* value, size_t length, size_t header) {
  if (value == nullptr || length < 8) return 0;
  uint64_t count = count_of(value);
  if (count == 0) return 1;
  return length >= header && (uint64_t)(length - header) / sizeof(orle_intf_mono_range_) >= count ? 1 : 0;
}

}  // namespace

extern "C" {

int orle_intf_range_fits(const void* value, size_t length) { return fits(value, length, ORLE_INTF_RANGE_HEADER); }

int orle_int_multi_range_fits(const void* value, size_t length) {
  return fits(value, length, ORLE_INT_MULTI_RANGE_HEADER);
}

}  // extern "C"
