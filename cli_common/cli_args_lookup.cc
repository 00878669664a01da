// The lookup under every argument getter: the four ways of naming an item, and the size rules of the values
// handed out. Everything reads the list in place; nothing here allocates except a mode-qualified label longer
// than a fixed string's inline buffer.
#include "cli_common/internal/cli_args_lookup.h"

#include <string.h>

#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_trace.h"
#include "cli_common/internal/cli_tlv_form.h"

namespace {

unsigned count_slashes(const char* s) {
  unsigned n = 0;
  for (; *s != '\0'; ++s) n += *s == '/';
  return n;
}

// The text of the item's value when it holds its NUL, else null.
const char* value_text(const tlv_c& item) {
  return tlv_value_is_string(item.get(), item.length()) ? static_cast<const char*>(item.get()) : nullptr;
}

// The current mode's path, or null.
const char* current_mode(const tlv_ptrs_c& args) {
  const tlv_c* mode = args.find(TLV_TYPE_STRING, CLI_MODE_FIELD, nullptr);
  return mode != nullptr ? value_text(*mode) : nullptr;
}

// An item typed `level` modes above the mode at `depth`: its label has depth - level slashes, a ':', and the
// wanted label after its last ':'.
const tlv_c* find_levels_up(const tlv_ptrs_c& args, int type, int level, const char* label) {
  const char* mode = current_mode(args);
  if (mode == nullptr) {
    cli_trace("dxc: cli_find_tlv_in_level: %s", "Error couldn't get mode");
    return nullptr;
  }
  const long want = (long)count_slashes(mode) - level;
  if (want < 0) return nullptr;
  for (unsigned i = 0; i < args.count(); ++i) {
    const tlv_c* item = args.data()[i];
    if (type != TLV_TYPE_ANY && item->type() != type) continue;
    const char* colon = strrchr(item->label(), ':');
    if (colon == nullptr || strcmp(colon + 1, label) != 0) continue;
    if ((long)count_slashes(item->label()) == want) return item;
  }
  return nullptr;
}

}  // namespace

bool cli_arg_mode_label(const tlv_ptrs_c& args, const char* mode, const char* label, fixed_string_c& out) {
  if (mode == nullptr) mode = "";
  if (label == nullptr) label = "";
  const char* current = current_mode(args);
  if (current != nullptr && strcmp(current, mode) == 0) {
    out = label;
    return out == label;
  }
  return out.format("%s:%s", mode, label) == 1;
}

const tlv_c* cli_arg_find(const tlv_ptrs_c& args, int type, const cli_arg_ref& ref) {
  const char* label = ref.label != nullptr ? ref.label : "";
  switch (ref.form) {
    case cli_arg_ref::kFirst:
      return args.find(type, label, nullptr);
    case cli_arg_ref::kFromIndex:
      return args.find(type, label, ref.index);
    case cli_arg_ref::kInMode: {
      fixed_string_c seen;
      if (!cli_arg_mode_label(args, ref.mode, label, seen)) return nullptr;
      return args.find(type, seen.c_str(), nullptr);
    }
    case cli_arg_ref::kLevelsUp:
      return find_levels_up(args, type, ref.level, label);
  }
  return nullptr;
}

int cli_arg_copy(const tlv_ptrs_c& args, int type, const cli_arg_ref& ref, void* out, unsigned size) {
  const tlv_c* item = cli_arg_find(args, type, ref);
  if (item == nullptr || item->length() < size) return 0;
  if (ref.form == cli_arg_ref::kLevelsUp && item->length() != size) return 0;
  memcpy(out, item->get(), size);
  return 1;
}

int cli_arg_copy_record(const tlv_ptrs_c& args, int type, const cli_arg_ref& ref, void* out, unsigned size) {
  const tlv_c* item = cli_arg_find(args, type, ref);
  if (item == nullptr || item->length() != size) return 0;
  memcpy(out, item->get(), size);
  return 1;
}

int cli_arg_value(const tlv_ptrs_c& args, int type, const cli_arg_ref& ref, const void** value,
                  unsigned* length) {
  const tlv_c* item = cli_arg_find(args, type, ref);
  if (item == nullptr || item->get() == nullptr) return 0;
  if (value != nullptr) *value = item->get();
  if (length != nullptr) *length = item->length();
  return 1;
}

int cli_arg_text(const tlv_ptrs_c& args, int type, const cli_arg_ref& ref, const char** out) {
  const tlv_c* item = cli_arg_find(args, type, ref);
  const char* text = item != nullptr ? value_text(*item) : nullptr;
  if (text == nullptr) return 0;
  *out = text;
  return 1;
}

const tlv_c* cli_arg_find_enclosing(const tlv_ptrs_c& args, const cli_arg_want* want, unsigned nwant) {
  for (unsigned i = 0; i < args.count(); ++i) {
    const tlv_c* item = args.data()[i];
    const char* colon = strrchr(item->label(), ':');
    if (colon == nullptr) continue;
    for (unsigned w = 0; w < nwant; ++w) {
      if (item->type() == want[w].type && strcmp(colon + 1, want[w].label) == 0) return item;
    }
  }
  return nullptr;
}
