// Fuzz target: a message decoded from arbitrary bytes, then read through every lookup form for every label it
// holds (range values are walked to their last range), copied, and written back.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "cli_common/cli_msg.h"
#include "cli_common/internal/cli_tlv_form.h"

namespace {

// Reads every lookup form for `label`, through each of its occurrences.
void read_all(const msg_c& msg, const char* label) {
  volatile uint64_t sink = 0;
  for (int index = 0;; ++index) {
    int start = index;
    if (msg.find(TLV_TYPE_ANY, label, &start) == nullptr) break;
    index = start;
    int i = 0;
    unsigned u = 0;
    const char* text = nullptr;
    fixed_string_c rendered;
    orle_intf_range_t_* interfaces = nullptr;
    orle_int_multi_range_* numbers = nullptr;
    const void* value = nullptr;
    int length = 0;
    int at = index;
    if (msg.get(label, &i, &at)) sink += (uint32_t)i;
    at = index;
    if (msg.get(label, &u, &at)) sink += u;
    at = index;
    if (msg.get(label, &text, &at)) sink += strlen(text);
    at = index;
    if (msg.get(label, rendered, &at)) sink += rendered.length();
    at = index;
    if (msg.get(label, &interfaces, &at)) {
      for (uint32_t r = 0; r < interfaces->count; ++r) sink += interfaces->ranges[r].first ^ interfaces->ranges[r].last;
    }
    at = index;
    if (msg.get(label, &numbers, &at)) {
      for (uint32_t r = 0; r < numbers->count; ++r) sink += (uint32_t)(numbers->ranges[r].first ^ numbers->ranges[r].last);
    }
    at = index;
    if (!msg.get(TLV_TYPE_ANY, label, &value, &length, &at) || length < 0) abort();
    std::vector<char> copy((size_t)length);
    at = index;
    if (!msg.copy_val(TLV_TYPE_ANY, label, copy.data(), length, &at)) abort();
    if (length > 0 && memcmp(copy.data(), value, (size_t)length) != 0) abort();
    at = index;
    if (!msg.has_tlv(TLV_TYPE_ANY, label, &at)) abort();
  }
  (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 20) return 0;
  msg_c msg;
  msg.add("stale", "x");
  const int n = msg.deserialize(reinterpret_cast<const char*>(data), (int)size);
  if (msg.outgoing().count() != 0) abort();
  // A failed read keeps what it read before the fault.
  if (n >= 0 && (unsigned)n != msg.incoming().count()) abort();

  for (unsigned i = 0; i < msg.incoming().count(); ++i) read_all(msg, msg.incoming().data()[i]->label());

  // A copy holds the same items, and the items set into a reply write themselves back within the input's size.
  msg_c copy;
  if (copy.copy_msg(msg) != 1 || copy.incoming().count() != msg.incoming().count()) abort();
  for (unsigned i = 0; i < msg.incoming().count(); ++i) copy.set(*msg.incoming().data()[i]);
  std::vector<char> buf(size + 2 * TLV_FORM_HEADER_SIZE + 1);
  if (copy.serialize(buf.data(), (unsigned)buf.size()) < 0) abort();
  return 0;
}
