// Rendering TLV values as the text a user would have typed or expects to read: a dotted IPv4 address, a MAC
// address in dotted groups, a range such as "10-20", a list of ranges, a duration as hours:minutes:seconds.
// Both item kinds (tlv_c, fixed_tlv_c) and the list lookups render through cli_tlv_to_string.
//
// Rendering never reads outside the value's `length` bytes. A value too short for what its type lays out (a
// word missing, a count that promises more entries than the value holds, a URI record that is not valid, a
// decimal with more fraction digits than a message could carry as text: above 32755) renders as the form of a
// type without a rendering, "?<address>/<length>?". Text in a value (strings, the text part of a name-or-address
// record) ends at its NUL or at the end of the value, whichever comes first. A password record shows its
// encryption type and "******", never its text.
#ifndef CLI_COMMON_CLI_TLV_STRING_H
#define CLI_COMMON_CLI_TLV_STRING_H

#include "cli_common/cli_string.h"

// Renders a value of `type` into `out`, which the result replaces. A `text` that is neither null nor "" is the
// result whatever the type, except for a password, which is always rendered masked. TLV_TYPE_KEYWORD and TLV_TYPE_LABEL render as `label` (null counts as ""). Types
// without a rendering, and malformed values, render as "?%p/%d?" of `value` and `length`. Out of memory is
// reported by `out`, which then holds the front of the rendering that it could hold (possibly nothing), never
// the text it had before. `label`, `value` and `text` may lie inside `out` itself: they are read before `out` is
// written.
void cli_tlv_to_string(fixed_string_c& out, unsigned short type, const char* label, const void* value,
                       unsigned length, const char* text);

#endif
