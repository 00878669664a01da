// Fuzz target: the fixed-arena list's reader on arbitrary bytes. Every record read is rendered as text and looked
// up by its label, and the list writes itself back. The list is kept between inputs and reset for each, as a
// component reuses one.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "cli_common/cli_fixed_tlv.h"
#include "cli_common/internal/cli_tlv_form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fixed_tlv_ptrs_c list;
  if (size > 1u << 20) return 0;
  list.reset();
  const int n = list.deserialize(reinterpret_cast<const char*>(data), (int)size);
  // A failed read keeps what it read before the fault; a good one counts every item.
  if (n >= 0 && (unsigned)n != list.count()) abort();
  if (list.allocator().used() >= fixed_tlv_ptrs_c::kArenaSize) abort();

  fixed_string_c out;
  for (unsigned i = 0; i < list.count(); ++i) {
    const fixed_tlv_c* record = list[i];
    record->to_string(out);
    const char* s = nullptr;
    record->get_string(&s);
    if (list.find(TLV_TYPE_ANY, record->label(), nullptr) == nullptr) abort();
  }
  if (list.count() > 0) {
    std::vector<char> buf(size + TLV_FORM_HEADER_SIZE + 1);
    if (list.serialize(buf.data(), (unsigned)buf.size()) < 0) abort();
  }
  return 0;
}
