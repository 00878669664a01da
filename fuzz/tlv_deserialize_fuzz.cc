// Fuzz target: the heap list's reader on arbitrary bytes. Every item read is rendered as text and looked up by
// its label, and the items read (also those a failed read keeps) write themselves back into a buffer as large
// as the input plus a header.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "cli_common/cli_tlv.h"
#include "cli_common/internal/cli_tlv_form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 20) return 0;
  tlv_ptrs_c list;
  const int n = list.deserialize(reinterpret_cast<const char*>(data), (int)size);
  // A failed read keeps what it read before the fault; a good one counts every item.
  if (n >= 0 && (unsigned)n != list.count()) abort();

  fixed_string_c out;
  for (unsigned i = 0; i < list.count(); ++i) {
    const tlv_c* item = list[i];
    item->to_string(out);
    const char* s = nullptr;
    item->get_string(&s);
    if (list.find(TLV_TYPE_ANY, item->label(), nullptr) == nullptr) abort();
  }
  if (list.count() > 0) {
    // The records came from the input, so they fit in it; a form without a header gains one.
    std::vector<char> buf(size + TLV_FORM_HEADER_SIZE + 1);
    if (list.serialize(buf.data(), (unsigned)buf.size()) < 0) abort();
  }
  return 0;
}
