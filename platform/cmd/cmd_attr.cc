// Attribute values as text (see cmd_attr.h): the range lists of the shell's interface and VLAN arguments.
#include "platform/cmd/cmd_attr.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/im/if_index.h"
#include "platform/im/orle_range.h"
#include "platform/im/orle_shell.h"

namespace {

// The 32-bit word at `offset`, read byte-wise: received values need not be aligned.
uint32_t word_at(const void* value, size_t offset) {
  uint32_t w;
  memcpy(&w, static_cast<const char*>(value) + offset, sizeof w);
  return w;
}

void interfaces(std::string& out, const void* value) {
  // The count is the value's second word, and the loop reads that many ranges after the header, so
  // the value must hold them all.
  uint32_t count = word_at(value, 4);
  for (uint32_t i = 0; i < count; ++i) {
    size_t at = ORLE_INTF_RANGE_HEADER + (size_t)i * sizeof(orle_intf_mono_range_);
    char text[2 * IF_INDEX_NAME_MAX + 2];
    if (i > 0) out += ", ";
    // A negative result discards the buffer and writes "?" for this range alone; the ranges after
    // it are still written.
    out += snprintf_if_index_range(text, sizeof text, word_at(value, at), word_at(value, at + 4)) < 0 ? "?" : text;
  }
}

void vlans(std::string& out, const void* value) {
  uint32_t count = word_at(value, 4);
  for (uint32_t i = 0; i < count; ++i) {
    // Widening before the multiplication keeps a large index from wrapping in 32 bits where size_t
    // is wider.
    size_t at = ORLE_INT_MULTI_RANGE_HEADER + (size_t)i * sizeof(orle_int_mono_range_);
    uint32_t first = word_at(value, at), last = word_at(value, at + 4);
    if (i > 0) out += ",";
    char text[24];
    // Both ends must be VLAN ids in rising order, so 20 to 10 gives "?", while 5 to 5 gives "5"
    // and 5 to 7 gives "5-7".
    if (!if_index_is_valid_vlan_id(first) || !if_index_is_valid_vlan_id(last) || first > last) {
      out += "?";
    } else {
      if (first == last) {
        snprintf(text, sizeof text, "%u", first);
      } else {
        snprintf(text, sizeof text, "%u-%u", first, last);
      }
      out += text;
    }
  }
}

}  // namespace

extern "C" {

const char* cmd_attr_2str(uint32_t attr_word, const void* value) {
  // Each call on a thread reuses this string, so a caller that needs two texts at once must copy
  // the first.
  static thread_local std::string text;
  text.clear();
  if (value == nullptr) return "";
  switch (CMD_ATTR_OF(attr_word)) {
    case ORLE_ATTR_INTF_RANGE:
      interfaces(text, value);
      break;
    case ORLE_ATTR_VLAN_RANGE:
      vlans(text, value);
      break;
    default:
      text = "<attribute " + std::to_string(CMD_ATTR_OF(attr_word)) + ">";
      break;
  }
  return text.c_str();
}

}  // extern "C"
