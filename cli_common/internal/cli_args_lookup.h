// The one lookup under every argument getter: which item of a command's argument list a getter means (by
// label, from an index, as seen from an enclosing mode, or a number of modes up), and the size rules by which
// it hands the item's value out. The getters of cli_common/cli_args.h and the mode queries of
// cli_common/cli_query.h are a line or two over these calls; they never walk the list themselves.
//
// Arguments of enclosing modes travel labelled with the path of the mode in which they were typed, a ':' and the
// bare label ("/exec/configure:<interface>" in the mode "/exec/configure/if"); arguments of the current mode
// carry their bare label; the current mode's path is the text item "_CLI_MODE_FIELD".
#ifndef CLI_COMMON_INTERNAL_CLI_ARGS_LOOKUP_H
#define CLI_COMMON_INTERNAL_CLI_ARGS_LOOKUP_H

#include "cli_common/cli_string.h"
#include "cli_common/cli_tlv.h"

// Names the item a getter reads.
struct cli_arg_ref {
  enum form_t {
    kFirst,      // the first item with the label
    kFromIndex,  // the first at or after *index, which receives the positions examined (tlv_ptrs_c::find)
    kInMode,     // the label as seen from `mode`: bare in that very mode, else "mode:label"
    kLevelsUp    // an item typed `level` modes above the current one, whatever that mode is called
  };

  form_t form;
  const char* label;
  int* index;
  const char* mode;
  int level;

  static cli_arg_ref first(const char* label) { return {kFirst, label, nullptr, nullptr, 0}; }
  // A null index starts at 0, as the first form does.
  static cli_arg_ref from(const char* label, int* index) { return {kFromIndex, label, index, nullptr, 0}; }
  static cli_arg_ref in_mode(const char* mode, const char* label) { return {kInMode, label, nullptr, mode, 0}; }
  static cli_arg_ref up(int level, const char* label) { return {kLevelsUp, label, nullptr, nullptr, level}; }
};

// The item `ref` names whose type is `type` (TLV_TYPE_ANY: any type), or null. The level form without a mode
// item traces "dxc: cli_find_tlv_in_level: Error couldn't get mode".
const tlv_c* cli_arg_find(const tlv_ptrs_c& args, int type, const cli_arg_ref& ref);

// Copies exactly `size` bytes of the found item's value to `out`: 1, or 0 with `out` untouched when nothing is
// found or the value is shorter (a longer value is cut). The level form takes only values of exactly `size`
// bytes.
int cli_arg_copy(const tlv_ptrs_c& args, int type, const cli_arg_ref& ref, void* out, unsigned size);
// As cli_arg_copy, for records whose value must be exactly `size` bytes long.
int cli_arg_copy_record(const tlv_ptrs_c& args, int type, const cli_arg_ref& ref, void* out, unsigned size);
// The found item's value and its length (either output may be null): 1, or 0 with both untouched.
int cli_arg_value(const tlv_ptrs_c& args, int type, const cli_arg_ref& ref, const void** value,
                  unsigned* length);
// The found item's text (a value that holds its NUL; types TLV_TYPE_STRING, TLV_TYPE_IFNAME and the other text
// types): 1, or 0 with `out` untouched, also when the value is not terminated.
int cli_arg_text(const tlv_ptrs_c& args, int type, const cli_arg_ref& ref, const char** out);

// The label `label` as seen from mode path `mode` into `out`: the bare label when the message's mode is exactly
// `mode`, else "mode:label". False when `out` cannot hold it (reported).
bool cli_arg_mode_label(const tlv_ptrs_c& args, const char* mode, const char* label, fixed_string_c& out);

// One kind of enclosing-mode argument a query accepts: a type and a bare label.
struct cli_arg_want {
  int type;
  const char* label;
};

// The first item, in list order, that matches one of the `nwant` kinds: its type is the kind's and its label
// holds a ':' and ends, after its last ':', in the kind's bare label. Items of the current mode (no ':') are
// never found. Null when none.
const tlv_c* cli_arg_find_enclosing(const tlv_ptrs_c& args, const cli_arg_want* want, unsigned nwant);

#endif
